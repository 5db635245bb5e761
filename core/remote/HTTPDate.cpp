/*
 * Reads an HTTP date by trying three fixed forms in turn, each with a cursor of its own that steps
 * through the text from left to right. The cursor's reads hand back numbers, table indexes, a time
 * or a zone offset, and a form gives up at the first read that fails. What a form gathers goes
 * through httpMoment(), which refuses impossible dates and turns the rest into UTC. Only the
 * two-digit-year form depends on today's date.
 */
#include "HTTPDate.h"

#include "RemoteText.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <array>

namespace {

// The order matters: a month's index plus one is its number for QDate. Of the weekday tables only
// a match counts; the index is dropped.
constexpr std::array<QStringView, 12> httpMonths{u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                 u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
constexpr std::array<QStringView, 7> httpShortDays{u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
constexpr std::array<QStringView, 7> httpLongDays{u"Monday", u"Tuesday",  u"Wednesday", u"Thursday",
                                                  u"Friday", u"Saturday", u"Sunday"};

// A cursor over the date text; every read either consumes what it matched
// or fails, and a failed form starts again from a fresh cursor.
class DateCursor {
public:
    explicit DateCursor(QStringView text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }

    bool literal(QChar c)
    {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // One or more blanks.
    bool blanks()
    {
        const qsizetype start = pos_;
        while (pos_ < text_.size() && text_[pos_] == u' ')
            ++pos_;
        return pos_ > start;
    }

    // Between min and max ASCII digits, as a number.
    std::optional<int> number(int minDigits, int maxDigits)
    {
        int value = 0;
        int digits = 0;
        // Stops at maxDigits, so the value stays small for the widths asked for here (four at
        // most) and cannot overflow.
        while (digits < maxDigits && pos_ < text_.size() && text_[pos_] >= u'0' && text_[pos_] <= u'9') {
            value = value * 10 + (text_[pos_].unicode() - u'0');
            ++pos_;
            ++digits;
        }
        // A further digit means the number is longer than allowed: number(2, 2) on "1994" reads
        // 19, sees the next 9 and fails. The cursor has moved by then, so a caller must give up
        // and not try another read from here.
        if (digits < minDigits || (pos_ < text_.size() && text_[pos_] >= u'0' && text_[pos_] <= u'9'))
            return std::nullopt;
        return value;
    }

    // The index of the word of `names` that stands here, whole.
    template <size_t N>
    std::optional<int> word(const std::array<QStringView, N>& names)
    {
        for (size_t i = 0; i < N; ++i) {
            const QStringView name = names[i];
            if (text_.mid(pos_).startsWith(name, Qt::CaseInsensitive)) {
                const qsizetype end = pos_ + name.size();
                // A letter right after the match means a longer word: "Sun" does not match in
                // "Sunday", which keeps the short-day forms off the long-day one.
                if (end < text_.size() && text_[end].isLetter())
                    continue;
                pos_ = end;
                return static_cast<int>(i);
            }
        }
        return std::nullopt;
    }

    // HH:mm:ss
    std::optional<QTime> time()
    {
        const std::optional<int> hour = number(1, 2);
        if (!hour || !literal(u':'))
            return std::nullopt;
        const std::optional<int> minute = number(1, 2);
        if (!minute || !literal(u':'))
            return std::nullopt;
        const std::optional<int> second = number(1, 2);
        if (!second)
            return std::nullopt;
        // QTime refuses values out of range, so "24:00:00" and a leap second such as "23:59:60"
        // give nothing.
        const QTime time(*hour, *minute, *second);
        if (!time.isValid())
            return std::nullopt;
        return time;
    }

    // The zone as seconds east of UTC; the rest of the text must be the zone.
    std::optional<int> zone()
    {
        const QStringView rest = text_.mid(pos_);
        // Takes all that is left, so the forms that end in a zone need no atEnd() check: trailing
        // text makes the zone itself fail.
        pos_ = text_.size();
        for (QStringView name : {u"GMT", u"UTC", u"UT", u"Z"}) {
            if (rest.compare(name, Qt::CaseInsensitive) == 0)
                return 0;
        }
        // A bare zone name has returned by now; what remains must be an offset, perhaps behind a
        // name, as in "GMT+01:00".
        QStringView offset = rest;
        for (QStringView name : {u"GMT", u"UTC"})
            if (offset.startsWith(name, Qt::CaseInsensitive))
                offset = offset.mid(name.size());
        // The shortest offset is a sign and two hour digits, "+01". The size test comes first, so
        // offset[0] is read only when it exists.
        if (offset.size() < 3 || (offset[0] != u'+' && offset[0] != u'-'))
            return std::nullopt;
        const int sign = offset[0] == u'-' ? -1 : 1;
        offset = offset.mid(1);
        const auto twoDigits = [&offset]() -> std::optional<int> {
            // isDigit() is also true for the digits of other scripts; the comparison with '9'
            // leaves only ASCII ones, for which subtracting '0' is right.
            if (offset.size() < 2 || !offset[0].isDigit() || !offset[1].isDigit() || offset[0].unicode() > u'9'
                || offset[1].unicode() > u'9')
                return std::nullopt;
            const int value = (offset[0].unicode() - u'0') * 10 + (offset[1].unicode() - u'0');
            offset = offset.mid(2);
            return value;
        };
        const std::optional<int> hours = twoDigits();
        if (!hours)
            return std::nullopt;
        // The colon and the minutes are optional: "+0100", "+01:00" and "+01" all give 3600.
        if (offset.startsWith(u':'))
            offset = offset.mid(1);
        int minutes = 0;
        if (!offset.isEmpty()) {
            const std::optional<int> read = twoDigits();
            if (!read || !offset.isEmpty())
                return std::nullopt;
            minutes = *read;
        }
        if (*hours > 23 || minutes > 59)
            return std::nullopt;
        // The sign covers hours and minutes together: "-0530" gives -(5 * 3600 + 30 * 60) =
        // -19800.
        return sign * (*hours * 3600 + minutes * 60);
    }

private:
    QStringView text_;
    qsizetype pos_ = 0;
};

// Expects the month from 1 to 12 and the offset as seconds east of UTC. A date that does not
// exist, such as 31 February, gives nothing instead of rolling over. 08:49:37 with an offset of
// 3600 becomes 07:49:37 UTC.
std::optional<QDateTime> httpMoment(int year, int month, int day, std::optional<QTime> time, int offsetSeconds)
{
    const QDate date(year, month, day);
    if (!date.isValid() || !time)
        return std::nullopt;
    return QDateTime(date, *time, QTimeZone(offsetSeconds)).toUTC();
}

int fullYear(int twoDigits)
{
    // With 2025 as the current year the window is 1945 to 2044. 94 is tried as 1994 and kept; 30
    // is tried as 1930, lies before 1945 and becomes 2030.
    const int start = QDate::currentDate().year() - 80;
    int year = start - start % 100 + twoDigits;
    if (year < start)
        year += 100;
    return year;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<QDateTime> usualForm(QStringView text)
{
    DateCursor c(text);
    if (!c.word(httpShortDays) || !c.literal(u',') || !c.blanks())
        return std::nullopt;
    const std::optional<int> day = c.number(1, 2);
    if (!day || !c.blanks())
        return std::nullopt;
    const std::optional<int> month = c.word(httpMonths);
    if (!month || !c.blanks())
        return std::nullopt;
    // Exactly four digits, so a two-digit year is refused here instead of being taken for a year
    // of the first century.
    const std::optional<int> year = c.number(4, 4);
    if (!year || !c.blanks())
        return std::nullopt;
    const std::optional<QTime> time = c.time();
    if (!time || !c.blanks())
        return std::nullopt;
    const std::optional<int> zone = c.zone();
    if (!zone)
        return std::nullopt;
    return httpMoment(*year, *month + 1, *day, time, *zone);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<QDateTime> twoDigitYearForm(QStringView text)
{
    DateCursor c(text);
    if (!c.word(httpLongDays) || !c.literal(u',') || !c.blanks())
        return std::nullopt;
    const std::optional<int> day = c.number(1, 2);
    if (!day || !c.literal(u'-'))
        return std::nullopt;
    const std::optional<int> month = c.word(httpMonths);
    if (!month || !c.literal(u'-'))
        return std::nullopt;
    const std::optional<int> year = c.number(2, 2);
    if (!year || !c.blanks())
        return std::nullopt;
    const std::optional<QTime> time = c.time();
    if (!time || !c.blanks())
        return std::nullopt;
    const std::optional<int> zone = c.zone();
    if (!zone)
        return std::nullopt;
    return httpMoment(fullYear(*year), *month + 1, *day, time, *zone);
}

// "Sun Nov  6 08:49:37 1994"
std::optional<QDateTime> cLibraryForm(QStringView text)
{
    DateCursor c(text);
    if (!c.word(httpShortDays) || !c.blanks())
        return std::nullopt;
    const std::optional<int> month = c.word(httpMonths);
    if (!month || !c.blanks())
        return std::nullopt;
    // blanks() has taken every blank before the day, so a day padded with a blank ("Nov  6") reads
    // like "Nov 16".
    const std::optional<int> day = c.number(1, 2);
    if (!day || !c.blanks())
        return std::nullopt;
    const std::optional<QTime> time = c.time();
    if (!time || !c.blanks())
        return std::nullopt;
    const std::optional<int> year = c.number(4, 4);
    // No zone follows the year to take the rest of the text, so the end is checked here.
    if (!year || !c.atEnd())
        return std::nullopt;
    return httpMoment(*year, *month + 1, *day, time, 0);
}

} // namespace

namespace HTTPDate {

std::optional<QDateTime> parse(QStringView text)
{
    text = RemoteText::trimmedBlanksAndLineBreaks(text);
    // A text can fit one form at most: a short weekday and a comma, a long weekday, or a short
    // weekday and a blank. The order of the tries therefore does not change the result.
    if (std::optional<QDateTime> date = usualForm(text))
        return date;
    if (std::optional<QDateTime> date = twoDigitYearForm(text))
        return date;
    return cLibraryForm(text);
}

} // namespace HTTPDate
