/*
 * Formats dates for list columns; a server date that cannot be read as one is shown unchanged
 * instead of leaving the column empty.
 */
#include "ListDates.h"

#include "core/remote/RemoteDate.h"

namespace ListDates {

QString text(const QDateTime& date, const QLocale& locale)
{
    return locale.toString(date.toLocalTime(), QLocale::ShortFormat);
}

QString serverText(const QString& modified, const QLocale& locale)
{
    const std::optional<QDateTime> read =
        RemoteDate::parse(modified, QDateTime::currentDateTimeUtc(), QTimeZone::systemTimeZone());
    return read ? text(*read, locale) : modified;
}

} // namespace ListDates
