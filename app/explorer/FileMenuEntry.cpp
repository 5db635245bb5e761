/*
 * Draws tag-colour dots with QPainter and wraps one in an icon that holds a pixmap for each of the
 * scales 1 and 2.
 */
#include "FileMenuEntry.h"

#include <QPainter>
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
        // At scale 2 the 24-pixel pixmap still measures 12 by 12 for the painter.
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        tagColorDot(painter, color, QRectF(0, 0, 12, 12));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
