#include "SyncRun.h"

#include "SyncEngine.h"

#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"
#include "core/platform/BytePath.h"
#include "core/platform/ChangeGuard.h"
#include "core/platform/DirectoryReader.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/UniqueFd.h"
#include "core/transfer/LinkFreeFolder.h"
#include "core/transfer/TransferError.h"
#include "core/transfer/TransferEngine.h"

#include <QDir>
#include <QUuid>

#include <algorithm>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
namespace SyncRunSteps {

using Action = SyncItem::Action;

// What the check saw of the items that one side of a run would lose, and
// when its scans began. A value: the copy job's check holds its own.
struct Seen {
    FolderComparer::Tree nodes;  // relative path -> kind, size and modification date
    std::optional<qint64> since; // milliseconds since the epoch; none: no change times compared
};

// Whether the item at `name` of the open folder (at `relative`), or anything
// below it, changed since the check: a change time (statx) after the scans
// began, or a kind, size or modification date other than the scan saw. A
// disk without change times of its own (FAT) still shows an edit by its
// size or date, and a file that became a folder by its kind. Links are not
// followed; a folder that cannot be read counts as changed, so nothing
// unseen goes. One statx for a file.
bool changedBelow(int folderFd, const char* name, const QString& relative, const Seen& seen, DirectoryReader& reader)
{
    const std::expected<FileStat, int> stat = FileStat::at(folderFd, name);
    if (!stat)
        return stat.error() != ENOENT;
    if (seen.since && ChangeGuard::changedAfter(*stat, *seen.since))
        return true;
    if (const auto node = seen.nodes.constFind(relative);
        node != seen.nodes.cend() && *node != FolderComparer::localNode(FileOps::decodePath(QByteArray(name)), *stat))
        return true;
    if (!stat->isDirectory())
        return false;
    UniqueFd folder(::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen())
        return true;
    std::vector<QByteArray> names;
    if (reader.read(folder.get(), [&](const char* child, unsigned char) {
            names.emplace_back(child);
            return true;
        }) == DirectoryReader::Outcome::failed)
        return true;
    return std::any_of(names.cbegin(), names.cend(), [&](const QByteArray& child) {
        return changedBelow(folder.get(), child.constData(), relative + u'/' + FileOps::decodePath(child), seen, reader);
    });
}

// What `plan` saw of one side's items (`nodes`) and when its scans began;
// none when it says nothing of either.
std::optional<Seen> seenBy(const SyncPlan& plan, const FolderComparer::Tree& nodes)
{
    if (!plan.scanStarted.isValid() && nodes.isEmpty())
        return std::nullopt; // no re-check
    return Seen{nodes, plan.scanStarted.isValid() ? std::optional<qint64>(plan.scanStarted.toMSecsSinceEpoch())
                                                   : std::nullopt};
}

// The folder at `relative` below its side's `root` (a path without links).
// ELOOP: a link stands on the way, where the check saw a folder or nothing.
using LinkFreeFolder::enter;

// The folder of the item at `relative` ("" for the root).
QByteArray folderOf(const QString& relative)
{
    const QByteArray path = FileOps::encodePath(relative);
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash);
}

enum class SinceCheck { same, changed, behindLink };

// The same of the item at `relative` below its side's `root` (a path
// without links), found at `onDisk` where it is spelled otherwise there
// before the run renames it: whether it changed, or its folder is now
// reached through a link.
SinceCheck sinceCheck(const QByteArray& root, const QString& relative, const Seen& seen, const QString& onDisk = {})
{
    const QString at = onDisk.isEmpty() ? relative : onDisk;
    const QByteArray path = FileOps::encodePath(at);
    const QByteArray folder = folderOf(at);
    const std::expected<UniqueFd, int> parent = enter(root, folder);
    if (!parent) // else the archive move reports the missing item
        return parent.error() == ELOOP ? SinceCheck::behindLink : SinceCheck::same;
    DirectoryReader reader;
    const QByteArray name = folder.isEmpty() ? path : path.mid(folder.size() + 1);
    return changedBelow(parent->get(), name.constData(), relative, seen, reader) ? SinceCheck::changed
                                                                                : SinceCheck::same;
}

// One whose folder is now reached through a link counts as changed.
bool changedSince(const QByteArray& root, const QString& relative, const Seen& seen)
{
    return sinceCheck(root, relative, seen) != SinceCheck::same;
}

