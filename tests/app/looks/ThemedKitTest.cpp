/*
 * Checks the painted parts of the looks pixel by pixel, and that the themed view rebuilds its
 * content when the look or the layout changes. The painting tests set the current look, paint into
 * a small image with a known background and read single pixels, so an untouched pixel shows the
 * background colour. The view test swaps the explorer's maker for one that counts its calls and
 * compares that count with the view's own buildCount().
 */
#include "app/looks/ThemedKit.h"
#include "app/window/ThemedRuduzovaView.h"
#include "app/looks/WindowsHeaderView.h"
#include "app/looks/WindowsRowView.h"

#include "app/explorer/RuduzovaLayout.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/WaitUntil.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Paint is any callable that takes a QPainter. The painter is ended before the image is returned,
// since an image should not be handed on while a painter is still active on it.
template <typename Paint>
QImage painted(QSize size, Paint paint, QRgb background = 0x336699)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    paint(painter);
    painter.end();
    return image;
}

// Pixels of an RGB32 image read back with alpha 255, so 0xFF336699 has to become 0x336699 before
// it equals a plain literal.
QRgb rgbOf(QRgb pixel)
{
    return pixel & 0xFFFFFF;
}

} // namespace

TEST(ThemedKitTest, BevelsRaisedAndSunken)
{
    // The bevel is two rings, each one pixel wide. Raised has its light colours at the top left
    // and its dark ones at the bottom right; sunken swaps them.
    const struct {
        bool sunken;
        QRgb outerTopLeft, outerBottomRight, innerTopLeft, innerBottomRight;
    } cases[] = {
        {false, 0xFFFFFF, 0x000000, 0xDFDFDF, 0x808080},
        {true, 0x808080, 0xFFFFFF, 0x000000, 0xDFDFDF},
    };
    for (const auto& entry : cases) {
        const QImage image = painted(QSize(10, 10), [&](QPainter& p) { BevelBorder{entry.sunken}.paint(p, QRect(0, 0, 10, 10)); });
        EXPECT_EQ(rgbOf(image.pixel(0, 5)), entry.outerTopLeft);
        EXPECT_EQ(rgbOf(image.pixel(5, 0)), entry.outerTopLeft);
        EXPECT_EQ(rgbOf(image.pixel(9, 5)), entry.outerBottomRight);
        EXPECT_EQ(rgbOf(image.pixel(5, 9)), entry.outerBottomRight);
        EXPECT_EQ(rgbOf(image.pixel(1, 5)), entry.innerTopLeft);
        EXPECT_EQ(rgbOf(image.pixel(8, 5)), entry.innerBottomRight);
        EXPECT_EQ(rgbOf(image.pixel(5, 5)), 0x336699u) << "the inside stays";
    }
}

TEST(ThemedKitTest, TopRoundedRectangleRadiusIsBoundedByTheRectangle)
{
    // The radius is the smallest of the wish, half the width and the height. A wish of 7 gives 5
    // in a 10 by 30 rectangle, 4 in a 40 by 4 one, and stays 7 in 100 by 30.
    const struct {
        QRectF rect;
        double radius, expected;
    } cases[] = {{QRectF(0, 0, 10, 30), 7, 5}, {QRectF(0, 0, 40, 4), 7, 4}, {QRectF(0, 0, 100, 30), 7, 7}};
    for (const auto& entry : cases) {
        const QPainterPath path = TopRoundedRectangle{entry.radius}.path(entry.rect);
        // QPainterPath stores a curve as three elements, so a start point, a line and one curve
        // already make five. The loop below looks for the point (r, 0) among the elements, where
        // the first corner's curve meets the top edge.
        ASSERT_GE(path.elementCount(), 5);
        EXPECT_EQ(QPointF(path.elementAt(0)), entry.rect.bottomLeft());
        bool topStartsAtR = false;
        for (int i = 0; i < path.elementCount(); ++i)
            topStartsAtR |= QPointF(path.elementAt(i)) == QPointF(entry.expected, 0);
        EXPECT_TRUE(topStartsAtR) << "the curve ends r right of the corner, r = " << entry.expected;
        EXPECT_TRUE(path.contains(QPointF(0.2, entry.rect.height() - 0.2))) << "square at the bottom";
    }
}

