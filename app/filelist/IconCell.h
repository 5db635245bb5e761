#pragma once
// One item of the icon grid, drawn: the picture (thumbnail or icon, 56
// points) with a cloud badge for a file only in the cloud, the name in the
// 11-point system font on at most two centred lines with its middle elided
// (or, while it is edited, the grid's name field in its place), and a row of
// 9-point dots, overlapping by 3, for the item's coloured tags. The content
// sits at the top of a 96 by 96 frame padded by 4 on every side; the whole
// padded square takes clicks.
//
// Selection follows the look's iconSelection: on the name label only, on the
// whole cell (the label keeps its colour), or both, the cell then on the
// accent colour at 15 %. There is no hover highlight. Colours are read from
// the current palette on every paint. Plain value; main thread.

#include "core/filemodel/FileItem.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QStringList>

class QFont;
class QPainter;
class ThumbnailIcon;

struct IconCell {
    static constexpr double frameSize = 96;
    static constexpr double padding = 4;
    static constexpr double cellSize = frameSize + 2 * padding;
    static constexpr double pictureSize = 56;
    static constexpr double spacing = 4;
    static constexpr double fieldWidth = 92;
    static constexpr double fieldHeight = 22;
    static constexpr double dotSize = 9;
    static constexpr double dotOverlap = 3;
    static constexpr double nameFontSize = 11;

    FileItem item;
    bool isSelected = false;
    bool isEditing = false;

    // Where the parts of a cell whose padded square starts at `origin` lie.
    struct Geometry {
        QRectF cell;    // the padded square: background and clicks
        QRectF picture; // the picture's square
        QRectF label;   // the name label with its padding (the field's place while editing)
        QRectF dots;
        QStringList lines;
        QList<QColor> dotColors;
    };
    Geometry geometry(const QPointF& origin) const;

    void paint(QPainter& painter, const Geometry& geometry, const ThumbnailIcon& picture, bool dark) const;

    static QFont nameFont();
    // The name on at most two lines of `width`: wrapped, and with the middle
    // elided when it needs more.
    static QStringList nameLines(const QString& name, const QFont& font, double width);
    // The colours of the item's tags that have one, in the tags' order.
    static QList<QColor> dotColors(const FileItem& item);
};
