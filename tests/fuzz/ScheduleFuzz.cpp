// Fuzzes the schedule decoder: any bytes either decode to a schedule that
// encodes and decodes back to itself, or fail with an error.
#include "core/sync/Schedule.h"

#include "core/platform/JsonText.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument document = JsonText::parse(bytes);
    const auto schedule = Schedule::fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
    if (!schedule)
        return 0;
    const auto again = Schedule::fromJson(schedule->toJson());
    if (!again || *again != *schedule)
        std::abort();
    // The searches must end whatever the fields hold.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    (void)schedule->due(now.addDays(-3), now, QTimeZone("Europe/Berlin"));
    return 0;
}
