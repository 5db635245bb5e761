/*
 * Turns finished file changes into undo steps and carries those steps out. The register methods
 * wrap the opposite work in a handler and hand it to the history; when the step runs, a working
 * method changes the disk, refreshes the affected folders and registers the next opposite step.
 * Renames and moves swap the two ends of their pairs each time, while trash and restoreTrashed
 * take turns for copies and downloads. The run id travels from step to step, so the activity log
 * can be marked on each pass.
 */
#include "FileUndo.h"

#include "ActivityLog.h"
#include "FileAlertPresenter.h"
#include "OperationCenter.h"

#include "core/activity/UndoOutcome.h"
#include "core/compare/BatchRenamer.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/FolderContentsNotification.h"
#include "app/localization/Localization.h"
#include "app/looks/OneLineText.h"
#include "core/localization/TextFormat.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"
#include "core/platform/Trash.h"
#include "core/transfer/FileActions.h"
#include "core/transfer/TransferJournal.h"
#include "core/transfer/TransferPlanner.h"

#include <QDir>

#include <cerrno>

namespace {

QUrl fileUndoParentFolder(const QUrl& item)
{
    return item.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}

QList<QUrl> parentFolders(const QList<QUrl>& items)
{
    QList<QUrl> folders;
    for (const QUrl& item : items)
        if (const QUrl folder = fileUndoParentFolder(item); !folders.contains(folder))
            folders.append(folder);
    return folders;
}

// The plan with its merges expanded so that nothing at the destination is
// replaced: a folder's entries go into the folder of its name there, and an
// entry whose name is taken there by anything else (an item that stayed, of
// whatever kind) stays where it is.
std::expected<TransferPlan, PlatformError> mergingWithoutReplacing(const TransferPlan& plan)
{
    // Expansion puts a folder's entries in place of the folder, with clashing files set to skip;
    // the loop after it covers the other clashes. With a.txt and b.txt going into a folder that
    // still has an a.txt, a.txt is skipped and b.txt moves.
    auto expanded = TransferPlanner::expandMerges(plan, MergeFileRule::skip);
    if (!expanded)
        return expanded;
    for (TransferItem& item : expanded->items)
        if (item.conflict == TransferItem::Conflict::existingItem && FileMetadata::exists(item.destination))
            item.resolution = ConflictResolution::skip;
    return expanded;
}

} // namespace

FileUndo& FileUndo::shared()
{
    static FileUndo undo;
    return undo;
}

FileUndo::FileUndo()
    : manager_(levelsOfUndo)
{
}

void FileUndo::registerStep(const QString& actionName, Handler handler)
{
    // The lambda owns the name and the handler, as it runs long after this call has returned. It
    // gives nothing back to the history, so the alert is where a failure shows.
    manager_.registerUndo(actionName, [actionName, handler = std::move(handler)] {
        const auto done = handler();
        // Names in the alert stay on one line: a line break or tab shows as its mark.
        if (!done)
            FileAlertPresenter::current().alert(
                oneLineText(localizedFormat(QStringLiteral("Could not undo “%@”"), {actionName})),
                oneLineText(done.error()));
    });
}

// Wraps the handler so that the log follows its success: an undo marks the run undone, a redo
// marks it redone. A failed handler leaves the mark as it was, and without a run the handler comes
// back unwrapped.
FileUndo::Handler FileUndo::markingLogged(const QUuid& loggedRun, Handler handler)
{
    if (loggedRun.isNull())
        return handler;
    return [this, loggedRun, handler = std::move(handler)]() -> std::expected<void, QString> {
        // Read before the handler runs, so that nothing the handler does to the history can alter
        // the answer.
        const bool redoing = manager_.isRedoing();
        auto done = handler();
        if (done && redoing)
            ActivityLog::shared().markRedone(loggedRun);
        else if (done)
            ActivityLog::shared().markUndone(loggedRun);
        return done;
    };
}

