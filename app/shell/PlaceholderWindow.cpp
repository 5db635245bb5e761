/*
 * Builds the window around one model, created in the initializer list because the content view
 * needs it; the window is the parent of both and so deletes them.
 */
#include "PlaceholderWindow.h"

#include "explorer/RuduzovaModel.h"
#include "explorer/RuduzovaPreferences.h"
#include "looks/ThemedRuduzovaView.h"

#include "platform/AppPaths.h"

PlaceholderWindow::PlaceholderWindow(QWidget* parent)
    : QMainWindow(parent),
      model_(new RuduzovaModel(QUrl::fromLocalFile(AppPaths::home()), QUrl::fromLocalFile(AppPaths::downloads()),
                               this))
{
    setWindowTitle(QStringLiteral("Vorel Ruduzova"));
    setCentralWidget(new ThemedRuduzovaView(RuduzovaPreferences::shared(), model_, this));
    resize(1100, 700);
}
