/*
 * Draws a button's key and label as two runs of text, semibold and regular, centred together as
 * one group. sizeHint measures the runs with the same fonts and gap that paintEvent draws them
 * with, so the two must change together. The palette is read at each paint, so nothing about the
 * look is kept in the button.
 */
#include "FunctionKeyButton.h"

#include "app/localization/Localization.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ThemedKit.h"

#include <QPainter>
#include <QPainterPath>

FunctionKeyButton::FunctionKeyButton(const QString& key, const QString& label, QWidget* parent)
    : QAbstractButton(parent), key_(key)
{
    setText(label);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(22);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize FunctionKeyButton::sizeHint() const
{
    const QFontMetrics bold(systemFont(11, QFont::DemiBold));
    const QFontMetrics plain(systemFont(11));
    // The 4 is the gap between key and label; the 8 leaves 4 on each side when the button gets
    // exactly this width.
    return QSize(bold.horizontalAdvance(key_) + 4 + plain.horizontalAdvance(text()) + 8, 22);
}

void FunctionKeyButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = RuduzovaPalette::drawsDark();
    const RuduzovaPalette palette = RuduzovaPalette::current();
    const bool pressed = isDown();
    if (palette.bevel) {
        painter.fillRect(rect(), verticalGradient(palette.commandBar, dark));
        BevelBorder{pressed}.paint(painter, rect());
    } else {
        const double radius = std::max(palette.radius, 2.0);
        QPainterPath key;
        // Half a pixel inwards puts the 1-pixel outline on pixel centres instead of across the
        // widget's edge.
        key.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        painter.fillPath(key, (pressed ? palette.pressed : palette.surface).resolved(dark));
        painter.setPen(QPen(palette.fieldBorder.resolved(dark), 1));
        painter.drawPath(key);
    }
    const QFont bold = systemFont(11, QFont::DemiBold);
    const QFont plain = systemFont(11);
    const int keyWidth = QFontMetrics(bold).horizontalAdvance(key_);
    const int labelWidth = QFontMetrics(plain).horizontalAdvance(text());
    // Negative when the button is narrower than its text, which then loses about as much at either
    // end.
    const int left = (width() - keyWidth - 4 - labelWidth) / 2;
    painter.setPen(PaletteColor::system(PaletteColor::Role::label).resolved(dark));
    painter.setFont(bold);
    painter.drawText(QRect(left, 0, keyWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, key_);
    painter.setFont(plain);
    painter.drawText(QRect(left + keyWidth + 4, 0, labelWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
}
