#include "DoubleFrame.h"

#include <QPainter>
#include <QPen>

void DoubleFrame::draw(QPainter& painter, const QRectF& rect) const
{
    painter.save();
    QPen pen(color, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Lines fall on pixel centres so that each stays one pixel wide.
    const QRectF outer = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRect(outer);
    painter.drawRect(outer.adjusted(3, 3, -3, -3));
    painter.restore();
}
