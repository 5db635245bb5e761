/*
 * Holds the colours of nine looks and turns colour lists into brushes. One builder function per
 * look fills a RuduzovaPalette; table() runs the builders once and keeps the results, of() picks
 * one by the look's number, and current() copies the one in use. Painting code pairs that palette
 * with drawsDark() and hands both to verticalGradient() or fillPath(), which resolve the colours
 * at that moment. Position is the only link between a look and its palette, so the builders in
 * table() must stand in the order of RuduzovaStyle::Case.
 */
#include "RuduzovaPalette.h"

#include "app/platform/Appearance.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

using Role = PaletteColor::Role;
using IconSelection = RuduzovaPalette::IconSelection;

// One value for dark and light windows alike. The builders with light/dark pairs use it only for
// white text on the accent selection.
constexpr PaletteColor rgb(QRgb value)
{
    return PaletteColor::fixed(value);
}

// The dark value comes first. Both arguments have the same type, so a swapped pair compiles and
// shows only on screen.
constexpr PaletteColor lightDark(QRgb dark, QRgb light)
{
    return dynamicColor(dark, light);
}

// Roles are resolved at each draw, so a palette built once still follows the window: label is
// white at 85 % in a dark window and black at 85 % in a light one.
constexpr PaletteColor label = PaletteColor::system(Role::label);
constexpr PaletteColor secondaryLabel = PaletteColor::system(Role::secondaryLabel);
// For fields that must hold a colour but should paint nothing, such as the hover of a look without
// hover marks.
constexpr PaletteColor clear = PaletteColor::system(Role::clear);
constexpr PaletteColor accent = PaletteColor::system(Role::accent);

// The alpha takes the place of the role's 0.85: labelAt(0.1) is white at 10 % in dark windows and
// black at 10 % in light ones, a tint over whatever lies beneath.
constexpr PaletteColor labelAt(double alpha)
{
    return PaletteColor::system(Role::label, alpha);
}

// No colour at all, which only the optional fields accept. Unlike `clear` it cannot be resolved,
// so a reader must test for it first.
constexpr std::nullopt_t absent = std::nullopt;

// Fixed colours, solid fills and square corners; the depth comes from `bevel`. Both selections are
// the dark blue of the tab strip, so both selection texts are set to white, as the normal label
// colour is black here.
RuduzovaPalette windows95Palette()
{
    // The initialisers must follow the order of the members in the struct. A forgotten
    // PaletteColor does not compile, but a forgotten list, optional or number quietly becomes
    // empty, absent or 0; this holds for all the builders.
    return {
        .tabStrip = {rgb(0x000080)},
        .tabText = rgb(0xFFFFFF),
        .activeTab = rgb(0xC0C0C0),
        .tabHover = rgb(0x10108F),
        .tabRadius = 0,
        .tabAccent = absent,
        .tabBorder = absent,
        .chrome = {rgb(0xC0C0C0)},
        .commandBar = {rgb(0xC0C0C0)},
        .statusBar = {rgb(0xC0C0C0)},
        .surface = rgb(0xFFFFFF),
        .sidebar = {rgb(0xFFFFFF)},
        .sidebarPanel = absent,
        .sidebarText = label,
        .field = rgb(0xFFFFFF),
        .fieldBorder = rgb(0x808080),
        .fieldRadius = 0,
        .separator = rgb(0x808080),
        .navSelection = {rgb(0x000080)},
        .navSelectionText = rgb(0xFFFFFF),
        .hover = clear,
        .hoverBorder = absent,
        .pressed = rgb(0xC0C0C0),
        .selection = {rgb(0x000080)},
        .selectionBorder = absent,
        .selectionText = rgb(0xFFFFFF),
        .iconSelection = IconSelection::label,
        .header = {rgb(0xC0C0C0)},
        .headerText = label,
        .radius = 0,
        .bevel = true,
        .disabledIcon = rgb(0x808080),
    };
}

