#include "FileMenuEntry.h"

#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QPixmap>
#include <QRectF>

bool tagColorDot(QPainter& painter, const QColor& color, const QRectF& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(rect.adjusted(1.5, 1.5, -1.5, -1.5));
    painter.restore();
    return true;
}

QIcon tagColorDotIcon(const QColor& color)
{
    QIcon icon;
    for (const int scale : {1, 2}) {
        QPixmap pixmap(12 * scale, 12 * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        tagColorDot(painter, color, QRectF(0, 0, 12, 12));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon tagMenuIcon(Qt::CheckState state, const std::optional<QColor>& tint, const QColor& markColor)
{
    QIcon icon;
    for (const int scale : {1, 2}) {
        QPixmap pixmap(16 * scale, 16 * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        if (tint)
            tagColorDot(painter, *tint, QRectF(0, 0, 16, 16));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(tint ? QColor(Qt::white) : markColor, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        if (state == Qt::Checked)
            painter.drawPolyline(QPolygonF{QPointF(4.6, 8.3), QPointF(7, 10.7), QPointF(11.4, 5.4)});
        else if (state == Qt::PartiallyChecked)
            painter.drawLine(QPointF(4.8, 8), QPointF(11.2, 8));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