void FileUndo::registerTrash(const QList<TrashedItem>& items, const QString& actionName, const QUuid& loggedRun)
{
    // trash relies on this check: when no item reached the Trash, no empty step is left in the
    // history.
    if (items.isEmpty())
        return;
    registerStep(actionName, markingLogged(loggedRun, [this, items, actionName, loggedRun] {
                     return restoreTrashed(items, actionName, loggedRun);
                 }));
}

void FileUndo::registerRename(const QUrl& from, const QUrl& to, const QUuid& loggedRun)
{
    // The arguments change places: after a.txt became b.txt, the step calls undoRename with b.txt
    // as the present place and a.txt as the one to return to.
    registerStep(localized(QStringLiteral("Rename")),
                 markingLogged(loggedRun, [this, from, to, loggedRun] { return undoRename(to, from, loggedRun); }));
}

void FileUndo::registerRenames(const QList<std::pair<QUrl, QUrl>>& renames, const QUuid& loggedRun)
{
    if (renames.isEmpty())
        return;
    // Each preview starts at the present place and asks for the former file name. The former
    // folder is not part of it.
    QList<RenamePreview> previews;
    for (const auto& [before, after] : renames)
        previews.append(RenamePreview{after, before.fileName(), RenamePreview::Problem::none});
    registerStep(localized(QStringLiteral("Rename")),
                 markingLogged(loggedRun, [this, previews, loggedRun] { return undoRenames(previews, loggedRun); }));
}

void FileUndo::registerTransfer(const TransferPlan& plan, const TransferResult& result, const QUuid& loggedRun)
{
    if (plan.kind == TransferKind::move) {
        QList<TransferRecord> records = result.records;
        // The originals of folders that kept what changed while they moved.
        QSet<QUrl> remains = result.keptOriginals();
        // Copies made beside originals that could not be removed: a folder's
        // goes back into what stayed of it, a file's (whose original stayed
        // whole) to the Trash.
        QList<QUrl> copies;
        for (const TransferResult::LeftOriginal& left : result.leftOriginals()) {
            if (left.folder) {
                records.append(left.record);
                remains.insert(left.record.source);
            } else {
                copies.append(left.record.destination);
            }
        }
        if (records.isEmpty() && copies.isEmpty())
            return;
        registerStep(localized(QStringLiteral("Move")),
                     markingLogged(loggedRun, [this, records, remains, copies, loggedRun] {
                         return undoMove(records, loggedRun, remains, copies);
                     }));
        return;
    }
    if (result.records.isEmpty())
        return;
    // A copy is undone by moving what arrived to the Trash, and its redo takes the same items out
    // again instead of copying a second time, so the sources are not needed.
    const QList<QUrl> copies = result.copiedURLs();
    const QString name = localized(QStringLiteral("Copy"));
    registerStep(name, markingLogged(loggedRun, [this, copies, name, loggedRun] { return trash(copies, name, loggedRun); }));
}

void FileUndo::registerDownload(const TransferResult& result, const QUuid& loggedRun)
{
    if (result.records.isEmpty())
        return;
    const QList<QUrl> copies = result.copiedURLs();
    const QString actionName = localized(QStringLiteral("Download"));
    registerStep(actionName,
                 markingLogged(loggedRun,
                               [this, copies, actionName, loggedRun] { return trash(copies, actionName, loggedRun); }));
}

void FileUndo::registerMove(const QList<TransferRecord>& records, const QUuid& loggedRun)
{
    if (records.isEmpty())
        return;
    registerStep(localized(QStringLiteral("Move")),
                 markingLogged(loggedRun, [this, records, loggedRun] { return undoMove(records, loggedRun); }));
}

std::expected<void, QString> FileUndo::trash(const QList<QUrl>& urls, const QString& actionName,
                                             const QUuid& loggedRun)
{
    // Some items may go while others fail. The way back is registered before the failure is
    // reported, so the items that did go can still be restored.
    const FileActionOutcome outcome = FileActions::trash(urls);
    notifyFolderContentsChanged(parentFolders(urls), {});
    registerTrash(outcome.trashed, actionName, loggedRun);
    if (!outcome.failed.isEmpty())
        return std::unexpected(undoFailureText(outcome.failed.first().error));
    return {};
}

