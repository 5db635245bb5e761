/*
 * Turns activity records and change lists into compact JSON and back. Writing appends straight to
 * one byte array, key by key, and gives up when a date has no text form. Reading goes through Qt's
 * JSON parser and then checks types field by field; one wrong field refuses the record or list it
 * belongs to. Dates have their own calendar arithmetic in both directions, in whole seconds of
 * UTC.
 */
#include "ActivityRecordJson.h"

#include "core/platform/JsonStore.h"
#include "core/platform/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdint>

using namespace Qt::StringLiterals;

namespace ActivityJsonDetail {

using Change = ActivityRecord::Change;

// ---- Dates -------------------------------------------------------------------

constexpr int64_t secondsPerDay = 86400;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March here, so January and February belong to the year before and a
    // leap day falls at the very end of a year.
    y -= m <= 2;
    // Rounds down for negative years as well, since plain division rounds towards zero: year -1
    // gives era -1 and year 399 within it.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = unsigned(y - era * 400);
    // The fraction gives the days before a month counted from March: 0 for March, 155 / 5 = 31 for
    // April, 308 / 5 = 61 for May.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 is the day number of 1970-01-01 counted from March 1
    // of year 0. For 2000-03-01 the era is 5 and the day within it 0, so the result is 730485 -
    // 719468 = 11017.
    return era * 146097 + int64_t(doe) - 719468;
}

// The inverse of daysFromCivil: 11017 becomes 730485, era 5 with day 0, and so 2000-03-01.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = unsigned(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters on the last day of an
    // era only: 146096 - 100 + 4 - 1 = 145999, which gives year 399 and not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Back from months counted from March: 0 to 9 are March to December, 10 and 11 are January and
    // February, which belong to the next calendar year.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Division rounding down, where C++ rounds towards zero. Dates before 1970 need it: one
// millisecond before the epoch is second -1 and day -1, and the rest of the day is 86399, so
// 23:59:59 on 1969-12-31.
int64_t floorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Appends the date's text; false when it has none.
bool appendDate(QByteArray& out, const QDateTime& date)
{
    if (!date.isValid())
        return false;
    // Milliseconds are dropped towards the past, so a date read back may be up to 999 ms earlier
    // than the one written. The count is in UTC whatever the date's own time zone.
    const int64_t seconds = floorDiv(date.toMSecsSinceEpoch(), 1000);
    const int64_t days = floorDiv(seconds, secondsPerDay);
    const int64_t inDay = seconds - days * secondsPerDay;
    int64_t year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, year, month, day);
    // The text has room for exactly four digits of year, and parseDate reads no other form.
    if (year < 0 || year > 9999)
        return false;
    char text[21];
    const auto put2 = [&](int at, unsigned value) {
        text[at] = char('0' + value / 10);
        text[at + 1] = char('0' + value % 10);
    };
    put2(0, unsigned(year / 100));
    put2(2, unsigned(year % 100));
    text[4] = '-';
    put2(5, month);
    text[7] = '-';
    put2(8, day);
    text[10] = 'T';
    put2(11, unsigned(inDay / 3600));
    text[13] = ':';
    put2(14, unsigned(inDay / 60 % 60));
    text[16] = ':';
    put2(17, unsigned(inDay % 60));
    text[19] = 'Z';
    out.append(text, 20);
    return true;
}

// ---- Strings -----------------------------------------------------------------

constexpr char hexDigits[] = "0123456789abcdef";

void appendEscape(QByteArray& out, char16_t unit)
{
    const char escape[6] = {'\\', 'u', hexDigits[(unit >> 12) & 0xF], hexDigits[(unit >> 8) & 0xF],
                            hexDigits[(unit >> 4) & 0xF], hexDigits[unit & 0xF]};
    out.append(escape, 6);
}