// Why nothing is written into the folder at `folder` below `root`: the link
// on its way, named.
QString folderIsLinkMessage(const QByteArray& root, const QByteArray& folder)
{
    const QByteArray link = LinkFreeFolder::linkOnTheWay(root, folder);
    return TransferError::folderIsLink(FileOps::decodePath(BytePath::name(link))).errorDescription();
}

// Whether what a copy read of the item at `relative` (whose source path is
// `source`) and of everything below it is the kind the scans saw on the side
// it comes from (`nodes`): a file still a file, not a pipe put in its place.
// An entry the scans did not see (added since) has nothing to differ from.
bool readAsTheKindSeen(const QByteArray& source, const QString& relative, const FileOps::Stamps& read,
                       const FolderComparer::Tree& nodes)
{
    for (auto entry = read.cbegin(); entry != read.cend(); ++entry) {
        if (entry.key() != source && !entry.key().startsWith(QByteArray(source + '/')))
            continue;
        const auto node = nodes.constFind(relative + FileOps::decodePath(entry.key().mid(source.size())));
        if (node != nodes.cend()
            && !node->sameKind(FolderComparer::localNode(FileOps::decodePath(BytePath::name(entry.key())), entry.value())))
            return false;
    }
    return true;
}

// Why nothing may be archived in the archive folder `folder` (a path
// without links), given the errno of its making or opening
// (FileOps::openFolderWithoutLinks): a link on the way, or another user's
// folder where one was made.
QString archiveRefusal(int code, const QByteArray& folder)
{
    if (code == ELOOP)
        return localizedFormat(u"The archive folder “%@” is reached through a link."_s, {FileOps::decodePath(folder)});
    if (code == ESTALE)
        return localizedFormat(u"The archive folder “%@” belongs to another user."_s, {FileOps::decodePath(folder)});
    return PlatformError::changingEntry(code, folder, true).localizedDescription();
}

// Makes the archive run folder `run` (a path without links) in its archive
// folder: both reached without following a link, the archive folder (made
// where missing) the user's own, the run folder made now, by this run, or
// one of the user's own that no one else may write in (an earlier run in the
// same second made it; what is archived then takes a free name beside what
// is there). So nothing archived lands outside the tree or in a folder
// another user may empty. On a disk that keeps no owners (FAT, exFAT, NTFS
// mounted with a fixed owner; fusefat shows root's) every item shows that
// one owner whoever made it, and whoever may write there may change
// anything: there a plain folder the user may write in, reached so, is
// taken, the owner that a new item of the user's shows there telling the
// disk (one probe, only where the archive folder's owner is not the user).
// The run folder's path, or why nothing may be archived there.
std::expected<QByteArray, QString> makeRunFolder(const QByteArray& run)
{
    const QByteArray archive = BytePath::parent(run);
    const auto anywhere = [](int, const QByteArray&) { return true; };
    const std::expected<UniqueFd, int> opened = FileOps::openFolderWithoutLinks(archive, anywhere);
    if (!opened)
        return std::unexpected(archiveRefusal(opened.error(), archive));
    const std::expected<FileStat, int> stat = FileStat::ofDescriptor(opened->get());
    if (!stat)
        return std::unexpected(archiveRefusal(stat.error(), archive));
    const uid_t user = ::geteuid();
    std::optional<uid_t> diskOwner; // the one owner a disk that keeps none shows
    if (stat->uid != user) {
        diskOwner = FileOps::ownerOfNewItems(opened->get());
        if (diskOwner != std::optional<uid_t>(stat->uid))
            return std::unexpected(archiveRefusal(ESTALE, archive));
    }
    bool made = false;
    const std::expected<UniqueFd, int> madeRun = FileOps::openFolderWithoutLinks(run, anywhere, &made);
    if (!madeRun)
        return std::unexpected(archiveRefusal(madeRun.error(), run));
    if (!made) {
        const std::expected<FileStat, int> reused = FileStat::ofDescriptor(madeRun->get());
        const bool taken = reused
            && (diskOwner ? reused->uid == *diskOwner && FileOps::ownerOfNewItems(madeRun->get()) == diskOwner
                          : reused->uid == user && (reused->mode & (S_IWGRP | S_IWOTH)) == 0);
        if (!taken)
            return std::unexpected(
                localizedFormat(u"The archive folder “%@” was not made by this run."_s, {FileOps::decodePath(run)}));
    }
    return run;
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

// The item the run replaces at or above `path` (its old version goes whole
// into the archive); empty when there is none.
QString replacedAtOrAbove(const QString& path, const QSet<QString>& replaced)
{
    for (QString at = path; !at.isEmpty(); at = parentOf(at))
        if (replaced.contains(at))
            return at;
    return {};
}

QString joined(const QString& folder, const QString& name)
{
    return folder.isEmpty() ? name : folder + u'/' + name;
}

QString rootOf(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    return clean.endsWith(u'/') ? clean : clean + u'/';
}

bool byteOrder(const QString& a, const QString& b)
{
    return FileOps::encodePath(a) < FileOps::encodePath(b);
}

// Each of the paths that has others of them below it, with those (a folder
// that replaces a file, with the files new inside it), in list order.
QHash<QString, QStringList> pathsBelow(const QStringList& paths)
{
    const QSet<QString> all(paths.cbegin(), paths.cend());
    QHash<QString, QStringList> below;
    for (const QString& path : paths)
        for (QString above = parentOf(path); !above.isEmpty(); above = parentOf(above))
            if (all.contains(above))
                below[above].append(path);
    return below;
}

QStringList sortedFolders(const QStringList& paths)
{
    QStringList folders;
    QSet<QString> seen;
    for (const QString& path : paths) {
        const QString folder = parentOf(path);
        if (!seen.contains(folder)) {
            seen.insert(folder);
            folders.append(folder);
        }
    }
    std::sort(folders.begin(), folders.end(), byteOrder);
    return folders;
}

} // namespace SyncRunSteps
} // namespace

