// What the server's shell printed for steps inside a folder: whatever a
// login shell's start-up files printed, the line with the run's token that
// says it ran, then a line per item counted and per step that found its
// folder elsewhere or did nothing after one. Nothing without the token's
// line; never a negative step or count.
#include "core/ssh/SSHFolderSteps.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray output(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray token = "0123abcd";
    const std::optional<SSHFolderSteps::Outcome> outcome = SSHFolderSteps::parse(output, token);
    if (outcome != std::nullopt && !output.split('\n').contains("vorel-steps " + token))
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
