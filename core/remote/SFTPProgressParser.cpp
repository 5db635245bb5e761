/*
 * Turns the raw terminal output of an sftp run into progress records. parseAll cuts the output
 * into lines, parse reads a line that is one whole meter, and meterEnd measures a meter with other
 * text glued behind it, which gives the place to cut. Both patterns number their groups alike
 * (name, percentage, amount, unit), and the readers rely on those numbers. Apart from the compiled
 * patterns nothing is kept between calls.
 */
#include "SFTPProgressParser.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace SFTPProgressParser {

namespace {

// The name group is lazy but a complete meter must follow it, so a percentage inside a name does
// not end it: "a 50% b.txt 45% 12KB 1.2MB/s 00:03 ETA" gives the name "a 50% b.txt", because no
// amount follows "50%".
const QRegularExpression& progressPattern()
{
    // Compiled here, under the guard of the static's initialisation, so that
    // matching from several threads only reads it.
    static const QRegularExpression pattern = [] {
        QRegularExpression compiled(
            uR"(^(.*?)\s+(\d{1,3})%\s+(\d+(?:\.\d+)?)\s*(B|KB|MB|GB|TB)?\s+\S+/s\s+(?:\S+)(?:\s+ETA)?\s*$)"_s);
        compiled.optimize();
        return compiled;
    }();
    return pattern;
}

// A meter at the start of a line, up to its time ("01:49", "1:02:03",
// "--:--", "- stalled -") and an "ETA" right after it.
const QRegularExpression& leadingMeterPattern()
{
    // With no anchor at the end, the time has to be spelled out form by form; a loose "\S+" would
    // swallow a message glued to it.
    static const QRegularExpression pattern = [] {
        QRegularExpression compiled(
            uR"(^(.*?)\s+(\d{1,3})%\s+(\d+(?:\.\d+)?)\s*(B|KB|MB|GB|TB)?\s+\S+/s\s+(?:--:--|\d+:\d\d(?::\d\d)?|- stalled -)(?:\s*ETA)?)"_s);
        compiled.optimize();
        return compiled;
    }();
    return pattern;
}

bool isTerminalLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

qint64 unitMultiplier(QStringView unit)
{
    // A missing unit arrives as an empty view and counts as plain bytes, like "B".
    if (unit == u"KB")
        return 1024;
    if (unit == u"MB")
        return 1048576;
    if (unit == u"GB")
        return 1073741824;
    if (unit == u"TB")
        return 1099511627776;
    return 1;
}

// amount × multiplier cut toward zero; nothing when it does not fit in 64 bits.
std::optional<qint64> byteCount(QStringView amount, qint64 multiplier)
{
    // Whole amounts stay in integers, so they are exact and an overflow is caught: 8388607 TB
    // fits, 8388608 TB would be 2^63 and gives nothing.
    if (!amount.contains(u'.')) {
        bool ok = false;
        const qint64 whole = amount.toLongLong(&ok);
        qint64 bytes = 0;
        if (!ok || __builtin_mul_overflow(whole, multiplier, &bytes))
            return std::nullopt;
        return bytes;
    }
    bool ok = false;
    const double value = amount.toDouble(&ok) * static_cast<double>(multiplier);
    // 2^63 is the first double outside the signed 64-bit range.
    if (!ok || !std::isfinite(value) || value >= 9223372036854775808.0)
        return std::nullopt;
    // The range check has to come first, as casting a double that does not fit is undefined. 1.2
    // KB is 1228.8 and becomes 1228.
    return static_cast<qint64>(value);
}

} // namespace

QStringList parseAll(QStringView output)
{
    QStringList lines;
    qsizetype start = 0;
    // The index runs one past the last character, so the end of the output closes the last piece
    // too: "a\r\nb" gives "a" and "b".
    for (qsizetype i = 0; i <= output.size(); ++i) {
        if (i < output.size() && !isTerminalLineBreak(output[i]))
            continue;
        if (i > start)
            lines.append(output.mid(start, i - start).toString());
        start = i + 1;
    }
    return lines;
}

std::optional<SFTPProgressLine> parse(QStringView line)
{
    QStringView text = line;
    while (!text.isEmpty() && (text.front() == u'\r' || text.front() == u'\n'))
        text = text.mid(1);
    while (!text.isEmpty() && (text.back() == u'\r' || text.back() == u'\n'))
        text.chop(1);

    const QRegularExpressionMatch match = progressPattern().match(text);
    if (!match.hasMatch())
        return std::nullopt;

    bool ok = false;
    const int percent = match.capturedView(2).toInt(&ok);
    if (!ok)
        return std::nullopt;
    const std::optional<qint64> bytes = byteCount(match.capturedView(3), unitMultiplier(match.capturedView(4)));
    if (!bytes)
        return std::nullopt;

    QStringView name = match.capturedView(1);
    while (!name.isEmpty() && (name.front() == u' ' || name.front() == u'\t'))
        name = name.mid(1);
    while (!name.isEmpty() && (name.back() == u' ' || name.back() == u'\t'))
        name.chop(1);
    // Tested after the trim, so an echo with blanks before it is refused as well.
    if (name.isEmpty() || name.startsWith(u"sftp>"))
        return std::nullopt;

    // The pattern lets three digits through, up to 999, hence the cap. The name is copied out of
    // the view, so the result does not depend on the caller's buffer.
    return SFTPProgressLine{name.toString(), std::min(percent, 100), *bytes};
}

std::optional<qsizetype> meterEnd(QStringView line)
{
    // Matched untrimmed, because the result is an offset into the line as it was given: 32 for
    // "a.bin 2% 71MB 27.4MB/s 01:49 ETAConnection closed".
    const QRegularExpressionMatch match = leadingMeterPattern().match(line);
    if (!match.hasMatch())
        return std::nullopt;
    QStringView name = match.capturedView(1);
    while (!name.isEmpty() && (name.front() == u' ' || name.front() == u'\t'))
        name = name.mid(1);
    if (name.isEmpty() || name.startsWith(u"sftp>"))
        return std::nullopt;
    return match.capturedEnd(0);
}

} // namespace SFTPProgressParser
