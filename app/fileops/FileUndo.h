#pragma once
// The application's one undo history of file changes (50 steps), shared by
// every window's Undo and Redo: a rename, a batch rename, a move to the
// Trash, a copy, a move, a new folder or file, a compression.
//
// Every step goes through registerStep: when it runs and fails, the alert
// "Could not undo “<action>”" shows the error, the work done before the
// failure stays done, and no inverse step is registered. Each step's work
// registers its own inverse after it has done it, so Undo and Redo alternate
// as long as the work succeeds.
//
// Undo never deletes anything: created items go to the Trash and come back
// from it (the .trashinfo goes with them); nothing is moved onto a taken name
// (such items are skipped without an error); moves back within one volume
// happen at once, moves back to another volume are queued as move jobs of the
// operation center, one per destination folder, which are not undoable. A
// folder moved to another volume while another program changed some of it
// left those items in its original folder: its undo moves what moved back
// into that folder, around what stayed. A move whose copy arrived but whose
// original could not be removed is undone by taking its copy away, to the
// Trash (a file's), or back into what stayed of the original (a folder's).
//
// Steps hold copies of their URLs and test the disk only when they run; the
// history ends with the process. GUI thread only.

#include "UndoHistory.h"

#include "core/compare/RenamePreview.h"
#include "core/transfer/TransferPlan.h"
#include "core/transfer/TransferRecord.h"
#include "core/transfer/TransferResult.h"
#include "core/transfer/TrashedItem.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <expected>
#include <functional>
#include <utility>

class FileUndo {
public:
    static constexpr int levelsOfUndo = 50;
    // A step's work; an error is the text the alert shows.
    using Handler = std::function<std::expected<void, QString>()>;

    static FileUndo& shared();

    // The history the windows' Undo and Redo commands use.
    UndoHistory& manager() { return manager_; }

    // The common registration: `actionName` is already localized.
    void registerStep(const QString& actionName, Handler handler);

    // `loggedRun`, when given, is the activity-log run of the same change:
    // once this step has undone it, the run is marked undone there too, so
    // the activity list no longer offers to undo it; the step's inverse
    // carries the run on, and once Redo has done the change again the mark
    // is taken back, so the activity list follows every Undo and Redo.
    void registerTrash(const QList<TrashedItem>& items, const QString& actionName, const QUuid& loggedRun = {});
    void registerRename(const QUrl& from, const QUrl& to, const QUuid& loggedRun = {});
    void registerRenames(const QList<std::pair<QUrl, QUrl>>& renames, const QUuid& loggedRun = {});
    void registerTransfer(const TransferPlan& plan, const TransferResult& result, const QUuid& loggedRun = {});
    // A download put in place: undone like a copy (what arrived goes to the
    // Trash), named "Download". Registers nothing when nothing arrived.
    void registerDownload(const TransferResult& result, const QUuid& loggedRun = {});
    // Registers nothing for an empty list.
    void registerMove(const QList<TransferRecord>& records, const QUuid& loggedRun = {});

    // Moves the items to the Trash and registers their way back; fails with
    // the first item that could not go.
    std::expected<void, QString> trash(const QList<QUrl>& urls, const QString& actionName,
                                       const QUuid& loggedRun = {});
    std::expected<void, QString> restoreTrashed(const QList<TrashedItem>& items, const QString& actionName,
                                                const QUuid& loggedRun = {});
    // Puts back every item whose former place is free; returns those places.
    std::expected<QList<QUrl>, QString> undoTrash(const QList<TrashedItem>& items);
    std::expected<void, QString> undoRename(const QUrl& after, const QUrl& before, const QUuid& loggedRun = {});
    std::expected<void, QString> undoRenames(const QList<RenamePreview>& previews, const QUuid& loggedRun = {});
    // `remains`: the originals of folders whose move left behind what
    // another program changed or added meanwhile, or that could not be
    // removed (see undoTransfer). `copies`: copies the move made of files
    // whose originals it could not remove, which go to the Trash;
    // `trashedCopies`: such copies an undo put there, which a redo takes
    // back out. The step registered in return does the opposite of all three.
    std::expected<void, QString> undoMove(const QList<TransferRecord>& records, const QUuid& loggedRun = {},
                                          const QSet<QUrl>& remains = {}, const QList<QUrl>& copies = {},
                                          const QList<TrashedItem>& trashedCopies = {});
    // Records point back (source: where the item is, destination: where it
    // goes); returns the records moved at once. A folder whose destination
    // is in `remains` and still a folder goes back into it, by a move job:
    // each entry where its name is free there, a folder's entries into the
    // folder of its name; what finds its name taken (the items kept there)
    // stays where it is, and so does the folder holding it.
    std::expected<QList<TransferRecord>, QString> undoTransfer(const QList<TransferRecord>& records,
                                                               const QSet<QUrl>& remains = {});

private:
    FileUndo();
    // The handler, marking `loggedRun` in the activity log once it
    // succeeded: redone while the history redoes, else undone.
    Handler markingLogged(const QUuid& loggedRun, Handler handler);

    UndoHistory manager_;
};