TEST(ThemedKitTest, HighlightsFollowTheLook)
{
    // A selected and hovered item shows the selection; windows95 is square.
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows95);
    QImage image = painted(QSize(20, 10), [](QPainter& p) { SelectionHighlight{true, true, false}.paint(p, QRectF(0, 0, 20, 10), false); });
    EXPECT_EQ(rgbOf(image.pixel(0, 0)), 0x000080u);
    // macOS9: hover shows a raised bevel, on a sunken one.
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::macOS9);
    // One pixel tells the two bevels apart: the top-left corner is white when raised and 0x808080
    // when sunken, as in the bevel test.
    image = painted(QSize(20, 10), [](QPainter& p) { ButtonHighlight{true, false}.paint(p, QRectF(0, 0, 20, 10), false); });
    EXPECT_EQ(rgbOf(image.pixel(0, 0)), 0xFFFFFFu);
    image = painted(QSize(20, 10), [](QPainter& p) { ButtonHighlight{true, true}.paint(p, QRectF(0, 0, 20, 10), false); });
    EXPECT_EQ(rgbOf(image.pixel(0, 0)), 0x808080u);
    // windows11: a focused field is outlined in the accent colour, rounded 5.
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows11);
    image = painted(QSize(40, 20), [](QPainter& p) { ThemedField{true}.paint(p, QRectF(0, 0, 40, 20), false); });
    EXPECT_EQ(rgbOf(image.pixel(0, 0)), 0x336699u) << "the corner is round";
    EXPECT_EQ(image.pixelColor(20, 0).rgb(), PaletteColor::system(PaletteColor::Role::accent).resolved(false).rgb());
    EXPECT_EQ(rgbOf(image.pixel(20, 10)), 0xFFFFFFu);
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows95);
    image = painted(QSize(40, 20), [](QPainter& p) { ThemedField{true}.paint(p, QRectF(0, 0, 40, 20), false); });
    EXPECT_EQ(rgbOf(image.pixel(0, 0)), 0x808080u) << "a sunken bevel, no accent ring";

    const struct {
        RuduzovaStyle style;
        QRgb color;
        // A transparent shadow is not the same as none: windowsXP gives a colour that is fully
        // transparent, while macOS below gives no shadow at all.
        std::optional<QColor> shadow;
    } icons[] = {
        {RuduzovaStyle::windows95, 0x808080, QColor(Qt::white)},
        {RuduzovaStyle::windowsXP, 0xACA899, QColor(Qt::transparent)},
    };
    for (const auto& entry : icons) {
        RuduzovaStyle::setCurrentStyle(entry.style);
        const ToolbarIcon::Look look = ToolbarIcon{false}.look(false);
        EXPECT_EQ(look.color.rgb() & 0xFFFFFF, entry.color);
        EXPECT_EQ(look.shadow, entry.shadow);
    }
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::macOS);
    const ToolbarIcon::Look macLook = ToolbarIcon{false}.look(false);
    EXPECT_FALSE(macLook.shadow);
    EXPECT_NEAR(macLook.color.alphaF(), PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(false).alphaF() / 2, 0.01);
}

