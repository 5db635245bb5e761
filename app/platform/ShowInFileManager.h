#pragma once
// "Show in File Manager": asks the desktop's file manager, over the session
// bus (org.freedesktop.FileManager1; this application may be the one
// answering), to show items selected in their folders (ShowItems) or to
// open folders themselves (ShowFolders). Returns at once; when no file
// manager answers, the beep. Main thread only.

#include <QList>
#include <QUrl>

void showItemsInFileManager(const QList<QUrl>& urls);
void showFoldersInFileManager(const QList<QUrl>& folders);
