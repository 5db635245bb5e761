// A bucket listing page as an object store answers it, read the way the S3
// client reads every page.
#include "core/remote/S3XML.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray answer(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto page = S3XML::listPage(answer, QStringLiteral("photos/"));
    if (!page)
        return 0;
    for (const ObjectStoreEntry& entry : page->entries) {
        if (entry.key.isEmpty())
            __builtin_trap();
        if (entry.isFolder != entry.key.endsWith(u'/') || (entry.isFolder && (entry.size != 0 || entry.modified)))
            __builtin_trap();
        if (!entry.isFolder && entry.key == QStringLiteral("photos/"))
            __builtin_trap();
        if (entry.modified && !entry.modified->isValid())
            __builtin_trap();
    }
    return 0;
}
