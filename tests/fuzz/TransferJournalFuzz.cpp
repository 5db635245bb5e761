// Fuzzes the crash journal's file reader: any bytes either decode to entries
// that survive a write and a second read unchanged, or are refused whole.
#include "core/transfer/TransferJournal.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QList<TransferJournal::Entry>> entries = TransferJournal::decode(bytes);
    if (!entries)
        return 0;
    const std::optional<QList<TransferJournal::Entry>> again = TransferJournal::decode(TransferJournal::encode(*entries));
    if (!again || *again != *entries)
        std::abort();
    return 0;
}
