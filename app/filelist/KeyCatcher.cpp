/*
 * Turns keyboard events into calls of the owner's callbacks. A claimed key arrives twice, first as
 * a shortcut override and then as a press, and swallowKey_ links the two so that onKey acts once.
 */
#include "KeyCatcher.h"

#include "app/filelist/EditActionHandler.h"

#include <QPointer>
#include <QTimer>

KeyCatcher::KeyCatcher(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setFixedSize(0, 0);
}

bool KeyCatcher::isFunctionKey(int key)
{
    return key >= Qt::Key_F1 && key <= Qt::Key_F12;
}

void KeyCatcher::setFocusRequest(int request)
{
    if (request == appliedRequest_)
        return;
    appliedRequest_ = request;
    QTimer::singleShot(0, this, [this] {
        QWidget* top = window();
        // A catcher without a parent is its own window and takes no focus.
        if (top == this || !top->isVisible())
            return;
        setFocus(Qt::OtherFocusReason);
    });
}

bool KeyCatcher::claimsShortcut(const QKeyEvent* key) const
{
    if (isFunctionKey(key->key()))
        return true;
    return claimsControlKeys && key->modifiers().testFlag(Qt::ControlModifier);
}

bool KeyCatcher::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        // Tab would move the focus before keyPressEvent sees it.
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // Tab with Ctrl or Alt is left to the normal handling; when onKey declines a plain Tab,
        // QWidget::event() moves the focus.
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && onKey && onKey(key)) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (hasFocus() && claimsShortcut(key) && onKey && onKey(key)) {
            // Remembered only once onKey has handled the key; a declined key stays available to
            // the shortcuts and, failing those, reaches onKey again as a press.
            swallowKey_ = key->key();
            event->accept(); // no shortcut; the press itself comes next and is swallowed
            return true;
        }
    }
    return QWidget::event(event);
}

void KeyCatcher::keyPressEvent(QKeyEvent* event)
{
    if (swallowKey_ != 0 && event->key() == swallowKey_) {
        swallowKey_ = 0;
        event->accept();
        return;
    }
    // A different key ends the wait, so a leftover value cannot swallow a later press of the
    // claimed key.
    swallowKey_ = 0;
    if (onKey && onKey(event)) {
        event->accept();
        return;
    }
    event->ignore(); // on to the parents
}

void KeyCatcher::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (onFocus)
        onFocus();
}

void KeyCatcher::cut()
{
    invokeEditActionHandler(onCut);
}

void KeyCatcher::selectAll()
{
    invokeEditActionHandler(onSelectAll);
}

void KeyCatcher::copy()
{
    invokeEditActionHandler(onCopy);
}

void KeyCatcher::paste()
{
    invokeEditActionHandler(onPaste);
}
