// Fuzzes the folder-size snapshot reader: any bytes either decode to a
// snapshot that survives a write and a second read unchanged, or are refused
// whole.
#include "foldersize/FolderSizeIndex.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto snapshot = FolderSizeIndex::Snapshot::decode(bytes);
    if (!snapshot)
        return 0;
    const auto again = FolderSizeIndex::Snapshot::decode(snapshot->encode());
    if (!again || *again != *snapshot)
        std::abort();
    return 0;
}