using namespace SyncRunSteps;

SyncRun::SyncRun(const SyncPlan& plan, const QSet<QString>& selected, const QHash<QString, ConflictChoice>& choices,
                 ActivityRecord::Trigger trigger, const QDateTime& runDate)
    : plan_(plan)
    , runDate_(runDate)
    , record_(QUuid::createUuid(), runDate, ActivityRecord::Origin::sync, plan.task.id, plan.task.name, trigger, {}, 0, {},
              std::nullopt, false)
{
    for (const SyncItem& item : plan.items)
        if (selected.contains(item.relativePath))
            items_.append(item);
    summary_.date = runDate;
    targetRoot_ = rootOf(plan.task.targetPath);
    sourceRoot_ = rootOf(plan.task.sourcePath);
    // Below these the run follows no link, and its Undo follows none either.
    record_.sideFolders = {QDir::cleanPath(plan.task.targetPath), QDir::cleanPath(plan.task.sourcePath)};
    targetArchive_ = SyncEngine::archiveFolder(plan.task.targetURL(), runDate);
    sourceArchive_ = SyncEngine::archiveFolder(plan.task.sourceURL(), runDate);
    sort(choices);
}

void SyncRun::sort(const QHash<QString, ConflictChoice>& choices)
{
    for (const SyncItem& item : std::as_const(items_)) {
        const QString& path = item.relativePath;
        std::optional<ConflictChoice> choice;
        if (item.action == Action::conflict) {
            const auto found = choices.constFind(path);
            if (found == choices.cend())
                continue; // neither changed, counted nor reported
            choice = *found;
        }
        switch (item.action) {
        case Action::add:
            toTarget_.append(path);
            newPaths_.insert(path);
            break;
        case Action::update:
        case Action::targetNewer:
            toTarget_.append(path);
            archiveTarget_.append(path);
            replacedInTarget_.insert(path);
            break;
        case Action::remove:
            archiveTarget_.append(path);
            break;
        case Action::addToSource:
            toSource_.append(path);
            newPaths_.insert(path);
            break;
        case Action::updateSource:
            toSource_.append(path);
            archiveSource_.append(path);
            replacedInSource_.insert(path);
            break;
        case Action::removeFromSource:
            archiveSource_.append(path);
            break;
        case Action::renameCase:
        case Action::renameSourceCase:
            renames_.append(item);
            break;
        case Action::conflict:
            if (*choice == ConflictChoice::source) {
                toTarget_.append(path);
                archiveTarget_.append(path);
                replacedInTarget_.insert(path);
            } else if (*choice == ConflictChoice::target) {
                toSource_.append(path);
                archiveSource_.append(path);
                replacedInSource_.insert(path);
            } else {
                both_.append(path);
                toTarget_.append(path); // the source's version takes the name; the target's keeps its conflict name
            }
            break;
        }
    }
    // The record names the target's run folder when the target loses items, else the source's.
    if (!archiveTarget_.isEmpty())
        record_.archiveFolder = FileOps::decodePath(LocalURL::path(targetArchive_));
    else if (!archiveSource_.isEmpty())
        record_.archiveFolder = FileOps::decodePath(LocalURL::path(sourceArchive_));

    for (const QString& path : std::as_const(toTarget_))
        targetGroups_[parentOf(path)].append(path);
    for (const QString& path : std::as_const(toSource_))
        sourceGroups_[parentOf(path)].append(path);
    for (const QString& path : std::as_const(both_)) {
        bothSet_.insert(path);
        bothGroups_[parentOf(path)].append(path); // its conflict copy lies in the same folder
    }
    targetBelow_ = pathsBelow(toTarget_);
    sourceBelow_ = pathsBelow(toSource_);
    for (const QString& folder : sortedFolders(toTarget_))
        jobs_.append(Job{Side::target, folder});
    QStringList towardsSource = toSource_;
    towardsSource.append(both_);
    for (const QString& folder : sortedFolders(towardsSource))
        jobs_.append(Job{Side::source, folder});
}

