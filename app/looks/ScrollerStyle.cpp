/*
 * Replaces the thumb of Fusion's scroll bars with a translucent rounded bar. A scroll bar is
 * painted in two passes: the base style draws it with the thumb masked out, then the new thumb
 * goes on top in the place the style reports for it. Other controls go straight to the base style,
 * and nothing is kept between calls.
 */
#include "ScrollerStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {

constexpr auto fusionName = "fusion";
// The thumb's strength: the text colour's share over the track.
constexpr double restingShare = 0.4;
constexpr double hoverShare = 0.55;
constexpr double pressedShare = 0.7;
// Room left between the thumb and the sides of the bar.
constexpr qreal inset = 3;

} // namespace

ScrollerStyle::ScrollerStyle() : QProxyStyle(QStyleFactory::create(QLatin1String(fusionName))) {}

void ScrollerStyle::install()
{
    if (QApplication::style()->name().compare(QLatin1String(fusionName), Qt::CaseInsensitive) == 0)
        QApplication::setStyle(new ScrollerStyle);
}

void ScrollerStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                       const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // Fusion draws the track and the arrows; the thumb is ours.
    QStyleOptionSlider track = *bar;
    // Cleared on a copy, as the caller's thumb bit is still needed below. Left in, it would let
    // Fusion's own thumb show through the translucent one.
    track.subControls &= ~SC_ScrollBarSlider;
    QProxyStyle::drawComplexControl(control, &track, painter, widget);
    if (!(bar->subControls & SC_ScrollBarSlider))
        return;
    const QRect slider = subControlRect(control, bar, SC_ScrollBarSlider, widget);
    if (slider.isEmpty())
        return;

    const bool onThumb = bar->activeSubControls & SC_ScrollBarSlider;
    double share = restingShare;
    if (onThumb && (bar->state & State_Sunken))
        share = pressedShare;
    else if (onThumb && (bar->state & State_MouseOver))
        share = hoverShare;
    // Tested last so that a disabled bar overrides the hover and pressed strengths: 0.4 / 2 gives
    // 0.2.
    if (!(bar->state & State_Enabled))
        share = restingShare / 2;
    QColor thumb = bar->palette.color(QPalette::WindowText);
    thumb.setAlphaF(float(share));

    const bool horizontal = bar->orientation == Qt::Horizontal;
    // The wide inset goes across the bar, one pixel at each end: a vertical thumb of 14 by 40
    // becomes 8 by 38, with radius 4.
    const QRectF shape = QRectF(slider).adjusted(horizontal ? 1 : inset, horizontal ? inset : 1,
                                                  horizontal ? -1 : -inset, horizontal ? -inset : -1);
    const qreal radius = std::min(shape.width(), shape.height()) / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(thumb);
    painter->drawRoundedRect(shape, radius, radius);
    painter->restore();
}
