// What the server's shell printed for steps inside a folder: the line that
// says it ran, then a line per item counted and per step that found its
// folder elsewhere or did nothing after one. Nothing without the first
// line; never a negative step or count.
#include "core/ssh/SSHFolderSteps.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray output(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<SSHFolderSteps::Outcome> outcome = SSHFolderSteps::parse(output);
    if (outcome && !output.startsWith("vorel-steps\n") && output != "vorel-steps")
        __builtin_trap();
    if (!outcome)
        return 0;
    if (outcome->counted < 0)
        __builtin_trap();
    for (const qsizetype index : outcome->moved + outcome->held)
        if (index < 0)
            __builtin_trap();
    return 0;
}