// Writes a quoted JSON string as UTF-8. The output must be valid UTF-8, because decodeLog refuses
// the whole log otherwise; so a surrogate without its partner is escaped, not encoded. Line feeds
// are escaped too, which keeps a record on one line.
void appendString(QByteArray& out, QStringView text)
{
    out += '"';
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        if (unit < 0x80) {
            switch (unit) {
            case u'"': out += "\\\""; break;
            case u'\\': out += "\\\\"; break;
            case u'\b': out += "\\b"; break;
            case u'\f': out += "\\f"; break;
            case u'\n': out += "\\n"; break;
            case u'\r': out += "\\r"; break;
            case u'\t': out += "\\t"; break;
            default:
                if (unit < 0x20)
                    appendEscape(out, unit);
                else
                    out += char(unit);
            }
        } else if (unit < 0x800) {
            // Two bytes: U+00E9 becomes C3 A9.
            out += char(0xC0 | (unit >> 6));
            out += char(0x80 | (unit & 0x3F));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            // A pair is joined into one code point and written as four bytes: D83D DE00 is U+1F600
            // and becomes F0 9F 98 80. This has to be tested before the lone surrogates, or the
            // first half would be escaped by itself.
            const char32_t code = QChar::surrogateToUcs4(unit, units[i + 1]);
            ++i;
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else if (QChar::isSurrogate(unit) || unit == 0xFEFF) {
            // A stray byte of a name that is not UTF-8; or the mark Qt's
            // reader would drop from the start of a string.
            appendEscape(out, unit);
        } else {
            // The rest takes three bytes: U+20AC becomes E2 82 AC.
            out += char(0xE0 | (unit >> 12));
            out += char(0x80 | ((unit >> 6) & 0x3F));
            out += char(0x80 | (unit & 0x3F));
        }
    }
    out += '"';
}

void appendStringList(QByteArray& out, const QStringList& list)
{
    out += '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i)
            out += ',';
        appendString(out, list.at(i));
    }
    out += ']';
}

// Writes the comma between members, with `first` shared by one object's calls. The key goes out
// unescaped, so it must be plain text without quotes or backslashes.
void appendKey(QByteArray& out, const char* key, bool& first)
{
    if (!first)
        out += ',';
    first = false;
    out += '"';
    out += key;
    out += "\":";
}

// Without braces the text has 36 characters, the only length uuidOf accepts.
void appendUuid(QByteArray& out, const QUuid& uuid)
{
    out += '"';
    out += uuid.toByteArray(QUuid::WithoutBraces).toUpper();
    out += '"';
}

// Keys go out in alphabetical order, here and in the record; put a new one in its place to keep
// that. On false the output ends in the middle of the object, so the caller must throw it away.
bool appendChange(QByteArray& out, const Change& change)
{
    bool first = true;
    out += '{';
    if (change.from) {
        appendKey(out, "from", first);
        appendString(out, *change.from);
    }
    if (change.keptOriginal) {
        appendKey(out, "keptOriginal", first);
        out += "true";
    }
    appendKey(out, "kind", first);
    appendString(out, toString(change.kind));
    if (change.modified) {
        appendKey(out, "modified", first);
        out += '"';
        if (!appendDate(out, *change.modified))
            return false;
        out += '"';
    }
    if (change.previousTags) {
        appendKey(out, "previousTags", first);
        appendStringList(out, *change.previousTags);
    }
    if (change.size) {
        appendKey(out, "size", first);
        out += QByteArray::number(qint64(*change.size));
    }
    if (change.to) {
        appendKey(out, "to", first);
        appendString(out, *change.to);
    }
    out += '}';
    return true;
}

bool appendChanges(QByteArray& out, const QList<Change>& changes)
{
    out += '[';
    for (qsizetype i = 0; i < changes.size(); ++i) {
        if (i)
            out += ',';
        if (!appendChange(out, changes.at(i)))
            return false;
    }
    out += ']';
    return true;
}

PlatformError invalidDate()
{
    return PlatformError::format(u"An activity record holds a date that cannot be written."_s);
}

// ---- Reading -----------------------------------------------------------------

