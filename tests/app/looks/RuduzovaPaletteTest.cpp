/*
 * Pins the colours and measures of the nine looks and the way they are resolved and painted. The
 * describe overloads turn a palette field into text, so one table of strings can cover fields of
 * different types; the later tests take palettes from the same table and check resolving, filling
 * and gradients on real colours. Several tests set the shared current style or the shared dark
 * setting, so a test that depends on either must set it itself.
 */
#include "app/looks/FileLabels.h"
#include "app/looks/RuduzovaPalette.h"

#include "app/platform/Appearance.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// A palette colour written the way the looks are described: RRGGBB fixed,
// dark/light, or the name of a desktop role with "at" and its alpha.
std::string describe(const PaletteColor& color)
{
    // The mask drops the alpha byte and the padding keeps leading zeros, so 0xFF000080 reads
    // "000080".
    auto hex = [](QRgb rgb) { return QString::asprintf("%06X", rgb & 0xFFFFFF).toStdString(); };
    // A fixed colour is read through its light value, so this case must be settled before the
    // dark/light pair.
    if (color.isFixed())
        return hex(color.lightValue());
    if (color.isLightDark())
        return hex(color.darkValue()) + "/" + hex(color.lightValue());
    std::string role;
    switch (color.role()) {
    case PaletteColor::Role::label: role = "label"; break;
    case PaletteColor::Role::secondaryLabel: role = "secondary label"; break;
    case PaletteColor::Role::clear: role = "clear"; break;
    case PaletteColor::Role::accent: role = "accent"; break;
    // No cell of the table says "other role", so a role not named here fails the comparison
    // instead of passing unnoticed.
    default: role = "other role"; break;
    }
    // A negative alpha means that none was given. Finder's hover has 0.06 and reads "label at
    // 0.06".
    if (color.alpha() >= 0)
        role += " at " + QString::number(color.alpha()).toStdString();
    return role;
}

// Keeps a colour that is not set apart from one that is set to clear: the first reads "absent",
// the second "clear".
std::string describe(const std::optional<PaletteColor>& color)
{
    return color ? describe(*color) : "absent";
}

// Joins the colours from top to bottom with arrows. A single colour gets no arrow and so reads
// just like a plain PaletteColor.
std::string describe(const PaletteColors& colors)
{
    std::string text;
    for (const PaletteColor& color : colors)
        text += (text.empty() ? "" : " → ") + describe(color);
    return text;
}

// Whole numbers print without decimals, so a radius of 5.0 matches the cell "5".
std::string describe(double points)
{
    return QString::number(points).toStdString();
}

// Without this overload a bool would convert to double and print as 1 or 0.
std::string describe(bool flag)
{
    return flag ? "true" : "false";
}

std::string describe(RuduzovaPalette::IconSelection selection)
{
    switch (selection) {
    case RuduzovaPalette::IconSelection::label: return "label";
    case RuduzovaPalette::IconSelection::cell: return "cell";
    case RuduzovaPalette::IconSelection::both: return "both";
    }
    // Reached only by a value outside the three above; no cell holds "?", so it would show up as a
    // mismatch.
    return "?";
}

// One palette field with its expected text in each look. The cells are matched to the looks by
// position alone.
struct FieldRow {
    const char* name;
    std::function<std::string(const RuduzovaPalette&)> field;
    std::array<const char*, 9> cells;
};
// Expands to the first two members of a FieldRow, the field's name as text and a function that
// describes it. FIELD(bevel) gives "bevel" and a call of describe on p.bevel, with the overload
// picked by the field's type.
#define FIELD(name) #name, [](const RuduzovaPalette& p) { return describe(p.name); }

} // namespace

