#pragma once
// The small kit through which the chrome draws itself in the current look:
// a three-dimensional bevel, the text-field box, toolbar-symbol colouring,
// the background of toolbar and command buttons, the highlight of list
// items, icons and labels, and the outline of a tab with rounded top
// corners. Each reads RuduzovaPalette::current() when it paints, so the next
// paint after a change of look shows the new look. Plain values made by
// their callers; none keeps state between paints.
//
// `dark` is whether the window draws dark (RuduzovaPalette::drawsDark()).

#include "app/looks/RuduzovaPalette.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include <optional>

class QPainter;

// Two rings of 1-point lines along the edges of a rectangle: light on the
// top and left and dark on the bottom and right when raised, the other way
// when sunken. Fixed colours, independent of the palette.
struct BevelBorder {
    bool sunken = false;

    void paint(QPainter& painter, const QRect& rect) const;
};

// The look's text-field box behind a field's content.
struct ThemedField {
    bool focused = false;

    void paint(QPainter& painter, const QRectF& rect, bool dark) const;
};

// How a toolbar symbol is coloured.
struct ToolbarIcon {
    bool enabled = true;

    struct Look {
        QColor color;
        std::optional<QColor> shadow; // offset 1 right and 1 down, no blur
    };
    Look look(bool dark) const;
};

// The background of a toolbar or command button.
struct ButtonHighlight {
    bool isHovering = false;
    bool isOn = false;

    void paint(QPainter& painter, const QRectF& rect, bool dark) const;
};

// The background of a list item, an icon or a name label.
struct SelectionHighlight {
    bool isSelected = false;
    bool isHovering = false;
    bool navigation = false;

    void paint(QPainter& painter, const QRectF& rect, bool dark) const;
};

// A rectangle with rounded top corners and a square bottom edge, for tabs.
struct TopRoundedRectangle {
    double radius = 0;

    QPainterPath path(const QRectF& rect) const;
};

// The background a platform with translucent materials would blur; on this
// desktop a solid fill of the look's surface colour.
class VisualEffectBackground : public QWidget {
    Q_OBJECT
public:
    explicit VisualEffectBackground(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
