#pragma once
// The list area of a commander panel: a scroll area that paints only the
// rows in view, 20 pixels each, in four cells (name with icon, extension,
// size, date). The active panel's cursor row is a filled accent bar with
// white text, the inactive panel's a dashed accent outline; marked rows have
// red semibold text. A click puts the cursor on a row (Ctrl+click also
// toggles its mark), a double click opens it, the right button shows the
// row's menu; rows drag out as file URLs, and files dropped on a folder row
// or elsewhere on the list go to the panel. Over the rows: the pane's error
// or "Loading…", broken to the list's width, and a 2-pixel accent frame
// while files hover.

#include <QAbstractScrollArea>
#include <QPoint>
#include <QUrl>

#include <optional>

class CommanderPanel;

class CommanderRowList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int extensionWidth = 56;
    static constexpr int sizeWidth = 90;
    static constexpr int dateWidth = 124;

    explicit CommanderRowList(CommanderPanel* panel);

    // The row at a point of the viewport; none below the last row.
    std::optional<QUrl> rowAt(QPoint point) const;
    // The rectangle of row `index` in viewport coordinates.
    QRect rowRect(qsizetype index) const;
    void scrollToCursor();
    void rowsChanged();
    // The message drawn over the rows (the pane's error, "Loading…"), empty for none.
    QString message() const;
    // The message as drawn in the list's width: its lines broken inside a
    // long name too, its middle left out where it needs more lines than fit
    // (the whole message is its tooltip).
    QString shownMessage() const;

protected:
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void updateScrollBar();
    QRect messageRect() const;

    CommanderPanel* panel_ = nullptr;
    std::optional<QPoint> pressPoint_;
    std::optional<QUrl> pressRow_;
};