TEST(RuduzovaPaletteTest, EveryFieldOfEveryLook)
{
    // Columns: windows95, windowsXP, windows7, windows10, windows11, macOS9, macOSX, macOS, finder.
    const std::vector<FieldRow> rows{
        {FIELD(tabStrip), {"000080", "3A8CF5 → 0A5DE6 → 0050D8", "BDD3EF → D0E0F4", "2B2B2B/F0F0F0", "202020/EEF2F7", "EEEEEE → CCCCCC", "E8E8E8 → D6D6D6", "1F1F1F/E3E3E3", "1E1E1E/E4E4E4"}},
        {FIELD(tabText), {"FFFFFF", "FFFFFF", "label", "label", "label", "label", "label", "label", "label"}},
        {FIELD(activeTab), {"C0C0C0", "ECE9D8", "DCE7F5", "191919/FFFFFF", "2B2B2B/FFFFFF", "DDDDDD", "D6D6D6", "2D2D2D/F6F6F6", "2B2B2B/FBFBFB"}},
        {FIELD(tabHover), {"10108F", "3F86EE", "D6E4F5", "3A3A3A/E5F3FF", "2A2A2A/F7F9FB", "E6E6E6", "DEDEDE", "333333/DADADA", "262626/DADADA"}},
        {FIELD(tabRadius), {"0", "5", "4", "0", "7", "0", "5", "6", "0"}},
        {FIELD(tabAccent), {"absent", "FFC83C", "absent", "absent", "absent", "absent", "absent", "absent", "absent"}},
        {FIELD(tabBorder), {"absent", "absent", "8EA6C6", "absent", "absent", "absent", "9C9C9C", "absent", "absent"}},
        {FIELD(chrome), {"C0C0C0", "ECE9D8", "DCE7F5", "191919/FFFFFF", "2B2B2B/FFFFFF", "DDDDDD", "D6D6D6 → C8C8C8", "2D2D2D/F6F6F6", "2B2B2B/FBFBFB"}},
        {FIELD(commandBar), {"C0C0C0", "F8F7F1 → E7E4D5", "F6FAFE → E8F0F9 → DCE7F5", "2B2B2B/F5F6F7", "2B2B2B/FFFFFF", "DDDDDD", "C8C8C8 → BABABA", "2D2D2D/F6F6F6", "2B2B2B/FBFBFB"}},
        {FIELD(statusBar), {"C0C0C0", "ECE9D8", "F1F5FB → E2EAF5", "191919/FFFFFF", "2B2B2B/FFFFFF", "DDDDDD", "D9D9D9 → C2C2C2", "2D2D2D/F6F6F6", "2B2B2B/FBFBFB"}},
        {FIELD(surface), {"FFFFFF", "FFFFFF", "FFFFFF", "191919/FFFFFF", "2B2B2B/FFFFFF", "FFFFFF", "FFFFFF", "1E1E1E/FFFFFF", "1E1E1E/FFFFFF"}},
        {FIELD(sidebar), {"FFFFFF", "7BA2E7 → 6375D6", "FFFFFF", "191919/FFFFFF", "2B2B2B/FFFFFF", "EEEEEE", "E0E6EE", "262626/EBEBEB", "clear"}},
        {FIELD(sidebarPanel), {"absent", "D6DFF7", "absent", "absent", "absent", "absent", "absent", "absent", "absent"}},
        {FIELD(sidebarText), {"label", "215DC6", "label", "label", "label", "label", "label", "label", "label"}},
        {FIELD(field), {"FFFFFF", "FFFFFF", "FFFFFF", "191919/FFFFFF", "1F1F1F/FFFFFF", "FFFFFF", "FFFFFF", "3A3A3A/FFFFFF", "3A3A3A/FFFFFF"}},
        {FIELD(fieldBorder), {"808080", "7F9DB9", "9AAEC9", "535353/D9D9D9", "3C3C3C/D9D9D9", "666666", "8E8E8E", "4A4A4A/D4D4D4", "4A4A4A/D4D4D4"}},
        {FIELD(fieldRadius), {"0", "0", "2", "0", "5", "0", "4", "6", "6"}},
        {FIELD(separator), {"808080", "ACA899", "D5DFEA", "3A3A3A/E5E5E5", "3A3A3A/E5E5E5", "999999", "A8A8A8", "3A3A3A/DCDCDC", "3A3A3A/E0E0E0"}},
        {FIELD(navSelection), {"000080", "316AC5", "DCEBFC → C1DBFC", "777777/CCE8FF", "3D3D3D/E6E6E6", "CCCCFF", "6C9CE4 → 3D72C8", "464646/D8D8D8", "label at 0.1"}},
        {FIELD(navSelectionText), {"FFFFFF", "FFFFFF", "absent", "absent", "absent", "absent", "FFFFFF", "absent", "absent"}},
        {FIELD(hover), {"clear", "C1D2EE", "EEF5FD", "4D4D4D/E5F3FF", "333333/F3F3F3", "clear", "D0D8E4", "3A3A3A/E4E4E4", "label at 0.06"}},
        {FIELD(hoverBorder), {"absent", "316AC5", "B8D6FB", "4D4D4D/CCE8FF", "absent", "absent", "8EA0B8", "absent", "absent"}},
        {FIELD(pressed), {"C0C0C0", "E1DFD4", "C9E0F7", "777777/CCE8FF", "3D3D3D/E6E6E6", "BBBBBB", "B8B8B8", "464646/D8D8D8", "label at 0.12"}},
        {FIELD(selection), {"000080", "316AC5", "DCEBFC → C1DBFC", "777777/CCE8FF", "0F4A75/CCE8FF", "CCCCFF", "3875D7", "accent", "accent"}},
        {FIELD(selectionBorder), {"absent", "absent", "7DA2CE", "777777/99D1FF", "absent", "absent", "absent", "absent", "absent"}},
        {FIELD(selectionText), {"FFFFFF", "FFFFFF", "absent", "absent", "absent", "absent", "FFFFFF", "FFFFFF", "FFFFFF"}},
        {FIELD(iconSelection), {"label", "label", "cell", "cell", "both", "label", "both", "both", "both"}},
        {FIELD(header), {"C0C0C0", "FCFCFB → EBEAE5", "FFFFFF → F3F6FA", "191919/FFFFFF", "2B2B2B/FFFFFF", "DDDDDD", "FFFFFF → E8E8E8 → D6D6D6", "1E1E1E/FFFFFF", "1E1E1E/FFFFFF"}},
        {FIELD(headerText), {"label", "label", "4C607A", "DDDDDD/4C607A", "secondary label", "label", "label", "secondary label", "secondary label"}},
        {FIELD(radius), {"0", "3", "3", "0", "4", "0", "4", "6", "6"}},
        {FIELD(bevel), {"true", "false", "false", "false", "false", "true", "false", "false", "false"}},
        {FIELD(disabledIcon), {"808080", "ACA899", "absent", "absent", "absent", "absent", "absent", "absent", "absent"}},
    };
    // Guards the table itself: a row lost in an edit would otherwise just stop being checked. A
    // new palette field needs a row here and a higher number.
    ASSERT_EQ(rows.size(), 32u);
    // The order of allCases has to match the column order above, or each look would be compared
    // with another's cells.
    const QList<RuduzovaStyle> looks = RuduzovaStyle::allCases();
    for (size_t column = 0; column < 9; ++column) {
        const RuduzovaPalette& palette = RuduzovaPalette::of(looks.at(column));
        // Compares addresses, not contents: of must hand out the table's own element, and at the
        // same index as in allCases.
        EXPECT_EQ(&palette, &RuduzovaPalette::table()[column]);
        // The function returns a std::string, so the cell is compared by its characters and not as
        // a pointer. EXPECT lets the loop go on, so one run lists all the fields that differ.
        for (size_t row = 0; row < rows.size(); ++row)
            EXPECT_EQ(rows[row].field(palette), rows[row].cells[column])
                << looks.at(column).rawValue().toStdString() << ", " << rows[row].name << " (field " << row + 1 << ")";
    }
}
#undef FIELD

