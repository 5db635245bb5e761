#pragma once
// Every colour, corner radius and drawing switch the views of a window need
// for one look. The nine palettes are built once, on first use, into a table
// keyed by look and kept for the life of the process; views ask for
// current(), the palette of the application's current look, each time they
// draw, and resolve its colours for the window they draw in (drawsDark()).
//
// A colour list is drawn as a vertical gradient from the first colour at the
// top to the last at the bottom; a list of one colour is a solid fill.
// Lengths are in points (pixels at 72 dpi). current() is a lookup and a copy
// of shared lists: it allocates nothing.

#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaStyle.h"

#include <QBrush>
#include <QList>

#include <array>
#include <optional>

class QPainter;
class QPainterPath;

using PaletteColors = QList<PaletteColor>;

struct RuduzovaPalette {
    // How the icon grid marks a selected icon.
    enum class IconSelection {
        label, // only the name label lies on the selection; the cell stays clear
        cell,  // the whole cell lies on the selection; the label keeps its colour
        both,  // the label as for `label`, and the cell on the accent colour at 15 %
    };

    PaletteColors tabStrip;
    PaletteColor tabText;
    PaletteColor activeTab;
    PaletteColor tabHover;
    double tabRadius;
    std::optional<PaletteColor> tabAccent; // a bar 3 points high on the active tab
    std::optional<PaletteColor> tabBorder; // 1-point outline of tabs
    PaletteColors chrome;
    PaletteColors commandBar;
    PaletteColors statusBar;
    PaletteColor surface; // file lists and the window itself
    PaletteColors sidebar;
    std::optional<PaletteColor> sidebarPanel; // fill of the sidebar's boxed groups
    PaletteColor sidebarText;
    PaletteColor field;
    PaletteColor fieldBorder;
    double fieldRadius;
    PaletteColor separator;
    PaletteColors navSelection;
    std::optional<PaletteColor> navSelectionText; // absent: the normal text colour
    PaletteColor hover;
    std::optional<PaletteColor> hoverBorder;
    PaletteColor pressed;
    PaletteColors selection;
    std::optional<PaletteColor> selectionBorder;
    std::optional<PaletteColor> selectionText; // absent: the normal text colours stay
    IconSelection iconSelection;
    PaletteColors header;
    PaletteColor headerText;
    double radius; // selection, hover and pressed highlights
    bool bevel;    // three-dimensional bevels; embossed disabled toolbar icons
    std::optional<PaletteColor> disabledIcon; // absent: the secondary text colour at 50 %

    bool operator==(const RuduzovaPalette&) const = default;

    // The palette of the current look (RuduzovaStyle::currentStyle()).
    static RuduzovaPalette current();
    // The nine palettes, in case order, indexed by RuduzovaStyle::Case.
    static const std::array<RuduzovaPalette, 9>& table();
    static const RuduzovaPalette& of(RuduzovaStyle style);

    // Whether windows of the current look draw dark now: only the modern
    // looks follow a dark desktop (Appearance); the others always draw light.
    static bool drawsDark();
};

// A brush that fills any shape from its top edge (first colour) to its bottom
// edge (last colour), the colours evenly spaced; one colour gives a solid brush.
QBrush verticalGradient(const PaletteColors& colors, bool dark);

// Fills the path with a colour list: a vertical gradient over the path's
// bounds for two or more colours, a solid fill for one, nothing for none.
void fillPath(QPainter& painter, const QPainterPath& path, const PaletteColors& colors, bool dark);
