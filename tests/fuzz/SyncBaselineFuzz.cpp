// Fuzzes the reader of a two-way task's baseline file: any bytes either
// decode to a baseline that, written once, survives every further write and
// read unchanged, or read as no baseline.
#include "core/sync/SyncBaseline.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<SyncBaseline> baseline = SyncBaseline::decode(bytes);
    if (!baseline)
        return 0;
    const std::optional<SyncBaseline> written = SyncBaseline::decode(baseline->encode());
    if (!written || written->files.size() != baseline->files.size())
        std::abort();
    const std::optional<SyncBaseline> again = SyncBaseline::decode(written->encode());
    if (!again || *again != *written)
        std::abort();
    return 0;
}