TEST(RuduzovaPaletteTest, CurrentFollowsTheCurrentLookWithoutRebuilding)
{
    // Remembers where the table lives; the last check finds it at the same address after the style
    // has changed nine times.
    const RuduzovaPalette* before = &RuduzovaPalette::table()[0];
    for (RuduzovaStyle look : RuduzovaStyle::allCases()) {
        RuduzovaStyle::setCurrentStyle(look);
        const RuduzovaPalette palette = RuduzovaPalette::current();
        EXPECT_EQ(palette, RuduzovaPalette::of(look));
        // Only these two looks draw bevels, the same two that read "true" in the bevel row. Their
        // corners must be square, so the radius has to be 0.
        const bool bevelled = look == RuduzovaStyle::windows95 || look == RuduzovaStyle::macOS9;
        EXPECT_EQ(palette.bevel, bevelled) << look.rawValue().toStdString();
        if (bevelled) {
            EXPECT_EQ(palette.radius, 0);
        }
    }
    EXPECT_EQ(before, &RuduzovaPalette::table()[0]) << "the table is built once";
}

TEST(RuduzovaPaletteTest, ColoursResolveForTheWindowTheyAreDrawnIn)
{
    // This look stores dark/light pairs, so the flag passed to resolved picks the side: true gives
    // 2B2B2B for the surface, false FFFFFF.
    const RuduzovaPalette& windows11 = RuduzovaPalette::of(RuduzovaStyle::windows11);
    EXPECT_EQ(windows11.surface.resolved(true), QColor(0x2B, 0x2B, 0x2B));
    EXPECT_EQ(windows11.surface.resolved(false), QColor(0xFF, 0xFF, 0xFF));
    // A selection is a list of colours even where it holds just one, hence constFirst.
    EXPECT_EQ(windows11.selection.constFirst().resolved(true), QColor(0x0F, 0x4A, 0x75));

    // Fixed colours ignore the window; roles take the window's text colour.
    const RuduzovaPalette& windows95 = RuduzovaPalette::of(RuduzovaStyle::windows95);
    EXPECT_EQ(windows95.selection.constFirst().resolved(true), QColor(0, 0, 0x80));
    const PaletteColor label = windows11.tabText;
    // The exact text colour depends on the desktop, so only its side is checked: below 64 of 255
    // is dark text for a light window, above 192 light text for a dark one.
    EXPECT_LT(label.resolved(false).lightness(), 64);
    EXPECT_GT(label.resolved(true).lightness(), 192);
    const QColor faint = RuduzovaPalette::of(RuduzovaStyle::finder).hover.resolved(false);
    // The tolerance leaves room for the rounding of alpha when the colour is stored.
    EXPECT_NEAR(faint.alphaF(), 0.06, 0.01);
    EXPECT_EQ(PaletteColor::system(PaletteColor::Role::clear).resolved(false).alpha(), 0);
    // The accent is the desktop's highlight colour, read from the application palette and not
    // fixed in the table.
    EXPECT_EQ(PaletteColor::system(PaletteColor::Role::accent).resolved(false),
              QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight));

    // Only the modern looks follow a dark desktop.
    Appearance::shared().setDarkForTesting(true);
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows11);
    EXPECT_TRUE(RuduzovaPalette::drawsDark());
    // The desktop is still set to dark here, so the light result comes from the look alone.
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windowsXP);
    EXPECT_FALSE(RuduzovaPalette::drawsDark());
    // The setting is shared by the whole process and must not stay on for later tests. It also
    // gives the last check its meaning: macOS can draw dark, but does not on a light desktop.
    Appearance::shared().setDarkForTesting(false);
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::macOS);
    EXPECT_FALSE(RuduzovaPalette::drawsDark());
}