QString SyncRun::changedSinceCheckMessage()
{
    return Localizer::lookup(u"Changed since the check."_s);
}

void SyncRun::fail(const QString& relativePath, const QString& message)
{
    addFailureLine(relativePath, relativePath + u": "_s + message);
}

void SyncRun::addFailureLine(const QString& relativePath, const QString& line)
{
    record_.failures.append(line);
    failureLinePaths_.append(relativePath);
    failed_.insert(relativePath);
}

void SyncRun::clearFailures(const QString& relativePath)
{
    const auto atOrBelow = [&](const QString& path) {
        return path == relativePath || path.startsWith(relativePath + u'/');
    };
    for (qsizetype line = failureLinePaths_.size() - 1; line >= 0; --line)
        if (atOrBelow(failureLinePaths_[line])) {
            failureLinePaths_.removeAt(line);
            record_.failures.removeAt(line);
        }
    failed_.removeIf(atOrBelow);
    refused_.removeIf(atOrBelow);
}

void SyncRun::countArrived(const QString& relativePath)
{
    if (newPaths_.contains(relativePath))
        ++summary_.added;
    else
        ++summary_.updated;
}

void SyncRun::carryBelow(const QString& relativePath, Side side)
{
    const QHash<QString, QStringList>& below = side == Side::target ? targetBelow_ : sourceBelow_;
    const auto found = below.constFind(relativePath);
    if (found == below.cend())
        return;
    const QByteArray root = side == Side::target ? targetFolder_ : sourceFolder_;
    for (const QString& path : *found) {
        if (carried_.contains(path) || !FileStat::exists(BytePath::join(root, FileOps::encodePath(path))))
            continue;
        carried_.insert(path);
        clearFailures(path);
        countArrived(path);
    }
}

