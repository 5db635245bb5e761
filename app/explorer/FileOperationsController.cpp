/*
 * Carries out file commands for a window: transfers, pastes, renames, new items, trashing and
 * deleting. A transfer is planned first, then queued at OperationCenter, measured out of sight, or
 * put to the user in a sheet, of which one at a time is shown. Trashing and deleting run on a
 * worker thread; their outcome returns to the main thread, where history and folder notices are
 * dealt with before any alert. Callbacks given to dialogs and workers may outlive the controller,
 * so they hold a QPointer and test it before they touch the controller.
 */
#include "FileOperationsController.h"

#include "app/fileops/FileAlertPresenter.h"
#include "app/fileops/FileUndo.h"
#include "app/fileops/ItemNames.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/TransferConfirmDialog.h"
#include "app/fileops/TransferConfirmView.h"
#include "app/fileops/TransferJob.h"

#include "app/fileops/ActivityLog.h"
#include "core/activity/ActivityRecord.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/SnapshotGuard.h"
#include "app/organize/BatchRenameView.h"
#include "core/compare/BatchRenamer.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/FolderContentsNotification.h"
#include "core/filemodel/NameEdit.h"
#include "core/foldersize/FolderSizer.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "app/platform/Pasteboard.h"
#include "app/platform/SystemBeep.h"
#include "core/platform/Threading.h"
#include "core/platform/Trash.h"
#include "core/transfer/FileActions.h"
#include "core/transfer/TransferJournal.h"
#include "core/transfer/TransferPlanner.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QGuiApplication>
#include <QHash>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <dirent.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QUrl fileOpsFolderOf(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}

QList<QUrl> fileOpsURLsOf(const QList<FileItem>& items)
{
    QList<QUrl> urls;
    urls.reserve(items.size());
    for (const FileItem& item : items)
        urls.append(item.url);
    return urls;
}

// One entry per URL, in order.
QList<QUrl> fileOpsFoldersOf(const QList<QUrl>& urls)
{
    QList<QUrl> folders;
    for (const QUrl& url : urls)
        folders.append(fileOpsFolderOf(url));
    return folders;
}

// Returns the run's id; none when nothing was recorded.
QUuid fileOpsRecord(const QString& originName, const QList<ActivityRecord::Change>& changes)
{
    // The whole list is stored as one run, however many items it covers. With logging off or no
    // changes the id is null, and callers that register an undo pass it on as it is.
    if (!ActivityLog::logsFileOperations() || changes.isEmpty())
        return {};
    const QUuid run = QUuid::createUuid();
    ActivityLog::shared().record(ActivityRecord(run, QDateTime::currentDateTimeUtc(),
                                                ActivityRecord::Origin::files, QUuid::createUuid(), originName,
                                                ActivityRecord::Trigger::manual, changes, 0, {}, std::nullopt,
                                                false));
    return run;
}

// `originals`: of an item deleted out of the Trash, the place it had before
// it went there (its .trashinfo record), kept as the change's `to` so that
// the Activity window names it as the user knew it, not by the name the
// Trash gave it ("hi 2.txt"); nothing of it is there.
QList<ActivityRecord::Change> fileOpsDeletedChanges(const QList<QUrl>& urls, const QHash<QUrl, QString>& originals = {})
{
    QList<ActivityRecord::Change> changes;
    for (const QUrl& url : urls) {
        // The lookup misses when the caller gave no originals or the item had no readable record;
        // the change then carries no `to`.
        const auto original = originals.constFind(url);
        changes.append(ActivityRecord::Change(
            ActivityRecord::Change::Kind::deleted, std::optional<QString>(url.toLocalFile()),
            original == originals.cend() ? std::optional<QString>() : std::optional<QString>(*original), std::nullopt,
            std::nullopt, std::nullopt));
    }
    return changes;
}

// What a delete asked about left, one line each: the items another item
// took the place of while the question was open, then the failures. Empty
// when everything asked about went.
QString fileOpsDeleteOutcomeText(const FileActionOutcome& outcome)
{
    QStringList lines;
    if (!outcome.replaced.isEmpty())
        lines.append(FileActions::replacedText(outcome.replaced));
    // The count covers all failures but only the first one's reason is quoted, so three failures
    // give a single line with the number 3 and one explanation.
    if (!outcome.failed.isEmpty())
        lines.append(localizedFormat(u"%ld items could not be deleted: %@"_s,
                                     {qlonglong(outcome.failed.size()),
                                      outcome.failed.first().error.localizedDescription()}));
    return lines.join(u'\n');
}