TEST(ThemedKitTest, RowSelectionsOfTheLooks)
{
    // The corner shows the shape: windows95 and macOS9 fill the row up to its edge, while
    // windowsXP and windows7 leave the white background there.
    const struct {
        RuduzovaStyle style;
        QRgb corner;   // the row's top-left pixel
        QRgb middle;   // a pixel in the middle of the row
        QRgb edge;     // a pixel 2 in from the left at mid height (outline of the inset looks)
    } cases[] = {
        {RuduzovaStyle::windows95, 0x000080, 0x000080, 0x000080},
        {RuduzovaStyle::windowsXP, 0xFFFFFF, 0x316AC5, 0x316AC5},
        {RuduzovaStyle::windows7, 0xFFFFFF, 0xCFE3FC, 0x7DA2CE},
        {RuduzovaStyle::macOS9, 0xCCCCFF, 0xCCCCFF, 0xCCCCFF},
    };
    for (const auto& entry : cases) {
        RuduzovaStyle::setCurrentStyle(entry.style);
        const QImage image = painted(QSize(100, 24), [](QPainter& p) { WindowsRowView::drawSelection(p, QRectF(0, 0, 100, 24), false); }, 0xFFFFFF);
        const QRgb corner = image.pixel(0, 0);
        EXPECT_LE(std::abs(qRed(corner) - qRed(entry.corner)) + std::abs(qBlue(corner) - qBlue(entry.corner)), 30)
            << entry.style.rawValue().toStdString() << std::hex << corner;
        const QRgb middle = image.pixel(50, 12);
        EXPECT_LE(std::abs(qRed(middle) - qRed(entry.middle)) + std::abs(qBlue(middle) - qBlue(entry.middle)), 12)
            << entry.style.rawValue().toStdString() << std::hex << middle;
        // The limit of 40 leaves room for a blended outline but still tells it from the fill. For
        // windows7 the outline 0x7DA2CE and the fill 0xCFE3FC differ by 82 in red and 65 in green,
        // 147 together.
        const QRgb edge = image.pixel(1, 12);
        EXPECT_LE(std::abs(qRed(edge) - qRed(entry.edge)) + std::abs(qGreen(edge) - qGreen(entry.edge)), 40)
            << entry.style.rawValue().toStdString() << std::hex << edge;
    }
    // The look is still macOS9 from the last round of the loop, which would paint 0xCCCCFF here if
    // the last argument did not turn the selection off.
    const QImage none = painted(QSize(100, 24), [](QPainter& p) { WindowsRowView::drawSelection(p, QRectF(0, 0, 100, 24), false, true); }, 0xFFFFFF);
    EXPECT_EQ(rgbOf(none.pixel(50, 12)), 0xFFFFFFu) << "no highlight style, no selection";

    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows95);
    EXPECT_EQ(WindowsRowView::selectedTextColor(false), QColor(0xFFFFFF));
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows11);
    EXPECT_FALSE(WindowsRowView::selectedTextColor(false)) << "no selectionText: the text stays dark";
}

TEST(ThemedKitTest, ThemedViewRebuildsOnALookChange)
{
    UserDefaults defaults(AppPaths::appConfig() + u"/themed.json"_s);
    RuduzovaPreferences preferences(defaults);
    RuduzovaModel model(QUrl::fromLocalFile(AppPaths::home()), QUrl::fromLocalFile(AppPaths::home()));
    int made = 0;
    // contentMakers() returns a reference to shared state, so the makers are copied here and put
    // back after the view is gone.
    ThemedRuduzovaView::ContentMakers saved = ThemedRuduzovaView::contentMakers();
    ThemedRuduzovaView::contentMakers().explorer = [&](RuduzovaModel*, QWidget* parent) {
        ++made;
        return new QWidget(parent);
    };
    {
        ThemedRuduzovaView view(preferences, &model);
        QPointer<QWidget> first = view.content();
        // Picks a look that differs from the present one, so that there is a change to react to
        // whatever the preferences start with.
        preferences.setStyle(preferences.style() == RuduzovaStyle::windowsXP ? RuduzovaStyle::macOS9 : RuduzovaStyle::windowsXP);
        EXPECT_EQ(made, 1) << "the content is replaced on a later turn";
        VOREL_WAIT_UNTIL(made == 2);
        EXPECT_TRUE(first.isNull()) << "the old content is gone";
        preferences.setLayout(RuduzovaLayout::commander);
        // buildCount() includes the commander placeholder, which the counting maker never sees:
        // three builds, but made stays at 2.
        VOREL_WAIT_UNTIL(view.buildCount() == 3);
        EXPECT_EQ(made, 2) << "the commander placeholder took its place";
        preferences.setLayout(RuduzovaLayout::ruduzova);
        preferences.setStyle(RuduzovaStyle::windows11);
        VOREL_WAIT_UNTIL(made == 3);
        // Gives a second queued rebuild the chance to run, so that it would show up in the count.
        QCoreApplication::processEvents();
        EXPECT_EQ(view.buildCount(), 4) << "two changes in one turn build once";
    }
    ThemedRuduzovaView::contentMakers() = saved;
}
