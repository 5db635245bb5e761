#include "PlaceholderWindow.h"

#include <QLabel>

PlaceholderWindow::PlaceholderWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Vorel Ruduzova"));
    auto* label = new QLabel(QStringLiteral("Vorel Ruduzova"), this);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(28);
    label->setFont(font);
    setCentralWidget(label);
    resize(1100, 700);
}
