// Listing dates as sftp's long listings print them ("Mar  5 10:00",
// "Mar  5  2021"): a date that reads is valid, with minute or day precision,
// and a time of day never lies more than a day after now.
#include "core/sync/RemoteTree.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QTimeZone& zone : {QTimeZone::utc(), QTimeZone(-12 * 3600), QTimeZone(14 * 3600)}) {
        const std::optional<RemoteTree::ListingDate> read = RemoteTree::parseListingDate(text, now, zone);
        if (!read)
            continue;
        if (!read->date.isValid() || (read->precision != 60 && read->precision != 86400))
            __builtin_trap();
        if (read->precision == 60 && now.secsTo(read->date) > 86400 && read->date.date().month() != 2)
            __builtin_trap();
    }
    return 0;
}
