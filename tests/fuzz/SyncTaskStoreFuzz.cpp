// Fuzzes the reader of the sync task list: any bytes either decode to tasks
// that, written once, survive every further write and read unchanged (the
// first write drops fractions of seconds), or are refused whole.
#include "core/sync/SyncTaskStore.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QList<SyncTask>> tasks = SyncTaskStore::decode(bytes);
    if (!tasks)
        return 0;
    const std::optional<QList<SyncTask>> written = SyncTaskStore::decode(SyncTaskStore::encode(*tasks));
    if (!written || written->size() != tasks->size())
        std::abort();
    const std::optional<QList<SyncTask>> again = SyncTaskStore::decode(SyncTaskStore::encode(*written));
    if (!again || *again != *written)
        std::abort();
    return 0;
}
