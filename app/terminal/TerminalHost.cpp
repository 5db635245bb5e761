/*
 * Lends its area to a terminal view it does not own, placing it by hand since no layout does.
 */
#include "TerminalHost.h"

#include "app/platform/TerminalView.h"

#include <QTimer>

TerminalHost::TerminalHost(TerminalView* view, QWidget* parent) : QWidget(parent), view_(view)
{
    setFocusPolicy(Qt::NoFocus);
    takeView();
}

TerminalHost::~TerminalHost()
{
    // Another host may have taken the view since; then it stays there untouched.
    if (view_ && view_->parentWidget() == this) {
        view_->hide();
        view_->setParent(nullptr);
    }
}

void TerminalHost::takeView()
{
    if (!view_)
        return;
    if (view_->parentWidget() != this) {
        view_->setParent(this);
        setFocusProxy(view_);
    }
    view_->setGeometry(rect());
    view_->show();
}

void TerminalHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (view_ && view_->parentWidget() == this)
        view_->setGeometry(rect());
}

void TerminalHost::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    takeView();
    // By this later turn the view may be gone, moved or hidden, so all three are checked again.
    QTimer::singleShot(0, this, [this] {
        if (view_ && view_->parentWidget() == this && view_->window()->isVisible())
            view_->setFocus(Qt::OtherFocusReason);
    });
}
