#include "PlaceholderWindow.h"

#include "explorer/PaneModel.h"
#include "window/InterimPaneView.h"

#include "platform/AppPaths.h"

PlaceholderWindow::PlaceholderWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Vorel Ruduzova"));
    auto* pane = new PaneModel(QUrl::fromLocalFile(AppPaths::home()), std::nullopt, this);
    setCentralWidget(new InterimPaneView(pane, this));
    resize(1100, 700);
}