// Runs `work` on a worker thread and `then` with its outcome on the main thread.
void fileOpsInBackground(std::function<FileActionOutcome()> work, std::function<void(const FileActionOutcome&)> then)
{
    // `work` must not touch the controller or any widget, since it runs off the main thread.
    // `then` may arrive after the controller is gone, which is why the callers capture a QPointer
    // and look at it only there, on the main thread.
    QThreadPool::globalInstance()->start([work = std::move(work), then = std::move(then)] {
        FileActionOutcome outcome = work();
        postToMain([outcome = std::move(outcome), then] { then(outcome); });
    });
}

// Deletes the entries of the home Trash's files/ folder, each with its
// info/NAME.trashinfo, so that nothing lists a ghost of it afterwards.
// `originals` gets the original path of each entry whose record tells it.
// Only the entries the question counted, each while it is the item it was
// then (FileActions::deleteAsked): another put at its name stays.
FileActionOutcome fileOpsEmptyTrashEntries(const QList<FileActions::AskedItem>& entries, const QByteArray& trash,
                                           QHash<QUrl, QString>& originals)
{
    // The records are read before anything is deleted, while each entry still lies in the Trash.
    // An entry without a record is simply left out of `originals` and is deleted all the same.
    for (const FileActions::AskedItem& asked : entries)
        if (const std::optional<Trash::Entry> entry = Trash::entry(LocalURL::path(asked.url)))
            originals.insert(asked.url, FileOps::decodePath(entry->originalPath));
    FileActionOutcome outcome = FileActions::deleteAsked(entries);
    // Only entries that really went lose their record. One that failed or was replaced is still in
    // the Trash and needs its .trashinfo to be put back where it came from.
    for (const QUrl& url : outcome.succeeded) {
        const QByteArray path = LocalURL::path(url);
        // The record's name is the entry's name plus a suffix: files/a.txt has
        // info/a.txt.trashinfo. It is put together from bytes, so a name that is not valid text
        // still finds its record. A record that is already missing is no error, hence the ignored
        // result.
        const QByteArray info = trash + "/info/" + path.mid(path.lastIndexOf('/') + 1) + ".trashinfo";
        (void)::unlink(info.constData());
    }
    return outcome;
}


// One query for the whole process, shared by all controllers and made on first use. It starts out
// empty, and freeSpaceOf then asks the disk.
FileOperationsController::FreeSpaceQuery& freeSpaceQuery()
{
    static FileOperationsController::FreeSpaceQuery query;
    return query;
}

// The room the plan's items take on the destination when that is known
// without walking a folder (each file rounded up to the destination's block
// size, as the confirmation counts it). None when a folder must be walked.
std::optional<qint64> roomKnownAtOnce(const TransferPlan& plan)
{
    // Without a known block size the value 1 leaves the sizes unrounded. With blocks of 4096, a
    // file of 5000 bytes counts as 8192.
    const int64_t blockSize = FolderSizer::blockSize(plan.destinationFolder).value_or(1);
    qint64 total = 0;
    for (const TransferItem& item : plan.items) {
        // Skipped items write nothing, so they are passed over before the stat and a skipped
        // folder does not force a walk.
        if (item.isSkipped())
            continue;
        const std::expected<FileStat, int> stat = FileStat::of(LocalURL::path(item.source));
        // An item that cannot be read counts as unknown too, not as zero, so the caller measures
        // the plan instead of trusting a total that is too small.
        if (!stat || stat->isDirectory())
            return std::nullopt;
        if (!stat->isSymlink()) // a link takes no room of its own
            total += FolderSizer::roundedToBlocks(int64_t(stat->size), blockSize);
    }
    return total;
}

// None means the free space could not be told; callers then leave out the comparison and do not
// treat it as a full disk.
std::optional<qint64> freeSpaceOf(const QUrl& folder)
{
    if (const FileOperationsController::FreeSpaceQuery& query = freeSpaceQuery())
        return query(folder);
    return FolderSizer::availableCapacity(folder);
}

} // namespace

// The model and the window may be null: commands that need the model test it first, and sheets are
// not shown without a window.
FileOperationsController::FileOperationsController(RuduzovaModel* model, QWidget* window, QObject* parent)
    : QObject(parent)
    , model_(model)
    , window_(window)
{
}

FileOperationsController::~FileOperationsController()
{
    // Measuring is stopped before the sheet is deleted, as the confirmation is held here as well
    // as by the dialog and may outlive it.
    if (confirmation_)
        confirmation_->stopMeasuring();
    delete sheet_.data();
    // Nobody is left to ask: what was being measured goes as it is, and a
    // disk that fills up holds it under the stall banner.
    const QList<std::shared_ptr<TransferConfirmView>> pending = std::exchange(sizing_, {});
    for (const std::shared_ptr<TransferConfirmView>& view : pending) {
        // The connection is cut before the stop, so that a change signalled while measuring ends
        // cannot call sizingEnded on a controller being destroyed. The list was already emptied by
        // the exchange, so nothing alters it during the loop.
        view->disconnect(this);
        view->stopMeasuring();
        OperationCenter::shared().enqueue(view->plan(), true);
    }
}

