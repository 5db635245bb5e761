#pragma once
// How the tables of the application (the details table of a pane, the file
// tables of the remote browsers) draw a selected row in the current look in
// place of the desktop style's highlight: the palette's selection colours,
// outline and corner radius over the row's whole width. The delegates of
// those tables paint cell contents over it and ask selectedTextColor whether
// a selected row's text turns light.

#include "app/looks/RuduzovaPalette.h"

#include <QColor>
#include <QRectF>

#include <optional>

class QPainter;

struct WindowsRowView {
    // Draws the selection of a row whose bounds are `bounds`; nothing when
    // the table shows no selection highlight.
    static void drawSelection(QPainter& painter, const QRectF& bounds, bool dark, bool highlightNone = false);
    // The shape the selection fills: the bounds, inset 1.5 left and right
    // and 0.5 top and bottom when the palette outlines the selection.
    static QRectF selectionRect(const QRectF& bounds, const RuduzovaPalette& palette);
    // The text colour of a selected row: the palette's selectionText, or
    // none when the normal colours stay.
    static std::optional<QColor> selectedTextColor(bool dark);
};
