// Feeds arbitrary bytes to the binary property list reader and the tag
// decoder. Whatever reads must write back and read again to the same list.
#include "core/filemodel/BinaryPropertyList.h"
#include "core/filemodel/FinderTags.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto read = BinaryPropertyList::readStringArray(bytes);
    if (read) {
        const auto again = BinaryPropertyList::readStringArray(BinaryPropertyList::writeStringArray(*read));
        if (!again || *again != *read)
            std::abort();
    }
    (void)FinderTags::decode(bytes);
    return 0;
}
