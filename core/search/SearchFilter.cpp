/*
 * Holds the conditions of a search and carries them between their forms. A filter is read from URL
 * query items, where unusable values are dropped, or from JSON, where they are errors. It is then
 * applied to items by matches or written as search tokens by queryString; both take their date
 * limit from modifiedCutoff, so they agree on the first day. The parsers for numbers, sizes and
 * extensions check the form of the text themselves before any conversion.
 */
#include "SearchFilter.h"

#include "core/commands/QueryText.h"
#include "core/platform/NameTable.h"

#include "core/platform/JsonStore.h"

#include <QDate>
#include <QJsonArray>

#include <algorithm>
#include <charconv>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

using QueryText::isBlank;
using QueryText::trimBlanks;

// QChar::isDigit would also accept the digits of other scripts, which from_chars cannot read.
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A decimal integer with an optional sign and nothing else; absent beyond 64 bits.
std::optional<qint64> parseInteger(QStringView text)
{
    QStringView digits = text;
    if (!digits.isEmpty() && (digits[0] == u'+' || digits[0] == u'-'))
        digits = digits.mid(1);
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isAsciiDigit))
        return std::nullopt;
    // from_chars takes a leading minus but no plus: "+5" is passed on as "5", "-5" unchanged.
    const QByteArray ascii = text.startsWith(u'+') ? digits.toLatin1() : text.toLatin1();
    qint64 value = 0;
    const auto [end, error] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    if (error != std::errc() || end != ascii.constData() + ascii.size())
        return std::nullopt;
    return value;
}

// Digits with an optional point, an optional exponent and an optional sign:
// "1.5", ".5", "5.", "1E3". No names (inf, nan) and no hexadecimal forms.
std::optional<double> parseDecimal(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    const qsizetype mantissaStart = i;
    qsizetype digitCount = 0;
    while (i < n && isAsciiDigit(text[i]))
        ++i, ++digitCount;
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && isAsciiDigit(text[i]))
            ++i, ++digitCount;
    }
    // Digits on either side of the point are enough, but a lone "." or sign is not a number.
    if (digitCount == 0)
        return std::nullopt;
    if (i < n && (text[i] == u'E' || text[i] == u'e')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        const qsizetype exponentStart = i;
        while (i < n && isAsciiDigit(text[i]))
            ++i;
        // An exponent mark needs digits after it: "1E" and "1E+" are refused.
        if (i == exponentStart)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;

    // Starts after the sign, since from_chars takes no plus; a minus is applied to the result.
    // Only ASCII has passed the checks above, so the conversion to Latin-1 loses nothing.
    const QByteArray ascii = text.mid(mantissaStart).toLatin1();
    double value = 0;
    const auto [end, error] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    // Covers values too large and too small for a double, such as 1e999 and 1e-999.
    if (error == std::errc::result_out_of_range)
        return std::nullopt;
    if (error != std::errc() || end != ascii.constData() + ascii.size())
        return std::nullopt;
    return negative ? -value : value;
}

// The part of the last path component after its last dot; empty when there is none.
QString pathExtension(const QUrl& url)
{
    QString path = url.path();
    // A folder's URL may end in a slash: "/a/b.app/" gives "app".
    while (path.endsWith(u'/'))
        path.chop(1);
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    // A leading dot counts like any other, so ".bashrc" gives "bashrc"; "a.tar.gz" gives "gz".
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

} // namespace

namespace {

// One table serves both directions, so the text toString writes is the text kindFromString reads.
// These words are stored in JSON; changing one makes filters saved with it unreadable.
constexpr auto searchFilterKindNames = nameTable<SearchFilter::Kind>({{SearchFilter::Kind::any, u"any"},
    {SearchFilter::Kind::files, u"files"}, {SearchFilter::Kind::folders, u"folders"}});

} // namespace

QString SearchFilter::toString(Kind kind)
{
    return searchFilterKindNames.name(kind);
}

