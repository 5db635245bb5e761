/*
 * Draws the background of a selected table row and supplies its text colour, both from the current
 * palette. The fill and the outline share one path, built on the rectangle that selectionRect()
 * returns.
 */
#include "WindowsRowView.h"

#include <QPainter>
#include <QPainterPath>

QRectF WindowsRowView::selectionRect(const QRectF& bounds, const RuduzovaPalette& palette)
{
    if (palette.selectionBorder)
        return bounds.adjusted(1.5, 0.5, -1.5, -0.5);
    return bounds;
}

void WindowsRowView::drawSelection(QPainter& painter, const QRectF& bounds, bool dark, bool highlightNone)
{
    if (highlightNone)
        return;
    const RuduzovaPalette palette = RuduzovaPalette::current();
    const QRectF rect = selectionRect(bounds, palette);
    QPainterPath path;
    if (palette.radius > 0)
        path.addRoundedRect(rect, palette.radius, palette.radius);
    else
        path.addRect(rect);
    painter.save();
    // A plain square fill stays unsmoothed and keeps hard edges.
    painter.setRenderHint(QPainter::Antialiasing, palette.radius > 0 || palette.selectionBorder.has_value());
    fillPath(painter, path, palette.selection, dark);
    if (palette.selectionBorder) {
        painter.setPen(QPen(palette.selectionBorder->resolved(dark), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.restore();
}

std::optional<QColor> WindowsRowView::selectedTextColor(bool dark)
{
    const RuduzovaPalette palette = RuduzovaPalette::current();
    if (!palette.selectionText)
        return std::nullopt;
    return palette.selectionText->resolved(dark);
}