std::expected<void, QString> FileUndo::restoreTrashed(const QList<TrashedItem>& items, const QString& actionName,
                                                      const QUuid& loggedRun)
{
    const auto back = undoTrash(items);
    if (!back)
        return std::unexpected(back.error());
    // An empty list is no error: when the former places are taken, nothing came back, and there is
    // nothing to send to the Trash again.
    if (!back->isEmpty()) {
        const QList<QUrl> urls = *back;
        registerStep(actionName, markingLogged(loggedRun, [this, urls, actionName, loggedRun] {
                         return trash(urls, actionName, loggedRun);
                     }));
    }
    return {};
}

std::expected<QList<QUrl>, QString> FileUndo::undoTrash(const QList<TrashedItem>& items)
{
    QList<QUrl> back;
    std::optional<QString> firstError;
    for (const TrashedItem& item : items) {
        // A taken place is passed over without an error: the item there is not replaced, and the
        // trashed one stays in the Trash.
        if (FileMetadata::exists(item.original))
            continue;
        const auto restored = Trash::putBack(LocalURL::path(item.location), LocalURL::path(item.original));
        if (restored)
            back.append(item.original);
        else if (!firstError)
            firstError = undoFailureText(restored.error());
    }
    // Sent before the error is returned, as the items that did come back have to show either way.
    notifyFolderContentsChanged(parentFolders(back), back);
    if (firstError)
        return std::unexpected(*firstError);
    return back;
}

std::expected<void, QString> FileUndo::undoRename(const QUrl& after, const QUrl& before, const QUuid& loggedRun)
{
    const auto renamed = FileActions::renameTo(after, before.fileName(), &transferJournal());
    if (!renamed)
        return std::unexpected(renameBackFailureText(before.fileName(), renamed.error()));
    notifyFolderContentsChanged({fileUndoParentFolder(*renamed)}, {*renamed});
    // Registered in the direction just taken: undoing a.txt to b.txt registers b.txt to a.txt, and
    // the step made from that names the item b.txt again.
    registerRename(after, *renamed, loggedRun);
    return {};
}

std::expected<void, QString> FileUndo::undoRenames(const QList<RenamePreview>& previews, const QUuid& loggedRun)
{
    const auto applied = BatchRenamer::apply(previews, &transferJournal());
    if (!applied)
        return std::unexpected(applied.error().message);
    QList<QUrl> renamed;
    for (const auto& pair : *applied)
        renamed.append(pair.second);
    notifyFolderContentsChanged(parentFolders(renamed), renamed);
    registerRenames(*applied, loggedRun);
    return {};
}

// Keeps a fixed order: the records move back, trashed copies are restored, present copies go to
// the Trash. The next step gets the restored ones as copies and the trashed ones as trashedCopies.
// For a copy X, the undo trashes X and registers it as trashed; the redo restores X and registers
// it as a copy, ready for the next undo.
std::expected<void, QString> FileUndo::undoMove(const QList<TransferRecord>& records, const QUuid& loggedRun,
                                                const QSet<QUrl>& remains, const QList<QUrl>& copies,
                                                const QList<TrashedItem>& trashedCopies)
{
    QList<TransferRecord> swapped;
    // From A to B becomes from B to A. The set in remains holds original sources, which are
    // destinations after this swap; undoTransfer looks them up as such.
    for (const TransferRecord& record : records)
        swapped.append(TransferRecord{record.destination, record.source});
    const auto moved = undoTransfer(swapped, remains);
    if (!moved)
        return std::unexpected(moved.error());
    if (copies.isEmpty() && trashedCopies.isEmpty()) {
        registerMove(*moved, loggedRun);
        return {};
    }
    QList<QUrl> back;
    if (!trashedCopies.isEmpty()) {
        const auto restored = undoTrash(trashedCopies);
        if (!restored)
            return std::unexpected(restored.error());
        back = *restored;
    }
    QList<QUrl> present; // a copy gone since is no failure of this step
    for (const QUrl& copy : copies)
        if (FileMetadata::exists(copy))
            present.append(copy);
    const FileActionOutcome trashed = FileActions::trash(present);
    notifyFolderContentsChanged(parentFolders(present), {});
    if (back.isEmpty() && trashed.trashed.isEmpty()) {
        registerMove(*moved, loggedRun);
    } else {
        const QList<TransferRecord> again = *moved;
        const QList<TrashedItem> inTrash = trashed.trashed;
        registerStep(localized(QStringLiteral("Move")), markingLogged(loggedRun, [this, again, back, inTrash, loggedRun] {
                         return undoMove(again, loggedRun, {}, back, inTrash);
                     }));
    }
    if (!trashed.failed.isEmpty())
        return std::unexpected(undoFailureText(trashed.failed.first().error));
    return {};
}

