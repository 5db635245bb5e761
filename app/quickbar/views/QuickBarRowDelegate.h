#pragma once
// Paints the quick bar's rows: a section header above a row that begins a
// section (4 px above the first, 10 above any other), then the row: its
// 28 px icon (faded to 0.4 for a hit that is not current), a 14 px medium
// title over an 11 px subtitle elided at the head, and the trailing text on
// the right; a selected row sits on the accent colour in a rounded
// rectangle inset 6 px from the list's edges. Colours come from the current
// look when painted.

#include <QRect>
#include <QStyledItemDelegate>

class QuickBarRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int firstHeaderGap = 4;
    static constexpr int headerGap = 10;
    static constexpr int headerBottom = 2;
    static constexpr int iconSide = 28;
    static constexpr int inset = 6;

    // Where the parts of one row go and what they show, in a row's rectangle.
    struct RowLayout {
        QRect header{};    // empty when the row begins no section
        QRect highlight{}; // the rounded rectangle behind a selected row
        QRect icon{};
        QRect title{};
        QRect subtitle{};
        QRect trailing{};  // empty without trailing text
        QString shownTitle{};
        QString shownSubtitle{};
        double iconOpacity = 1.0;
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    static RowLayout layout(const QRect& rect, const QModelIndex& index);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The height of the section header above the row (0 when it begins none).
    static int headerHeight(const QModelIndex& index);
    static int rowHeight();
};
