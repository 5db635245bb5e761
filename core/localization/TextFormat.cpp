/*
 * Expands printf-style templates with values from a QVariantList, and chooses which text to
 * expand. format() copies plain text through, lets parseSpec() read what follows each '%', takes
 * any "*" width or precision and then the value from the list, and passes value and Spec to
 * render(), which picks a formatter by the conversion letter and pads the result. A specifier that
 * cannot be read or has no argument stays in the output as written instead of failing.
 * localizedFormat() works one level above: it looks up the key, tries plural variants for its
 * whole-number arguments and hands the chosen text to format().
 */
#include "TextFormat.h"

#include "Localizer.h"
#include "PluralForms.h"

#include <QByteArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

// One conversion specifier, as far as it was read.
struct Spec {
    int position = 0;        // 1-based from "%N$", 0 when sequential
    bool leftAlign = false;  // '-'
    bool plusSign = false;   // '+'
    bool spaceSign = false;  // ' '
    bool alternate = false;  // '#'
    bool zeroPad = false;    // '0'
    // Counted in UTF-16 units; 0 means no padding.
    int width = 0;
    bool widthFromArgument = false;
    // Empty when no precision was given, which differs from 0: "%f" falls back to six decimals,
    // "%.0f" writes none.
    std::optional<int> precision;
    bool precisionFromArgument = false;
    QChar conversion;
};

// Accepts ASCII digits only. QChar::isDigit() also accepts digits of other scripts, for which
// subtracting u'0' in readNumber() would give nonsense.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Reads a decimal number at i; -1 when there is none. Stops growing at a
// sane bound so a hostile width cannot ask for gigabytes of padding.
int readNumber(QStringView text, qsizetype& i)
{
    constexpr int bound = 4096;
    if (i >= text.size() || !isDigit(text[i]))
        return -1;
    int value = 0;
    while (i < text.size() && isDigit(text[i])) {
        // Clamping at each digit also keeps the multiplication far from int overflow. "99999" goes
        // 9, 99, 999, 4096, 4096; the remaining digits are still consumed, so i ends past the
        // whole number.
        value = std::min(bound, value * 10 + (text[i].unicode() - u'0'));
        ++i;
    }
    return value;
}

// Length modifiers are skipped by parseSpec() without being stored: the type held in the QVariant
// decides how a value is read, so "%d" and "%lld" behave alike.
bool isLengthModifier(QChar c)
{
    return c == u'h' || c == u'l' || c == u'q' || c == u'L' || c == u'z' || c == u't' || c == u'j';
}

// The letters that may end a specifier. For any other letter parseSpec() fails, so "%n" stays in
// the output as plain text.
bool isConversion(QChar c)
{
    static const QStringView known = u"@dDiuUoOxXfFeEgGaAcCsS";
    return known.contains(c);
}

// Parses the specifier after a '%' at `start`; returns the index just past
// it, or nullopt when the text there is not a specifier.
std::optional<qsizetype> parseSpec(QStringView text, qsizetype start, Spec& spec)
{
    qsizetype i = start;
    {
        // A leading number can be a position or a width, so it is read with a second index and
        // accepted only when '$' follows. "%2$d" sets position 2; for "%12d" i stays put and 12 is
        // read again below as the width.
        qsizetype j = i;
        const int n = readNumber(text, j);
        if (n > 0 && j < text.size() && text[j] == u'$') {
            spec.position = n;
            i = j + 1;
        }
    }
    // Flags may come in any order and repeat. A leading zero is taken here, so "%05d" becomes
    // zeroPad with width 5. The apostrophe is accepted and has no effect.
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'-')
            spec.leftAlign = true;
        else if (c == u'+')
            spec.plusSign = true;
        else if (c == u' ')
            spec.spaceSign = true;
        else if (c == u'#')
            spec.alternate = true;
        else if (c == u'0')
            spec.zeroPad = true;
        else if (c != u'\'')
            break;
    }
    if (i < text.size() && text[i] == u'*') {
        spec.widthFromArgument = true;
        ++i;
    } else {
        spec.width = std::max(0, readNumber(text, i));
    }
    if (i < text.size() && text[i] == u'.') {
        ++i;
        if (i < text.size() && text[i] == u'*') {
            spec.precisionFromArgument = true;
            ++i;
        } else {
            // A dot without digits counts as precision 0, as in C: readNumber() returns -1 and the
            // maximum lifts it to 0.
            spec.precision = std::max(0, readNumber(text, i));
        }
    }
    while (i < text.size() && isLengthModifier(text[i]))
        ++i;
    // On failure spec may already be partly filled, so the caller must drop it; format() makes a
    // new one for each '%'.
    if (i >= text.size() || !isConversion(text[i]))
        return std::nullopt;
    spec.conversion = text[i];
    return i + 1;
}