// Sorts the records: a folder going into what stayed of its original and items for another volume
// become jobs, the others are moved at once. Records whose item is gone or whose place is taken
// are passed over. The returned list holds just the instant moves, so the jobs take no part in the
// caller's next step.
std::expected<QList<TransferRecord>, QString> FileUndo::undoTransfer(const QList<TransferRecord>& records,
                                                                     const QSet<QUrl>& remains)
{
    QList<TransferRecord> moved;
    QList<TransferRecord> crossVolume;
    QSet<QUrl> merging; // destinations the items go into
    std::optional<QString> firstError;
    for (const TransferRecord& record : records) {
        if (!FileMetadata::exists(record.source))
            continue;
        // Both ends must still be plain folders; otherwise the record falls through to the next
        // test, which passes over a taken destination.
        if (remains.contains(record.destination) && FileMetadata::isPlainFolder(record.destination)
            && FileMetadata::isPlainFolder(record.source)) {
            // Into what stayed of the original, by a job whatever the volumes.
            merging.insert(record.destination);
            crossVolume.append(record);
            continue;
        }
        if (FileMetadata::exists(record.destination))
            continue;
        const QUrl folder = fileUndoParentFolder(record.destination);
        // The original folder may be gone by now, and an item cannot be moved into a folder that
        // does not exist.
        QDir().mkpath(folder.toLocalFile());
        if (!FileMetadata::isOnSameVolume(record.source, folder)) {
            crossVolume.append(record);
            continue;
        }
        // EXDEV is what a rename across a mount point answers; such a record is queued as a job
        // instead of counting as an error.
        const auto done = FileOps::moveNoReplace(LocalURL::path(record.source), LocalURL::path(record.destination));
        if (done)
            moved.append(record);
        else if (done.error().code == EXDEV) // two mounts of one device
            crossVolume.append(record);
        else if (!firstError)
            firstError = undoFailureText(done.error());
    }

    const auto groups = groupByParentFolder(crossVolume);
    OperationCenter& center = OperationCenter::shared();
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        QList<TransferItem> items;
        for (const TransferRecord& record : group.value()) {
            TransferItem item;
            item.source = record.source;
            item.destination = record.destination;
            // Marked as a clash already answered with merge, so that the plan below counts as one
            // that merges and gets expanded.
            if (merging.contains(record.destination)) {
                item.conflict = TransferItem::Conflict::existingItem;
                item.resolution = ConflictResolution::merge;
                item.canMerge = true;
            }
            items.append(item);
        }
        TransferPlan plan(TransferKind::move, group.key(), items);
        if (plan.mergesFolders()) {
            const auto expanded = mergingWithoutReplacing(plan);
            if (!expanded) {
                if (!firstError)
                    firstError = undoFailureText(expanded.error());
                continue;
            }
            plan = *expanded;
        }
        // The false makes the job not undoable. It may end long after this method has returned, so
        // a failure inside it does not reach firstError.
        center.append(std::make_shared<TransferJob>(plan, false));
        center.startQueuedTransferJobs();
    }

    QList<QUrl> folders;
    QList<QUrl> select;
    for (const TransferRecord& record : moved) {
        folders.append(fileUndoParentFolder(record.source));
        folders.append(fileUndoParentFolder(record.destination));
        select.append(record.destination);
    }
    notifyFolderContentsChanged(folders, select);
    // After an error the list of finished moves is not handed back, so undoMove registers no step
    // for them.
    if (firstError)
        return std::unexpected(*firstError);
    return moved;
}
