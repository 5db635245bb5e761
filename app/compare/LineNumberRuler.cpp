/*
 * Paints row numbers beside a compare text view, asking the view at each paint where its rows are.
 * The labels come from the public numbers list, indexed by block number. It is a plain list, so
 * whoever fills it must also ask for the repaint.
 */
#include "LineNumberRuler.h"

#include "app/compare/CompareTextView.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"

#include <QPainter>
#include <QTextBlock>

LineNumberRuler::LineNumberRuler(CompareTextView* client)
    : QWidget(client)
    , client_(client)
{
}

void LineNumberRuler::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor(128, 128, 128, int(0.08 * 255)));
    QFont font = systemFont(10);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    painter.setFont(font);
    painter.setPen(PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(RuduzovaPalette::drawsDark()));
    const QFontMetrics metrics(font);
    const int bottom = event->rect().bottom();
    for (QTextBlock block = client_->firstShownBlock(); block.isValid(); block = block.next()) {
        const int row = block.blockNumber();
        if (row >= numbers.size())
            break;
        const std::optional<QRectF> line = client_->lineRect(row);
        if (!line)
            break;
        // The viewport sits at the same height as the ruler.
        const qreal top = line->top() + client_->viewport()->y() - y();
        // Rows run downward, so the first one below the area to repaint ends the loop.
        if (top > bottom)
            break;
        if (!numbers[row])
            continue;
        const QString label = QString::number(*numbers[row]);
        const int width = metrics.horizontalAdvance(label);
        // The box ends 6 pixels before the margin's right edge: with a thickness of 46, a label 20
        // pixels wide runs from 20 to 40.
        const QRectF box(CompareTextView::rulerThickness - width - 6, top, width, line->height());
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, label);
    }
}