void SyncRun::archiveRemovals(const std::function<void(const QString&)>& afterEach)
{
    if (archived_)
        return;
    archived_ = true;
    // The folders the run works in, without links: below them it follows none.
    targetFolder_ = FileOps::canonicalPath(FileOps::encodePath(plan_.task.targetPath));
    sourceFolder_ = FileOps::canonicalPath(FileOps::encodePath(plan_.task.sourcePath));
    // Before the run changes anything: an item to be replaced that changed
    // since the scans began stays as it is, as a removal would. (A rename
    // below dates a file anew on some disks: fusefat.)
    keepChangedReplacements(replacedInTarget_, Side::target);
    keepChangedReplacements(replacedInSource_, Side::source);
    // A target that ignores case then takes the source's spelling of names
    // (or the source the target's, where only the target's changed since the
    // last run), so what follows finds its items under the names it plans with.
    for (const SyncItem& rename : std::as_const(renames_)) {
        const bool inSource = rename.action == Action::renameSourceCase;
        const QByteArray root = FileOps::encodePath(inSource ? plan_.task.sourcePath : plan_.task.targetPath);
        if (auto renamed = SyncEngine::renameCase(inSource ? plan_.task.sourceURL() : plan_.task.targetURL(),
                                                  rename.renamedFrom, rename.relativePath);
            !renamed) {
            fail(rename.relativePath, renamed.error().localizedDescription());
            continue;
        }
        record_.changes.append(ActivityRecord::Change(ActivityRecord::Change::Kind::renamed,
                                                      LocalURL::fromPath(BytePath::join(root, FileOps::encodePath(rename.renamedFrom))),
                                                      LocalURL::fromPath(BytePath::join(root, FileOps::encodePath(rename.relativePath))),
                                                      std::nullopt));
        (inSource ? renamedInSource_ : renamedInTarget_).insert(rename.relativePath);
        ++summary_.updated;
    }
    // What is below an item the run replaces goes whole into the archive
    // with it, once its new version takes its place: never on its own before,
    // which would change the item the copy job then finds.
    const auto removals = [&](const QStringList& archive, const QSet<QString>& replaced) {
        QStringList paths;
        for (const QString& path : archive)
            if (!replacedInTarget_.contains(path) && !replacedInSource_.contains(path)
                && replacedAtOrAbove(path, replaced).isEmpty())
                paths.append(path);
        return paths;
    };
    archiveSide(removals(archiveTarget_, replacedInTarget_), FileOps::encodePath(plan_.task.targetPath), Side::target,
                afterEach);
    archiveSide(removals(archiveSource_, replacedInSource_), FileOps::encodePath(plan_.task.sourcePath), Side::source,
                afterEach);
}

const FolderComparer::Tree& SyncRun::seenOn(Side side) const
{
    return side == Side::target ? plan_.seenInTarget : plan_.seenInSource;
}

const QSet<QString>& SyncRun::replacedOn(Side side) const
{
    return side == Side::target ? replacedInTarget_ : replacedInSource_;
}

std::optional<QString> SyncRun::changedSinceCheck(const QString& relativePath, Side side, const QString& onDisk) const
{
    const std::optional<Seen> seen = seenBy(plan_, seenOn(side));
    if (!seen)
        return std::nullopt;
    const QByteArray root = side == Side::target ? targetFolder_ : sourceFolder_;
    switch (sinceCheck(root, relativePath, *seen, onDisk)) {
    case SinceCheck::same:
        return std::nullopt;
    case SinceCheck::changed:
        return changedSinceCheckMessage();
    case SinceCheck::behindLink:
        break;
    }
    return folderIsLinkMessage(root, folderOf(onDisk.isEmpty() ? relativePath : onDisk));
}

void SyncRun::keepChangedReplacements(const QSet<QString>& replaced, Side side)
{
    // Before the renames: a file the source is to take the target's
    // spelling of is still under its own name there.
    QHash<QString, QString> spelledNow;
    if (side == Side::source)
        for (const SyncItem& rename : std::as_const(renames_))
            if (rename.action == Action::renameSourceCase)
                spelledNow.insert(rename.relativePath, rename.renamedFrom);
    for (const SyncItem& item : std::as_const(items_)) // in plan order, as the record lists failures
        if (replaced.contains(item.relativePath) && !item.isCaseRename()) // a rename shares its file's path
            if (const std::optional<QString> changed =
                    changedSinceCheck(item.relativePath, side, spelledNow.value(item.relativePath)))
                fail(item.relativePath, *changed);
}

const std::expected<QByteArray, QString>& SyncRun::runFolder(Side side)
{
    std::optional<std::expected<QByteArray, QString>>& folder =
        side == Side::target ? targetRunFolder_ : sourceRunFolder_;
    if (!folder) {
        const QByteArray root = side == Side::target ? targetFolder_ : sourceFolder_;
        folder = makeRunFolder(LocalURL::path(SyncEngine::archiveFolder(LocalURL::fromPath(root), runDate_)));
    }
    return *folder;
}

std::optional<QString> SyncRun::archiveRefused(Side side, const QString& relativeFolder)
{
    const std::expected<QByteArray, QString>& run = runFolder(side);
    if (!run)
        return run.error();
    if (relativeFolder.isEmpty())
        return std::nullopt;
    const QByteArray relative = FileOps::encodePath(relativeFolder);
    if (const std::expected<UniqueFd, int> entered = enter(*run, relative, true); !entered)
        return archiveRefusal(entered.error(), BytePath::join(*run, relative));
    return std::nullopt;
}

