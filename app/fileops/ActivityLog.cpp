#include "ActivityLog.h"

#include "app/fileops/FileUndo.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/TransferJob.h"

#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/FinderTags.h"
#include "core/filemodel/FolderContentsNotification.h"
#include "core/filemodel/NameEdit.h"
#include "core/localization/Localizer.h"
#include "core/platform/AppPaths.h"
#include "core/platform/BytePath.h"
#include "core/platform/DirectoryReader.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/Trash.h"
#include "core/platform/UniqueFd.h"
#include "core/platform/UserDefaults.h"
#include "core/transfer/FileActions.h"
#include "core/transfer/LinkFreeFolder.h"
#include "core/transfer/TransferError.h"
#include "core/transfer/TransferJournal.h"
#include "core/transfer/TransferPlan.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <variant>

using namespace Qt::StringLiterals;

namespace ActivityUndo {

QUrl folderOf(const QUrl& item)
{
    return item.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}

std::expected<void, PlatformError> makeFolders(const QUrl& folder)
{
    const QByteArray path = LocalURL::path(folder);
    if (QDir().mkpath(FileOps::decodePath(path)))
        return {};
    const auto st = FileStat::of(path, true);
    return std::unexpected(PlatformError::posix(st ? ENOTDIR : st.error(), path));
}

enum class FolderRemoval { removed, leftInPlace, isLink };

// Removes a folder the run created while it holds nothing but ".DS_Store";
// never anything else, never recursively. Something that arrived meanwhile
// (ENOTEMPTY) leaves the folder in place; that is no failure. A link in the
// folder's place is not followed (isLink). `reached` is the path the calls
// take (through the open folder that holds it), `path` the one errors name.
std::expected<FolderRemoval, PlatformError> removeFolderIfEmpty(const QByteArray& reached, const QByteArray& path)
{
    static constexpr char finderFile[] = ".DS_Store";
    UniqueFd fd(::open(reached.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.isOpen()) {
        bool others = false;
        bool finderFileThere = false;
        DirectoryReader reader(4096);
        reader.read(fd.get(), [&](const char* name, unsigned char) {
            if (std::strcmp(name, finderFile) == 0) {
                finderFileThere = true;
                return true;
            }
            others = true;
            return false;
        });
        if (others)
            return FolderRemoval::leftInPlace;
        if (finderFileThere)
            (void)::unlinkat(fd.get(), finderFile, 0);
    } else if (struct stat st {}; (errno == ELOOP || errno == ENOTDIR) && ::lstat(reached.constData(), &st) == 0
               && S_ISLNK(st.st_mode)) {
        return FolderRemoval::isLink;
    }
    // A listing that failed (the folder is gone or unreadable) counts as empty.
    if (::rmdir(reached.constData()) == 0)
        return FolderRemoval::removed;
    if (errno == ENOTEMPTY || errno == EEXIST)
        return FolderRemoval::leftInPlace;
    return std::unexpected(PlatformError::posix(errno, path));
}

QList<FinderTag> tagsOf(const QStringList& encoded)
{
    QList<FinderTag> tags;
    for (const QString& label : encoded)
        if (std::optional<FinderTag> tag = FinderTag::fromStoredLabel(label))
            tags.append(*tag);
    return tags;
}

// The path of an item as the record names it, cleaned, in bytes.
QByteArray cleanedPath(const QUrl& item)
{
    return FileOps::encodePath(QDir::cleanPath(FileOps::decodePath(LocalURL::path(item))));
}

// The path by which a call reaches the item `name` in the open folder
// `folder` (whose own path is `folderPath`) through the descriptor itself.
QByteArray throughFolder(const UniqueFd& folder, const QByteArray& folderPath, const QByteArray& name)
{
    return BytePath::join(FileOps::throughDescriptor(folder.get(), folderPath), name);
}

// A folder a step reached: open, and its path without links (the side
// folder resolved when the step began, then the names below it).
struct Entered {
    UniqueFd fd;
    QByteArray path;
};

// Where a step reaches an item: through the open folder that holds it, or,
// where the run names no side folder that holds it, by its path.
struct Reached {
    QByteArray path;               // the item's path as the record names it (errors name it)
    std::optional<Entered> folder; // the folder that holds it, entered

    QByteArray name() const { return BytePath::name(path); }
    // The folder's path the calls take: through its descriptor where it was entered.
    QByteArray folderCalled() const
    {
        return folder ? FileOps::throughDescriptor(folder->fd.get(), folder->path) : BytePath::parent(path);
    }
    QByteArray called() const { return BytePath::join(folderCalled(), name()); }
    // An error of a call made through the folder, told with the folder as the record names it.
    PlatformError shown(const PlatformError& error) const
    {
        return FileOps::shownByFolder(error, folderCalled(), BytePath::parent(path));
    }
};

// Moves `item` into the folder `into` (reached as `intoCalled`, named
// `intoPath`) under its own name, or under a numbered one where that is
// taken; returns where it went.
std::expected<QUrl, PlatformError> moveIntoFolder(const Reached& item, const QByteArray& intoCalled,
                                                  const QByteArray& intoPath)
{
    QString name = FileOps::decodePath(item.name());
    const auto there = [&](const QUrl& url) { return FileMetadata::exists(url); };
    if (FileStat::exists(BytePath::join(intoCalled, item.name())))
        name = UniqueName::make(name, LocalURL::fromPath(intoCalled), true, there);
    const QByteArray chosen = FileOps::encodePath(name);
    if (auto moved = FileOps::moveNoReplace(item.called(), BytePath::join(intoCalled, chosen)); !moved) {
        PlatformError error = FileOps::shownByFolder(item.shown(moved.error()), intoCalled, intoPath);
        error.path = FileOps::decodePath(item.path);
        return std::unexpected(error);
    }
    return LocalURL::fromPath(BytePath::join(intoPath, chosen));
}

// Takes a copy to the Trash: out of the folder it was reached in, which
// the Trash's record names as where it came from.
std::expected<QUrl, PlatformError> toTrash(const Reached& copy)
{
    const auto trashed = copy.folder ? Trash::moveToTrash(copy.folder->fd.get(), copy.folder->path, copy.name())
                                     : Trash::moveToTrash(copy.path);
    if (!trashed) {
        PlatformError error = trashed.error();
        if (copy.folder && error.path == FileOps::decodePath(BytePath::join(copy.folder->path, copy.name())))
            error.path = FileOps::decodePath(copy.path);
        return std::unexpected(error);
    }
    return LocalURL::fromPath(*trashed);
}

// The working state of one undo.
struct Run {
    const ActivityRecord& record;
    UndoOutcome outcome;
    QList<QUrl> changedFolders;
    QList<TransferRecord> crossVolume;

    void fail(const QString& text) { outcome.failures.append(text); }

    // The folder at `folderPath` (cleaned, in bytes), reached as the run
    // reached it: from the deepest side folder of the run that holds it
    // (its own links resolved now, as the run resolved them when it
    // began), one name at a time without following a link; with `makes`, a
    // folder missing on the way is made so too. Nothing where the run names
    // no side folder that holds it: the step goes by its path. Else the open
    // folder, or the text of why the step may not go there (a link on the
    // way, named).
    std::optional<std::expected<Entered, QString>> enterFolder(const QByteArray& folderPath, bool makes) const
    {
        std::optional<QByteArray> side;
        for (const QString& named : record.sideFolders) {
            const QByteArray folder = FileOps::encodePath(QDir::cleanPath(named));
            const bool holds = folderPath == folder || folderPath.startsWith(folder.endsWith('/') ? folder : folder + '/');
            if (holds && (!side || side->size() < folder.size()))
                side = folder;
        }
        if (!side)
            return std::nullopt;
        const QByteArray relative = folderPath.mid(side->endsWith('/') ? side->size() : side->size() + 1);
        const QByteArray root = FileOps::canonicalPath(*side);
        std::expected<UniqueFd, int> entered = LinkFreeFolder::enter(root, relative, makes);
        if (entered)
            return Entered{std::move(*entered), relative.isEmpty() ? root : BytePath::join(root, relative)};
        if (entered.error() == ELOOP) {
            const QByteArray link = LinkFreeFolder::linkOnTheWay(root, relative);
            return std::unexpected(
                TransferError::folderIsLink(NameEdit::shown(FileOps::decodePath(BytePath::name(link))))
                    .errorDescription());
        }
        return std::unexpected(undoFailureText(
            PlatformError::posix(entered.error(), relative.isEmpty() ? root : BytePath::join(root, relative))));
    }

    // The folder that holds `item`, entered so.
    std::optional<std::expected<Entered, QString>> enterFolderOf(const QUrl& item, bool makes) const
    {
        const QByteArray path = cleanedPath(item);
        if (path == "/")
            return std::nullopt;
        return enterFolder(BytePath::parent(path), makes);
    }

    // `item` as a step reaches it: through the folder that holds it, entered
    // where the run names its side folders; else nothing, the failure
    // recorded.
    std::optional<Reached> reach(const QUrl& item)
    {
        auto entered = enterFolderOf(item, false);
        if (entered && !*entered) {
            fail(entered->error());
            return std::nullopt;
        }
        return Reached{cleanedPath(item), entered ? std::optional<Entered>(std::move(**entered)) : std::nullopt};
    }

    void moveBack(const ActivityUndoStep::MoveBack& step)
    {
        if (step.intoKept)
            return moveBackIntoKept(step);
        const QUrl folder = folderOf(step.to);
        const QByteArray from = LocalURL::path(step.from);
        if (Trash::isInTrash(from)) {
            // Out of the Trash only into the folder the item left, which
            // putBack makes again where it is gone; the item takes its record along.
            if (const auto putBack = Trash::putBack(from, LocalURL::path(step.to)); !putBack)
                return fail(undoFailureText(putBack.error()));
            ++outcome.putBack;
        } else {
            // Below the run's side folders both folders are reached as the
            // run reached them, the one it goes back into made where missing.
            auto outOf = enterFolderOf(step.from, false);
            if (outOf && !*outOf)
                return fail(outOf->error());
            auto into = enterFolderOf(step.to, true);
            if (into && !*into)
                return fail(into->error());
            if (!into) {
                if (const auto made = makeFolders(folder); !made)
                    return fail(undoFailureText(made.error()));
            }
            if (FileMetadata::isOnSameVolume(step.from, folder)) {
                const QByteArray to = LocalURL::path(step.to);
                const QByteArray movedFrom =
                    outOf ? throughFolder((*outOf)->fd, BytePath::parent(from), BytePath::name(cleanedPath(step.from))) : from;
                const QByteArray movedTo =
                    into ? throughFolder((*into)->fd, BytePath::parent(to), BytePath::name(cleanedPath(step.to))) : to;
                auto moved = FileOps::moveNoReplace(movedFrom, movedTo);
                if (!moved) { // named by the paths the record gives, not by the descriptors'
                    PlatformError& error = moved.error();
                    if (!error.folder.isEmpty())
                        error.folder = FileOps::decodePath(
                            error.folder == FileOps::decodePath(BytePath::parent(movedFrom)) ? BytePath::parent(from)
                                                                                              : BytePath::parent(to));
                    error.path = FileOps::decodePath(from);
                    error.destination = FileOps::decodePath(to);
                }
                if (!moved && moved.error().code != EXDEV)
                    return fail(undoFailureText(moved.error()));
                if (moved)
                    ++outcome.putBack;
                else // one device, two mounts: the transfer copies
                    crossVolume.append({step.from, step.to});
            } else {
                crossVolume.append({step.from, step.to});
            }
        }
        changedFolders.append(folderOf(step.from));
        changedFolders.append(folder);
    }

    // Entry by entry into the folder that kept what changed meanwhile, by a
    // move job, as the window's Undo does; what finds its name taken there
    // stays where it is.
    void moveBackIntoKept(const ActivityUndoStep::MoveBack& step)
    {
        if (!FileMetadata::isPlainFolder(step.from) || !FileMetadata::isPlainFolder(step.to)) {
            ++outcome.leftAlone;
            return;
        }
        if (const auto queued = FileUndo::shared().undoTransfer({TransferRecord{step.from, step.to}}, {step.to});
            !queued)
            return fail(queued.error());
        ++outcome.queued;
        changedFolders.append(folderOf(step.from));
        changedFolders.append(step.to);
    }

    // The steps below act on the item through the folder they reached it
    // in, never by a path looked up again: a folder swapped for a link
    // right after it was entered leads them nowhere else.
    void rename(const ActivityUndoStep::Rename& step)
    {
        const std::optional<Reached> item = reach(step.item);
        if (!item)
            return;
        const auto renamed = item->folder
            ? FileActions::renameToAt(item->folder->fd.get(), BytePath::parent(item->path), item->name(), step.to,
                                      &transferJournal())
            : FileActions::renameTo(step.item, step.to, &transferJournal());
        if (!renamed)
            return fail(renameBackFailureText(step.to, renamed.error()));
        changedFolders.append(folderOf(*renamed));
        ++outcome.putBack;
    }

    enum class TakenTo { trash, undoneFolder };

    // To the Trash, else (a volume without one) into the run's "Undone"
    // folder, reached as the item is.
    std::expected<TakenTo, QString> takeAway(const Reached& copy)
    {
        auto trashed = toTrash(copy);
        if (trashed)
            return TakenTo::trash;
        if (!record.archiveFolder)
            return std::unexpected(undoFailureText(trashed.error()));
        const QByteArray undone = cleanedPath(*ActivityLog::undoneFolder(record.archiveFolder));
        auto into = enterFolder(undone, true);
        if (into && !*into)
            return std::unexpected(into->error());
        if (!into) {
            if (const auto made = makeFolders(LocalURL::fromPath(undone)); !made)
                return std::unexpected(undoFailureText(made.error()));
        }
        const QByteArray intoCalled = into ? FileOps::throughDescriptor((*into)->fd.get(), (*into)->path) : undone;
        if (const auto moved = moveIntoFolder(copy, intoCalled, undone); !moved)
            return std::unexpected(undoFailureText(moved.error()));
        outcome.setAsideIn = FileOps::decodePath(undone);
        return TakenTo::undoneFolder;
    }

    void remove(const ActivityUndoStep::Remove& step)
    {
        const std::optional<Reached> copy = reach(step.item);
        if (!copy)
            return;
        const auto removed = takeAway(*copy);
        if (!removed)
            return fail(removed.error());
        changedFolders.append(folderOf(step.item));
        // Where it went: the Trash, or the run's "Undone" folder where the Trash could not take it.
        if (*removed == TakenTo::undoneFolder)
            ++outcome.setAside;
        else
            ++outcome.trashed;
    }

    void restoreTags(const ActivityUndoStep::RestoreTags& step)
    {
        const std::optional<Reached> item = reach(step.item);
        if (!item)
            return;
        const QByteArray name = item->name();
        const auto written = item->folder
            ? FinderTags::writeAt(tagsOf(step.encoded), item->folder->fd.get(), BytePath::parent(item->path),
                                  name.constData())
            : FinderTags::write(tagsOf(step.encoded), step.item);
        if (!written)
            return fail(undoFailureText(written.error()));
        changedFolders.append(folderOf(step.item));
        ++outcome.putBack;
    }

    void removeFolder(const ActivityUndoStep::RemoveFolderIfEmpty& step)
    {
        const std::optional<Reached> folder = reach(step.folder);
        if (!folder)
            return;
        const auto removed = removeFolderIfEmpty(folder->called(), folder->path);
        if (!removed)
            return fail(undoFailureText(folder->shown(removed.error())));
        if (*removed == FolderRemoval::isLink)
            return fail(TransferError::folderIsLink(NameEdit::shown(FileOps::decodePath(folder->name())))
                            .errorDescription());
        if (*removed == FolderRemoval::removed)
            changedFolders.append(folderOf(step.folder));
    }

    void carryOut(const ActivityUndoStep& step)
    {
        std::visit(
            [this](const auto& action) {
                using Action = std::decay_t<decltype(action)>;
                if constexpr (std::is_same_v<Action, ActivityUndoStep::MoveBack>)
                    moveBack(action);
                else if constexpr (std::is_same_v<Action, ActivityUndoStep::Rename>)
                    rename(action);
                else if constexpr (std::is_same_v<Action, ActivityUndoStep::Remove>)
                    remove(action);
                else if constexpr (std::is_same_v<Action, ActivityUndoStep::RestoreTags>)
                    restoreTags(action);
                else if constexpr (std::is_same_v<Action, ActivityUndoStep::RemoveFolderIfEmpty>)
                    removeFolder(action);
                else
                    ++outcome.leftAlone;
            },
            step.action);
    }

    // One move job per destination folder, not undoable.
    void queueCrossVolumeMoves()
    {
        const auto groups = groupByParentFolder(crossVolume);
        for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
            QList<TransferItem> items;
            for (const TransferRecord& move : group.value()) {
                TransferItem item;
                item.source = move.source;
                item.destination = move.destination;
                items.append(item);
            }
            OperationCenter& center = OperationCenter::shared();
            center.append(std::make_shared<TransferJob>(TransferPlan(TransferKind::move, group.key(), items), false));
            center.startQueuedTransferJobs();
            outcome.queued += int(items.size());
        }
    }
};

} // namespace ActivityUndo

