/*
 * Converts one tag between its value in memory and two outside forms, a label split by a line feed
 * and a JSON object. The two readers differ in strictness: a label with a bad colour part still
 * yields a colourless tag, while a JSON object with one yields none.
 */
#include "FinderTag.h"

#include <QHashFunctions>
#include <QJsonValue>

using namespace Qt::StringLiterals;

QString FinderTag::storedLabel() const
{
    if (color == Color::none)
        return name;
    // A red tag "Work" becomes "Work", a line feed and "6".
    return name + u'\n' + QString::number(int(color));
}

std::optional<FinderTag> FinderTag::fromStoredLabel(const QString& storedLabel)
{
    const qsizetype lineFeed = storedLabel.indexOf(u'\n');
    const QString name = lineFeed < 0 ? storedLabel : storedLabel.left(lineFeed);
    if (name.isEmpty())
        return std::nullopt;
    FinderTag tag{name, Color::none};
    if (lineFeed < 0)
        return tag;

    // An optional sign and decimal digits, nothing else.
    const QStringView colorText = QStringView(storedLabel).mid(lineFeed + 1);
    qsizetype digitsStart = (colorText.startsWith(u'+') || colorText.startsWith(u'-')) ? 1 : 0;
    if (colorText.size() <= digitsStart)
        return tag;
    // toInt alone would also accept blanks around the number, so every character is checked first:
    // "+6" passes, " 6" leaves the tag colourless.
    for (qsizetype i = digitsStart; i < colorText.size(); ++i) {
        if (colorText[i] < u'0' || colorText[i] > u'9')
            return tag;
    }
    bool ok = false;
    const int number = colorText.toInt(&ok);
    // toInt clears ok on overflow, so an overlong digit string ends up colourless, just like 0 or
    // 8.
    if (ok && number >= 1 && number <= 7)
        tag.color = Color(number);
    return tag;
}

std::optional<FinderTag::Color> FinderTag::colorFromRawValue(int rawValue)
{
    if (rawValue < 0 || rawValue > 7)
        return std::nullopt;
    return Color(rawValue);
}

QJsonObject FinderTag::toJson() const
{
    return QJsonObject{{u"name"_s, name}, {u"color"_s, int(color)}};
}

std::optional<FinderTag> FinderTag::fromJson(const QJsonObject& object)
{
    const QJsonValue name = object.value(u"name"_s);
    const QJsonValue color = object.value(u"color"_s);
    if (!name.isString() || !color.isDouble())
        return std::nullopt;
    const double number = color.toDouble();
    // Refuses fractions: 2.5 becomes 2, which no longer equals it.
    if (number != double(int(number)))
        return std::nullopt;
    const std::optional<Color> parsed = colorFromRawValue(int(number));
    if (!parsed)
        return std::nullopt;
    return FinderTag{name.toString(), *parsed};
}

size_t qHash(const FinderTag& tag, size_t seed) noexcept
{
    return qHashMulti(seed, tag.name, int(tag.color));
}
