#include "FileMenuEntry.h"

#include <QPainter>

bool tagColorDot(QPainter& painter, const QRectF& rect, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(rect.adjusted(1.5, 1.5, -1.5, -1.5));
    painter.restore();
    return true;
}
