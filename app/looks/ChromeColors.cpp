/*
 * Computes the chrome's colours and writes them into widgets' palettes. labOf turns a colour into
 * L*a*b* coordinates and difference takes the straight-line distance between two of them;
 * makeSecondary reads a widget's own palette through secondary and writes the result back with
 * setTextColor. Nothing is kept between calls.
 */
#include "ChromeColors.h"

#include <QWidget>

#include <array>
#include <cmath>

namespace {

// sRGB (D65) to CIE L*a*b*.
std::array<double, 3> labOf(const QColor& colour)
{
    // Undoes the sRGB transfer curve, because the matrix below holds only for linear light.
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double r = linear(colour.redF()), g = linear(colour.greenF()), b = linear(colour.blueF());
    // Dividing by the D65 white brings white to about 1 on each axis, so it comes out near L 100,
    // a 0, b 0.
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    const auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

} // namespace

namespace ChromeColors {

QColor secondary(const QPalette& palette, double opacity)
{
    QColor color = palette.color(QPalette::WindowText);
    // Sets the alpha instead of multiplying the old one, so makeSecondary can run twice on a
    // widget without fading it further. An opacity of 0.5 gives 0.275.
    color.setAlphaF(float(0.55 * opacity));
    return color;
}

QColor over(const QColor& colour, const QColor& background)
{
    const double a = colour.alphaF();
    return QColor::fromRgbF(float(colour.redF() * a + background.redF() * (1 - a)),
                            float(colour.greenF() * a + background.greenF() * (1 - a)),
                            float(colour.blueF() * a + background.blueF() * (1 - a)));
}

double difference(const QColor& a, const QColor& b)
{
    const std::array<double, 3> one = labOf(a), other = labOf(b);
    return std::hypot(one[0] - other[0], one[1] - other[1], one[2] - other[2]);
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, color);
    colours.setColor(QPalette::ButtonText, color);
    colours.setColor(QPalette::Text, color);
    widget->setPalette(colours);
}

void makeSecondary(QWidget* widget)
{
    setTextColor(widget, secondary(widget->palette()));
}

void retire(QWidget* widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace ChromeColors