// ---------------------------------------------------------------- alerts and sheets

void FileOperationsController::showAlert(const QString& message)
{
    FileAlertPresenter::current().alert(window_, message);
}

// Takes ownership of the dialog in either case: when there is no window or another sheet is up,
// the dialog is deleted and false is returned. The caller must not use the pointer after a
// refusal.
bool FileOperationsController::presentSheet(QDialog* sheet)
{
    if (!window_ || sheet_) {
        delete sheet;
        return false;
    }
    sheet_ = sheet;
    // Setting a parent would otherwise turn the dialog into a child widget drawn inside the
    // window; Qt::Dialog keeps it a window of its own, which the modality below needs.
    sheet->setParent(window_, sheet->windowFlags() | Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    // open() returns at once, so the answer arrives later through the callbacks the dialog was
    // built with.
    sheet->open();
    return true;
}

// When the question cannot be shown the view is dropped and nothing is queued. Callers that must
// not lose the transfer test the window and the sheet themselves beforehand, as sizingEnded does.
void FileOperationsController::presentTransferConfirmation(std::shared_ptr<TransferConfirmView> view)
{
    if (!window_ || sheet_)
        return;
    if (!presentSheet(new TransferConfirmDialog(view)))
        return;
    confirmation_ = std::move(view);
    // Measuring starts only once the sheet is up and confirmation_ holds the view, so that
    // dismissSheet can find and stop it however early the user cancels.
    confirmation_->startMeasuring();
}

// Does nothing when no sheet is up, so it can be called from both the confirm and the cancel
// callbacks.
void FileOperationsController::dismissSheet()
{
    if (confirmation_) {
        confirmation_->stopMeasuring();
        confirmation_.reset();
    }
    if (QDialog* sheet = sheet_.data()) {
        // The slot is freed before the dialog goes, so a following sheet can be shown straight
        // away. The deletion waits for the event loop because this is usually reached from a
        // callback of the dialog's own content, which must still exist when the call returns.
        sheet_.clear();
        sheet->hide();
        sheet->deleteLater();
    }
}

// ---------------------------------------------------------------- copy, move and paste

void FileOperationsController::refuseSnapshotChange()
{
    // The reason appears in the active tab of the active pane, wherever the refused items lie.
    // Without a model the beep is the only answer.
    if (model_)
        model_->pane(model_->activePaneIndex()).active().setReadOnlyReason(SnapshotGuard::reason());
    SystemBeep::beep();
}

// Checks snapshots, plans, then picks one of three ways: queue at once, measure first, or ask.
// `confirm` forces the question; without it a question still comes when names conflict or when the
// items are seen not to fit.
void FileOperationsController::transfer(const QList<QUrl>& sources, TransferKind kind, const QUrl& to, bool confirm)
{
    if (SnapshotGuard::refusesTransfer(sources, kind, to)) {
        refuseSnapshotChange();
        return;
    }
    // Planning comes before any question, so an impossible transfer ends with its error message
    // and no sheet is opened.
    const auto plan = TransferPlanner::plan(kind, sources, to);
    if (!plan) {
        showAlert(transferErrorMessage(plan.error()));
        return;
    }
    if (!confirm && !plan->hasConflicts()) {
        // Each value is looked up only if the one before makes it useful. A plan that needs no
        // room leaves `free` empty, which leaves `size` empty, and so falls through to the plain
        // queueing below.
        const std::optional<qint64> free = TransferConfirmView::needsRoom(*plan) ? freeSpaceOf(to) : std::nullopt;
        const std::optional<qint64> size = free ? roomKnownAtOnce(*plan) : std::nullopt;
        // With 6000 bytes free, a single file of 5000 bytes in blocks of 4096 needs 8192 and
        // brings up the question; with 8192 free it is queued at once, since an exact fit is
        // enough. If the question cannot be shown, the job is queued all the same.
        if (free && !size)
            queueWhenItFits(*plan, *free); // a folder to walk first
        else if (size && *free < *size && window_ && !sheet_)
            presentTransferConfirmation(makeConfirmation(*plan, free));
        else
            OperationCenter::shared().enqueue(*plan, true);
        return;
    }
    // This question is about conflicts or was asked for, so unlike the case above the transfer is
    // not started when it cannot be put to the user.
    if (!window_ || sheet_)
        return;
    presentTransferConfirmation(makeConfirmation(*plan, freeSpaceOf(to)));
}

// Replaces the query for every controller in the process, not just one; an empty query brings back
// the real lookup.
void FileOperationsController::setFreeSpaceQuery(FreeSpaceQuery query)
{
    freeSpaceQuery() = std::move(query);
}

std::shared_ptr<TransferConfirmView> FileOperationsController::makeConfirmation(const TransferPlan& plan,
                                                                                std::optional<qint64> freeSpace)
{
    // The view can outlive the controller, so the callbacks hold a guarded pointer. A confirmed
    // transfer is queued even when the controller is gone, while a cancel then has nothing left to
    // do.
    QPointer<FileOperationsController> self(this);
    return std::make_shared<TransferConfirmView>(
        plan, freeSpace,
        [self](const TransferPlan& confirmed) {
            if (self)
                self->confirmTransfer(confirmed);
            else
                OperationCenter::shared().enqueue(confirmed, true);
        },
        [self] {
            if (self)
                self->dismissSheet();
        });
}

// Measures the plan in a confirmation view that no dialog shows. sizing_ keeps the view alive
// meanwhile, and several transfers can be measured side by side.
void FileOperationsController::queueWhenItFits(const TransferPlan& plan, qint64 freeSpace)
{
    std::shared_ptr<TransferConfirmView> view = makeConfirmation(plan, freeSpace);
    sizing_.append(view);
    TransferConfirmView* raw = view.get();
    // Connected before measuring starts, so that even an end signalled at once is noticed.
    // `changed` also comes while sizes are still growing; only the one with measuring over counts.
    connect(raw, &TransferConfirmView::changed, this, [this, raw] {
        if (!raw->measuring())
            sizingEnded(raw);
    });
    view->startMeasuring();
}

// The raw pointer serves only as a key into sizing_. A further signal from a view already dealt
// with finds no entry and returns, so a plan is not queued twice.
void FileOperationsController::sizingEnded(TransferConfirmView* raw)
{
    const auto found = std::find_if(sizing_.cbegin(), sizing_.cend(),
                                    [raw](const std::shared_ptr<TransferConfirmView>& view) { return view.get() == raw; });
    if (found == sizing_.cend())
        return;
    // The shared pointer is copied before the erase, which drops the list's own hold on the view;
    // otherwise `view` could be gone in the lines that follow.
    const std::shared_ptr<TransferConfirmView> view = *found;
    sizing_.erase(found);
    view->disconnect(this);
    // It may not fit: the question with its free-space warning comes before
    // anything is written. Where it cannot be asked, the job goes, and a full
    // disk holds it under the stall banner with nothing lost.
    if (view->freeSpaceWarning() && window_ && !sheet_) {
        presentTransferConfirmation(view);
        return;
    }
    // The measured sizes go with the plan: the job need not measure again.
    OperationCenter::shared().enqueue(view->plan(), true);
    // The view is inside its own signal: it is let go on a later turn.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [view] {}, Qt::QueuedConnection);
}

void FileOperationsController::confirmTransfer(const TransferPlan& plan)
{
    // The plan is copied first: dismissing the sheet ends the view that holds it.
    const TransferPlan confirmed = plan;
    // The sheet is closed before the job is queued, so that the slot is free should the job have
    // something to ask.
    dismissSheet();
    OperationCenter::shared().enqueue(confirmed, true);
}

// With two panes the target is the active tab of the other one; with a single pane the user picks
// a folder. Both ways pass `confirm`, so the transfer is shown before it starts even without
// conflicts.
void FileOperationsController::transferToOtherPane(TransferKind kind, const QList<FileItem>& items, int pane)
{
    if (!model_ || items.isEmpty()) {
        SystemBeep::beep();
        return;
    }
    const QList<QUrl> urls = fileOpsURLsOf(items);
    if (model_->showsTwoPanes()) {
        const int other = pane == 0 ? 1 : 0;
        transfer(urls, kind, model_->pane(other).active().url(), true);
        return;
    }
    QPointer<FileOperationsController> self(this);
    chooseDestination(kind, [self, urls, kind](const QUrl& folder) {
        if (self)
            self->transfer(urls, kind, folder, true);
    });
}

// Without a window nobody can choose, and `completion` is not called at all.
void FileOperationsController::chooseDestination(TransferKind kind, std::function<void(const QUrl&)> completion)
{
    if (!window_)
        return;
    FileAlertPresenter::current().chooseFolder(
        window_, localized(kind == TransferKind::move ? u"Move Here"_s : u"Copy Here"_s),
        localized(u"Choose a destination. Split the window to use the other pane instead."_s), std::move(completion));
}

// Pastes into the active tab of pane `into`. It goes without a question unless transfer finds
// conflicts or too little room.
void FileOperationsController::paste(int into, bool moving)
{
    if (!model_)
        return;
    const QList<QUrl> urls = Pasteboard::localFileURLs();
    if (urls.isEmpty()) {
        SystemBeep::beep();
        return;
    }
    TransferKind kind = moving ? TransferKind::move : TransferKind::copy;
    // The mark left by a cut counts only while the clipboard is unchanged. Marked at 7 and still
    // at 7, the paste moves the files; at 8 the mark is stale and `moving` decides. It is cleared
    // on use, so a second paste does not try to move files that have already left.
    if (const std::optional<qint64> cut = Pasteboard::cutChangeCount(); cut && *cut == Pasteboard::changeCount()) {
        Pasteboard::setCutChangeCount(std::nullopt);
        kind = TransferKind::move;
    }
    transfer(urls, kind, model_->pane(into).active().url(), false);
}

// An empty selection leaves the clipboard as it was. The clipboard takes ownership of the data
// handed to it.
void FileOperationsController::copyToPasteboard(const QList<FileItem>& items)
{
    if (items.isEmpty())
        return;
    QGuiApplication::clipboard()->setMimeData(Pasteboard::fileURLData(fileOpsURLsOf(items)));
}

// ---------------------------------------------------------------- rename and new items

int FileOperationsController::renameSelectionLength(const FileItem& item)
{
    return nameSelectionLength(item.name, item.kind == ItemKind::folder);
}

// Gives how much of a name is preselected for typing. For report.txt that is 10 - 3 - 1 = 6, the
// stem without the dot; a folder's name is selected whole, as a dot in it starts no extension.
int FileOperationsController::nameSelectionLength(const QString& name, bool isFolder)
{
    if (isFolder)
        return int(name.size());
    const QStringView extension = FileMetadata::pathExtension(name);
    return int(extension.isEmpty() ? name.size() : name.size() - extension.size() - 1);
}

// Several items go to renameSelection, which sends fewer than two back here. The limits meet at
// two, so the calls cannot go round in circles.
void FileOperationsController::showRenameSheet(const QList<FileItem>& items)
{
    if (items.size() > 1) {
        renameSelection(items);
        return;
    }
    if (items.isEmpty()) {
        SystemBeep::beep();
        return;
    }
    // The item is copied into the callback, because the list it came from may have changed by the
    // time the user answers.
    const FileItem item = items.first();
    FileQuestion question;
    question.message = localized(u"Rename"_s);
    question.informativeText = fileOpsFolderOf(item.url).toLocalFile();
    question.buttons = {localized(u"Rename"_s), localized(u"Cancel"_s)};
    question.field = item.name;
    question.fieldSelection = renameSelectionLength(item);
    QPointer<FileOperationsController> self(this);
    FileAlertPresenter::current().ask(window_, question, [self, item](bool confirmed, const QString& name) {
        if (confirmed && self)
            self->rename(item, name);
    });
}

void FileOperationsController::rename(const FileItem& item, const QString& to)
{
    if (const std::optional<QString> failure = renameItem(item, to))
        showAlert(*failure);
}

// Answers the failure as text to show, or none on success, and shows nothing itself; rename puts
// the text into an alert. A name that stays the same counts as success.
std::optional<QString> FileOperationsController::renameItem(const FileItem& item, const QString& to, NameEnds ends)
{
    if (SnapshotGuard::protects(item.url))
        return SnapshotGuard::reason();
    // `to` is the shown name as the user edited it; the parts left alone
    // keep their bytes.
    const std::optional<QString> name = NameEdit::apply(FileOps::decodePath(BytePath::name(LocalURL::path(item.url))), to);
    if (!name)
        return localizedFormat(u"The name “%@” holds bytes that can’t be shown, and this change can’t be made without "
                               u"altering them. Change only the parts of the name that show correctly."_s,
                               {item.name});
    // `ends` picks the variant: asGiven goes through renameTo, anything else through rename. Both
    // are given the transfer journal.
    const auto renamed = ends == NameEnds::asGiven ? FileActions::renameTo(item.url, *name, &transferJournal())
                                                   : FileActions::rename(item.url, *name, &transferJournal());
    if (!renamed)
        return FileActions::localizedDescription(renamed.error());
    notifyFolderContentsChanged({fileOpsFolderOf(item.url)}, {*renamed});
    // Nothing moved, so neither the history nor the undo list gets an entry that would do nothing.
    if (*renamed == item.url)
        return std::nullopt;
    const QUuid run = fileOpsRecord(localized(u"Rename"_s), {ActivityRecord::Change(ActivityRecord::Change::Kind::renamed,
                                                                                    std::optional<QUrl>(item.url),
                                                                                    std::optional<QUrl>(*renamed),
                                                                                    std::nullopt)});
    // The run's id ties the undo to its entry in the history; it is null when nothing was
    // recorded.
    FileUndo::shared().registerRename(item.url, *renamed, run);
    return std::nullopt;
}

void FileOperationsController::renameSelection(const QList<FileItem>& items)
{
    if (items.size() < 2) {
        showRenameSheet(items);
        return;
    }
    QList<QUrl> urls;
    for (const FileItem& item : items)
        urls.append(item.url);
    QPointer<FileOperationsController> self(this);
    // presentSheet owns the view from here on. If another sheet is up the view is deleted and the
    // command has no effect.
    presentSheet(new BatchRenameView(
        urls,
        [self](const QList<RenamePreview>& previews) {
            if (self)
                self->applyBatchRename(previews);
        },
        [self] {
            if (self)
                self->dismissSheet();
        }));
}

void FileOperationsController::applyBatchRename(const QList<RenamePreview>& previews)
{
    // The previews are copied first: dismissing the sheet ends the view that holds them.
    const QList<RenamePreview> planned = previews;
    dismissSheet();
    const auto applied = BatchRenamer::apply(planned, &transferJournal());
    // An error ends it here with its message, and neither history nor undo gets an entry.
    if (!applied) {
        showAlert(applied.error().message);
        return;
    }
    // No name differed, so there is nothing to announce or undo.
    if (applied->isEmpty())
        return;
    QList<QUrl> renamed;
    QList<ActivityRecord::Change> changes;
    for (const auto& [before, after] : *applied) {
        renamed.append(after);
        changes.append(ActivityRecord::Change(ActivityRecord::Change::Kind::renamed, std::optional<QUrl>(before),
                                              std::optional<QUrl>(after), std::nullopt));
    }
    notifyFolderContentsChanged(fileOpsFoldersOf(renamed), renamed);
    // All renames share one run and one undo registration, so the batch is handled as a single
    // action.
    FileUndo::shared().registerRenames(*applied, fileOpsRecord(localized(u"Rename"_s), changes));
}

void FileOperationsController::newFolder(int pane)
{
    showNewItemSheet(pane, localized(u"New Folder"_s), localized(u"untitled folder"_s), true,
                     &PaneModel::createNewFolder);
}

void FileOperationsController::newTextFile(int pane)
{
    showNewItemSheet(pane, localized(u"New Text File"_s), localized(u"untitled"_s) + u".txt"_s, false,
                     &PaneModel::createNewTextFile);
}

// `create` is the PaneModel method that makes the item from the typed name and answers an error
// text, or none. newFolder and newTextFile differ only in their wording and this method.
void FileOperationsController::showNewItemSheet(int pane, const QString& title, const QString& defaultName,
                                                bool isFolder, Creation create)
{
    if (!model_)
        return;
    // The tab is fixed when the question opens: switching tabs before answering does not change
    // where the item is made. If the tab is closed meanwhile, the guarded pointer is null and
    // nothing is created.
    QPointer<PaneModel> target(&model_->pane(pane).active());
    FileQuestion question;
    question.message = title;
    question.informativeText = target->url().toLocalFile();
    question.buttons = {localized(u"Create"_s), localized(u"Cancel"_s)};
    question.field = defaultName;
    // Typing replaces the name (a file's extension stays).
    question.fieldSelection = nameSelectionLength(defaultName, isFolder);
    QPointer<FileOperationsController> self(this);
    FileAlertPresenter::current().ask(window_, question, [self, target, create](bool confirmed, const QString& text) {
        if (!confirmed || !target)
            return;
        // Blanks and tabs go, line breaks stay (and the name is refused by the file system).
        qsizetype start = 0, end = text.size();
        while (start < end && (text[start] == u' ' || text[start] == u'\t'))
            ++start;
        while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
            --end;
        // Creating needs only the tab; the controller is needed just to show the error.
        const std::optional<QString> error = ((*target).*create)(text.mid(start, end - start));
        if (error && self)
            self->showAlert(*error);
    });
}

// ---------------------------------------------------------------- trash and delete

void FileOperationsController::moveToTrash(const QList<FileItem>& items)
{
    if (items.isEmpty()) {
        SystemBeep::beep();
        return;
    }
    if (SnapshotGuard::protectsAny(items)) {
        refuseSnapshotChange();
        return;
    }
    // One item outside the Trash is enough to make this an ordinary move to the Trash. Only a
    // selection lying wholly in it turns into a permanent delete, which asks first.
    bool allInTrash = true;
    for (const FileItem& item : items)
        allInTrash = allInTrash && Trash::isInTrash(LocalURL::path(item.url));
    if (allInTrash) {
        deletePermanently(items);
        return;
    }
    const QList<QUrl> urls = fileOpsURLsOf(items);
    QPointer<FileOperationsController> self(this);
    fileOpsInBackground(
        [urls] {
            FileActionOutcome outcome = FileActions::trash(urls);
            FileActions::setGoneApart(outcome);
            return outcome;
        },
                        [self, urls](const FileActionOutcome& outcome) {
                            // The folders are refreshed whatever the outcome, since even a partly
                            // failed run may have moved some items. This part does not need the
                            // controller, so the undo is registered even when the window has
                            // closed in the meantime.
                            notifyFolderContentsChanged(fileOpsFoldersOf(urls), {});
                            const QString name = localized(u"Move to Trash"_s);
                            QList<ActivityRecord::Change> changes;
                            for (const TrashedItem& item : outcome.trashed)
                                changes.append(ActivityRecord::Change(ActivityRecord::Change::Kind::trashed,
                                                                      std::optional<QUrl>(item.original),
                                                                      std::optional<QUrl>(item.location),
                                                                      std::nullopt));
                            FileUndo::shared().registerTrash(outcome.trashed, name, fileOpsRecord(name, changes));
                            if (!self)
                                return;
                            // Another program removed these: nothing to trash, nothing to delete.
                            if (!outcome.gone.isEmpty())
                                self->showAlert(FileActions::goneText(outcome.gone));
                            // Only the items that failed are offered for permanent deletion, with
                            // the first failure's reason as detail. They are not touched unless
                            // the user agrees to this second question.
                            if (!outcome.failed.isEmpty()) {
                                QList<QUrl> failed;
                                for (const FileActionOutcome::Failure& failure : outcome.failed)
                                    failed.append(failure.url);
                                self->confirmPermanentDelete(
                                    failed,
                                    localizedFormat(u"%ld items could not be moved to the Trash"_s,
                                                    {qlonglong(failed.size())}),
                                    outcome.failed.first().error.localizedDescription());
                            }
                            // Sent when the trashing is over; a question about failed items may
                            // still be open then, and deleting them sends the signal again.
                            Q_EMIT self->fileActionFinished();
                        });
}

// Asks before trashing. Items already in the Trash skip this question, because moveToTrash leads
// them to the one about deleting and the user would otherwise be asked twice.
void FileOperationsController::askMoveToTrash(const QList<FileItem>& items)
{
    bool allInTrash = !items.isEmpty();
    for (const FileItem& item : items)
        allInTrash = allInTrash && Trash::isInTrash(LocalURL::path(item.url));
    if (allInTrash || items.isEmpty()) { // beeps, or asks about deleting
        moveToTrash(items);
        return;
    }
    FileQuestion question;
    if (items.size() == 1) {
        question.message =
            localizedFormat(u"Move “%@” to the Trash?"_s, {ItemNames::shortened(items.first().name)});
    } else {
        question.message = localizedFormat(u"Move %ld items to the Trash?"_s, {qlonglong(items.size())});
        question.informativeText = nameLines(fileOpsURLsOf(items));
    }
    question.buttons = {localized(u"Move to Trash"_s), localized(u"Cancel"_s)};
    QPointer<FileOperationsController> self(this);
    FileAlertPresenter::current().ask(window_, question, [self, items](bool confirmed, const QString&) {
        if (confirmed && self)
            self->moveToTrash(items);
    });
}

// Checks the selection and words the question; nothing is deleted before confirmPermanentDelete
// has its answer.
void FileOperationsController::deletePermanently(const QList<FileItem>& items)
{
    if (items.isEmpty()) {
        SystemBeep::beep();
        return;
    }
    if (SnapshotGuard::protectsAny(items)) {
        refuseSnapshotChange();
        return;
    }
    const QString message =
        items.size() == 1
            ? localizedFormat(u"Delete “%@” permanently?"_s, {ItemNames::shortened(items.first().name)})
            : localizedFormat(u"Delete %ld items permanently?"_s, {qlonglong(items.size())});
    confirmPermanentDelete(fileOpsURLsOf(items), message, {});
}

// Lists at most eight names to keep the question short: ten items give eight names and a last line
// counting the other 2, while exactly eight give no such line.
QString FileOperationsController::nameLines(const QList<QUrl>& urls)
{
    QStringList lines;
    for (qsizetype i = 0; i < urls.size() && i < 8; ++i)
        lines.append(urls[i].fileName());
    if (urls.size() > 8)
        lines.append(localizedFormat(u"and %ld more"_s, {qlonglong(urls.size() - 8)}));
    return lines.join(u'\n');
}

// The added parts begin with a line break of their own, which together with the joining one leaves
// a blank line between names, detail and warning.
QString FileOperationsController::permanentDeleteText(const QList<QUrl>& urls, const QString& detail)
{
    QStringList lines{nameLines(urls)};
    if (!detail.isEmpty())
        lines.append(u"\n"_s + detail);
    lines.append(u"\n"_s + localized(u"Deleted items do not go to the Trash and cannot be recovered."_s));
    return lines.join(u'\n');
}

// Shared by deletePermanently and by moveToTrash for what the Trash would not take; `detail` is
// the reason in the second case and empty in the first.
void FileOperationsController::confirmPermanentDelete(const QList<QUrl>& urls, const QString& message,
                                                      const QString& detail)
{
    FileQuestion question;
    question.message = message;
    question.informativeText = permanentDeleteText(urls, detail);
    question.buttons = {localized(u"Delete Permanently"_s), localized(u"Cancel"_s)};
    question.critical = true;
    question.destructive = true;
    // What the question shows is what goes: each item as it is now, not
    // whatever another program puts at its name before the answer.
    const QList<FileActions::AskedItem> asked = FileActions::ask(urls);
    QPointer<FileOperationsController> self(this);
    FileAlertPresenter::current().ask(window_, question, [self, urls, asked](bool confirmed, const QString&) {
        // From here on the delete does not depend on the controller: history and folder notices
        // follow even if it is gone, and only the alert and the signal are left out. No undo is
        // registered, as nothing remains to bring back.
        if (!confirmed)
            return;
        fileOpsInBackground([asked] { return FileActions::deleteAsked(asked); },
                            [self, urls](const FileActionOutcome& outcome) {
                                fileOpsRecord(localized(u"Delete Permanently"_s),
                                              fileOpsDeletedChanges(outcome.succeeded));
                                notifyFolderContentsChanged(fileOpsFoldersOf(urls), {});
                                if (!self)
                                    return;
                                if (const QString said = fileOpsDeleteOutcomeText(outcome); !said.isEmpty())
                                    self->showAlert(said);
                                Q_EMIT self->fileActionFinished();
                            });
    });
}

void FileOperationsController::emptyTrash()
{
    const QByteArray trash = Trash::homeTrash();
    const QByteArray files = trash + "/files";
    QList<QUrl> entries;
    // A missing files folder is the normal state of a Trash never used, so ENOENT passes with an
    // empty list and ends in the message that it is already empty. Other errors are reported, so
    // that an unreadable Trash is not called empty.
    if (DIR* dir = ::opendir(files.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            // "." and ".." stand for the folder itself and its parent, and must not get into the
            // list of things to delete. A .DS_Store is not counted either, so a Trash holding
            // nothing else is reported as empty.
            if (name != "." && name != ".." && name != ".DS_Store")
                entries.append(LocalURL::child(files, name));
        }
        ::closedir(dir);
    } else if (errno != ENOENT) {
        showAlert(localized(u"The Trash cannot be opened."_s));
        return;
    }
    if (entries.isEmpty()) {
        showAlert(localized(u"The Trash is already empty."_s));
        return;
    }
    FileQuestion question;
    question.message = localized(u"Empty the Trash?"_s);
    question.informativeText = localizedFormat(u"%ld items will be deleted permanently. This cannot be undone."_s,
                                               {qlonglong(entries.size())});
    question.buttons = {localized(u"Empty Trash"_s), localized(u"Cancel"_s)};
    question.critical = true;
    question.destructive = true;
    // Taken along with the count, before the question opens: something trashed while the user
    // thinks it over is not in this list and stays.
    const QList<FileActions::AskedItem> asked = FileActions::ask(entries);
    QPointer<FileOperationsController> self(this);
    FileAlertPresenter::current().ask(window_, question, [self, asked, trash, files](bool confirmed, const QString&) {
        if (!confirmed)
            return;
        // Shared because the worker fills the table and the main thread reads it later. The two do
        // not overlap, since the outcome is posted only after the work has returned.
        const auto originals = std::make_shared<QHash<QUrl, QString>>();
        auto empty = [asked, trash, originals] { return fileOpsEmptyTrashEntries(asked, trash, *originals); };
        fileOpsInBackground(std::move(empty),
                            [self, files, originals](const FileActionOutcome& outcome) {
                                fileOpsRecord(localized(u"Empty Trash"_s),
                                              fileOpsDeletedChanges(outcome.succeeded, *originals));
                                // The entries all lay directly in files/, so a single folder needs
                                // the notice.
                                notifyFolderContentsChanged({LocalURL::fromPath(files)}, {});
                                if (!self)
                                    return;
                                if (const QString said = fileOpsDeleteOutcomeText(outcome); !said.isEmpty())
                                    self->showAlert(said);
                                Q_EMIT self->fileActionFinished();
                            });
    });
}
