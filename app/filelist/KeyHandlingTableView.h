#pragma once
// The table class of the details table and the remote browsers' tables. Its
// owner sees every key press before the table does (onKey: true means
// handled), hears when the table takes keyboard focus (onFocus), receives
// the Edit menu's Cut, Copy and Paste (onCut, onCopy, onPaste; nothing
// happens when they are unset; Select All is the table's own), and is asked to rename when the user clicks, slowly, a second
// time on the name of the row that is already the only selected one
// (nameHit decides whether a point lies on a row's name; onNameClick is
// called after the pause).
//
// A slow click: one plain press (no modifier) on the name of the only
// selected row, in the active window, while the table has focus, released
// within 3 pixels of where it went down; the rename request follows after
// the double-click interval plus 150 ms, unless another press in the table
// (the second click of a double click, a click elsewhere) comes first.

#include <QPoint>
#include <QTableView>
#include <QTimer>

#include <functional>
#include <optional>

class KeyHandlingTableView : public QTableView {
    Q_OBJECT
public:
    static constexpr int slowClickExtraMs = 150;
    static constexpr int dragThreshold = 3;

    explicit KeyHandlingTableView(QWidget* parent = nullptr);

    std::function<bool(QKeyEvent*)> onKey;
    std::function<void()> onFocus;
    std::function<void()> onCut;
    std::function<void()> onCopy;
    std::function<void()> onPaste;
    std::function<bool(int row, const QPoint& point)> nameHit;
    std::function<void(int row)> onNameClick;

    // Whether a rename request is waiting for the pause to end.
    bool hasPendingRename() const { return pendingRename_.isActive(); }
    void cancelPendingRename();

    // The rows selected now, in order.
    QList<int> selectedRowList() const;

public Q_SLOTS:
    void cut();
    void copy();
    void paste();

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct SlowClick {
        int row = -1;
        QPoint pressedAt;
    };

    bool isOnlySelectedRow(int row) const;

    std::optional<SlowClick> candidate_;
    QTimer pendingRename_;
    int pendingRow_ = -1;
};