// The one palette with a tab accent and a sidebar panel, so a change to how either is drawn has to
// be checked with this look. The three tab strip colours land at 0, 0.5 and 1 of the height.
RuduzovaPalette windowsXPPalette()
{
    return {
        .tabStrip = {rgb(0x3A8CF5), rgb(0x0A5DE6), rgb(0x0050D8)},
        .tabText = rgb(0xFFFFFF),
        .activeTab = rgb(0xECE9D8),
        .tabHover = rgb(0x3F86EE),
        .tabRadius = 5,
        .tabAccent = rgb(0xFFC83C),
        .tabBorder = absent,
        .chrome = {rgb(0xECE9D8)},
        .commandBar = {rgb(0xF8F7F1), rgb(0xE7E4D5)},
        .statusBar = {rgb(0xECE9D8)},
        .surface = rgb(0xFFFFFF),
        .sidebar = {rgb(0x7BA2E7), rgb(0x6375D6)},
        .sidebarPanel = rgb(0xD6DFF7),
        .sidebarText = rgb(0x215DC6),
        .field = rgb(0xFFFFFF),
        .fieldBorder = rgb(0x7F9DB9),
        .fieldRadius = 0,
        .separator = rgb(0xACA899),
        .navSelection = {rgb(0x316AC5)},
        .navSelectionText = rgb(0xFFFFFF),
        .hover = rgb(0xC1D2EE),
        .hoverBorder = rgb(0x316AC5),
        .pressed = rgb(0xE1DFD4),
        .selection = {rgb(0x316AC5)},
        .selectionBorder = absent,
        .selectionText = rgb(0xFFFFFF),
        .iconSelection = IconSelection::label,
        .header = {rgb(0xFCFCFB), rgb(0xEBEAE5)},
        .headerText = label,
        .radius = 3,
        .bevel = false,
        .disabledIcon = rgb(0xACA899),
    };
}

// The selections are pale gradients, so their text colours are absent and the normal ones stay
// readable; IconSelection::cell fits this, as it leaves the label's colour alone. The command bar
// ends in 0xDCE7F5, the colour of the chrome and the active tab, so it runs into them without an
// edge.
RuduzovaPalette windows7Palette()
{
    return {
        .tabStrip = {rgb(0xBDD3EF), rgb(0xD0E0F4)},
        .tabText = label,
        .activeTab = rgb(0xDCE7F5),
        .tabHover = rgb(0xD6E4F5),
        .tabRadius = 4,
        .tabAccent = absent,
        .tabBorder = rgb(0x8EA6C6),
        .chrome = {rgb(0xDCE7F5)},
        .commandBar = {rgb(0xF6FAFE), rgb(0xE8F0F9), rgb(0xDCE7F5)},
        .statusBar = {rgb(0xF1F5FB), rgb(0xE2EAF5)},
        .surface = rgb(0xFFFFFF),
        .sidebar = {rgb(0xFFFFFF)},
        .sidebarPanel = absent,
        .sidebarText = label,
        .field = rgb(0xFFFFFF),
        .fieldBorder = rgb(0x9AAEC9),
        .fieldRadius = 2,
        .separator = rgb(0xD5DFEA),
        .navSelection = {rgb(0xDCEBFC), rgb(0xC1DBFC)},
        .navSelectionText = absent,
        .hover = rgb(0xEEF5FD),
        .hoverBorder = rgb(0xB8D6FB),
        .pressed = rgb(0xC9E0F7),
        .selection = {rgb(0xDCEBFC), rgb(0xC1DBFC)},
        .selectionBorder = rgb(0x7DA2CE),
        .selectionText = absent,
        .iconSelection = IconSelection::cell,
        .header = {rgb(0xFFFFFF), rgb(0xF3F6FA)},
        .headerText = rgb(0x4C607A),
        .radius = 3,
        .bevel = false,
        .disabledIcon = absent,
    };
}

