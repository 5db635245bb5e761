#pragma once
// The text colours of the organize and rename sheets (secondary, orange,
// red, the accent), taken from the current look when asked, and the one
// way their labels are made. Main thread only.

#include "app/looks/PaletteColor.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace OrganizeTone {

QColor color(PaletteColor::Role role);
// Sets the widget's text colours (window, button and item text).
void paint(QWidget* widget, const QColor& color);
// A plain-text label in the font, in the colour when it is valid.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent);

} // namespace OrganizeTone
