// Fuzzes the reader of the remembered folder sorts: any bytes either decode
// to entries that survive a write and a second read unchanged, or are
// refused whole.
#include "core/filemodel/FolderSortStore.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QList<FolderSortStore::Entry>> entries = FolderSortStore::decode(bytes);
    if (!entries)
        return 0;
    const std::optional<QList<FolderSortStore::Entry>> again = FolderSortStore::decode(FolderSortStore::encode(*entries));
    if (!again || *again != *entries)
        std::abort();
    return 0;
}
