#pragma once
// "Show in File Manager": asks the desktop's file manager, over the session
// bus (org.freedesktop.FileManager1; this application may be the one
// answering), to show items selected in their folders (ShowItems) or to
// open folders themselves (ShowFolders). Returns at once; when no file
// manager answers, the beep. Main thread only.

#include <QList>
#include <QUrl>

#include <functional>

void showItemsInFileManager(const QList<QUrl>& urls);
void showFoldersInFileManager(const QList<QUrl>& folders);

// This application as the file manager: the tools' "Show in File Manager"
// and "Show Archive" open the place in one of this application's own
// windows, whatever file manager the desktop has. The shell installs how
// (the front window's tab goes to the folder, selecting the items); until it
// does, the two calls fall back to the desktop's file manager above.
struct InAppFileManager {
    std::function<void(const QList<QUrl>& items)> showItems;
    std::function<void(const QList<QUrl>& folders)> showFolders;
};
void setInAppFileManager(InAppFileManager manager);
// The items selected in their folders.
void showItemsInApp(const QList<QUrl>& urls);
// The folders themselves.
void showFoldersInApp(const QList<QUrl>& folders);
