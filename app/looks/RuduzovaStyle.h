#pragma once
// The nine window looks and their families. A look decides the palette,
// drawn folder icons, bevels and whether windows follow the desktop's dark
// appearance. Six looks can be chosen; the other three are drawn like the
// rest but never become current.
//
// RuduzovaStyle is a small value over its case enumeration, so that a look
// carries its own properties (style.displayName(), style.family()) and still
// works in a switch. The raw value is the case name; it is what the setting
// "appearance.ruduzovaStyle" stores.
//
// The current look is one application-wide value, made once from current()
// on first use and changed only by the explorer preferences (which then post
// "VorelRuduzovaStyleChanged" and "VorelIconStyleChanged"). Main thread only.

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

enum class StyleFamily { windows, mac };

// Raw values "windows", "mac".
QString toString(StyleFamily family);
std::optional<StyleFamily> styleFamilyFromString(QStringView rawValue);
// Both families, in order: windows, mac.
QList<StyleFamily> allStyleFamilies();
// The family's title in the settings: "PC" through the text lookup, "Mac" as written.
QString displayName(StyleFamily family);

class RuduzovaStyle {
public:
    enum Case { windows95, windowsXP, windows7, windows10, windows11, macOS9, macOSX, macOS, finder };

    static inline constexpr const char* settingsKey = "appearance.ruduzovaStyle";

    constexpr RuduzovaStyle(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }
    constexpr Case value() const { return value_; }

    // Every look, in case order.
    static QList<RuduzovaStyle> allCases();
    // The selectable looks, in order: windowsXP, windows7, windows11, macOS9, macOSX, macOS.
    static QList<RuduzovaStyle> selectableCases();
    // The selectable looks of one family, order kept.
    static QList<RuduzovaStyle> selectable(bool mac);

    // Exact, case-sensitive match of a raw value.
    static std::optional<RuduzovaStyle> fromString(QStringView rawValue);
    QString rawValue() const;

    // The title shown for the look; the PC family's titles pass through the
    // text lookup, the mac family's are shown as written.
    QString displayName() const;
    bool isModern() const; // windows10, windows11, macOS, finder
    bool isSelectable() const;
    StyleFamily family() const;

    // The look stored under "appearance.ruduzovaStyle" when it is one of the
    // selectable looks, else macOS. Read on each call; never writes.
    static RuduzovaStyle current();

    // The application-wide current look: current() at the first call (made
    // once even when first asked from two threads), then whatever
    // setCurrentStyle made it. setCurrentStyle belongs to the preferences,
    // which store the look first and announce it afterwards.
    static RuduzovaStyle currentStyle();
    static void setCurrentStyle(RuduzovaStyle style);

private:
    Case value_;
};
