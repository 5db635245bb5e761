/*
 * Scans the whole text for percentages and converts just the last match to a fraction.
 */
#include "CurlProgressParser.h"

#include <QRegularExpression>
#include <QString>

using namespace Qt::StringLiterals;

namespace CurlProgressParser {

std::optional<double> percent(QStringView in)
{
    static const QRegularExpression pattern(uR"((\d{1,3}(?:[.,]\d)?)%)"_s);
    QRegularExpressionMatchIterator matches = pattern.globalMatch(in);
    QString last;
    bool found = false;
    while (matches.hasNext()) {
        last = matches.next().captured(1);
        found = true;
    }
    if (!found)
        return std::nullopt;
    last.replace(u',', u'.');
    bool ok = false;
    const double value = last.toDouble(&ok) / 100.0;
    if (!ok)
        return std::nullopt;
    if (!(value > 0))
        return 0.0;
    // Three digits can exceed 100: "250%" gives 2.5, returned as 1.0.
    return value > 1 ? 1.0 : value;
}

} // namespace CurlProgressParser