// Brings body up to the minimum width and never shortens it. Left alignment beats zero padding,
// and zeros are used only for numeric bodies.
QString pad(const QString& body, const Spec& spec, bool numeric)
{
    if (body.size() >= spec.width)
        return body;
    const qsizetype fill = spec.width - body.size();
    if (spec.leftAlign)
        return body + QString(fill, u' ');
    if (numeric && spec.zeroPad) {
        // Zeros go between the sign and the digits: "-42" with "%06d" has a fill of 3 and becomes
        // "-00042", not "000-42".
        const qsizetype signLength = (!body.isEmpty() && (body[0] == u'-' || body[0] == u'+' || body[0] == u' ')) ? 1 : 0;
        return body.left(signLength) + QString(fill, u'0') + body.mid(signLength);
    }
    return QString(fill, u' ') + body;
}

// Puts at most one sign in front: a minus for negative values, else the plus if asked for, else
// the blank. The digits must come in without a sign.
QString withSign(QString digits, bool negative, const Spec& spec)
{
    if (negative)
        return u'-' + digits;
    if (spec.plusSign)
        return u'+' + digits;
    if (spec.spaceSign)
        return u' ' + digits;
    return digits;
}

bool isIntegerType(const QVariant& value)
{
    if (PluralForms::isWholeNumber(value))
        return true;
    switch (value.typeId()) {
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// These types are read through toULongLong(), so values above the signed 64-bit maximum keep their
// value instead of passing through qint64.
bool isUnsignedType(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Splits the value into a sign and an unsigned magnitude, writes the magnitude in the wanted base,
// then adds precision zeros, the base prefix and the sign, in that order.
QString formatInteger(const QVariant& argument, const Spec& spec)
{
    const QChar c = spec.conversion;
    const int base = (c == u'x' || c == u'X') ? 16 : (c == u'o' || c == u'O') ? 8 : 10;
    bool negative = false;
    quint64 magnitude = 0;
    if (isUnsignedType(argument)) {
        magnitude = argument.toULongLong();
    } else if (isIntegerType(argument)) {
        const qint64 value = argument.toLongLong();
        negative = value < 0;
        // The negation is done in unsigned arithmetic because the lowest qint64 has no positive
        // counterpart; this way it yields 2^63 without signed overflow.
        magnitude = negative ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    } else {
        // Other types go through double and lose their fraction toward zero: 3.9 gives 3 and -3.9
        // gives -3. Text that is not a number is shown as it is.
        bool ok = false;
        const double value = argument.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return argument.toString();
        const double truncated = std::trunc(value);
        negative = truncated < 0;
        // The cap lies just below 2^64 (about 1.845e19), because converting a larger double to
        // quint64 is undefined.
        magnitude = static_cast<quint64>(std::min(std::fabs(truncated), 1.8e19));
    }
    QString digits = QString::number(magnitude, base);
    if (c == u'X')
        digits = digits.toUpper();
    // For integers, precision is the least number of digits: 7 with "%.3d" gives "007". The prefix
    // added below is not counted.
    if (spec.precision && digits.size() < *spec.precision)
        digits = QString(*spec.precision - digits.size(), u'0') + digits;
    if (spec.alternate && base == 16 && magnitude != 0)
        digits = (c == u'X' ? QStringLiteral("0X") : QStringLiteral("0x")) + digits;
    else if (spec.alternate && base == 8 && !digits.startsWith(u'0'))
        digits = u'0' + digits;
    // The plus and blank flags apply to signed conversions only, so "%+u" of 5 gives "5". A
    // negative value keeps its minus in any base: -255 with "%x" gives "-ff".
    const bool signedConversion = c == u'd' || c == u'D' || c == u'i';
    return withSign(digits, negative, signedConversion ? spec : Spec{});
}

// printf writes at least two exponent digits ("1.5e+04"); to_chars may write one.
QString withTwoDigitExponent(const QString& digits)
{
    // Exactly three characters from the 'e' on mean a sign and a single digit: "1.5e+4" becomes
    // "1.5e+04". The search is for a small 'e', so this must run before upper-casing.
    const qsizetype e = digits.indexOf(u'e');
    if (e < 0 || digits.size() - e != 3)
        return digits;
    return digits.left(e + 2) + u'0' + digits.mid(e + 2);
}

QString formatDouble(const QVariant& argument, const Spec& spec)
{
    bool ok = false;
    const double value = argument.toDouble(&ok);
    if (!ok)
        return argument.toString();
    const QChar c = spec.conversion;
    const bool upper = c.isUpper();
    if (std::isnan(value))
        return upper ? QStringLiteral("NAN") : QStringLiteral("nan");
    QString digits;
    if (std::isinf(value)) {
        digits = upper ? QStringLiteral("INF") : QStringLiteral("inf");
    } else {
        // Rounded from the exact binary value, ties to even, as printf does
        // (2.25 with "%.1f" is "2.2"), and never with a locale's separators.
        const std::chars_format format = (c == u'e' || c == u'E') ? std::chars_format::scientific
                                         : (c == u'g' || c == u'G') ? std::chars_format::general
                                                                    : std::chars_format::fixed;
        // The cap keeps the result inside the buffer: the largest double has 309 digits before the
        // point, and with the point and 100 decimals that makes 410 of 512 characters.
        const int precision = std::min(spec.precision.value_or(6), 100);
        char buffer[512];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), format, precision);
        digits = QString::fromLatin1(buffer, written.ec == std::errc() ? written.ptr - buffer : 0);
        if (format == std::chars_format::scientific)
            digits = withTwoDigitExponent(digits);
        if (upper)
            digits = digits.toUpper();
    }
    // The digits were made from the absolute value, so the sign is added here. signbit() also sees
    // negative zero, which a comparison with 0 would miss.
    return withSign(digits, std::signbit(value), spec);
}

QString formatText(const QVariant& argument, const Spec& spec)
{
    QString text = argument.typeId() == QMetaType::QByteArray ? QString::fromUtf8(argument.toByteArray())
                                                               : argument.toString();
    // For text, precision is a maximum length: "%.3s" of "abcdef" gives "abc".
    if (spec.precision && text.size() > *spec.precision)
        text.truncate(*spec.precision);
    return text;
}

// Text gives its first character and a number is taken as a Unicode code point, so 65 gives "A".
// Numbers beyond the Unicode range are shown as digits.
QString formatCharacter(const QVariant& argument)
{
    if (argument.typeId() == QMetaType::QString || argument.typeId() == QMetaType::QChar)
        return argument.toString().left(1);
    bool ok = false;
    const uint code = argument.toUInt(&ok);
    if (!ok || code > 0x10FFFF)
        return argument.toString();
    const char32_t character = code;
    return QString::fromUcs4(&character, 1);
}

QString render(const QVariant& argument, const Spec& spec)
{
    const QChar c = spec.conversion;
    if (c == u'@' || c == u's' || c == u'S')
        return pad(formatText(argument, spec), spec, false);
    if (c == u'c' || c == u'C')
        return pad(formatCharacter(argument), spec, false);
    if (c == u'f' || c == u'F' || c == u'e' || c == u'E' || c == u'g' || c == u'G' || c == u'a' || c == u'A')
        return pad(formatDouble(argument, spec), spec, true);
    return pad(formatInteger(argument, spec), spec, true);
}

} // namespace

