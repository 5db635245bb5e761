// Fuzzes the activity log's reading: any bytes, read as one line of the log,
// as a side file's change list and as a whole log, either give records or
// nothing, never a crash; whatever reads writes back as one line of valid
// UTF-8 that reads as the same record again.
#include "core/activity/ActivityLogStore.h"
#include "core/activity/ActivityRecordJson.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void checkWritesBack(const QByteArray& json)
{
    if (!QByteArrayView(json).isValidUtf8() || json.contains('\n'))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const auto record = ActivityRecordJson::decodeRecord(bytes)) {
        const auto line = ActivityRecordJson::encode(*record);
        if (!line)
            std::abort(); // every date that reads can be written
        checkWritesBack(*line);
        const auto again = ActivityRecordJson::decodeRecord(*line);
        if (!again || !(*again == *record))
            std::abort();
    }

    if (const auto changes = ActivityRecordJson::decodeChanges(bytes)) {
        const auto array = ActivityRecordJson::encode(*changes);
        if (!array)
            std::abort();
        checkWritesBack(*array);
        const auto again = ActivityRecordJson::decodeChanges(*array);
        if (!again || !(*again == *changes))
            std::abort();
    }

    (void)ActivityLogStore::decodeLog(bytes);
    return 0;
}
