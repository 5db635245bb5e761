#pragma once
// The file operations of one explorer window: copy and move (to the other
// pane, to a chosen folder, by paste), the pasteboard, rename, new folder and
// new text file, move to the Trash, permanent delete and Empty Trash. The
// window controller makes and owns it; the window model holds it weakly and
// hands it the file commands with the items they apply to and the index of
// their pane.
//
// Alerts, questions and the folder chooser go through FileAlertPresenter,
// window-modal on the window while it exists. One sheet at a time: a command
// that needs a sheet while one is shown shows nothing. Trash and delete run
// on a worker thread; what follows them (the folder change, the undo step,
// the activity record) happens even when the controller is gone by then, and
// only the alerts that need it are left out. A confirmed transfer is always
// queued, whatever happened to the window meanwhile.
//
// A transfer that would need room on its destination's volume (a copy, or a
// move to another volume) never starts writing into too little free space
// unasked: one that is not confirmed (paste, a drop, the DOS prompt) is
// measured first (the room its files take there, each rounded up to the
// volume's block size) and queued when it fits, and asks with the confirmation
// sheet and its free-space warning when it may not.
//
// Nothing here changes a backup snapshot (SnapshotGuard): such a command
// beeps and the active pane says why.
//
// The commands are virtual so that tests can record what the window model
// asks for. GUI thread only.

#include "core/compare/RenamePreview.h"
#include "core/filemodel/FileItem.h"
#include "core/transfer/TransferKind.h"
#include "core/transfer/TransferPlan.h"

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class PaneModel;
class RuduzovaModel;
class TransferConfirmView;

class FileOperationsController : public QObject {
    Q_OBJECT
public:
    explicit FileOperationsController(QObject* parent = nullptr) : QObject(parent) {}
    FileOperationsController(RuduzovaModel* model, QWidget* window, QObject* parent = nullptr);
    ~FileOperationsController() override;

    // The window is made after the controller; the window controller sets it.
    void setModel(RuduzovaModel* model) { model_ = model; }
    void setWindow(QWidget* window) { window_ = window; }
    QWidget* window() const { return window_; }

    // -- Rename and new items
    // One item: the rename sheet; several: renameSelection; none: the beep.
    virtual void showRenameSheet(const QList<FileItem>& items);
    // `to` is the item's shown name (FileItem::name) as the user edited it:
    // the parts left alone keep their bytes on disk (NameEdit).
    virtual void rename(const FileItem& item, const QString& to);
    // The same without an alert: the sentence of a refusal or failure, none
    // when renamed (or when the name is the item's own). `ends` says whether
    // white space at the ends of the name is trimmed, as a rename does, or
    // kept as given (the caller trimmed what it means to).
    enum class NameEnds { trimmed, asGiven };
    std::optional<QString> renameItem(const FileItem& item, const QString& to, NameEnds ends = NameEnds::trimmed);
    // One item: the rename sheet; several: the batch-rename window.
    virtual void renameSelection(const QList<FileItem>& items);
    // The batch rename sheet's apply: ends the sheet, renames the previews
    // without a problem, and announces, registers and logs what was renamed
    // (one undo step "Rename"); a failure is shown and nothing stays renamed.
    void applyBatchRename(const QList<RenamePreview>& previews);
    // Asks for a name, then creates the item in the folder of the pane's active tab.
    virtual void newFolder(int pane);
    virtual void newTextFile(int pane);
    // What the rename field preselects, in UTF-16 units: the whole name of a
    // folder, else the name without its extension.
    static int renameSelectionLength(const FileItem& item);
    // The same for a name that is not on disk yet.
    static int nameSelectionLength(const QString& name, bool isFolder);

    // -- Pasteboard, copy and move
    // Clears the clipboard and writes the items' file URLs.
    virtual void copyToPasteboard(const QList<FileItem>& items);
    // Pastes the clipboard's files into the folder of the pane's active tab;
    // a move when `moving`, or when the clipboard still holds the last cut.
    virtual void paste(int into, bool moving);
    // To the other pane's folder when two panes show, else to a chosen folder;
    // always through the confirmation sheet.
    virtual void transferToOtherPane(TransferKind kind, const QList<FileItem>& items, int pane);
    // Plans the transfer; with `confirm` or conflicts, the confirmation sheet,
    // else the job is queued once its size is known to fit (see above).
    virtual void transfer(const QList<QUrl>& sources, TransferKind kind, const QUrl& to, bool confirm);
    // The free space of the volume that holds a folder, none when it cannot
    // be read: FolderSizer's, unless a test gives another (none: FolderSizer's again).
    using FreeSpaceQuery = std::function<std::optional<qint64>(const QUrl& folder)>;
    static void setFreeSpaceQuery(FreeSpaceQuery query);
    // The sheet's confirm: ends the sheet, then queues the plan.
    void confirmTransfer(const TransferPlan& plan);
    void chooseDestination(TransferKind kind, std::function<void(const QUrl&)> completion);

    // -- Trash and delete
    virtual void moveToTrash(const QList<FileItem>& items);
    // Asks "Move “name” to the Trash?" (several: the count, the names in the
    // informative text) and moves them when confirmed. Items all in the Trash
    // already, or none, go to moveToTrash at once (its delete question or beep).
    virtual void askMoveToTrash(const QList<FileItem>& items);
    virtual void deletePermanently(const QList<FileItem>& items);
    // Empties the home Trash after asking.
    virtual void emptyTrash();
    void confirmPermanentDelete(const QList<QUrl>& urls, const QString& message, const QString& detail);
    // The informative text of the permanent-delete question: up to 8 names,
    // "and N more", the detail after an empty line, then the warning.
    static QString permanentDeleteText(const QList<QUrl>& urls, const QString& detail);
    // Up to 8 names, one a line, then "and N more".
    static QString nameLines(const QList<QUrl>& urls);

    // -- Alerts and sheets
    void showAlert(const QString& message);
    // Shows `sheet` window-modal on the window and takes it over; a sheet
    // offered while the window is gone or another sheet is shown is deleted.
    // Returns whether it is shown.
    bool presentSheet(QDialog* sheet);
    void presentTransferConfirmation(std::shared_ptr<TransferConfirmView> view);
    void dismissSheet();
    QDialog* sheet() const { return sheet_; }
    // The confirmation shown in the sheet now, if any.
    std::shared_ptr<TransferConfirmView> transferConfirmation() const { return confirmation_; }

Q_SIGNALS:
    // A trash, delete or Empty Trash run has ended and been reported.
    void fileActionFinished();

private:
    // A command that would change a backup snapshot: the active pane says
    // why, and the beep.
    void refuseSnapshotChange();
    using Creation = std::optional<QString> (PaneModel::*)(const std::optional<QString>&);
    std::shared_ptr<TransferConfirmView> makeConfirmation(const TransferPlan& plan, std::optional<qint64> freeSpace);
    // Measures an unconfirmed plan, then queues it, or asks when it may not fit.
    void queueWhenItFits(const TransferPlan& plan, qint64 freeSpace);
    void sizingEnded(TransferConfirmView* view);
    void showNewItemSheet(int pane, const QString& title, const QString& defaultName, bool isFolder,
                          Creation create);

    QPointer<RuduzovaModel> model_;
    QPointer<QWidget> window_;
    QPointer<QDialog> sheet_;
    std::shared_ptr<TransferConfirmView> confirmation_;
    // Unconfirmed plans being measured before they are queued.
    QList<std::shared_ptr<TransferConfirmView>> sizing_;
};
