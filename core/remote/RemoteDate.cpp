/*
 * Turns listing date text into a moment by trying one form after another on the trimmed text; the
 * first reader that gives a result wins. The two readers here check the shape with an anchored
 * pattern, then let QDate and QTime reject values such as month 13 or minute 75.
 */
#include "RemoteDate.h"

#include "core/sync/RemoteTree.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

std::optional<QDateTime> remoteDosDate(QStringView text, const QDateTime& now, const QTimeZone& zone)
{
    static const QRegularExpression pattern(uR"(^(\d{2})-(\d{2})-(\d{2}|\d{4}) +(\d{1,2}):(\d{2}) *([AP])M$)"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text.toString());
    if (!match.hasMatch())
        return std::nullopt;
    int year = match.capturedView(3).toInt();
    if (match.capturedLength(3) == 2) {
        // The year is taken in `zone`, since around New Year it can differ from the year in now's
        // own zone.
        const int latest = now.toTimeZone(zone).date().year() + 1;
        // With now in 2025 the latest year is 2026: "26" gives 2026, while "27" gives 2027, is too
        // late and becomes 1927.
        year += latest / 100 * 100;
        if (year > latest)
            year -= 100;
    }
    const int hour12 = match.capturedView(4).toInt();
    // This must come before the % 12 below, which would turn hour 13 into 1 and let it pass.
    if (hour12 < 1 || hour12 > 12)
        return std::nullopt;
    const bool afternoon = match.capturedView(6).compare(u"P", Qt::CaseInsensitive) == 0;
    const QDate date(year, match.capturedView(1).toInt(), match.capturedView(2).toInt());
    // 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
    const QTime time(hour12 % 12 + (afternoon ? 12 : 0), match.capturedView(5).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, zone);
}

std::optional<QDateTime> remoteIsoDate(QStringView text, const QTimeZone& zone)
{
    static const QRegularExpression pattern(uR"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}$)"_s);
    if (!pattern.match(text.toString()).hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(text.first(10).toString(), u"yyyy-MM-dd"_s);
    // The pattern has fixed the length and put the blank at index 10, so the time starts at 11.
    const QTime time = QTime::fromString(text.sliced(11).toString(), u"HH:mm"_s);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, zone);
}

} // namespace

namespace RemoteDate {

std::optional<QDateTime> parse(QStringView text, const QDateTime& now, const QTimeZone& zone)
{
    const QStringView trimmed = text.trimmed();
    if (std::optional<RemoteTree::ListingDate> listed = RemoteTree::parseListingDate(trimmed.toString(), now, zone))
        return listed->date;
    if (std::optional<QDateTime> dos = remoteDosDate(trimmed, now, zone))
        return dos;
    return remoteIsoDate(trimmed, zone);
}

} // namespace RemoteDate
