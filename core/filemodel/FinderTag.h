#pragma once
// One tag of a file: a name and an optional colour. Colour numbers are the
// label numbers the tag attribute stores, so tags written here read the same
// on the other platform and the reverse.

#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>

struct FinderTag {
    enum class Color { none = 0, gray = 1, green = 2, purple = 3, blue = 4, yellow = 5, red = 6, orange = 7 };

    QString name;
    Color color = Color::none;

    bool operator==(const FinderTag&) const = default;

    // The string one tag occupies in the attribute: the name, or the name, a
    // line feed and the colour number when the tag has a colour.
    QString storedLabel() const;

    // Parses a stored label: the text up to the first line feed is the name
    // (absent when empty); the rest is the colour number, where anything that
    // is not a decimal integer from 1 to 7 means no colour.
    static std::optional<FinderTag> fromStoredLabel(const QString& storedLabel);

    // The colour of a label number 0 to 7; absent for any other number.
    static std::optional<Color> colorFromRawValue(int rawValue);

    // The seven real colours in the order menus show them.
    static constexpr std::array<Color, 7> menuOrder{Color::red,  Color::orange, Color::yellow, Color::green,
                                                     Color::blue, Color::purple, Color::gray};

    // JSON form {"name": ..., "color": <number>}; reading refuses a missing or
    // mistyped key and a colour number outside 0 to 7.
    QJsonObject toJson() const;
    static std::optional<FinderTag> fromJson(const QJsonObject& object);
};

size_t qHash(const FinderTag& tag, size_t seed = 0) noexcept;
