/*
 * Runs one in-place edit from its first focus to a single result. Return, Tab, loss of focus, an
 * outside press and destruction all lead to finish(), where finished_ lets the first one through
 * and cancelled_ decides between text and none. A filter on the whole application watches for
 * presses until then.
 */
#include "InlineNameField.h"

#include "app/looks/SymbolImage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

InlineNameField::InlineNameField(const QString& name, bool isFolder, Finish onFinish, QWidget* parent)
    : QLineEdit(name, parent), onFinish_(std::move(onFinish)), isFolder_(isFolder)
{
    setFont(systemFont(11));
    setAlignment(Qt::AlignCenter);
    qApp->installEventFilter(this);
    monitoring_ = true;
    QTimer::singleShot(0, this, &InlineNameField::selectEditable);
}

// Destruction during an edit still reports a cancel; finish() hands the callback to the
// application object, so it can run after this field is gone.
InlineNameField::~InlineNameField()
{
    if (!finished_) {
        cancelled_ = true;
        finish();
    }
}

// "report.txt" gives 6 and "archive.tar.gz" gives 11, as the last dot counts. A name with no dot,
// or with its last dot at the start or the end, is selected whole.
qsizetype InlineNameField::editableLength(const QString& name, bool isFolder)
{
    if (isFolder)
        return name.size();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return name.size();
    return dot;
}

void InlineNameField::selectEditable()
{
    if (finished_ || !window()->isVisible())
        return;
    setFocus(Qt::OtherFocusReason);
    setSelection(0, int(editableLength(text(), isFolder_)));
}

void InlineNameField::commit()
{
    finish();
}

void InlineNameField::cancel()
{
    if (finished_)
        return;
    cancelled_ = true;
    finish();
}

void InlineNameField::finish()
{
    if (finished_)
        return;
    // Set before the focus is given up: clearFocus() leads to focusOutEvent(), whose commit()
    // would otherwise enter here again.
    finished_ = true;
    if (monitoring_) {
        qApp->removeEventFilter(this);
        monitoring_ = false;
    }
    std::optional<QString> result;
    if (!cancelled_)
        result = text();
    if (hasFocus())
        clearFocus();
    // The callback and result are captured by copy and the timer belongs to qApp, so deleting the
    // field meanwhile does not lose the result.
    if (onFinish_)
        QTimer::singleShot(0, qApp, [finished = onFinish_, result] { finished(result); });
}

bool InlineNameField::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (!finished_ && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)) {
        // Seen first for the window, before any focus moves; then for the widget.
        const QPointF global = static_cast<QMouseEvent*>(event)->globalPosition();
        QWindow* pressedIn = nullptr;
        if (auto* widget = qobject_cast<QWidget*>(watched))
            pressedIn = widget->window()->windowHandle();
        else if (auto* window = qobject_cast<QWindow*>(watched))
            pressedIn = window;
        const QRect area(mapToGlobal(QPoint(0, 0)), size());
        // Cancelling at the press comes before the focus change it causes, so the commit in
        // focusOutEvent() finds the edit finished.
        if (pressedIn != window()->windowHandle() || !area.contains(global.toPoint()))
            cancel();
    }
    return QLineEdit::eventFilter(watched, event);
}

void InlineNameField::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        cancel();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        commit();
        event->accept();
        return;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

// Qt turns a plain Tab into this call before keyPressEvent(); answering true keeps the focus from
// moving to a neighbour.
bool InlineNameField::focusNextPrevChild(bool)
{
    commit();
    return true;
}

void InlineNameField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Another widget took the keyboard: editing ends as Return would end it.
    // Losing the window's activation or a pop-up does not end it.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        commit();
}
