/*
 * Describes the looks in one constant table and tracks the one in use. A look's names, family and
 * flags come from the row at its case number. current() reads the stored setting, while
 * currentStyle() gives an atomic value that is filled from it on first use and afterwards changed
 * by setCurrentStyle(). Nothing here writes the setting, so storing a choice is a separate step
 * from applying it.
 */
#include "RuduzovaStyle.h"

#include "app/localization/Localization.h"
#include "core/platform/UserDefaults.h"

#include <array>
#include <atomic>

namespace {

struct StyleRow {
    RuduzovaStyle::Case style;
    // The form kept in the settings; after a change here a stored old value is no longer
    // recognised.
    const char* rawValue;
    StyleFamily family;
    bool selectable;
    bool modern;
    const char* displayName;
};

// Each row must stand at the number of its case, because rowOf() indexes by it without a search or
// a range check.
constexpr std::array<StyleRow, 9> styleRows{{
    {RuduzovaStyle::windows95, "windows95", StyleFamily::windows, false, false, "Retro 95"},
    {RuduzovaStyle::windowsXP, "windowsXP", StyleFamily::windows, true, false, "Retro Blue"},
    {RuduzovaStyle::windows7, "windows7", StyleFamily::windows, true, false, "Glass"},
    {RuduzovaStyle::windows10, "windows10", StyleFamily::windows, false, true, "Flat"},
    {RuduzovaStyle::windows11, "windows11", StyleFamily::windows, true, true, "Modern"},
    {RuduzovaStyle::macOS9, "macOS9", StyleFamily::mac, true, false, "Mac OS 9"},
    {RuduzovaStyle::macOSX, "macOSX", StyleFamily::mac, true, false, "Mac OS X"},
    {RuduzovaStyle::macOS, "macOS", StyleFamily::mac, true, true, "macOS"},
    {RuduzovaStyle::finder, "finder", StyleFamily::mac, false, true, "Finder"},
}};

const StyleRow& rowOf(RuduzovaStyle::Case style)
{
    return styleRows[static_cast<size_t>(style)];
}

// Made from the stored look by the first caller; a function-local static is
// initialised once even when two threads arrive together.
std::atomic<RuduzovaStyle::Case>& currentLook()
{
    static std::atomic<RuduzovaStyle::Case> look{RuduzovaStyle::current().value()};
    return look;
}

} // namespace

QString toString(StyleFamily family)
{
    return family == StyleFamily::mac ? QStringLiteral("mac") : QStringLiteral("windows");
}

std::optional<StyleFamily> styleFamilyFromString(QStringView rawValue)
{
    if (rawValue == u"windows")
        return StyleFamily::windows;
    if (rawValue == u"mac")
        return StyleFamily::mac;
    return std::nullopt;
}

QList<StyleFamily> allStyleFamilies()
{
    return {StyleFamily::windows, StyleFamily::mac};
}

QString displayName(StyleFamily family)
{
    return family == StyleFamily::mac ? QStringLiteral("Mac") : localized(QStringLiteral("PC"));
}

QList<RuduzovaStyle> RuduzovaStyle::allCases()
{
    QList<RuduzovaStyle> all;
    for (const StyleRow& row : styleRows)
        all.append(row.style);
    return all;
}

QList<RuduzovaStyle> RuduzovaStyle::selectableCases()
{
    QList<RuduzovaStyle> cases;
    for (const StyleRow& row : styleRows)
        if (row.selectable)
            cases.append(row.style);
    return cases;
}

// Comparing the test with `mac` serves both families: true gives macOS9, macOSX and macOS, false
// gives windowsXP, windows7 and windows11.
QList<RuduzovaStyle> RuduzovaStyle::selectable(bool mac)
{
    QList<RuduzovaStyle> cases;
    for (RuduzovaStyle style : selectableCases())
        if ((style.family() == StyleFamily::mac) == mac)
            cases.append(style);
    return cases;
}

// The match is exact, including case, and also finds looks that cannot be selected; current()
// checks that itself.
std::optional<RuduzovaStyle> RuduzovaStyle::fromString(QStringView rawValue)
{
    for (const StyleRow& row : styleRows)
        if (rawValue == QLatin1String(row.rawValue))
            return RuduzovaStyle(row.style);
    return std::nullopt;
}

QString RuduzovaStyle::rawValue() const
{
    return QString::fromLatin1(rowOf(value_).rawValue);
}

QString RuduzovaStyle::displayName() const
{
    const StyleRow& row = rowOf(value_);
    const QString title = QString::fromUtf8(row.displayName);
    // Names of the windows family are looked up as translation keys; those of the mac family are
    // shown unchanged.
    return row.family == StyleFamily::windows ? localized(title) : title;
}

bool RuduzovaStyle::isModern() const
{
    return rowOf(value_).modern;
}

bool RuduzovaStyle::isSelectable() const
{
    return rowOf(value_).selectable;
}

StyleFamily RuduzovaStyle::family() const
{
    return rowOf(value_).family;
}

RuduzovaStyle RuduzovaStyle::current()
{
    const std::optional<QString> raw = UserDefaults::standard().stringValue(QString::fromLatin1(settingsKey));
    // A stored "windows95" is recognised but not selectable, so it ends at macOS like a missing or
    // unknown value.
    if (raw)
        if (std::optional<RuduzovaStyle> style = fromString(*raw); style && style->isSelectable())
            return *style;
    return macOS;
}

RuduzovaStyle RuduzovaStyle::currentStyle()
{
    // Relaxed order is enough, as no other data is published together with this value.
    return currentLook().load(std::memory_order_relaxed);
}

void RuduzovaStyle::setCurrentStyle(RuduzovaStyle style)
{
    currentLook().store(style.value(), std::memory_order_relaxed);
}
