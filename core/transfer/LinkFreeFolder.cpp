#include "LinkFreeFolder.h"

#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"

#include <cerrno>

namespace LinkFreeFolder {

std::expected<UniqueFd, int> enter(const QByteArray& root, const QByteArray& relative, bool makes)
{
    const QByteArray folder = relative.isEmpty() ? root : BytePath::join(root, relative);
    if (!makes)
        return FileOps::openFolderWithoutLinks(folder);
    return FileOps::openFolderWithoutLinks(folder, [](int, const QByteArray&) { return true; });
}

std::shared_ptr<const TransferItem::StillEnterable> entersOnlyIf(const QByteArray& root, const QByteArray& relative)
{
    return std::make_shared<const TransferItem::StillEnterable>([root, relative] {
        const std::expected<UniqueFd, int> entered = enter(root, relative);
        return entered || entered.error() != ELOOP;
    });
}

} // namespace LinkFreeFolder
