// The output of the exact-times run over ssh: the server's time on a line,
// find's NUL-ended records, the server's time again. Times come only with
// the server's clock, that clock never runs backwards within the run, and
// every path kept stays below the listed folder.
#include "core/ssh/SFTPExactTimes.h"
#include "core/sync/RemoteTree.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const SFTPExactTimes::Found found =
        SFTPExactTimes::parse(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!found.clock && !found.times.isEmpty())
        __builtin_trap();
    if (found.clock && found.clock->after < found.clock->before)
        __builtin_trap();
    for (auto item = found.times.cbegin(); item != found.times.cend(); ++item)
        if (!RemoteTree::isTreePath(item.key()) || item->size < 0 || item->time.isEmpty())
            __builtin_trap();
    return 0;
}
