/*
 * Paints the backgrounds and borders of the chrome from the palette in force at each paint. For
 * fields and buttons a bevelled palette takes its own path, with square corners and two rings of
 * fixed colours; other palettes fill a path of the palette's radius and stroke an outline over its
 * edge. Callers set the state, such as focus or hovering, in the value and pass the dark flag,
 * while the background widget asks the palette for that flag itself.
 */
#include "ThemedKit.h"

#include <QPainter>

namespace {

// These carry no alpha byte; QColor::fromRgb ignores alpha and makes them opaque, which a
// conversion that reads alpha would not.
constexpr QRgb bevelWhite = 0xFFFFFF;
constexpr QRgb bevelLight = 0xDFDFDF;
constexpr QRgb bevelGrey = 0x808080;
constexpr QRgb bevelBlack = 0x000000;

// One ring of 1-pixel lines: top and left in one colour, bottom and right in another.
void paintRing(QPainter& painter, const QRect& rect, QRgb topLeft, QRgb bottomRight)
{
    // The inner ring of a rectangle 2 pixels wide or high has no size left and is skipped here.
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    const QColor light = QColor::fromRgb(topLeft);
    const QColor dark = QColor::fromRgb(bottomRight);
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), light);
    painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), light);
    // Drawn after the light lines, so the top right and bottom left corner pixels take the second
    // colour.
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), dark);
    painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), dark);
}

QPainterPath roundedPath(const QRectF& rect, double radius)
{
    QPainterPath path;
    if (radius > 0)
        path.addRoundedRect(rect, radius, radius);
    else
        path.addRect(rect);
    return path;
}

void strokeOutline(QPainter& painter, const QRectF& rect, double radius, const QColor& color)
{
    if (color.alpha() == 0)
        return;
    QPen pen(color, 1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A 1-pixel pen covers half a pixel on both sides of its path. Moving the path in by 0.5 puts
    // the line on the outermost pixel inside the rectangle: an edge at 0 is stroked from 0 to 1.
    painter.drawPath(roundedPath(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius));
    painter.restore();
}

} // namespace

void BevelBorder::paint(QPainter& painter, const QRect& rect) const
{
    if (sunken) {
        paintRing(painter, rect, bevelGrey, bevelWhite);
        paintRing(painter, rect.adjusted(1, 1, -1, -1), bevelBlack, bevelLight);
    } else {
        paintRing(painter, rect, bevelWhite, bevelBlack);
        paintRing(painter, rect.adjusted(1, 1, -1, -1), bevelLight, bevelGrey);
    }
}

void ThemedField::paint(QPainter& painter, const QRectF& rect, bool dark) const
{
    const RuduzovaPalette palette = RuduzovaPalette::current();
    // The bevelled box looks the same with and without focus; the accent outline belongs to the
    // other looks.
    if (palette.bevel) {
        painter.fillRect(rect, palette.field.resolved(dark));
        BevelBorder{true}.paint(painter, rect.toRect());
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedPath(rect, palette.fieldRadius), palette.field.resolved(dark));
    const QColor border = focused ? PaletteColor::system(PaletteColor::Role::accent).resolved(dark)
                                  : palette.fieldBorder.resolved(dark);
    strokeOutline(painter, rect, palette.fieldRadius, border);
    painter.restore();
}

ToolbarIcon::Look ToolbarIcon::look(bool dark) const
{
    const RuduzovaPalette palette = RuduzovaPalette::current();
    if (enabled)
        return {PaletteColor::system(PaletteColor::Role::label, 1).resolved(dark), std::nullopt};
    // With a disabled colour in the palette, a bevelled look adds a white shadow for the engraved
    // effect, and other looks get a fully transparent one. Without such a colour the symbol falls
    // back to the secondary label colour at half its alpha, so 0.6 becomes 0.3.
    if (palette.disabledIcon)
        return {palette.disabledIcon->resolved(dark), palette.bevel ? QColor(Qt::white) : QColor(Qt::transparent)};
    QColor secondary = PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(dark);
    secondary.setAlphaF(secondary.alphaF() * 0.5f);
    return {secondary, std::nullopt};
}

void ButtonHighlight::paint(QPainter& painter, const QRectF& rect, bool dark) const
{
    const RuduzovaPalette palette = RuduzovaPalette::current();
    if (palette.bevel) {
        // On wins over hovering: sunken when on, raised when only hovered, and nothing drawn at
        // rest. The button's area is not filled in this look.
        if (isOn)
            BevelBorder{true}.paint(painter, rect.toRect());
        else if (isHovering)
            BevelBorder{false}.paint(painter, rect.toRect());
        return;
    }
    if (!isHovering && !isOn)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedPath(rect, palette.radius), (isOn ? palette.pressed : palette.hover).resolved(dark));
    if (palette.hoverBorder)
        strokeOutline(painter, rect, palette.radius, palette.hoverBorder->resolved(dark));
    painter.restore();
}

void SelectionHighlight::paint(QPainter& painter, const QRectF& rect, bool dark) const
{
    const RuduzovaPalette palette = RuduzovaPalette::current();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = roundedPath(rect, palette.radius);
    // Selection wins over hovering, so a selected item does not change under the pointer.
    if (isSelected) {
        fillPath(painter, path, navigation ? palette.navSelection : palette.selection, dark);
        if (palette.selectionBorder)
            strokeOutline(painter, rect, palette.radius, palette.selectionBorder->resolved(dark));
    } else if (isHovering) {
        painter.fillPath(path, palette.hover.resolved(dark));
        if (palette.hoverBorder)
            strokeOutline(painter, rect, palette.radius, palette.hoverBorder->resolved(dark));
    }
    painter.restore();
}

QPainterPath TopRoundedRectangle::path(const QRectF& rect) const
{
    // Limits the radius so that the two corners never overlap or reach below the bottom edge: a
    // tab 100 wide and 6 high with radius 8 gets corners of 6.
    const double r = std::min(rect.height(), std::min(rect.width() / 2, radius));
    QPainterPath path;
    path.moveTo(rect.left(), rect.bottom());
    path.lineTo(rect.left(), rect.top() + r);
    path.quadTo(rect.topLeft(), QPointF(rect.left() + r, rect.top()));
    path.lineTo(rect.right() - r, rect.top());
    path.quadTo(rect.topRight(), QPointF(rect.right(), rect.top() + r));
    path.lineTo(rect.right(), rect.bottom());
    path.closeSubpath();
    return path;
}

VisualEffectBackground::VisualEffectBackground(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the widget before painting, so paintEvent must fill the whole rectangle
    // or old pixels stay visible.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VisualEffectBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), RuduzovaPalette::current().surface.resolved(RuduzovaPalette::drawsDark()));
}
