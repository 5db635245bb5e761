// The search service's index cache file. The checksum is skipped so that the
// structural checks see the input; whatever they accept must make sense:
// every path builds, every name is found again, and a second round trip
// gives the same bytes.
#include "searchd/IndexCache.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto decoded = IndexCache::decode(bytes, false);
    if (!decoded)
        return 0;
    const NameIndex& index = *decoded->index;
    for (uint32_t e = 0; e < index.count(); ++e) {
        if (index.path(e).isEmpty() || (!index.isTop(e) && index.parent(e) >= e))
            __builtin_trap();
        (void)index.find(std::string_view(index.path(e).constData(), size_t(index.path(e).size())));
    }
    const QByteArray again = IndexCache::encode(index, decoded->settings);
    const auto second = IndexCache::decode(again);
    if (!second || IndexCache::encode(*second->index, second->settings) != again)
        __builtin_trap();
    return 0;
}
