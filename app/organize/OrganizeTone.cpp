/*
 * Resolves palette roles for the look in force at the call and writes colours into widget
 * palettes, so a painted widget keeps its colour until paint() runs again.
 */
#include "OrganizeTone.h"

#include "app/looks/RuduzovaPalette.h"

#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace OrganizeTone {

QColor color(PaletteColor::Role role)
{
    return PaletteColor::system(role).resolved(RuduzovaPalette::drawsDark());
}

void paint(QWidget* widget, const QColor& color)
{
    // Starts from the widget's current palette so that its other roles stay as they were.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (color.isValid())
        paint(label, color);
    return label;
}

} // namespace OrganizeTone
