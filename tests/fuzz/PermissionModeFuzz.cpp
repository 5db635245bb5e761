// Mode texts from server listings and octal texts a user types: whatever
// reads as a mode writes back as the same bits.
#include "core/remote/PermissionMode.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const std::optional<int> mode = PermissionMode::modeFromSymbolic(text)) {
        if (*mode < 0 || *mode > 07777)
            __builtin_trap();
        if (PermissionMode::modeFromSymbolic(PermissionMode::symbolic(*mode)) != mode)
            __builtin_trap();
    }
    if (const std::optional<int> mode = PermissionMode::modeFromOctal(text)) {
        if (*mode < 0 || *mode > 07777 || PermissionMode::modeFromOctal(PermissionMode::octal(*mode)) != mode)
            __builtin_trap();
    }
    return 0;
}
