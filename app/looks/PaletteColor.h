#pragma once
// One colour of a palette, kept as what it stands for and resolved only when
// it is drawn, for a light or a dark window: a fixed sRGB colour, a pair of
// colours for dark and light windows, or a role of the desktop (text colours,
// backgrounds, the accent, the named signal colours), optionally with an
// alpha of its own. Resolving allocates nothing; a switch between light and
// dark needs no new palette.

#include <QColor>
#include <QRgb>

class PaletteColor {
public:
    enum class Role {
        label,             // the primary text colour
        secondaryLabel,
        tertiaryLabel,
        clear,             // fully transparent
        accent,            // the application palette's highlight
        controlBackground, // background of lists and controls
        textBackground,    // background of text areas
        windowBackground,
        orange,
        green,
        red,
        blue,
    };

    // A fixed colour from 0xRRGGBB, alpha 1.
    static constexpr PaletteColor fixed(QRgb rgb) { return PaletteColor(Kind::fixed, rgb, rgb, Role::clear, -1); }
    // dark for dark windows, light otherwise (both 0xRRGGBB).
    static constexpr PaletteColor lightDark(QRgb dark, QRgb light)
    {
        return PaletteColor(Kind::lightDark, dark, light, Role::clear, -1);
    }
    // A desktop role; an alpha from 0 to 1 replaces the role's own.
    static constexpr PaletteColor system(Role role, double alpha = -1)
    {
        return PaletteColor(Kind::system, 0, 0, role, alpha);
    }

    QColor resolved(bool dark) const;

    bool isFixed() const { return kind_ == Kind::fixed; }
    bool isLightDark() const { return kind_ == Kind::lightDark; }
    bool isSystem() const { return kind_ == Kind::system; }
    QRgb darkValue() const { return dark_; }   // fixed and light/dark colours
    QRgb lightValue() const { return light_; } // fixed and light/dark colours
    Role role() const { return role_; }        // system colours
    double alpha() const { return alpha_; }    // system colours; below 0: the role's own

    bool operator==(const PaletteColor&) const = default;

private:
    enum class Kind { fixed, lightDark, system };
    constexpr PaletteColor(Kind kind, QRgb dark, QRgb light, Role role, double alpha)
        : kind_(kind), dark_(dark), light_(light), role_(role), alpha_(alpha)
    {
    }

    Kind kind_;
    QRgb dark_;
    QRgb light_;
    Role role_;
    double alpha_;
};

// A colour that is `dark` (0xRRGGBB) in dark windows and `light` in all others.
constexpr PaletteColor dynamicColor(QRgb dark, QRgb light)
{
    return PaletteColor::lightDark(dark, light);
}
