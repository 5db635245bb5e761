#pragma once
// The column header of the application's tables, drawn in the current look:
// the palette's header fill over the whole header, each visible column's
// title in the 12-pixel system font at 9 points from its left edge, a raised
// bevel per column in the bevelled looks or a separator line at each
// column's right edge in the others, and a small caret on the sorted column.
// The caret shows only while the sort indicator is shown and its section is
// a real column (a sort no column carries leaves it at -1).

#include <QHeaderView>

class WindowsHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit WindowsHeaderView(QWidget* parent = nullptr);

    // The raised header bevel and the sort caret, for tests and other headers.
    static void drawRaisedBevel(QPainter& painter, const QRect& rect);
    static void drawSortIndicator(QPainter& painter, const QRect& rect, Qt::SortOrder order, bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;
};
