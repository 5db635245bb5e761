/*
 * Opens a folder below a root while refusing links on the way, and finds the link behind a
 * refusal. entersOnlyIf packs both into a check to be run later: enter tries the folder, and only
 * ELOOP leads to linkOnTheWay for the path to report.
 */
#include "LinkFreeFolder.h"

#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"

#include <cerrno>

namespace LinkFreeFolder {

std::expected<UniqueFd, int> enter(const QByteArray& root, const QByteArray& relative, bool makes)
{
    const QByteArray folder = relative.isEmpty() ? root : BytePath::join(root, relative);
    if (!makes)
        return FileOps::openFolderWithoutLinks(folder);
    return FileOps::openFolderWithoutLinks(folder, [](int, const QByteArray&) { return true; });
}

QByteArray linkOnTheWay(const QByteArray& root, const QByteArray& relative)
{
    const QByteArray folder = relative.isEmpty() ? root : BytePath::join(root, relative);
    // Starting at 1 skips the leading slash: /a/b/c is tried as /a, then /a/b. The whole path is
    // not looked at, being the answer when no prefix is a link.
    for (qsizetype slash = folder.indexOf('/', 1); slash >= 0; slash = folder.indexOf('/', slash + 1)) {
        const QByteArray prefix = folder.left(slash);
        const std::expected<FileStat, int> stat = FileStat::of(prefix);
        if (!stat)
            return folder;
        if (stat->isSymlink())
            return prefix;
    }
    return folder;
}

std::shared_ptr<const TransferItem::StillEnterable> entersOnlyIf(const QByteArray& root, const QByteArray& relative)
{
    // Captured by copy, because the check is called after the references passed in may have ended.
    return std::make_shared<const TransferItem::StillEnterable>([root, relative]() -> std::expected<void, QByteArray> {
        const std::expected<UniqueFd, int> entered = enter(root, relative);
        if (entered || entered.error() != ELOOP)
            return {};
        return std::unexpected(linkOnTheWay(root, relative));
    });
}

} // namespace LinkFreeFolder