namespace TextFormat {

QString format(const QString& format, const QVariantList& arguments)
{
    const QStringView text(format);
    QString out;
    out.reserve(text.size() + 16 * arguments.size());
    qsizetype next = 0; // the next sequential argument
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype percent = text.indexOf(u'%', i);
        if (percent < 0) {
            out += text.mid(i);
            break;
        }
        out += text.mid(i, percent - i);
        if (percent + 1 < text.size() && text[percent + 1] == u'%') {
            out += u'%';
            i = percent + 2;
            continue;
        }
        Spec spec;
        const std::optional<qsizetype> end = parseSpec(text, percent + 1, spec);
        if (!end) {
            out += u'%'; // not a specifier: kept as written
            i = percent + 1;
            continue;
        }
        const QStringView written = text.mid(percent, *end - percent);
        i = *end;

        // Arguments are taken from a working copy of next, which is stored back only once the
        // value is found. With one argument, "%*d" finds a width but no value, stays as written,
        // and a later "%d" still gets that argument.
        qsizetype sequential = next;
        if (spec.widthFromArgument) {
            if (sequential >= arguments.size()) {
                out += written;
                continue;
            }
            const int width = arguments.at(sequential++).toInt();
            // As in C, a negative "*" width means left alignment with its absolute value, and a
            // negative "*" precision counts as not given.
            spec.leftAlign = spec.leftAlign || width < 0;
            spec.width = std::min(std::abs(width), 4096);
        }
        if (spec.precisionFromArgument) {
            if (sequential >= arguments.size()) {
                out += written;
                continue;
            }
            const int precision = arguments.at(sequential++).toInt();
            if (precision >= 0)
                spec.precision = std::min(precision, 4096);
        }
        // A position is 1-based and does not advance the sequential count: in "%2$@ %@" the second
        // specifier takes the first argument.
        const qsizetype index = spec.position > 0 ? spec.position - 1 : sequential++;
        if (index >= arguments.size()) {
            out += written; // a missing argument leaves the specifier as it was
            continue;
        }
        next = sequential;
        out += render(arguments.at(index), spec);
    }
    return out;
}

} // namespace TextFormat

