/*
 * Paints a table header entirely by itself while QHeaderView keeps the section positions, order,
 * sizes and sort state. Each paint fills the viewport, then walks the columns in visual order and
 * draws the title, the bevel or separator, and the caret on the sorted column. The bevel and caret
 * helpers are static and work only from their arguments and the palette.
 */
#include "WindowsHeaderView.h"

#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

WindowsHeaderView::WindowsHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    setHighlightSections(false);
    setSortIndicatorShown(true);
    setFixedHeight(30);
}

void WindowsHeaderView::drawRaisedBevel(QPainter& painter, const QRect& rect)
{
    const int minX = rect.x(), minY = rect.y(), width = rect.width(), height = rect.height();
    // maxX and maxY lie one past the last pixel: for x 0 and width 10 the black line is at 9 and
    // the grey one at 8.
    const int maxX = minX + width, maxY = minY + height;
    painter.fillRect(QRect(minX, minY, width, 1), Qt::white);
    painter.fillRect(QRect(minX, minY, 1, height), Qt::white);
    painter.fillRect(QRect(minX + 1, maxY - 2, width - 2, 1), QColor(0x808080));
    painter.fillRect(QRect(maxX - 2, minY + 1, 1, height - 2), QColor(0x808080));
    // Black comes last and takes over the ends of the white lines at the top right and bottom left
    // corners.
    painter.fillRect(QRect(minX, maxY - 1, width, 1), Qt::black);
    painter.fillRect(QRect(maxX - 1, minY, 1, height), Qt::black);
}

void WindowsHeaderView::drawSortIndicator(QPainter& painter, const QRect& rect, Qt::SortOrder order, bool dark)
{
    // The caret is 8 wide and 4 high, centred, 2 below the top edge. A column at x 100 and 60 wide
    // has its tip at 130, pointing up for ascending order.
    const double m = rect.x() + rect.width() / 2.0;
    const double minY = rect.y();
    QPainterPath path;
    if (order == Qt::AscendingOrder) {
        path.moveTo(m - 4, minY + 6);
        path.lineTo(m, minY + 2);
        path.lineTo(m + 4, minY + 6);
    } else {
        path.moveTo(m - 4, minY + 2);
        path.lineTo(m, minY + 6);
        path.lineTo(m + 4, minY + 2);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(dark), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void WindowsHeaderView::paintEvent(QPaintEvent* event)
{
    const RuduzovaPalette palette = RuduzovaPalette::current();
    const bool dark = RuduzovaPalette::drawsDark();
    QPainter painter(viewport());
    QPainterPath whole;
    whole.addRect(QRectF(viewport()->rect()));
    // Covers the area past the last column too, and is painted even without a model.
    fillPath(painter, whole, palette.header, dark);
    if (!model())
        return;

    const QFont font = systemFont(12);
    const QFontMetricsF metrics(font);
    const int textHeight = int(std::ceil(metrics.ascent() + metrics.descent()));
    const QColor textColor = palette.headerText.resolved(dark);
    // -1 matches no column, since the loop skips negative logical indexes.
    const int sorted = isSortIndicatorShown() ? sortIndicatorSection() : -1;
    painter.setFont(font);

    for (int visual = 0; visual < count(); ++visual) {
        // Columns can be dragged, so the position on screen and the model's column number may
        // differ; the model and the sort section use the logical one.
        const int logical = logicalIndex(visual);
        if (logical < 0 || isSectionHidden(logical))
            continue;
        const QRect header(sectionViewportPosition(logical), 0, sectionSize(logical), viewport()->height());
        if (!header.intersects(event->rect()))
            continue;
        const QString title = model()->headerData(logical, orientation(), Qt::DisplayRole).toString();
        const QVariant alignmentValue = model()->headerData(logical, orientation(), Qt::TextAlignmentRole);
        const Qt::Alignment horizontal =
            alignmentValue.isValid() ? Qt::Alignment(alignmentValue.toInt()) & Qt::AlignHorizontal_Mask
                                     : Qt::AlignLeft;
        const QRectF textRect(header.x() + 9, header.y() + header.height() / 2.0 - textHeight / 2.0 + 1,
                              std::max(0, header.width() - 18), textHeight);
        painter.setPen(textColor);
        const QString shown = metrics.elidedText(title, Qt::ElideRight, textRect.width());
        painter.drawText(textRect, int(horizontal | Qt::AlignVCenter) | Qt::TextSingleLine, shown);

        if (palette.bevel)
            drawRaisedBevel(painter, header);
        else
            painter.fillRect(QRect(header.x() + header.width() - 1, header.y() + 4, 1, header.height() - 8),
                             palette.separator.resolved(dark));

        if (logical == sorted)
            drawSortIndicator(painter, header, sortIndicatorOrder(), dark);
    }
}
