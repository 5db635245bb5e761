/*
 * Collects the first capture of every match of one pattern, the length modifier with the
 * conversion character, and compares two texts by their sorted lists.
 */
#include "FormatSpecifiers.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {
const QRegularExpression& specifierPattern()
{
    static const QRegularExpression pattern(
        uR"re(%(?:\d+\$)?[-+ 0#]*(?:\d+|\*)?(?:\.(?:\d+|\*))?((?:hh|h|ll|l|q|L|z|t|j)?[@dDuUxXoOfeEgGcCsSpaAF]))re"_s,
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}
} // namespace

namespace FormatSpecifiers {

QStringList specifiers(const QString& text)
{
    QString stripped = text;
    // Removed before matching, or the second "%" of "100%%d" would start a false "%d".
    stripped.replace(u"%%"_s, QString());
    QStringList out;
    QRegularExpressionMatchIterator it = specifierPattern().globalMatch(stripped);
    while (it.hasNext())
        out.append(it.next().captured(1));
    // A translation may use the arguments in another order, so position must not count.
    out.sort();
    return out;
}

bool matches(const QString& first, const QString& second)
{
    return specifiers(first) == specifiers(second);
}

} // namespace FormatSpecifiers