ActivityLog& ActivityLog::shared()
{
    static ActivityLog log(ActivityLogStore(QUrl::fromLocalFile(AppPaths::appFile(fileName))));
    return log;
}

ActivityLog::ActivityLog(const ActivityLogStore& store, QObject* parent)
    : QObject(parent), store_(store), records_(store_.prune(QDateTime::currentDateTimeUtc()))
{
}

void ActivityLog::record(const ActivityRecord& run)
{
    if (run.changeCount <= 0 && run.failures.isEmpty())
        return;
    (void)store_.append(run);
    ActivityRecord held = run;
    if (held.changes.size() > store_.inlineLimit)
        held.changes.clear();
    records_.append(std::move(held));
    Q_EMIT recordsChanged();
}

void ActivityLog::update(const ActivityRecord& run)
{
    const auto sameRun = [&](const ActivityRecord& logged) { return logged.id == run.id; };
    const auto held = std::find_if(records_.begin(), records_.end(), sameRun);
    if (held == records_.end())
        return record(run);
    ActivityRecord replaced = run;
    replaced.undone = held->undone;
    *held = replaced;
    if (held->changes.size() > store_.inlineLimit)
        held->changes.clear();
    Q_EMIT recordsChanged();

    QList<ActivityRecord> stored = store_.load();
    const auto inFile = std::find_if(stored.begin(), stored.end(), sameRun);
    if (inFile == stored.end())
        return;
    *inFile = replaced;
    (void)store_.rewrite(stored);
}