QString localizedFormat(const QString& key, const QVariantList& arguments)
{
    const QString translated = Localizer::lookup(key);
    // A lookup that returns the key itself counts as untranslated. The text shown is then the key,
    // so its plural category follows English rules.
    const QString language = translated == key ? QStringLiteral("en") : Localizer::language();
    const auto lookupVariant = [](const PluralForms::VariantKey& variant) -> std::optional<QString> {
        const QString variantKey = PluralForms::variantKey(variant);
        const QString found = Localizer::lookup(variantKey);
        return found != variantKey ? std::optional(found) : std::nullopt;
    };
    bool first = true;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (!PluralForms::isWholeNumber(arguments[i]))
            continue;
        const QString category = PluralForms::category(language, arguments[i].toLongLong());
        std::optional<QString> variant;
        // The first whole-number argument tries the variant with index 0 before the one with its
        // own 1-based position; later ones try only their position. For {"Docs", 3} the number
        // sits at i = 1, so indexes 0 and then 2 are tried.
        if (first)
            variant = lookupVariant({key, 0, category});
        if (!variant)
            variant = lookupVariant({key, int(i + 1), category});
        if (variant)
            return TextFormat::format(*variant, arguments);
        first = false;
    }
    return TextFormat::format(translated, arguments);
}

QString joinSentences(const QStringList& sentences)
{
    QString text;
    for (const QString& sentence : sentences) {
        if (sentence.isEmpty())
            continue;
        if (!text.isEmpty()) {
            // The stop is added when the next non-empty sentence arrives, so the last one keeps
            // its own ending: "Copied a, b", "", "Done" becomes "Copied a, b. Done".
            if (!text.endsWith(u'.') && !text.endsWith(u'!') && !text.endsWith(u'?'))
                text += u'.';
            text += u' ';
        }
        text += sentence;
    }
    return text;
}
