/*
 * Adds owner callbacks for keys, focus and editing commands to a table, and detects the slow
 * second click on a name. That click passes through three stages: a qualifying press stores
 * candidate_, a release close by starts pendingRename_, and its timeout calls onNameClick. A new
 * press, a double click or cancelPendingRename() stops the waiting timer.
 */
#include "KeyHandlingTableView.h"

#include "app/filelist/EditActionHandler.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>

#include <algorithm>
#include <iterator>

KeyHandlingTableView::KeyHandlingTableView(QWidget* parent) : QTableView(parent)
{
    pendingRename_.setSingleShot(true);
    connect(&pendingRename_, &QTimer::timeout, this, [this] {
        // The row is taken and cleared before the callback, so the callback can cancel or cause
        // another click without its state being overwritten afterwards.
        const int row = pendingRow_;
        pendingRow_ = -1;
        if (onNameClick)
            onNameClick(row);
    });
}

void KeyHandlingTableView::cancelPendingRename()
{
    pendingRename_.stop();
    pendingRow_ = -1;
}

// Ranges are blocks of cells, so one row can occur in several of them. Ranges over rows 4 to 5 and
// 2 to 4 give 4, 5, 2, 3, 4, which sorting and removing duplicates turn into 2, 3, 4, 5.
QList<int> KeyHandlingTableView::selectedRowList() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Several ranges on the same row, one for each group of columns, still count as that row alone; an
// empty selection answers false.
bool KeyHandlingTableView::isOnlySelectedRow(int row) const
{
    if (!selectionModel())
        return false;
    const QItemSelection selection = selectionModel()->selection();
    int count = 0;
    for (const QItemSelectionRange& range : selection) {
        if (range.top() != row || range.bottom() != row)
            return false;
        ++count;
    }
    return count > 0;
}

void KeyHandlingTableView::cut()
{
    invokeEditActionHandler(onCut);
}

void KeyHandlingTableView::copy()
{
    invokeEditActionHandler(onCopy);
}

void KeyHandlingTableView::paste()
{
    invokeEditActionHandler(onPaste);
}

QModelIndex KeyHandlingTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // A row is one item, its cells parts of it: Home and End go to the first
    // and last item (a table's own Home and End move along the row).
    if ((action == MoveHome || action == MoveEnd) && selectionBehavior() == SelectRows)
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(action, modifiers);
}

void KeyHandlingTableView::keyPressEvent(QKeyEvent* event)
{
    if (onKey && onKey(event)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
    // The arrows, Home, End and the page keys select the row they reach, also
    // when it was already the current one: an outlined row left unselected
    // would take none of the keys and commands that act on the selection.
    static constexpr int movingKeys[] = {Qt::Key_Up,  Qt::Key_Down,   Qt::Key_Home,
                                         Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown};
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    QItemSelectionModel* selection = selectionModel();
    // Acts after the base class has moved the current cell, and only if nothing is selected.
    // Shift, Ctrl, Alt and Meta keep their own meaning, while the keypad flag is not in the mask
    // and so does not prevent the selection.
    if (held == Qt::NoModifier && std::ranges::find(movingKeys, event->key()) != std::end(movingKeys) && selection
        && selectionMode() != NoSelection && !selection->hasSelection() && currentIndex().isValid()) {
        selection->select(currentIndex(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        event->accept();
    }
}

void KeyHandlingTableView::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    if (onFocus)
        onFocus();
}

void KeyHandlingTableView::mousePressEvent(QMouseEvent* event)
{
    cancelPendingRename();
    candidate_.reset();
    const QPoint point = event->position().toPoint();
    const int row = rowAt(point.y());
    constexpr Qt::KeyboardModifiers counted =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // Tested before the base class handles the press, which may itself select the row and take the
    // focus; tested afterwards, the first click on a row would pass for the second. A point below
    // the rows gives row -1 and fails.
    const bool qualifies = event->button() == Qt::LeftButton && !(event->modifiers() & counted) && row >= 0
                           && isOnlySelectedRow(row) && window()->isActiveWindow() && hasFocus() && nameHit;
    const bool onName = qualifies && nameHit(row, point);
    QTableView::mousePressEvent(event);
    if (onName)
        candidate_ = SlowClick{row, point};
}

void KeyHandlingTableView::mouseMoveEvent(QMouseEvent* event)
{
    // Once the pointer has gone beyond the threshold the candidate is gone, even if it returns to
    // where it started. The distance is a straight line: a move of 3 across and 4 down counts as
    // 5.
    if (candidate_ && (event->position().toPoint() - candidate_->pressedAt).manhattanLength() > 0) {
        const QPointF delta = event->position() - QPointF(candidate_->pressedAt);
        if (std::hypot(delta.x(), delta.y()) > dragThreshold)
            candidate_.reset();
    }
    QTableView::mouseMoveEvent(event);
}

void KeyHandlingTableView::mouseReleaseEvent(QMouseEvent* event)
{
    QTableView::mouseReleaseEvent(event);
    if (!candidate_)
        return;
    const SlowClick click = *candidate_;
    candidate_.reset();
    const QPointF delta = event->position() - QPointF(click.pressedAt);
    if (event->button() != Qt::LeftButton || std::hypot(delta.x(), delta.y()) > dragThreshold)
        return;
    // The press and release have passed through the base class since the first test, so the
    // selection is checked again.
    if (!isOnlySelectedRow(click.row))
        return;
    pendingRow_ = click.row;
    // Waiting longer than the double-click interval leaves time for a second click to cancel the
    // rename; with an interval of 500 ms the wait is 500 plus slowClickExtraMs.
    pendingRename_.start(QApplication::styleHints()->mouseDoubleClickInterval() + slowClickExtraMs);
}

// Qt delivers the second press of a double click here and not to mousePressEvent(), so the pending
// rename has to be cancelled here too, or opening an item would also start a rename.
void KeyHandlingTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    cancelPendingRename();
    candidate_.reset();
    QTableView::mouseDoubleClickEvent(event);
}