bool SyncRun::keptInArchive(const QString& relativePath, Side side)
{
    if (!replacedOn(side).contains(relativePath))
        return true;
    const std::optional<QString> refused = archiveRefused(side, parentOf(relativePath));
    if (refused)
        fail(relativePath, *refused);
    return !refused;
}

void SyncRun::archiveSide(const QStringList& removals, const QByteArray& root, Side side,
                          const std::function<void(const QString&)>& afterEach)
{
    if (removals.isEmpty())
        return;
    const QUrl archive = side == Side::target ? targetArchive_ : sourceArchive_;
    for (const QString& path : removals) {
        if (const std::optional<QString> changed = changedSinceCheck(path, side)) {
            fail(path, *changed);
        } else if (const std::optional<QString> refused = archiveRefused(side, parentOf(path))) {
            fail(path, *refused);
        } else {
            // One at a time, so the record follows the disk however far the step gets.
            const SyncEngine::ArchiveResult moved = SyncEngine::moveToArchive({path}, LocalURL::fromPath(root), archive);
            for (const SyncEngine::ArchiveMove& move : moved.moves)
                record_.changes.append(ActivityRecord::Change(ActivityRecord::Change::Kind::archived, move.from, move.to, std::nullopt));
            for (const SyncEngine::ArchiveFailure& failure : moved.failures)
                fail(failure.relativePath, failure.error.localizedDescription());
        }
        if (afterEach)
            afterEach(path);
    }
}

std::optional<TransferPlan> SyncRun::nextPlan()
{
    archiveRemovals(); // never a copy before the removals are in the archive
    while (nextJob_ < jobs_.size()) {
        const Job job = jobs_[nextJob_++];
        if (std::optional<TransferPlan> plan = planJob(job))
            return plan;
    }
    return std::nullopt;
}