std::optional<SearchFilter::Kind> SearchFilter::kindFromString(QStringView raw)
{
    return searchFilterKindNames.value(raw);
}

bool SearchFilter::isEmpty() const
{
    return *this == SearchFilter();
}

// Content made of blanks only counts as none.
bool SearchFilter::hasContent() const
{
    return !trimBlanks(content).isEmpty();
}

std::optional<QDateTime> SearchFilter::modifiedCutoff(const QDateTime& now) const
{
    // Today is one of the days: on 10 March a count of 7 goes back 6 days, to the start of 4
    // March. A count of 1 or less means the start of today.
    if (!modifiedWithinDays)
        return std::nullopt;
    // Whole calendar days, so a daylight-saving change does not move the boundary.
    const qint64 daysBack = *modifiedWithinDays > 1 ? *modifiedWithinDays - 1 : 0;
    const QDate today = now.toLocalTime().date();
    if (!today.isValid())
        return std::nullopt;
    // A huge day count leads past the dates QDate can hold. It then ends without a cutoff, as if
    // no day count had been set.
    qint64 julianDay = 0;
    if (__builtin_sub_overflow(today.toJulianDay(), daysBack, &julianDay))
        return std::nullopt;
    const QDate first = QDate::fromJulianDay(julianDay);
    if (!first.isValid())
        return std::nullopt;
    // The day starts at local midnight, or at the first time that exists when the clocks skip
    // midnight.
    const QDateTime start = first.startOfDay();
    if (!start.isValid())
        return std::nullopt;
    return start.toUTC();
}

// Each condition that is set must hold; the first that fails ends the test. The content condition
// is not looked at here.
bool SearchFilter::matches(const FileItem& item, const QDateTime& now) const
{
    // Whatever is not a folder counts as a file.
    if (kind == Kind::files && item.kind == ItemKind::folder)
        return false;
    if (kind == Kind::folders && item.kind != ItemKind::folder)
        return false;

    // Only the item's extension is lower-cased, so the list must hold lower-case entries without a
    // dot, as parseExtensions makes them.
    if (!extensions.isEmpty() && !extensions.contains(pathExtension(item.url).toLower()))
        return false;

    if (minimumBytes || maximumBytes) {
        // An item of unknown size fails any size condition, even a minimum of 0. Both limits are
        // inclusive.
        if (!item.byteSize)
            return false;
        if (minimumBytes && *item.byteSize < *minimumBytes)
            return false;
        if (maximumBytes && *item.byteSize > *maximumBytes)
            return false;
    }

    if (const std::optional<QDateTime> cutoff = modifiedCutoff(now)) {
        // An item without a date fails; one modified exactly at the cutoff passes.
        if (!item.modifiedAt || *item.modifiedAt < *cutoff)
            return false;
    }

    const QString wantedTag = trimBlanks(tag);
    if (!wantedTag.isEmpty()) {
        const bool tagged = std::any_of(item.tags.begin(), item.tags.end(), [&](const FinderTag& itemTag) {
            // The whole name must match apart from case; part of a tag name is not enough.
            return itemTag.name.compare(wantedTag, Qt::CaseInsensitive) == 0;
        });
        if (!tagged)
            return false;
    }
    return true;
}

// The tokens are joined by blanks. Kind and tag are not among them, so a caller that needs those
// must test them separately, as matches does.
QString SearchFilter::queryString(const QDateTime& now) const
{
    QStringList tokens;
    if (!extensions.isEmpty())
        tokens << u"ext:"_s + extensions.join(u';');
    // The minimum is rounded down and the maximum up to whole KiB, so the written range is never
    // narrower than the filter: 1500 bytes become "size:>=1kb" and "size:<=2kb". Negative limits
    // count as 0.
    if (minimumBytes)
        tokens << u"size:>="_s + QString::number(std::max<qint64>(*minimumBytes, 0) / 1024) + u"kb"_s;
    if (maximumBytes) {
        const qint64 bytes = std::max<qint64>(*maximumBytes, 0);
        const qint64 kibibytes = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
        tokens << u"size:<="_s + QString::number(kibibytes) + u"kb"_s;
    }
    // Back to local time before the date is written; the UTC date of local midnight can be the day
    // before.
    if (const std::optional<QDateTime> cutoff = modifiedCutoff(now))
        tokens << u"dm:>="_s + cutoff->toLocalTime().toString(u"yyyy/MM/dd"_s);
    QString text = content;
    // The text is put between quotation marks, so one inside it would end the phrase early.
    text.remove(u'"');
    text = trimBlanks(text);
    if (!text.isEmpty())
        tokens << u"content:\""_s + text + u'"';
    return tokens.join(u' ');
}

