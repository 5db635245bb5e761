#pragma once
// The one way the application says that folders changed: every file
// operation, undo, transfer, sync or rule that added, removed or renamed
// entries calls this once the change is complete on disk, on the main thread.
//
// In this order: the saved folder sizes around each folder are dropped and
// the folders are marked changed in the folder-size index
// (FolderSizeCache::folderContentsChanged), then "VorelFolderContentsChanged"
// is posted on AppNotifications with "paths" = the standardized paths of the
// folders, each once, and "select" = the standardized paths of the items to
// select afterwards, in the order given. Panes showing one of the folders
// list it again at once and select those items.

#include <QList>
#include <QUrl>

// `folders`: the folders in which entries appeared, disappeared or were
// renamed (not the entries). `select`: items to select afterwards; may be empty.
void notifyFolderContentsChanged(const QList<QUrl>& folders, const QList<QUrl>& select);
