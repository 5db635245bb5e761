/*
 * Turns a stored palette colour into the QColor to paint with. resolved() takes one of the two
 * stored values or, for a role, gets the light or dark variant from roleColor() and then puts the
 * colour's own alpha on it. Nothing is cached, so a changed application highlight shows at the
 * next call.
 */
#include "PaletteColor.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

QColor opaque(QRgb rgb)
{
    return QColor::fromRgb(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

QColor withAlpha(QRgb rgb, double alpha)
{
    QColor color = opaque(rgb);
    color.setAlphaF(float(alpha));
    return color;
}

QColor roleColor(PaletteColor::Role role, bool dark)
{
    using Role = PaletteColor::Role;
    switch (role) {
    case Role::label:
        return dark ? withAlpha(0xFFFFFF, 0.85) : withAlpha(0x000000, 0.85);
    case Role::secondaryLabel:
        return dark ? withAlpha(0xFFFFFF, 0.55) : withAlpha(0x000000, 0.5);
    case Role::tertiaryLabel:
        return dark ? withAlpha(0xFFFFFF, 0.25) : withAlpha(0x000000, 0.26);
    case Role::clear:
        return QColor(Qt::transparent);
    case Role::accent:
        // Without a QGuiApplication there is no application palette to ask, so a fixed blue stands
        // in.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
        return opaque(dark ? 0x0A84FF : 0x007AFF);
    case Role::controlBackground:
    case Role::textBackground:
        return opaque(dark ? 0x1E1E1E : 0xFFFFFF);
    case Role::windowBackground:
        return opaque(dark ? 0x323232 : 0xECECEC);
    case Role::orange:
        return opaque(dark ? 0xFF9F0A : 0xFF9500);
    case Role::green:
        return opaque(dark ? 0x32D74B : 0x28CD41);
    case Role::red:
        return opaque(dark ? 0xFF453A : 0xFF3B30);
    case Role::blue:
        return opaque(dark ? 0x0A84FF : 0x007AFF);
    }
    return QColor(Qt::transparent);
}

} // namespace

QColor PaletteColor::resolved(bool dark) const
{
    switch (kind_) {
    case Kind::fixed:
        return opaque(light_);
    case Kind::lightDark:
        return opaque(dark ? dark_ : light_);
    case Kind::system:
        break;
    }
    QColor color = roleColor(role_, dark);
    // 0 counts as a replacement, and the alphas are not multiplied: a label role with alpha 0.1
    // goes from 0.85 to 0.1, not to 0.085.
    if (alpha_ >= 0)
        color.setAlphaF(float(alpha_));
    return color;
}