// Commas, semicolons and blanks separate the pieces: ".JPG; png" gives "jpg" and "png". Duplicates
// stay in the list.
QStringList SearchFilter::parseExtensions(const QString& text)
{
    QStringList extensions;
    QString piece;
    auto finishPiece = [&] {
        qsizetype begin = 0;
        qsizetype end = piece.size();
        while (begin < end && piece[begin] == u'.')
            ++begin;
        while (end > begin && piece[end - 1] == u'.')
            --end;
        // Two separators in a row, or a piece of dots only, leave nothing to add.
        if (end > begin)
            extensions << piece.mid(begin, end - begin).toLower();
        piece.clear();
    };
    for (QChar c : text) {
        if (c == u',' || c == u';' || c == u' ')
            finishPiece();
        else
            piece += c;
    }
    // The last piece has no separator after it and would be lost without this call.
    finishPiece();
    return extensions;
}

// Units are powers of 1024 and may be in either case; blanks are ignored. "1.5 kb" becomes "1.5KB"
// and gives 1536.
std::optional<qint64> SearchFilter::parseSize(const QString& text)
{
    QString upper = text.toUpper();
    upper.remove(u' ');
    struct Unit {
        QStringView suffix;
        double bytes;
    };
    // "B" must stay last, since the other suffixes end in it too: tried first, it would leave
    // "10K" of "10KB", which is no number.
    static constexpr Unit units[] = {
        {u"TB", 1099511627776.0}, {u"GB", 1073741824.0}, {u"MB", 1048576.0}, {u"KB", 1024.0}, {u"B", 1.0}};
    for (const Unit& unit : units) {
        if (!upper.endsWith(unit.suffix))
            continue;
        const std::optional<double> number = parseDecimal(QStringView(upper).chopped(unit.suffix.size()));
        if (!number || std::isnan(*number) || *number < 0)
            return std::nullopt;
        const double bytes = *number * unit.bytes;
        // The limit is 2^63, the first value qint64 cannot hold; casting it or more would be
        // undefined. Written as a negated comparison, the test would refuse NaN as well.
        if (!(bytes < 9223372036854775808.0))
            return std::nullopt;
        // The cast drops a fraction of a byte: "0.5B" gives 0.
        return static_cast<qint64>(bytes);
    }
    // Without a unit the text is a whole number of bytes, so "1.5" alone gives nothing.
    return parseInteger(upper);
}

// The first item with the name decides: if its value is blank the result is absent, even when a
// later item of the same name has text.
std::optional<QString> SearchFilter::queryValue(const QString& named, const QUrlQuery& in)
{
    const QList<std::pair<QString, QString>> items = in.queryItems(QUrl::FullyDecoded);
    for (const auto& [name, value] : items) {
        if (name != named)
            continue;
        QString trimmed = trimBlanks(value);
        if (trimmed.isEmpty())
            return std::nullopt;
        return trimmed;
    }
    return std::nullopt;
}

