#include "QuickBarPanel.h"

#include "app/platform/X11WindowHints.h"

#include <QEvent>

QuickBarPanel::QuickBarPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(680, 440);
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
    X11WindowHints::stickAndSkipTaskbar(this);
}
