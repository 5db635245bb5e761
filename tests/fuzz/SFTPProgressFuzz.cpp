// Terminal output of sftp transfers run in a pseudo-terminal, as the transfer
// runner cuts it into lines and feeds each readable one to a tally.
#include "core/remote/SFTPProgressParser.h"
#include "core/remote/SFTPProgressTally.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString output = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    SFTPProgressTally tally;
    for (const QString& line : SFTPProgressParser::parseAll(output)) {
        if (line.isEmpty())
            __builtin_trap();
        const std::optional<SFTPProgressLine> parsed = SFTPProgressParser::parse(line);
        if (!parsed)
            continue;
        if (parsed->name.isEmpty() || parsed->percent < 0 || parsed->percent > 100 || parsed->bytes < 0)
            __builtin_trap();
        const qint64 finishedBefore = tally.finishedBytes;
        tally.update(*parsed);
        if (tally.finishedBytes < finishedBefore || tally.transferredBytes() < tally.finishedBytes)
            __builtin_trap();
    }
    return 0;
}