std::optional<TransferPlan> SyncRun::planJob(const Job& job)
{
    const bool toTarget = job.to == Side::target;
    QStringList paths;
    QHash<QString, QString> keepAt; // relative path -> where what it replaces is kept
    if (toTarget) {
        for (const QString& path : targetGroups_.value(job.folder)) {
            if (failed_.contains(path) || carried_.contains(path) || !keptInArchive(path, Side::target))
                continue;
            paths.append(path);
            if (replacedInTarget_.contains(path))
                keepAt.insert(path, FileOps::decodePath(BytePath::join(LocalURL::path(targetArchive_), FileOps::encodePath(path))));
            else if (bothSet_.contains(path))
                keepAt.insert(path, targetRoot_ + joined(job.folder, SyncEngine::conflictName(path.section(u'/', -1), runDate_)));
        }
    } else {
        for (const QString& path : sourceGroups_.value(job.folder)) {
            if (failed_.contains(path) || carried_.contains(path) || !keptInArchive(path, Side::source))
                continue;
            paths.append(path);
            if (replacedInSource_.contains(path))
                keepAt.insert(path, FileOps::decodePath(BytePath::join(LocalURL::path(sourceArchive_), FileOps::encodePath(path))));
        }
        for (const QString& path : bothGroups_.value(job.folder)) {
            const auto copy = conflictCopies_.constFind(path);
            if (copy != conflictCopies_.cend() && !failed_.contains(path))
                paths.append(*copy);
        }
    }
    if (paths.isEmpty())
        return std::nullopt;
    // The job's folder is entered, and a missing one made, without following
    // a link: one that stands where the check saw a folder leads out of the
    // tree.
    const QByteArray destinationFolder = toTarget ? targetFolder_ : sourceFolder_;
    const QByteArray folder = FileOps::encodePath(job.folder);
    if (const std::expected<UniqueFd, int> entered = enter(destinationFolder, folder, true);
        !entered && entered.error() == ELOOP) {
        const QString message = folderIsLinkMessage(destinationFolder, folder);
        for (const QString& path : std::as_const(paths))
            fail(path, message);
        return std::nullopt;
    }
    const QUrl from = toTarget ? plan_.task.sourceURL() : plan_.task.targetURL();
    const QUrl to = toTarget ? plan_.task.targetURL() : plan_.task.sourceURL();
    std::expected<TransferPlan, PlatformError> plan =
        SyncEngine::transferPlan(job.folder, SyncEngine::groupByFolder(paths), from, to);
    if (!plan) {
        // A folder that cannot be made or entered: each of its items fails, never passed over in silence.
        for (const QString& path : std::as_const(paths))
            fail(path, plan.error().localizedDescription());
        return std::nullopt;
    }
    plan->keepsWhatWasRead = true; // the read back dates each copy as what it read
    const QString destinationRoot = toTarget ? targetRoot_ : sourceRoot_;
    const QSet<QString>& replaced = replacedOn(job.to);
    const std::optional<Seen> seen = seenBy(plan_, seenOn(job.to));
    // Each item looks at the way into its folder again before it writes
    // there: a link put there meanwhile leaves it undone.
    const auto entersOnlyIf = LinkFreeFolder::entersOnlyIf(destinationFolder, folder);
    // What each item's copy read is looked at before the copy takes its
    // place: an item of another kind than the check saw stays out.
    const FolderComparer::Tree& readFrom = seenOn(toTarget ? Side::source : Side::target);
    const auto copiesOnlyIf = readFrom.isEmpty()
        ? nullptr
        : std::make_shared<const TransferItem::AsPlanned>(
              [readFrom, sourceRoot = toTarget ? sourceRoot_ : targetRoot_](const QByteArray& source,
                                                                            const FileOps::Stamps& read) {
                  const QString relative = QDir::cleanPath(FileOps::decodePath(source)).mid(sourceRoot.size());
                  return readAsTheKindSeen(source, relative, read, readFrom);
              });
    for (TransferItem& item : plan->items) {
        item.entersOnlyIf = entersOnlyIf;
        item.copiesOnlyIf = copiesOnlyIf;
        const QString relative = FileOps::decodePath(LocalURL::path(item.destination)).mid(destinationRoot.size());
        const auto keep = keepAt.constFind(relative);
        if (keep == keepAt.cend() || item.conflict != TransferItem::Conflict::existingItem)
            continue;
        item.resolution = ConflictResolution::replace;
        item.keepReplacedAt = LocalURL::fromPath(FileOps::encodePath(*keep));
        // The item it replaces is looked at again right before the swap, on
        // the job's thread: one changed while earlier items copied stays. One
        // the run renamed itself has a new change time of the run's making
        // and no node under its new name: its look before the renames holds.
        if (seen && replaced.contains(relative) && !(toTarget ? renamedInTarget_ : renamedInSource_).contains(relative))
            item.replacesOnlyIf = std::make_shared<const TransferItem::StillReplaceable>(
                [seen = *seen, destinationFolder, relative](const QByteArray&) {
                    return !changedSince(destinationFolder, relative, seen);
                });
    }
    return *plan;
}

QString SyncRun::relativeToRoots(const QUrl& url) const
{
    const QString path = QDir::cleanPath(FileOps::decodePath(LocalURL::path(url)));
    for (const QString* root : {&targetRoot_, &sourceRoot_})
        if (path.startsWith(*root))
            return path.mid(root->size());
    return path;
}

QList<SyncArrival::Shortfall> SyncRun::readBack(const TransferResult& result)
{
    QList<SyncArrival::Copy> copies;
    for (const TransferRecord& copied : result.records)
        copies.append({LocalURL::path(copied.source), LocalURL::path(copied.destination)});
    return SyncArrival::confirm(copies, result.read);
}

QList<TransferFailure> SyncRun::lostFailures(const TransferResult& result,
                                             const QList<SyncArrival::Shortfall>& shortfalls)
{
    QList<TransferFailure> failures;
    for (const SyncArrival::Shortfall& shortfall : shortfalls) {
        for (const TransferRecord& copied : result.records) {
            const QByteArray destination = LocalURL::path(copied.destination);
            if (shortfall.destination != destination && !shortfall.destination.startsWith(QByteArray(destination + '/')))
                continue;
            const QByteArray source = LocalURL::path(copied.source) + shortfall.destination.mid(destination.size());
            TransferFailure failure;
            failure.name = FileOps::decodePath(BytePath::name(LocalURL::path(copied.source)));
            failure.message = shortfall.message();
            failure.source = LocalURL::fromPath(source);
            failure.lostAfterCopy = true;
            failures.append(failure);
            break;
        }
    }
    return failures;
}

