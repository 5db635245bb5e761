// Fuzzes the reader of the network folder-size file: any bytes either decode
// to entries that survive a write and a second read unchanged, or are
// refused whole.
#include "foldersize/FolderSizeStore.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto saved = FolderSizeStore::decode(bytes);
    if (!saved)
        return 0;
    const auto again = FolderSizeStore::decode(FolderSizeStore::encode(*saved).toJson(QJsonDocument::Compact));
    if (!again || *again != *saved)
        std::abort();
    return 0;
}