// Values come in pairs because this look follows a dark desktop. In dark windows the hover and
// selection borders equal their fills (0x4D4D4D, 0x777777) and cannot be seen; in light ones they
// are a darker line, 0x99D1FF around 0xCCE8FF for the selection.
RuduzovaPalette windows10Palette()
{
    return {
        .tabStrip = {lightDark(0x2B2B2B, 0xF0F0F0)},
        .tabText = label,
        .activeTab = lightDark(0x191919, 0xFFFFFF),
        .tabHover = lightDark(0x3A3A3A, 0xE5F3FF),
        .tabRadius = 0,
        .tabAccent = absent,
        .tabBorder = absent,
        .chrome = {lightDark(0x191919, 0xFFFFFF)},
        .commandBar = {lightDark(0x2B2B2B, 0xF5F6F7)},
        .statusBar = {lightDark(0x191919, 0xFFFFFF)},
        .surface = lightDark(0x191919, 0xFFFFFF),
        .sidebar = {lightDark(0x191919, 0xFFFFFF)},
        .sidebarPanel = absent,
        .sidebarText = label,
        .field = lightDark(0x191919, 0xFFFFFF),
        .fieldBorder = lightDark(0x535353, 0xD9D9D9),
        .fieldRadius = 0,
        .separator = lightDark(0x3A3A3A, 0xE5E5E5),
        .navSelection = {lightDark(0x777777, 0xCCE8FF)},
        .navSelectionText = absent,
        .hover = lightDark(0x4D4D4D, 0xE5F3FF),
        .hoverBorder = lightDark(0x4D4D4D, 0xCCE8FF),
        .pressed = lightDark(0x777777, 0xCCE8FF),
        .selection = {lightDark(0x777777, 0xCCE8FF)},
        .selectionBorder = lightDark(0x777777, 0x99D1FF),
        .selectionText = absent,
        .iconSelection = IconSelection::cell,
        .header = {lightDark(0x191919, 0xFFFFFF)},
        .headerText = lightDark(0xDDDDDD, 0x4C607A),
        .radius = 0,
        .bevel = false,
        .disabledIcon = absent,
    };
}

// Active tab, chrome, bars, surface, sidebar and header share one pair, 0x2B2B2B and 0xFFFFFF, and
// look like a single sheet; changing one of them alone makes a seam. Icons use
// IconSelection::both, yet the selection text is absent, so a selected label keeps its normal
// colour.
RuduzovaPalette windows11Palette()
{
    return {
        .tabStrip = {lightDark(0x202020, 0xEEF2F7)},
        .tabText = label,
        .activeTab = lightDark(0x2B2B2B, 0xFFFFFF),
        .tabHover = lightDark(0x2A2A2A, 0xF7F9FB),
        .tabRadius = 7,
        .tabAccent = absent,
        .tabBorder = absent,
        .chrome = {lightDark(0x2B2B2B, 0xFFFFFF)},
        .commandBar = {lightDark(0x2B2B2B, 0xFFFFFF)},
        .statusBar = {lightDark(0x2B2B2B, 0xFFFFFF)},
        .surface = lightDark(0x2B2B2B, 0xFFFFFF),
        .sidebar = {lightDark(0x2B2B2B, 0xFFFFFF)},
        .sidebarPanel = absent,
        .sidebarText = label,
        .field = lightDark(0x1F1F1F, 0xFFFFFF),
        .fieldBorder = lightDark(0x3C3C3C, 0xD9D9D9),
        .fieldRadius = 5,
        .separator = lightDark(0x3A3A3A, 0xE5E5E5),
        .navSelection = {lightDark(0x3D3D3D, 0xE6E6E6)},
        .navSelectionText = absent,
        .hover = lightDark(0x333333, 0xF3F3F3),
        .hoverBorder = absent,
        .pressed = lightDark(0x3D3D3D, 0xE6E6E6),
        .selection = {lightDark(0x0F4A75, 0xCCE8FF)},
        .selectionBorder = absent,
        .selectionText = absent,
        .iconSelection = IconSelection::both,
        .header = {lightDark(0x2B2B2B, 0xFFFFFF)},
        .headerText = secondaryLabel,
        .radius = 4,
        .bevel = false,
        .disabledIcon = absent,
    };
}

// Shares `bevel` with the windows95 palette, and with it the embossed disabled icons. The
// selection 0xCCCCFF is light enough for black text, so no selection text colour is set.
RuduzovaPalette macOS9Palette()
{
    return {
        .tabStrip = {rgb(0xEEEEEE), rgb(0xCCCCCC)},
        .tabText = label,
        .activeTab = rgb(0xDDDDDD),
        .tabHover = rgb(0xE6E6E6),
        .tabRadius = 0,
        .tabAccent = absent,
        .tabBorder = absent,
        .chrome = {rgb(0xDDDDDD)},
        .commandBar = {rgb(0xDDDDDD)},
        .statusBar = {rgb(0xDDDDDD)},
        .surface = rgb(0xFFFFFF),
        .sidebar = {rgb(0xEEEEEE)},
        .sidebarPanel = absent,
        .sidebarText = label,
        .field = rgb(0xFFFFFF),
        .fieldBorder = rgb(0x666666),
        .fieldRadius = 0,
        .separator = rgb(0x999999),
        .navSelection = {rgb(0xCCCCFF)},
        .navSelectionText = absent,
        .hover = clear,
        .hoverBorder = absent,
        .pressed = rgb(0xBBBBBB),
        .selection = {rgb(0xCCCCFF)},
        .selectionBorder = absent,
        .selectionText = absent,
        .iconSelection = IconSelection::label,
        .header = {rgb(0xDDDDDD)},
        .headerText = label,
        .radius = 0,
        .bevel = true,
        .disabledIcon = absent,
    };
}

