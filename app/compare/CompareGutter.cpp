/*
 * Painting and clicking meet in hits_: each paint walks the hunks, finds where a hunk's first row
 * sits in the text view, draws two arrows there and records their areas with hunk index and side.
 * A press only searches that list, so clicks match the last painting, and scrolling or new hunks
 * need a repaint first.
 */
#include "CompareGutter.h"

#include "app/compare/CompareTextView.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// A filled triangle in the square: its tip at the middle of one side, its
// base along the opposite side.
void fillArrow(QPainter& painter, const QRectF& square, bool pointsLeft, const QColor& color)
{
    QPainterPath path;
    if (pointsLeft) {
        path.moveTo(square.left(), square.center().y());
        path.lineTo(square.right(), square.top());
        path.lineTo(square.right(), square.bottom());
    } else {
        path.moveTo(square.right(), square.center().y());
        path.lineTo(square.left(), square.top());
        path.lineTo(square.left(), square.bottom());
    }
    path.closeSubpath();
    painter.fillPath(path, color);
}

} // namespace

CompareGutter::CompareGutter(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("compareGutter"));
}

void CompareGutter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(128, 128, 128, int(0.06 * 255)));
    // Cleared before the early return, so a strip without a text view keeps no clickable areas.
    hits_.clear();
    if (!textView)
        return;
    const bool dark = RuduzovaPalette::drawsDark();
    const QColor accent = PaletteColor::system(PaletteColor::Role::accent).resolved(dark);
    const QColor orange = PaletteColor::system(PaletteColor::Role::orange).resolved(dark);
    const int rows = textView->paragraphCount();
    for (int i = 0; i < hunks.size(); ++i) {
        const int first = hunks[i].rows.lowerBound;
        // With 10 paragraphs, a hunk starting at row 10 has no line to sit beside.
        if (first < 0 || first >= rows)
            continue;
        const std::optional<QRectF> line = textView->lineRect(first);
        if (!line)
            continue;
        const qreal y = mapFromGlobal(textView->viewport()->mapToGlobal(line->topLeft().toPoint())).y();
        // Arrows cut by the edge still count: y = -10 puts the square at -9 to 7.
        if (!(y > -20 && y < height() + 20))
            continue;
        // An empty currentHunk equals no index, so all arrows are then orange.
        const QColor fill = currentHunk == i ? accent : orange;
        const QRectF leftSquare = QRectF(5, y + 1, 16, 16).adjusted(3, 3, -3, -3);
        const QRectF rightSquare = QRectF(width - 21, y + 1, 16, 16).adjusted(3, 3, -3, -3);
        fillArrow(painter, leftSquare, true, fill);
        fillArrow(painter, rightSquare, false, fill);
        // Growing by 3 undoes the inset: the arrow spans x 8 to 18, its click area 5 to 21.
        hits_.append({leftSquare.adjusted(-3, -3, 3, 3), i, TextCompareModel::Side::left});
        hits_.append({rightSquare.adjusted(-3, -3, 3, 3), i, TextCompareModel::Side::right});
    }
}

void CompareGutter::mousePressEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    for (const Hit& hit : hits_) {
        if (hit.rect.contains(point)) {
            if (copy)
                copy(hit.hunk, hit.side);
            return;
        }
    }
}
