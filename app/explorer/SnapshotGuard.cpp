/*
 * Answers whether a command or transfer may go ahead, by testing the URLs it touches against the
 * backup folder layout; nothing is changed here. protects asks about an item that would itself be
 * altered or removed, locksContents about a folder that would receive something, and refuses and
 * refusesTransfer choose between them by the kind of action. Both tests need a local file URL, so
 * items on a server pass.
 */
#include "SnapshotGuard.h"

#include "app/localization/Localization.h"
#include "core/backup/BackupLayout.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace SnapshotGuard {

namespace {

using Kind = FileMenuAction::Kind;

} // namespace

bool protects(const QUrl& url)
{
    // A folder that merely holds snapshots meets only the second test, so it cannot be renamed or
    // removed but still takes new items.
    return locksContents(url) || (url.isLocalFile() && BackupLayout::isBackupFolder(url));
}

bool locksContents(const QUrl& folder)
{
    return folder.isLocalFile() && BackupLayout::snapshot(folder).has_value();
}

bool protectsAny(const QList<FileItem>& items)
{
    return std::any_of(items.cbegin(), items.cend(), [](const FileItem& item) { return protects(item.url); });
}

QString reason()
{
    return localized(u"Read-only: backup snapshots cannot be changed"_s);
}

bool refuses(const FileMenuAction& action, const QList<FileItem>& items, const QUrl& paneFolder,
             const std::optional<QUrl>& otherPaneFolder)
{
    switch (action.kind) {
    case Kind::rename:
    case Kind::renameTo:
    case Kind::batchRename:
    case Kind::cutToPasteboard:
    case Kind::moveToTrash:
    case Kind::deletePermanently:
    case Kind::changePermissions:
    case Kind::toggleTag:
    case Kind::newTag:
    case Kind::removeAllTags:
        return protectsAny(items);
    case Kind::moveToOtherPane:
        // A move changes both ends. Without a second pane only the items count.
        return protectsAny(items) || (otherPaneFolder && locksContents(*otherPaneFolder));
    case Kind::copyToOtherPane:
        return otherPaneFolder && locksContents(*otherPaneFolder);
    case Kind::paste:
    case Kind::pasteMoving:
    case Kind::newFolder:
    case Kind::newTextFile:
        return locksContents(paneFolder);
    case Kind::compress:
        // The archive lands beside the items.
        return std::any_of(items.cbegin(), items.cend(), [](const FileItem& item) {
            // Cuts the URL down to its parent: /a/b/file.txt is tested as /a/b.
            return locksContents(item.url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash));
        });
    default:
        // Kinds not listed are let through, so a new kind that changes files needs a case above.
        return false;
    }
}

bool refusesTransfer(const QList<QUrl>& sources, TransferKind kind, const QUrl& to)
{
    if (locksContents(to))
        return true;
    return kind == TransferKind::move && std::any_of(sources.cbegin(), sources.cend(), protects);
}

} // namespace SnapshotGuard
