#pragma once
// "Show in File Manager": asks the desktop's file manager to show the items
// selected in their folders (org.freedesktop.FileManager1.ShowItems on the
// session bus; this application may be the one answering). Returns at once;
// when no file manager answers, the beep. Main thread only.

#include <QList>
#include <QUrl>

void showItemsInFileManager(const QList<QUrl>& urls);
