#pragma once
// The application's style where Qt falls back on its own Fusion style (a
// desktop without a Qt theme of its own): Fusion, except that a scroll
// bar's thumb is drawn as a rounded bar in the text colour, clearly darker
// than the track on a light window and lighter on a dark one. Fusion's own
// thumb is a shade lighter than its track, so the track reads as the thumb
// and the thumb seems to sit at the wrong end. The thumb keeps Fusion's size
// and place and grows stronger under the pointer and while dragged.
//
// install() sets it as the application's style when the style Qt chose is
// Fusion; a desktop style (Breeze, a theme's own) is left as it is. Main
// thread only, before the first window is made.

#include <QProxyStyle>

class ScrollerStyle : public QProxyStyle {
    Q_OBJECT
public:
    ScrollerStyle();

    static void install();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};