QList<ActivityRecord> ActivityLog::records(std::optional<ActivityRecord::Origin> origin) const
{
    QList<ActivityRecord> found;
    for (auto it = records_.crbegin(); it != records_.crend(); ++it)
        if (!origin || it->origin == *origin)
            found.append(*it);
    return found;
}

QSet<QString> ActivityLog::recentDestinations(const QUuid& originID, double within) const
{
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addMSecs(-qint64(within * 1000));
    QSet<QString> paths;
    for (const ActivityRecord& run : records_)
        if (run.originID == originID && run.date >= cutoff && !run.undone)
            paths.unite(run.destinationPaths());
    return paths;
}

void ActivityLog::markUndone(const QUuid& id)
{
    setUndone(id, true);
}

void ActivityLog::markRedone(const QUuid& id)
{
    setUndone(id, false);
}

void ActivityLog::setUndone(const QUuid& id, bool undone)
{
    const auto held = std::find_if(records_.begin(), records_.end(), [&](const ActivityRecord& run) { return run.id == id; });
    if (held == records_.end() || held->undone == undone)
        return;
    held->undone = undone;
    Q_EMIT recordsChanged();

    QList<ActivityRecord> stored = store_.load();
    const auto inFile = std::find_if(stored.begin(), stored.end(), [&](const ActivityRecord& run) { return run.id == id; });
    if (inFile == stored.end())
        return;
    inFile->undone = undone;
    (void)store_.rewrite(stored);
}

