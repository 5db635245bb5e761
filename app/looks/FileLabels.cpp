/*
 * Looks up a tag's colour number in one table that holds both its colour and the English key of
 * its name, which is translated at each call.
 */
#include "FileLabels.h"

#include "app/localization/Localization.h"

#include <array>

namespace {

struct LabelRow {
    QRgb rgb;
    const char* name;
};

// Indexed by the colour number.
constexpr std::array<LabelRow, 8> labelRows{{
    {0x000000, "None"},
    {0x8E8E93, "Gray"},
    {0x34C759, "Green"},
    {0xAF52DE, "Purple"},
    {0x007AFF, "Blue"},
    {0xFFCC00, "Yellow"},
    {0xFF3B30, "Red"},
    {0xFF9500, "Orange"},
}};

const LabelRow& labelRow(FinderTag::Color label)
{
    // A negative number becomes a huge one in this cast, so the single test below keeps either
    // kind of stray value inside the table.
    const auto index = static_cast<size_t>(label);
    return labelRows[index < labelRows.size() ? index : 0];
}

} // namespace

namespace FileLabels {

QColor color(FinderTag::Color label)
{
    // Needs its own case: fromRgb ignores alpha and would make the first row opaque black.
    if (label == FinderTag::Color::none)
        return QColor(Qt::transparent);
    return QColor::fromRgb(labelRow(label).rgb);
}

QString name(FinderTag::Color label)
{
    return localized(QString::fromLatin1(labelRow(label).name));
}

} // namespace FileLabels
