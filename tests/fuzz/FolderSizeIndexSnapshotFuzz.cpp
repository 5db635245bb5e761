// Fuzzes the folder-size snapshot reader: any bytes either decode to a
// snapshot that survives a write and a second read unchanged, or are refused
// whole.
#include "core/foldersize/FolderSizeIndex.h"

#include "core/platform/JsonStore.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const JsonStore::Loaded parsed = JsonStore::parse(bytes);
    if (parsed.state != JsonStore::LoadState::Loaded)
        return 0;
    const auto snapshot = FolderSizeIndex::Snapshot::decode(parsed.document);
    if (!snapshot)
        return 0;
    const auto again = FolderSizeIndex::Snapshot::decode(JsonStore::parse(snapshot->encode()).document);
    if (!again || *again != *snapshot)
        std::abort();
    return 0;
}