TEST(RuduzovaPaletteTest, FillPathDrawsSolidOrTopToBottom)
{
    QImage image(20, 40, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it must be filled before any of them is compared.
    image.fill(Qt::transparent);
    QPainterPath path;
    path.addRect(0, 0, 20, 40);
    {
        // The inner block ends the painter before the pixels are read and before the next painter
        // opens the same image.
        QPainter painter(&image);
        fillPath(painter, path, RuduzovaPalette::of(RuduzovaStyle::windows95).header, false);
    }
    EXPECT_EQ(image.pixelColor(10, 0), QColor(0xC0, 0xC0, 0xC0));
    {
        QPainter painter(&image);
        fillPath(painter, path, RuduzovaPalette::of(RuduzovaStyle::windows95).selection, false);
    }
    // Two opposite corners with the same colour show that a single-colour list gives no gradient.
    EXPECT_EQ(image.pixelColor(3, 3), QColor(0, 0, 0x80));
    EXPECT_EQ(image.pixelColor(17, 37), QColor(0, 0, 0x80));

    // windowsXP's header: FCFCFB at the top edge to EBEAE5 at the bottom, on a shape not at the origin.
    image.fill(Qt::transparent);
    QPainterPath lower;
    // The shape covers rows 20 to 39 only. A gradient measured over the whole image would already
    // be halfway at row 20, about F4 in red, and miss the FC expected there.
    lower.addRect(0, 20, 20, 20);
    {
        QPainter painter(&image);
        fillPath(painter, lower, RuduzovaPalette::of(RuduzovaStyle::windowsXP).header, false);
    }
    // Row 10 lies above the shape and must stay as transparent as the fill left it.
    EXPECT_EQ(image.pixelColor(10, 10).alpha(), 0);
    const QColor top = image.pixelColor(10, 20);
    const QColor bottom = image.pixelColor(10, 39);
    // A pixel is sampled at its centre, half a row inside the edge, so the end colours are met
    // only nearly. Red falls by 17 over 20 rows, less than 1 per row, which a tolerance of 2
    // covers.
    EXPECT_NEAR(top.red(), 0xFC, 2);
    EXPECT_NEAR(bottom.red(), 0xEB, 2);
    EXPECT_NEAR(bottom.blue(), 0xE5, 2);
    // Red must fall on the way down, about FC, F3 and EB at rows 20, 30 and 39. Two flat halves
    // would fail one of these two checks.
    EXPECT_GT(top.red(), image.pixelColor(10, 30).red());
    EXPECT_GT(image.pixelColor(10, 30).red(), bottom.red());
}

TEST(RuduzovaPaletteTest, VerticalGradientSpacesTheColoursEvenly)
{
    // This header has three colours, so the middle one belongs at 0.5; with evenly spaced stops,
    // colour i of n sits at i / (n - 1).
    const QBrush brush = verticalGradient(RuduzovaPalette::of(RuduzovaStyle::macOSX).header, false);
    // gradient() is null for a brush without one, and the next line reads through it.
    ASSERT_TRUE(brush.gradient());
    const QGradientStops stops = brush.gradient()->stops();
    ASSERT_EQ(stops.size(), 3);
    EXPECT_EQ(stops[0], (QGradientStop{0.0, QColor(0xFF, 0xFF, 0xFF)}));
    EXPECT_EQ(stops[1], (QGradientStop{0.5, QColor(0xE8, 0xE8, 0xE8)}));
    EXPECT_EQ(stops[2], (QGradientStop{1.0, QColor(0xD6, 0xD6, 0xD6)}));
    // A single colour needs no stops and is read straight from the brush, here on its dark side.
    EXPECT_EQ(verticalGradient(PaletteColors{RuduzovaPalette::of(RuduzovaStyle::windows11).surface}, true).color(),
              QColor(0x2B, 0x2B, 0x2B));
}

TEST(RuduzovaPaletteTest, LabelColoursAndNames)
{
    // No label means fully transparent, so painting it leaves no mark.
    EXPECT_EQ(FileLabels::color(FinderTag::Color::none).alpha(), 0);
    EXPECT_EQ(FileLabels::name(FinderTag::Color::none), u"None"_s);
    // The position is the label's raw value less one: Gray is 1 and Orange is 7. The order follows
    // those numbers and not the spectrum.
    const QStringList names{u"Gray"_s, u"Green"_s, u"Purple"_s, u"Blue"_s, u"Yellow"_s, u"Red"_s, u"Orange"_s};
    // Equal colours collapse in the set, so a final size of 7 proves that no two labels look the
    // same.
    QSet<QRgb> colours;
    for (int number = 1; number <= 7; ++number) {
        const FinderTag::Color label = *FinderTag::colorFromRawValue(number);
        EXPECT_EQ(FileLabels::name(label), names.at(number - 1));
        EXPECT_EQ(FileLabels::color(label).alpha(), 255);
        colours.insert(FileLabels::color(label).rgb());
    }
    EXPECT_EQ(colours.size(), 7);
}