// Reads leniently: an unknown kind becomes any, and a size that cannot be parsed leaves its limit
// unset, so one bad item does not cost the others.
SearchFilter SearchFilter::fromQueryItems(const QUrlQuery& queryItems)
{
    SearchFilter filter;
    if (const std::optional<QString> kind = queryValue(u"kind"_s, queryItems))
        filter.kind = kindFromString(*kind).value_or(Kind::any);
    if (const std::optional<QString> ext = queryValue(u"ext"_s, queryItems))
        filter.extensions = parseExtensions(*ext);
    if (const std::optional<QString> min = queryValue(u"min"_s, queryItems))
        filter.minimumBytes = parseSize(*min);
    if (const std::optional<QString> max = queryValue(u"max"_s, queryItems))
        filter.maximumBytes = parseSize(*max);
    if (const std::optional<QString> days = queryValue(u"days"_s, queryItems)) {
        const std::optional<qint64> count = parseInteger(*days);
        // Zero and negative counts are dropped, which leaves the date condition off.
        if (count && *count > 0)
            filter.modifiedWithinDays = count;
    }
    filter.tag = queryValue(u"tag"_s, queryItems).value_or(QString());
    filter.content = queryValue(u"content"_s, queryItems).value_or(QString());
    return filter;
}

QJsonObject SearchFilter::toJson() const
{
    QJsonObject json{
        {u"kind"_s, toString(kind)},
        {u"extensions"_s, QJsonArray::fromStringList(extensions)},
        {u"content"_s, content},
        {u"tag"_s, tag},
    };
    // The three numbers are written only when set; fromJson takes a missing key as no condition.
    if (minimumBytes)
        json.insert(u"minimumBytes"_s, *minimumBytes);
    if (maximumBytes)
        json.insert(u"maximumBytes"_s, *maximumBytes);
    if (modifiedWithinDays)
        json.insert(u"modifiedWithinDays"_s, *modifiedWithinDays);
    return json;
}

// Kind, extensions, content and tag are required, the three numbers optional. The first key that
// does not fit ends the reading with an error, and the partly filled filter is discarded.
std::expected<SearchFilter, PlatformError> SearchFilter::fromJson(const QJsonValue& json)
{
    auto failure = [](const QString& detail) { return std::unexpected(PlatformError::format(detail)); };
    if (!json.isObject())
        return failure(u"A search filter is not a JSON object."_s);
    const QJsonObject object = json.toObject();

    SearchFilter filter;
    const QJsonValue kind = object.value(u"kind"_s);
    const std::optional<Kind> readKind = kind.isString() ? kindFromString(kind.toString()) : std::nullopt;
    if (!readKind)
        return failure(u"A search filter has no valid \"kind\"."_s);
    filter.kind = *readKind;

    const QJsonValue extensions = object.value(u"extensions"_s);
    if (!extensions.isArray())
        return failure(u"A search filter has no \"extensions\" list."_s);
    for (const QJsonValue& extension : extensions.toArray()) {
        if (!extension.isString())
            return failure(u"A search filter's \"extensions\" holds a value that is not a string."_s);
        // Kept as stored, without the lower-casing and trimming of dots that parseExtensions does.
        filter.extensions << extension.toString();
    }

    for (auto [key, field] : {std::pair{u"content"_s, &filter.content}, std::pair{u"tag"_s, &filter.tag}}) {
        const QJsonValue value = object.value(key);
        if (!value.isString())
            return failure(u"A search filter has no \"%1\" text."_s.arg(key));
        *field = value.toString();
    }

    for (auto [key, field] : {std::pair{u"minimumBytes"_s, &filter.minimumBytes},
                              std::pair{u"maximumBytes"_s, &filter.maximumBytes},
                              std::pair{u"modifiedWithinDays"_s, &filter.modifiedWithinDays}}) {
        const QJsonValue value = object.value(key);
        // A null means the same as a missing key; any other value must be a whole number.
        if (value.isUndefined() || value.isNull())
            continue;
        const std::optional<qint64> number = JsonStore::wholeNumber(value);
        if (!number)
            return failure(u"A search filter's \"%1\" is not a whole number."_s.arg(key));
        *field = number;
    }
    return filter;
}