void SyncRun::copyFinished(const TransferResult& result, const QList<SyncArrival::Shortfall>& shortfalls)
{
    TransferResult confirmed = result;
    confirmed.failures += lostFailures(result, shortfalls);
    copyFinished(confirmed);
}

void SyncRun::copyFinished(const TransferResult& result)
{
    using Kind = ActivityRecord::Change::Kind;
    // What is not there after the copy fails, whatever the copy said; an
    // item with anything of it missing counts as neither added nor updated.
    QSet<QString> shortItems;
    for (const TransferFailure& lost : result.failures) {
        if (!lost.lostAfterCopy)
            continue;
        const QString path = relativeToRoots(lost.source);
        fail(path, lost.message);
        for (QString item = path; !item.isEmpty(); item = parentOf(item))
            shortItems.insert(item);
    }
    for (const TransferRecord& kept : result.keptReplaced) {
        const QString path = relativeToRoots(kept.source);
        const bool conflictCopy = bothSet_.contains(path); // kept under its conflict name, not in an archive
        record_.changes.append(ActivityRecord::Change(conflictCopy ? Kind::renamed : Kind::archived, kept.source,
                                                      kept.destination, std::nullopt));
        if (conflictCopy)
            conflictCopies_.insert(path, relativeToRoots(kept.destination));
        else
            archivedReplaced_.insert(path);
    }
    for (const TransferRecord& copied : result.records) {
        record_.changes.append(ActivityRecord::Change(Kind::copied, copied.source, copied.destination, std::nullopt));
        const QString path = relativeToRoots(copied.destination);
        if (shortItems.contains(path))
            continue;
        countArrived(path);
        const bool intoTarget =
            QDir::cleanPath(FileOps::decodePath(LocalURL::path(copied.destination))).startsWith(targetRoot_);
        carryBelow(path, intoTarget ? Side::target : Side::source);
    }
    record_.skipped += result.skipped;
    for (const TransferFailure& failure : result.failures) {
        if (failure.lostAfterCopy)
            continue;
        // Named by its path in the task's folder, as the check names it.
        fail(relativeToRoots(failure.source), failure.message);
        if (failure.kind == FailureKind::nameRefused)
            refused_.insert(relativeToRoots(failure.source));
    }
}

void SyncRun::retryFinished(const TransferResult& result)
{
    // The retried items' earlier reasons give way to what the retry found.
    for (const TransferRecord& copied : result.records)
        clearFailures(relativeToRoots(copied.source));
    for (const TransferFailure& failure : result.failures)
        if (!failure.lostAfterCopy)
            clearFailures(relativeToRoots(failure.source));
    copyFinished(result);
    finish(summary_.cancelled);
}

void SyncRun::finish(bool cancelled)
{
    archiveRemovals(); // a run without copies still removes
    // A removal below a replaced item went with it, if it went.
    summary_.removed = std::count_if(items_.cbegin(), items_.cend(), [&](const SyncItem& item) {
        if (!item.isRemoval() || failed_.contains(item.relativePath))
            return false;
        const QString replaced =
            replacedAtOrAbove(item.relativePath, replacedOn(item.action == Action::remove ? Side::target : Side::source));
        return replaced.isEmpty() || archivedReplaced_.contains(replaced);
    });
    summary_.cancelled = cancelled;
    summary_.failed = record_.failures.size();
    record_.changeCount = record_.changes.size();
    const QStringList paths = failedPaths();
    record_.failedPaths = paths.isEmpty() ? std::nullopt : std::optional<QStringList>(paths);
}

QStringList SyncRun::failedPaths() const
{
    QStringList paths;
    for (const QString& path : failed_)
        if (!refused_.contains(path))
            paths.append(path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool SyncRun::savesBaseline() const
{
    return plan_.task.direction == SyncTask::Direction::twoWay && !summary_.cancelled && failed_.isEmpty();
}

void SyncRun::runAll(TransferEngine& engine, const std::function<void(const TransferProgress&)>& onProgress)
{
    const TransferJournal::Batch batch(engine.journal()); // one journal file for the whole run, not one per folder
    archiveRemovals();
    while (std::optional<TransferPlan> plan = nextPlan()) {
        const TransferResult result = engine.run(*plan, onProgress);
        copyFinished(result, readBack(result));
        if (result.cancelled) {
            finish(true);
            return;
        }
    }
    finish(false);
}