// Tab strip, chrome and command bar each start with the last colour of the one before, so that
// stacked in this order they form one ramp from 0xE8E8E8 down to 0xBABABA. Keep the shared values
// 0xD6D6D6 and 0xC8C8C8 equal when changing them.
RuduzovaPalette macOSXPalette()
{
    return {
        .tabStrip = {rgb(0xE8E8E8), rgb(0xD6D6D6)},
        .tabText = label,
        .activeTab = rgb(0xD6D6D6),
        .tabHover = rgb(0xDEDEDE),
        .tabRadius = 5,
        .tabAccent = absent,
        .tabBorder = rgb(0x9C9C9C),
        .chrome = {rgb(0xD6D6D6), rgb(0xC8C8C8)},
        .commandBar = {rgb(0xC8C8C8), rgb(0xBABABA)},
        .statusBar = {rgb(0xD9D9D9), rgb(0xC2C2C2)},
        .surface = rgb(0xFFFFFF),
        .sidebar = {rgb(0xE0E6EE)},
        .sidebarPanel = absent,
        .sidebarText = label,
        .field = rgb(0xFFFFFF),
        .fieldBorder = rgb(0x8E8E8E),
        .fieldRadius = 4,
        .separator = rgb(0xA8A8A8),
        .navSelection = {rgb(0x6C9CE4), rgb(0x3D72C8)},
        .navSelectionText = rgb(0xFFFFFF),
        .hover = rgb(0xD0D8E4),
        .hoverBorder = rgb(0x8EA0B8),
        .pressed = rgb(0xB8B8B8),
        .selection = {rgb(0x3875D7)},
        .selectionBorder = absent,
        .selectionText = rgb(0xFFFFFF),
        .iconSelection = IconSelection::both,
        .header = {rgb(0xFFFFFF), rgb(0xE8E8E8), rgb(0xD6D6D6)},
        .headerText = label,
        .radius = 4,
        .bevel = false,
        .disabledIcon = absent,
    };
}

// File selections use the accent role and so follow the application's highlight without a new
// palette, while the sidebar selection stays grey and keeps the normal text colour.
RuduzovaPalette macOSPalette()
{
    return {
        .tabStrip = {lightDark(0x1F1F1F, 0xE3E3E3)},
        .tabText = label,
        .activeTab = lightDark(0x2D2D2D, 0xF6F6F6),
        .tabHover = lightDark(0x333333, 0xDADADA),
        .tabRadius = 6,
        .tabAccent = absent,
        .tabBorder = absent,
        .chrome = {lightDark(0x2D2D2D, 0xF6F6F6)},
        .commandBar = {lightDark(0x2D2D2D, 0xF6F6F6)},
        .statusBar = {lightDark(0x2D2D2D, 0xF6F6F6)},
        .surface = lightDark(0x1E1E1E, 0xFFFFFF),
        .sidebar = {lightDark(0x262626, 0xEBEBEB)},
        .sidebarPanel = absent,
        .sidebarText = label,
        .field = lightDark(0x3A3A3A, 0xFFFFFF),
        .fieldBorder = lightDark(0x4A4A4A, 0xD4D4D4),
        .fieldRadius = 6,
        .separator = lightDark(0x3A3A3A, 0xDCDCDC),
        .navSelection = {lightDark(0x464646, 0xD8D8D8)},
        .navSelectionText = absent,
        .hover = lightDark(0x3A3A3A, 0xE4E4E4),
        .hoverBorder = absent,
        .pressed = lightDark(0x464646, 0xD8D8D8),
        .selection = {accent},
        .selectionBorder = absent,
        .selectionText = rgb(0xFFFFFF),
        .iconSelection = IconSelection::both,
        .header = {lightDark(0x1E1E1E, 0xFFFFFF)},
        .headerText = secondaryLabel,
        .radius = 6,
        .bevel = false,
        .disabledIcon = absent,
    };
}

