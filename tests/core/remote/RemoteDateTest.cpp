#include "core/remote/RemoteDate.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QDateTime remoteDateAt(const QString& iso, const QTimeZone& zone)
{
    return QDateTime::fromString(iso, Qt::ISODate).toTimeZone(zone);
}

} // namespace

// Every form a server listing gives, read as clock time in the given zone;
// texts in no known form, or naming days the calendar lacks, give nothing.
TEST(RemoteDate, ReadsEachListingFormAsClockTimeInTheZone)
{
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone utc(QByteArrayLiteral("UTC"));
    struct Case {
        QString text;
        QString now; // UTC
        QTimeZone zone;
        std::optional<QString> moment; // UTC, ISO
    };
    const Case cases[] = {
        // "ls -l" with a time of day: this year, or last year when it would lie ahead
        {u"Dec 14 13:05"_s, u"2026-12-14T13:10:00Z"_s, utc, u"2026-12-14T13:05:00Z"_s},
        {u"Dec 14 13:05"_s, u"2026-12-14T13:10:00Z"_s, berlin, u"2026-12-14T12:05:00Z"_s},
        {u"Dec 30 09:00"_s, u"2026-01-02T10:00:00Z"_s, utc, u"2025-12-30T09:00:00Z"_s},
        // "ls -l" with a year, padded with two blanks as ls pads it
        {u"Dec 14  2025"_s, u"2026-12-14T13:10:00Z"_s, utc, u"2025-12-14T00:00:00Z"_s},
        {u"Feb 29  2024"_s, u"2026-12-14T13:10:00Z"_s, berlin, u"2024-02-28T23:00:00Z"_s},
        // the DOS form some FTP servers list
        {u"12-14-25 01:05PM"_s, u"2026-12-14T13:10:00Z"_s, utc, u"2025-12-14T13:05:00Z"_s},
        {u"12-14-2025 12:05 am"_s, u"2026-12-14T13:10:00Z"_s, utc, u"2025-12-14T00:05:00Z"_s},
        {u"07-04-98 12:00PM"_s, u"2026-12-14T13:10:00Z"_s, utc, u"1998-07-04T12:00:00Z"_s},
        {u"01-01-27 08:00AM"_s, u"2026-12-14T13:10:00Z"_s, utc, u"2027-01-01T08:00:00Z"_s},
        // the form WebDAV listings give their dates in
        {u"2025-12-14 13:05"_s, u"2026-12-14T13:10:00Z"_s, berlin, u"2025-12-14T12:05:00Z"_s},
        // nothing for any other text
        {u""_s, u"2026-12-14T13:10:00Z"_s, utc, std::nullopt},
        {u"yesterday"_s, u"2026-12-14T13:10:00Z"_s, utc, std::nullopt},
        {u"Dez 14 13:05"_s, u"2026-12-14T13:10:00Z"_s, utc, std::nullopt},
        {u"Feb 30  2024"_s, u"2026-12-14T13:10:00Z"_s, utc, std::nullopt},
        {u"13-14-25 01:05PM"_s, u"2026-12-14T13:10:00Z"_s, utc, std::nullopt},
        {u"12-14-25 13:05PM"_s, u"2026-12-14T13:10:00Z"_s, utc, std::nullopt},
        {u"2025-02-30 13:05"_s, u"2026-12-14T13:10:00Z"_s, utc, std::nullopt},
        {u"2025-12-14 25:05"_s, u"2026-12-14T13:10:00Z"_s, utc, std::nullopt},
        {u"Sun, 14 Dec 2025 13:05:00 GMT"_s, u"2026-12-14T13:10:00Z"_s, utc, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::optional<QDateTime> read = RemoteDate::parse(c.text, remoteDateAt(c.now, utc), c.zone);
        ASSERT_EQ(read.has_value(), c.moment.has_value());
        if (read) {
            EXPECT_EQ(read->toUTC(), QDateTime::fromString(*c.moment, Qt::ISODate).toUTC());
        }
    }
}
