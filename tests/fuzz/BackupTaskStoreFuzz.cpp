// Fuzzes the reader of the backup task list: any bytes either decode to tasks
// that, written once, survive every further write and read unchanged, or are
// refused whole.
#include "core/backup/BackupTaskStore.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QList<BackupTask>> tasks = BackupTaskStore::decode(bytes);
    if (!tasks)
        return 0;
    const std::optional<QList<BackupTask>> written = BackupTaskStore::decode(BackupTaskStore::encode(*tasks));
    if (!written || written->size() != tasks->size())
        std::abort();
    const std::optional<QList<BackupTask>> again = BackupTaskStore::decode(BackupTaskStore::encode(*written));
    if (!again || *again != *written)
        std::abort();
    return 0;
}
