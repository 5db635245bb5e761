/*
 * Draws a small text button and opens the layout menu when the left button is pressed on it. The
 * size is measured from the same text and font that paintEvent() uses, so the two have to change
 * together.
 */
#include "DosModeButton.h"

#include "app/dos/DosPalette.h"
#include "app/localization/Localization.h"
#include "app/looks/CommandMenu.h"
#include "app/window/ViewMenus.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;

DosModeButton::DosModeButton(QWidget* parent) : QWidget(parent)
{
    setFont(DosPalette::font());
    setCursor(Qt::PointingHandCursor);
    setToolTip(localized(u"Layout: Ruduzova, Two-Panel Commander or DOS Text Mode"_s));
    setFixedSize(sizeHint());
}

QString DosModeButton::text() const
{
    return u' ' + localized(u"Mode"_s) + u" ▾ "_s;
}

QSize DosModeButton::sizeHint() const
{
    const QFontMetricsF metrics(DosPalette::font());
    // Rounded up so that the last character is not cut: an advance of 67.2 gives 68.
    return {int(std::ceil(metrics.horizontalAdvance(text()))), 19};
}

void DosModeButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Kept in a weak pointer, so menu() gives null once the popup has been deleted.
    menu_ = CommandMenuItem::popUp(layoutMenuItems(), this);
}

void DosModeButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(DosPalette::font());
    painter.setPen(DosPalette::black());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}
