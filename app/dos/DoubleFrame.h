#pragma once
// The double-line box of the DOS screen: two rectangles stroked 1 pixel wide
// in one colour, the second 3 pixels inside the first.

#include <QColor>
#include <QRectF>

class QPainter;

struct DoubleFrame {
    QColor color{};

    // Draws the outer line along `rect`'s edge, the inner one 3 pixels in.
    void draw(QPainter& painter, const QRectF& rect) const;
};
