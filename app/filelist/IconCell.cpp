/*
 * Lays out one grid item and draws it in two passes. geometry() walks down from the top of the
 * cell, placing picture, label or field, then dots, and paint() draws into those rectangles
 * without measuring the layout again. Both read the same item, isSelected and isEditing, so a
 * Geometry must be rebuilt whenever the cell's name, tags or editing state changes, or paint()
 * draws stale lines and dots.
 */
#include "IconCell.h"

#include "app/filelist/ThumbnailIcon.h"
#include "app/looks/FileLabels.h"
#include "app/looks/OneLineText.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ThemedKit.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

constexpr double iconLabelPadX = 4;
constexpr double iconLabelPadY = 1;

QColor iconCellRole(PaletteColor::Role role, bool dark, double alpha = -1)
{
    return PaletteColor::system(role, alpha).resolved(dark);
}

} // namespace

// geometry() measures with this font and paint() draws with it; using another font in one of them
// would make the text overflow or float in its label.
QFont IconCell::nameFont()
{
    return systemFont(nameFontSize);
}

// A name that fits comes back as one line, the empty name included. Otherwise the layout picks the
// first break and the remainder becomes the second line, so "Quarterly report for the board.txt"
// may become "Quarterly" over "…the board.txt".
QStringList IconCell::nameLines(const QString& name, const QFont& font, double width)
{
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(name) <= width)
        return {name};
    // Just the first line is laid out, to learn where the wrap falls; the text after it is
    // measured and elided by hand.
    QTextLayout layout(name, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    layout.endLayout();
    // At least one unit goes to the first line, so a width too small for any character still gives
    // a head that is not empty.
    const int cut = std::max(1, first.textLength());
    const QString head = name.left(cut);
    QString rest = name.mid(cut);
    // Eliding on the left drops the start of the remainder and keeps the end of the name, where
    // the extension is.
    if (metrics.horizontalAdvance(rest) > width)
        rest = metrics.elidedText(rest, Qt::ElideLeft, width); // the middle of the whole name goes
    // A wrap at a word boundary leaves the space at the end of the head, which would push the
    // centred line off centre. One space is dropped, but a head that is a single space stays.
    QString shownHead = head;
    if (shownHead.endsWith(u' ') && shownHead.size() > 1)
        shownHead.chop(1);
    return {shownHead, rest};
}

QList<QColor> IconCell::dotColors(const FileItem& item)
{
    QList<QColor> colors;
    for (const FinderTag& tag : item.tags)
        if (tag.color != FinderTag::Color::none)
            colors.append(FileLabels::color(tag.color));
    return colors;
}

// For an origin of (0, 0) the cell is 104 by 104 with its centre at x = 52; the picture starts at
// (24, 4), and the label's top is 4 + 56 + 4 = 64.
IconCell::Geometry IconCell::geometry(const QPointF& origin) const
{
    Geometry g;
    g.cell = QRectF(origin, QSizeF(cellSize, cellSize));
    const double centre = origin.x() + cellSize / 2;
    double y = origin.y() + padding;
    g.picture = QRectF(centre - pictureSize / 2, y, pictureSize, pictureSize);
    y += pictureSize + spacing;
    const QFont font = nameFont();
    const QFontMetricsF metrics(font);
    // While editing, the label rectangle is the field's fixed 92 by 22 and lines stays empty; the
    // dots below move with the field's height.
    if (isEditing) {
        g.label = QRectF(centre - fieldWidth / 2, y, fieldWidth, fieldHeight);
    } else {
        // Wrapped where the label chooses, never at a line break inside the name: that shows as its mark.
        g.lines = nameLines(oneLineText(item.name), font, frameSize - 2 * iconLabelPadX);
        double widest = 0;
        for (const QString& line : g.lines)
            widest = std::max(widest, metrics.horizontalAdvance(line));
        // The lines were wrapped at 96 - 8 = 88, so the padding added back here brings the label
        // to the 96 frame at most for wrapped text. Rounding up keeps a fractional text width from
        // exceeding its rectangle.
        const double width = std::ceil(widest) + 2 * iconLabelPadX;
        const double height = std::ceil(metrics.height() * g.lines.size()) + 2 * iconLabelPadY;
        g.label = QRectF(centre - width / 2, y, width, height);
    }
    y += g.label.height();
    g.dotColors = dotColors(item);
    if (!g.dotColors.isEmpty()) {
        y += spacing;
        // Each dot after the first adds 9 - 3 = 6, so three dots take 27 - 6 = 21. An item without
        // coloured tags keeps a null rectangle and adds no spacing.
        const double width = g.dotColors.size() * dotSize - (g.dotColors.size() - 1) * dotOverlap;
        g.dots = QRectF(centre - width / 2, y, width, dotSize);
    }
    return g;
}

