#pragma once
// Small helpers the window chrome uses for its texts: the secondary text
// colour and a label's text colour.

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace ChromeColors {
// The window text colour at reduced strength (times `opacity` again).
QColor secondary(const QPalette& palette, double opacity = 1.0);
void setTextColor(QWidget* widget, const QColor& color);
// Gives the widget's text the secondary colour.
void makeSecondary(QWidget* widget);
// Takes the widget out of sight and deletes it on a later turn: the views
// replace their parts in answer to model changes, which may come from inside
// an event or a signal of the part being replaced.
void retire(QWidget* widget);
} // namespace ChromeColors