// A value that must be a string; absent when it is anything else.
std::optional<QString> stringOf(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A value that must be true or false; absent when it is anything else.
std::optional<bool> boolOf(const QJsonValue& value)
{
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

// One element that is not a string refuses the whole list, so no entry is dropped silently.
std::optional<QStringList> stringListOf(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    QStringList list;
    list.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

std::optional<QUuid> uuidOf(const QJsonValue& value)
{
    const std::optional<QString> text = stringOf(value);
    // The length check turns away the form with braces, which QUuid itself would read.
    if (!text || text->size() != 36)
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(*text);
    // fromString returns the null UUID for text it cannot read, so a null result is accepted only
    // when the text spells it out. Records with a default originID are written that way and must
    // read back.
    if (uuid.isNull() && *text != u"00000000-0000-0000-0000-000000000000"_s)
        return std::nullopt;
    return uuid;
}

std::optional<QDateTime> dateOf(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return ActivityRecordJson::parseDate(value.toString());
}

// Reads an optional field: missing and null are absent (`present` false);
// a value of another type refuses the whole object (returns false).
template <typename T, typename Read>
bool readOptional(const QJsonObject& object, QLatin1StringView key, std::optional<T>& field, Read read)
{
    // A missing key gives an undefined value, which counts the same as null.
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    field = read(value);
    return field.has_value();
}

std::optional<Change> changeOf(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue kindValue = object.value("kind"_L1);
    if (!kindValue.isString())
        return std::nullopt;
    const std::optional<Change::Kind> kind = changeKindFromString(kindValue.toString());
    if (!kind)
        return std::nullopt;
    Change change;
    change.kind = *kind;
    if (!readOptional(object, "from"_L1, change.from, stringOf)
        || !readOptional(object, "to"_L1, change.to, stringOf)
        || !readOptional(object, "previousTags"_L1, change.previousTags, stringListOf)
        || !readOptional(object, "size"_L1, change.size,
                         [](const QJsonValue& v) -> std::optional<int64_t> { return JsonStore::wholeNumber(v); })
        || !readOptional(object, "modified"_L1, change.modified, dateOf))
        return std::nullopt;
    std::optional<bool> kept;
    if (!readOptional(object, "keptOriginal"_L1, kept, boolOf))
        return std::nullopt;
    // The key is written only when true, so its absence means false.
    change.keptOriginal = kept.value_or(false);
    return change;
}

std::optional<QList<Change>> changesOf(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    QList<Change> changes;
    changes.reserve(array.size());
    // A single bad change refuses the list, since a shortened one would look complete to undo.
    for (const QJsonValue& element : array) {
        std::optional<Change> change = changeOf(element);
        if (!change)
            return std::nullopt;
        changes.append(std::move(*change));
    }
    return changes;
}

std::optional<QJsonDocument> parse(QByteArrayView json)
{
    QJsonParseError error;
    // fromRawData does not copy, so the bytes behind `json` must stay in place during the parse.
    QJsonDocument document = JsonText::parse(QByteArray::fromRawData(json.data(), json.size()), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

} // namespace ActivityJsonDetail

namespace ActivityRecordJson {

using namespace ActivityJsonDetail;

std::expected<QByteArray, PlatformError> encode(const ActivityRecord& record)
{
    QByteArray out;
    // Only a guess at the size to save reallocations; longer output still grows the array.
    out.reserve(320 + record.changes.size() * 200);
    bool first = true;
    out += '{';
    if (record.archiveFolder) {
        appendKey(out, "archiveFolder", first);
        appendString(out, *record.archiveFolder);
    }
    appendKey(out, "changeCount", first);
    // Written from its own field and not from the list, because a spilled record has an empty list
    // and a count above zero.
    out += QByteArray::number(qint64(record.changeCount));
    appendKey(out, "changes", first);
    if (!appendChanges(out, record.changes))
        return std::unexpected(invalidDate());
    appendKey(out, "date", first);
    out += '"';
    if (!appendDate(out, record.date))
        return std::unexpected(invalidDate());
    out += '"';
    // Absent and empty differ for this field, so an empty list is written too. Notes and side
    // folders have no such difference and are left out when empty.
    if (record.failedPaths) {
        appendKey(out, "failedPaths", first);
        appendStringList(out, *record.failedPaths);
    }
    appendKey(out, "failures", first);
    appendStringList(out, record.failures);
    appendKey(out, "id", first);
    appendUuid(out, record.id);
    if (!record.notes.isEmpty()) {
        appendKey(out, "notes", first);
        appendStringList(out, record.notes);
    }
    appendKey(out, "origin", first);
    appendString(out, toString(record.origin));
    appendKey(out, "originID", first);
    appendUuid(out, record.originID);
    appendKey(out, "originName", first);
    appendString(out, record.originName);
    if (!record.sideFolders.isEmpty()) {
        appendKey(out, "sideFolders", first);
        appendStringList(out, record.sideFolders);
    }
    appendKey(out, "skipped", first);
    out += QByteArray::number(qint64(record.skipped));
    appendKey(out, "trigger", first);
    appendString(out, toString(record.trigger));
    appendKey(out, "undone", first);
    out += record.undone ? "true" : "false";
    out += '}';
    return out;
}

std::expected<QByteArray, PlatformError> encode(const QList<ActivityRecord::Change>& changes)
{
    QByteArray out;
    out.reserve(2 + changes.size() * 200);
    if (!appendChanges(out, changes))
        return std::unexpected(invalidDate());
    return out;
}

std::optional<ActivityRecord> decodeRecord(QByteArrayView json)
{
    const std::optional<QJsonDocument> document = parse(json);
    if (!document || !document->isObject())
        return std::nullopt;
    const QJsonObject object = document->object();

    ActivityRecord record;
    const std::optional<QUuid> id = uuidOf(object.value("id"_L1));
    const std::optional<QDateTime> date = dateOf(object.value("date"_L1));
    const std::optional<QString> origin = stringOf(object.value("origin"_L1));
    const std::optional<QUuid> originID = uuidOf(object.value("originID"_L1));
    const std::optional<QString> originName = stringOf(object.value("originName"_L1));
    const std::optional<QString> trigger = stringOf(object.value("trigger"_L1));
    const std::optional<int64_t> changeCount = JsonStore::wholeNumber(object.value("changeCount"_L1));
    const std::optional<int64_t> skipped = JsonStore::wholeNumber(object.value("skipped"_L1));
    const std::optional<QStringList> failures = stringListOf(object.value("failures"_L1));
    const QJsonValue undone = object.value("undone"_L1);
    // The required fields. A missing key fails its type check just as a wrong type does, so both
    // refuse the record.
    if (!id || !date || !origin || !originID || !originName || !trigger || !changeCount || !skipped || !failures
        || !undone.isBool())
        return std::nullopt;
    const std::optional<ActivityRecord::Origin> originCase = activityOriginFromString(*origin);
    const std::optional<ActivityRecord::Trigger> triggerCase = activityTriggerFromString(*trigger);
    if (!originCase || !triggerCase)
        return std::nullopt;
    std::optional<QList<Change>> changes = changesOf(object.value("changes"_L1));
    if (!changes)
        return std::nullopt;

    record.id = *id;
    record.date = *date;
    record.origin = *originCase;
    record.originID = *originID;
    record.originName = *originName;
    record.trigger = *triggerCase;
    record.changes = std::move(*changes);
    // Taken as stored and not compared with the list, which is empty when the changes are in a
    // side file.
    record.changeCount = *changeCount;
    record.skipped = *skipped;
    record.failures = *failures;
    record.undone = undone.toBool();
    // The record holds these two as plain lists, so they are read into optionals first and an
    // absent one becomes an empty list.
    std::optional<QStringList> notes;
    std::optional<QStringList> sideFolders;
    if (!readOptional(object, "failedPaths"_L1, record.failedPaths, stringListOf)
        || !readOptional(object, "archiveFolder"_L1, record.archiveFolder, stringOf)
        || !readOptional(object, "notes"_L1, notes, stringListOf)
        || !readOptional(object, "sideFolders"_L1, sideFolders, stringListOf))
        return std::nullopt;
    record.notes = notes.value_or(QStringList());
    record.sideFolders = sideFolders.value_or(QStringList());
    return record;
}

std::optional<QList<ActivityRecord::Change>> decodeChanges(QByteArrayView json)
{
    const std::optional<QJsonDocument> document = parse(json);
    if (!document || !document->isArray())
        return std::nullopt;
    return changesOf(document->array());
}

QString dateText(const QDateTime& date)
{
    // A date that cannot be written gives an empty string here, where encoding a record gives an
    // error.
    QByteArray out;
    if (!appendDate(out, date))
        return {};
    return QString::fromLatin1(out);
}

std::optional<QDateTime> parseDate(QStringView text)
{
    // yyyy-MM-ddTHH:mm:ssZ, nothing more and nothing less.
    if (text.size() != 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':'
        || text[16] != u':' || text[19] != u'Z')
        return std::nullopt;
    // Reads a fixed number of digits, or gives -1 when a character is not one. The range checks
    // below turn that -1 away for every field, so a sign or a space never passes.
    const auto digits = [&](int at, int count) -> int {
        int value = 0;
        for (int i = at; i < at + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59
        || second < 0 || second > 59)
        return std::nullopt;
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // February gets its extra day in leap years only: day 29 passes for 2024 and 2000 but not for
    // 1900.
    if (day > monthDays[month - 1] + (month == 2 && leap))
        return std::nullopt;
    // Counts in UTC without asking for the local time zone: 1970-01-02T00:00:01Z is day 1 and
    // gives 86401.
    const int64_t seconds = daysFromCivil(year, unsigned(month), unsigned(day)) * secondsPerDay + hour * 3600
        + minute * 60 + second;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

} // namespace ActivityRecordJson