// The sidebar list holds one transparent colour, so what lies behind it shows through. Its
// selection, hover and press are therefore tints of the label colour rather than fixed greys; they
// strengthen from hover (6 %) through selection (10 %) to press (12 %).
RuduzovaPalette finderPalette()
{
    return {
        .tabStrip = {lightDark(0x1E1E1E, 0xE4E4E4)},
        .tabText = label,
        .activeTab = lightDark(0x2B2B2B, 0xFBFBFB),
        .tabHover = lightDark(0x262626, 0xDADADA),
        .tabRadius = 0,
        .tabAccent = absent,
        .tabBorder = absent,
        .chrome = {lightDark(0x2B2B2B, 0xFBFBFB)},
        .commandBar = {lightDark(0x2B2B2B, 0xFBFBFB)},
        .statusBar = {lightDark(0x2B2B2B, 0xFBFBFB)},
        .surface = lightDark(0x1E1E1E, 0xFFFFFF),
        .sidebar = {clear},
        .sidebarPanel = absent,
        .sidebarText = label,
        .field = lightDark(0x3A3A3A, 0xFFFFFF),
        .fieldBorder = lightDark(0x4A4A4A, 0xD4D4D4),
        .fieldRadius = 6,
        .separator = lightDark(0x3A3A3A, 0xE0E0E0),
        .navSelection = {labelAt(0.1)},
        .navSelectionText = absent,
        .hover = labelAt(0.06),
        .hoverBorder = absent,
        .pressed = labelAt(0.12),
        .selection = {accent},
        .selectionBorder = absent,
        .selectionText = rgb(0xFFFFFF),
        .iconSelection = IconSelection::both,
        .header = {lightDark(0x1E1E1E, 0xFFFFFF)},
        .headerText = secondaryLabel,
        .radius = 6,
        .bevel = false,
        .disabledIcon = absent,
    };
}

} // namespace

// The array lives as long as the process, which keeps the references given out by of() valid. A
// further look needs its builder at the place of its case and a larger array size here and in the
// declaration.
const std::array<RuduzovaPalette, 9>& RuduzovaPalette::table()
{
    // In case order, windows95 to finder; built once, also when first asked from two threads.
    static const std::array<RuduzovaPalette, 9> palettes{
        windows95Palette(), windowsXPPalette(), windows7Palette(), windows10Palette(), windows11Palette(),
        macOS9Palette(),    macOSXPalette(),    macOSPalette(),    finderPalette(),
    };
    return palettes;
}

const RuduzovaPalette& RuduzovaPalette::of(RuduzovaStyle style)
{
    // As an unsigned number a negative value becomes very large, so the one comparison below
    // catches both ends; a value of 9, for example, gets the windows11 palette.
    const auto index = static_cast<size_t>(style.value());
    return index < table().size() ? table()[index] : table()[RuduzovaStyle::windows11];
}

// The caller gets a copy, so a palette in use stays whole when the look is switched; the switch
// shows once the caller asks again.
RuduzovaPalette RuduzovaPalette::current()
{
    return of(RuduzovaStyle::currentStyle());
}

bool RuduzovaPalette::drawsDark()
{
    // The desktop is asked only for modern looks. With windows7 on a dark desktop the answer is
    // false, and roles such as label resolve to their light-window colours.
    return RuduzovaStyle::currentStyle().isModern() && Appearance::shared().isDark();
}

// The brush holds resolved colours, so it must be made anew when `dark` or the accent changes.
QBrush verticalGradient(const PaletteColors& colors, bool dark)
{
    if (colors.isEmpty())
        return QBrush(Qt::transparent);
    // A single colour must leave here: below, `last` would be 0 and the position 0 / 0.
    if (colors.size() == 1)
        return QBrush(colors.constFirst().resolved(dark));
    QLinearGradient gradient(0, 0, 0, 1);
    // Coordinates from 0 to 1 now mean the bounds of the shape being filled, so the brush needs no
    // size. Without this the gradient would be one unit high and everything below it would take
    // the last colour.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    const qsizetype last = colors.size() - 1;
    // Three colours give the positions 0, 0.5 and 1.
    for (qsizetype i = 0; i <= last; ++i)
        gradient.setColorAt(double(i) / double(last), colors.at(i).resolved(dark));
    return QBrush(gradient);
}

void fillPath(QPainter& painter, const QPainterPath& path, const PaletteColors& colors, bool dark)
{
    // Leaves before painting, since even a transparent brush would wipe what is there under a
    // composition mode such as Source.
    if (colors.isEmpty())
        return;
    painter.fillPath(path, verticalGradient(colors, dark));
}
