#include "QuickBarPanel.h"

#include "app/localization/Localization.h"
#include "app/platform/X11WindowHints.h"

#include <QEvent>

QuickBarPanel::QuickBarPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(680, 440);
    // Named like any other top-level window, for window lists, accessibility
    // and scripts that look windows up by name.
    setWindowTitle(localized(QStringLiteral("Quick Bar")));
}

bool QuickBarPanel::event(QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate && isVisible() && onDeactivated)
        onDeactivated();
    return QWidget::event(event);
}

void QuickBarPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Before the window is mapped: the window manager reads the hints then.
    X11WindowHints::stickAndSkipTaskbar(this);
}
