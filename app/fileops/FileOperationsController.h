#pragma once
// The file operations of one explorer window (rename, pasteboard, trash,
// delete, new items, copy and move between its panes). The window controller
// makes and owns it; the window model holds it weakly and hands it the file
// commands with the items they apply to and the index of their pane.
//
// The members are virtual so that tests can record what the window model
// asks for. Until the operations themselves are built they do nothing.

#include "filemodel/FileItem.h"
#include "transfer/TransferKind.h"

#include <QList>
#include <QObject>
#include <QString>

class FileOperationsController : public QObject {
    Q_OBJECT
public:
    explicit FileOperationsController(QObject* parent = nullptr) : QObject(parent) {}

    // One item: the rename sheet; several: renameSelection; none: the beep.
    virtual void showRenameSheet(const QList<FileItem>& items) { Q_UNUSED(items); }
    virtual void rename(const FileItem& item, const QString& to) { Q_UNUSED(item); Q_UNUSED(to); }
    // One item: the rename sheet; several: the batch-rename window.
    virtual void renameSelection(const QList<FileItem>& items) { Q_UNUSED(items); }
    // Clears the clipboard and writes the items' file URLs.
    virtual void copyToPasteboard(const QList<FileItem>& items) { Q_UNUSED(items); }
    // Pastes the clipboard's files into the folder of the pane's active tab;
    // a move when `moving`, or when the clipboard still holds the last cut.
    virtual void paste(int into, bool moving) { Q_UNUSED(into); Q_UNUSED(moving); }
    // To the other pane's folder when two panes show, else to a chosen folder.
    virtual void transferToOtherPane(TransferKind kind, const QList<FileItem>& items, int pane)
    {
        Q_UNUSED(kind); Q_UNUSED(items); Q_UNUSED(pane);
    }
    virtual void moveToTrash(const QList<FileItem>& items) { Q_UNUSED(items); }
    virtual void deletePermanently(const QList<FileItem>& items) { Q_UNUSED(items); }
    virtual void emptyTrash() {}
    // Asks for a name, then creates the item in the pane's active folder.
    virtual void newFolder(int pane) { Q_UNUSED(pane); }
    virtual void newTextFile(int pane) { Q_UNUSED(pane); }
};