bool ActivityLog::logsFileOperations()
{
    return UserDefaults::standard().boolValue(logsFilesKey).value_or(true);
}

void ActivityLog::addTransfer(ActivityRecord& record, ActivityRecord::Change::Kind kind, const TransferResult& result)
{
    using Change = ActivityRecord::Change;
    for (const TransferFailure& failure : result.failures)
        (failure.movedKeepingChanged() ? record.notes : record.failures)
            .append(failure.name + u": " + failure.message);
    const QSet<QUrl> kept = result.keptOriginals();
    for (const TransferRecord& arrival : result.records) {
        Change change(kind, std::optional<QUrl>(arrival.source), std::optional<QUrl>(arrival.destination),
                      std::nullopt);
        change.keptOriginal = kind == Change::Kind::moved && kept.contains(arrival.source);
        record.changes.append(change);
    }
    // A move whose original could not be removed made its copy all the
    // same: a file's original stayed whole, so its undo takes the copy away;
    // a folder's may have lost part of what it held, so its undo puts the
    // copy back into it, around what stayed.
    if (kind == Change::Kind::moved)
        for (const TransferResult::LeftOriginal& left : result.leftOriginals()) {
            Change change(left.folder ? Change::Kind::moved : Change::Kind::copied,
                          std::optional<QUrl>(left.record.source), std::optional<QUrl>(left.record.destination),
                          std::nullopt);
            change.keptOriginal = left.folder;
            record.changes.append(change);
        }
    record.changeCount = record.changes.size();
}

