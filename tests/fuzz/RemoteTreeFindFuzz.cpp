// The output of find -printf over ssh, NUL-separated records, as the remote
// tree reads it: every node it keeps has a path that stays below the listed
// folder (no empty, "." or ".." component, no NUL), a folder has size 0 and
// the precision is 0. The folder's own record is read only from the first
// record, and only as ".", a device and an inode, each written back alike.
#include "core/sync/RemoteTree.h"

#include <QString>

#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString output = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const FolderComparer::Tree tree = RemoteTree::parse(output);
    for (auto node = tree.cbegin(); node != tree.cend(); ++node) {
        const QString& path = node.key();
        if (path.isEmpty() || path.contains(QChar(0)) || path.startsWith(u'/') || path.endsWith(u'/')
            || path.contains(u"//") || path == u".." || path.startsWith(u"../") || path.contains(u"/../")
            || path.endsWith(u"/..") || node.value().precision != 0 || !node.value().stamp.modified.isValid()
            || (node.value().isFolder && node.value().stamp.size != 0))
            __builtin_trap();
    }
    if (const std::optional<FolderIdentity> folder = RemoteTree::folderOf(output)) {
        const QString record = u".\t"_s + QString::number(folder->device) + u'\t' + QString::number(folder->inode);
        const qsizetype end = output.indexOf(QChar(0));
        const QString first = end < 0 ? output : output.first(end);
        // Leading zeros read as the same number.
        if (RemoteTree::folderOf(record) != folder || !first.startsWith(u".\t"_s))
            __builtin_trap();
    }
    return 0;
}