// The order of drawing matters: cell background, picture, cloud badge over the picture, label,
// dots. The painter's state is saved and restored around each part that changes it.
void IconCell::paint(QPainter& painter, const Geometry& g, const ThumbnailIcon& picture, bool dark) const
{
    const RuduzovaPalette palette = RuduzovaPalette::current();
    const QColor primary = iconCellRole(PaletteColor::Role::label, dark);
    QColor textColor = primary;
    switch (palette.iconSelection) {
    case RuduzovaPalette::IconSelection::label:
        if (isSelected)
            textColor = palette.selectionText ? palette.selectionText->resolved(dark) : primary;
        break;
    // The text keeps its primary colour here, since the highlight lies behind the whole cell and
    // not behind the label.
    case RuduzovaPalette::IconSelection::cell:
        SelectionHighlight{isSelected, false, false}.paint(painter, g.cell, dark);
        break;
    case RuduzovaPalette::IconSelection::both:
        if (isSelected) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath rounded;
            rounded.addRoundedRect(g.cell, 6, 6);
            painter.fillPath(rounded, iconCellRole(PaletteColor::Role::accent, dark, 0.15));
            painter.restore();
            textColor = palette.selectionText ? palette.selectionText->resolved(dark) : primary;
        }
        break;
    }

    picture.paint(painter, g.picture);
    if (item.cloudState == CloudState::cloudOnly) {
        // The 11-point symbol plus a margin of 2 on each side gives a circle of 15, set into the
        // picture's bottom right corner. The symbol is requested at 22 by 22, twice the size it is
        // drawn at.
        constexpr double badge = 11 + 4;
        const QRectF circle(g.picture.right() - badge, g.picture.bottom() - badge, badge, badge);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(iconCellRole(PaletteColor::Role::windowBackground, dark));
        painter.drawEllipse(circle);
        const QImage symbol = SymbolImage::tinted(QStringLiteral("icloud.and.arrow.down"), QSize(22, 22),
                                                  iconCellRole(PaletteColor::Role::secondaryLabel, dark));
        painter.drawImage(circle.adjusted(2, 2, -2, -2), symbol);
        painter.restore();
    }

    // The grid's field covers this place while editing, so neither highlight nor text is drawn
    // then. When the look highlights the cell, the label is passed as unselected so that it is not
    // highlighted twice.
    if (!isEditing) {
        const bool labelSelected = isSelected && palette.iconSelection != RuduzovaPalette::IconSelection::cell;
        SelectionHighlight{labelSelected, false, false}.paint(painter, g.label, dark);
        painter.save();
        painter.setFont(nameFont());
        painter.setPen(textColor);
        const QFontMetricsF metrics(painter.font());
        double y = g.label.top() + iconLabelPadY;
        for (const QString& line : g.lines) {
            painter.drawText(QRectF(g.label.left(), y, g.label.width(), metrics.height()), Qt::AlignCenter, line);
            // Steps by the same line height that geometry() multiplied by the number of lines.
            y += metrics.height();
        }
        painter.restore();
    }

    if (!g.dotColors.isEmpty()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        // The outline in the background colour separates dots that overlap.
        painter.setPen(QPen(iconCellRole(PaletteColor::Role::controlBackground, dark), 1));
        double x = g.dots.left();
        for (const QColor& color : g.dotColors) {
            painter.setBrush(color);
            // The half-point inset leaves room for the outline: an ellipse of 8 plus half a pen
            // width on each side fills the 9-point square.
            painter.drawEllipse(QRectF(x + 0.5, g.dots.top() + 0.5, dotSize - 1, dotSize - 1));
            x += dotSize - dotOverlap;
        }
        painter.restore();
    }
}
