#pragma once
// Finished backup snapshots are read-only in the file panes. A command that
// would change a snapshot folder or anything in it is refused: renaming,
// cutting, moving out, trash and delete, new items, pasting or dropping into
// it, tags, permissions, and an archive made next to its items. Copying out
// and restoring stay. A snapshot is what BackupLayout::snapshot finds (a
// dated folder with a manifest two levels below "Vorel Backups"), the same
// test that shows a pane's snapshot bar. The folders that hold snapshots
// ("Vorel Backups" and its task folders) are kept as items the same way:
// removing one would take its snapshots with it, and snapshots are removed
// in the Backups window. Items may still be added to them. Main thread; a
// path costs a few status queries at most, only for dated folder names and
// those of backup folders.

#include "app/menus/FileMenuAction.h"
#include "core/filemodel/FileItem.h"
#include "core/transfer/TransferKind.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace SnapshotGuard {

// Whether the item is a snapshot folder, lies inside one, or is a folder
// that holds snapshots.
bool protects(const QUrl& url);
// Whether nothing may be added to the folder: it is a snapshot or lies in one.
bool locksContents(const QUrl& folder);
// Whether any of the items is.
bool protectsAny(const QList<FileItem>& items);
// Why such a command does nothing: the sentence the status bar shows.
QString reason();
// Whether the command would change a snapshot: for its items, the folder of
// its pane, and the other pane's folder while two panes show.
bool refuses(const FileMenuAction& action, const QList<FileItem>& items, const QUrl& paneFolder,
             const std::optional<QUrl>& otherPaneFolder);
// Whether a copy or move would change a snapshot: any destination inside
// one, or a move of anything in one.
bool refusesTransfer(const QList<QUrl>& sources, TransferKind kind, const QUrl& to);

} // namespace SnapshotGuard
