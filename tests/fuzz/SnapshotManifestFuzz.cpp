// Fuzzes the reader of a snapshot's manifest: any bytes either decode to a
// manifest that reads back unchanged after it is written (the first write
// drops fractions of seconds), or are refused.
#include "core/backup/SnapshotInfo.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<SnapshotInfo> info = SnapshotInfo::decode(bytes);
    if (!info)
        return 0;
    const std::optional<SnapshotInfo> written = SnapshotInfo::decode(info->encode());
    if (!written)
        std::abort();
    const std::optional<SnapshotInfo> again = SnapshotInfo::decode(written->encode());
    if (!again || *again != *written)
        std::abort();
    return 0;
}
