// Fuzzes the reader of the network folder-size file: any bytes either decode
// to entries that survive a write and a second read unchanged, or are
// refused whole.
#include "core/foldersize/FolderSizeStore.h"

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
    const auto saved = FolderSizeStore::decode(parsed.document);
    if (!saved)
        return 0;
    const QByteArray written = FolderSizeStore::encode(*saved).toJson(QJsonDocument::Compact);
    const auto again = FolderSizeStore::decode(JsonStore::parse(written).document);
    if (!again || *again != *saved)
        std::abort();
    return 0;
}
