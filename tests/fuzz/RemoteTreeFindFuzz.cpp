// The output of find -printf over ssh, as the remote tree reads it: every
// node it keeps has a name, a folder has size 0 and the precision is 0.
#include "core/sync/RemoteTree.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString output = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const FolderComparer::Tree tree = RemoteTree::parse(output);
    for (auto node = tree.cbegin(); node != tree.cend(); ++node) {
        if (node.key().isEmpty() || node.key().contains(u'\n') || node.value().precision != 0
            || !node.value().stamp.modified.isValid() || (node.value().isFolder && node.value().stamp.size != 0))
            __builtin_trap();
    }
    return 0;
}
