#include "ChromeColors.h"

#include <QWidget>

namespace ChromeColors {

QColor secondary(const QPalette& palette, double opacity)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(float(0.55 * opacity));
    return color;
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