UndoOutcome ActivityLog::undo(const ActivityRecord& run, const QList<ActivityUndoStep>& steps)
{
    ActivityUndo::Run working{run, {}, {}, {}};
    for (const ActivityUndoStep& step : steps)
        working.carryOut(step);
    working.queueCrossVolumeMoves();

    QList<QUrl> folders;
    QSet<QUrl> seen;
    for (const QUrl& folder : std::as_const(working.changedFolders))
        if (!seen.contains(folder)) {
            seen.insert(folder);
            folders.append(folder);
        }
    notifyFolderContentsChanged(folders, {});
    markUndone(run.id);
    Q_EMIT runUndone(run);
    return working.outcome;
}

std::optional<QUrl> ActivityLog::undoneFolder(const std::optional<QString>& archiveFolder)
{
    if (!archiveFolder)
        return std::nullopt;
    return QUrl::fromLocalFile(*archiveFolder + u'/' + Localizer::lookup(u"Undone"_s));
}

std::expected<QUrl, PlatformError> ActivityLog::moveToUndoneFolder(const QUrl& copy,
                                                                   const std::optional<QString>& archiveFolder)
{
    const ActivityUndo::Reached item{ActivityUndo::cleanedPath(copy), std::nullopt};
    const auto trashed = ActivityUndo::toTrash(item);
    if (trashed || !archiveFolder)
        return trashed;
    const QUrl folder = *undoneFolder(archiveFolder);
    if (const auto made = ActivityUndo::makeFolders(folder); !made)
        return std::unexpected(made.error());
    const QByteArray into = ActivityUndo::cleanedPath(folder);
    return ActivityUndo::moveIntoFolder(item, into, into);
}

void ActivityLog::clearAll()
{
    records_.clear();
    (void)store_.rewrite({});
    Q_EMIT recordsChanged();
}
