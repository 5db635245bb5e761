#pragma once
// Small helpers the window chrome uses for its texts and fills: the
// secondary text colour, a label's text colour, a colour drawn over another
// and how far apart two colours look.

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
// `colour` as it shows drawn over the opaque `background` (its alpha blended
// in); opaque.
QColor over(const QColor& colour, const QColor& background);
// How far apart two opaque colours look to the eye: the CIE 1976 colour
// difference in L*a*b* (0 for equal colours, about 2.3 barely noticeable,
// 100 for black and white). Unlike a luminance contrast it also sees a pale
// blue apart from a grey of the same lightness.
double difference(const QColor& a, const QColor& b);
// Takes the widget out of sight and deletes it on a later turn: the views
// replace their parts in answer to model changes, which may come from inside
// an event or a signal of the part being replaced.
void retire(QWidget* widget);
} // namespace ChromeColors
