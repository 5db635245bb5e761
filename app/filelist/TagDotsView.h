#pragma once
// The tag colours of a file as overlapping dots: 10 × 10 each, 6 apart, so
// neighbours overlap by 4 and each keeps a ring in the background colour.
// For n colours the dots take (n − 1) × 6 + 10 points; none take 0.

#include <QColor>
#include <QList>
#include <QRectF>
#include <QSizeF>

class QPainter;

struct TagDotsView {
    QList<QColor> colors;

    QSizeF intrinsicSize() const;
    // Draws the dots from the left edge of `rect`, centred vertically;
    // `ring` is the background colour each dot is stroked with.
    void paint(QPainter& painter, const QRectF& rect, const QColor& ring) const;
};
