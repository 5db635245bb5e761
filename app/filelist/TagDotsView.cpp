/*
 * Measures and paints a row of overlapping colour dots, later dots covering the right edge of
 * earlier ones.
 */
#include "TagDotsView.h"

#include <QPainter>

QSizeF TagDotsView::intrinsicSize() const
{
    if (colors.isEmpty())
        return {0, 10};
    return {double(colors.size() - 1) * 6 + 10, 10};
}

void TagDotsView::paint(QPainter& painter, const QRectF& rect, const QColor& ring) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ring, 1));
    for (qsizetype i = 0; i < colors.size(); ++i) {
        const QRectF circle(rect.x() + 6.0 * double(i), rect.y() + (rect.height() - 10) / 2, 10, 10);
        painter.setBrush(colors.at(i));
        // Half the pen width is taken off each side, so the ring stays inside the 10 × 10 dot.
        painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter.restore();
}
