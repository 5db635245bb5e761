// The local planner of SyncEngine: see SyncEngine.h.

#include "SyncEngine.h"
#include "SyncExcludes.h"

#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/HiddenList.h"
#include "core/foldersize/FolderSizer.h"
#include "core/platform/BytePath.h"
#include "core/platform/DirectoryReader.h"
#include "core/platform/DiskNames.h"
#include "core/platform/FileDigest.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/UniqueFd.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace LocalSyncPlan {

using Status = ComparisonEntry::Status;
using Action = SyncItem::Action;

constexpr int walkOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

QByteArray itemPath(const QString& root, const QString& relative)
{
    return BytePath::join(FileOps::encodePath(root), FileOps::encodePath(relative));
}

// The item's own values (a link is not followed); absent when unreadable.
std::optional<FileStat> ownStat(const QByteArray& path)
{
    std::expected<FileStat, int> stat = FileStat::of(path);
    return stat ? std::optional<FileStat>(*stat) : std::nullopt;
}

bool isFolderAt(const QString& path)
{
    std::expected<FileStat, int> stat = FileStat::of(FileOps::encodePath(path), true);
    return stat && stat->isDirectory();
}

// Files and bytes below a folder; nothing when it cannot be read.
FolderSize measured(const QByteArray& folder)
{
    const std::optional<FolderSize> size = FolderSizer::measure(LocalURL::fromPath(folder), FolderSizer::defaultProgressInterval);
    return size.value_or(FolderSize{});
}

// At or below one of the folders that could not be read ("" is the root).
bool belowUnreadable(const QString& path, const QStringList& unreadable)
{
    return std::any_of(unreadable.cbegin(), unreadable.cend(), [&](const QString& folder) {
        return folder.isEmpty() || path == folder || (path.startsWith(folder) && path.at(folder.size()) == u'/');
    });
}

QStringList unreadableOfBoth(const FolderComparer::Scan& source, const FolderComparer::Scan& target)
{
    QStringList paths;
    for (const QStringList* side : {&source.unreadablePaths, &target.unreadablePaths})
        for (const QString& path : *side)
            if (!paths.contains(path))
                paths.append(path);
    return paths;
}

std::optional<int64_t> capacityOf(const SyncEngine::Capacity& capacity, const QUrl& target)
{
    return capacity ? capacity(target) : FolderSizer::availableCapacity(target);
}

// A path with every name folded to one case, as a target that ignores case compares it.
QString caseFolded(const QString& path)
{
    return path.toCaseFolded();
}

QString lastName(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

bool atOrBelowAny(const QString& path, const QSet<QString>& folded)
{
    const QString key = caseFolded(path);
    for (qsizetype slash = key.indexOf(u'/'); slash >= 0; slash = key.indexOf(u'/', slash + 1))
        if (folded.contains(key.left(slash)))
            return true;
    return folded.contains(key);
}

// Compares the names of a target that ignores case without case: the
// source names that differ from one another only in case are left out with
// the target's item of that name, and the target's items are entered under
// the source's spelling, a renameCase item (shallow first) for each file
// whose own name is spelled otherwise. Two ways, the side whose file name
// changed since the last run (against `baseline`, as both sides spelled it
// then) is the one that changed it: where only the target's did, both
// sides' items are entered under the target's name instead, with a
// renameSourceCase item for the source's file. Gives the spelling the
// plan uses of each folded path that is not a collision.
QHash<QString, QString> matchCase(FolderComparer::Tree& source, FolderComparer::Tree& target, SyncPlan& plan,
                                  const SyncBaseline* baseline)
{
    QHash<QString, QStringList> spellings; // folded path -> the source's paths
    for (auto it = source.cbegin(); it != source.cend(); ++it)
        spellings[caseFolded(it.key())].append(it.key());
    QSet<QString> colliding;
    for (auto it = spellings.cbegin(); it != spellings.cend(); ++it)
        if (it->size() > 1) {
            colliding.insert(it.key());
            plan.caseCollisions.append(*it);
        }
    FolderComparer::sortByPath(plan.caseCollisions, [](const QString& path) -> const QString& { return path; });
    if (!colliding.isEmpty()) {
        source.removeIf([&](const auto& entry) { return atOrBelowAny(entry.key(), colliding); });
        target.removeIf([&](const auto& entry) { return atOrBelowAny(entry.key(), colliding); });
    }
    QHash<QString, QString> known; // folded path -> the baseline's path
    if (baseline)
        for (auto it = baseline->files.cbegin(); it != baseline->files.cend(); ++it)
            known.insert(caseFolded(it.key()), it.key());

    QStringList paths = target.keys();
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        const qsizetype depthA = a.count(u'/');
        const qsizetype depthB = b.count(u'/');
        return depthA != depthB ? depthA < depthB : a < b;
    });
    QHash<QString, QString> spelled; // the target's path -> the same path in the source's spelling
    QHash<QString, QString> renamedInSource; // folded path -> the target's spelling the source takes
    FolderComparer::Tree matched;
    QList<SyncItem> renames;
    for (const QString& path : std::as_const(paths)) {
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString name = slash < 0 ? path : path.mid(slash + 1);
        const QString parent = slash < 0 ? QString() : spelled.value(path.left(slash));
        const QString here = parent.isEmpty() ? name : parent + u'/' + name;
        const auto found = spellings.constFind(caseFolded(here));
        QString as = found != spellings.cend() && !colliding.contains(found.key()) ? found->first() : here;
        const FolderComparer::TreeNode& node = target[path];
        // A folder keeps its spelling: its contents sync into it all the
        // same, and some drivers (fusefat) lose what a renamed folder holds.
        if (!node.isFolder && lastName(as) != name) {
            const QString before = lastName(known.value(caseFolded(as)));
            if (before == lastName(as) && !source.value(as).isFolder) {
                // The target's spelling is the new one: the source takes it.
                renames.append({here, false, Action::renameSourceCase, 0, false, 1, as});
                renamedInSource.insert(caseFolded(as), here);
                source.insert(here, source.take(as));
                as = here;
            } else {
                renames.append({as, false, Action::renameCase, 0, false, 1, path});
            }
        }
        spelled.insert(path, as);
        matched.insert(as, node);
    }
    target = std::move(matched);
    plan.items.append(renames);
    QHash<QString, QString> spelling;
    for (auto it = spellings.cbegin(); it != spellings.cend(); ++it)
        if (it->size() == 1)
            spelling.insert(it.key(), renamedInSource.value(it.key(), it->first()));
    return spelling;
}

// The baseline with its paths in the source's spelling, where only case differs.
SyncBaseline respelled(const SyncBaseline& baseline, const QHash<QString, QString>& spelling)
{
    SyncBaseline respelled{{}, baseline.date};
    for (auto it = baseline.files.cbegin(); it != baseline.files.cend(); ++it)
        respelled.files.insert(spelling.value(caseFolded(it.key()), it.key()), *it);
    return respelled;
}

// Leaves out the new items whose name, or a name of a folder on their way,
// the disk they would go to refuses (":" on a FAT disk): their copy would
// fail on every run. They are listed in refusedNames instead.
void leaveOutRefusedNames(SyncPlan& plan)
{
    QHash<QByteArray, bool> refused[2]; // per side (target, source): a name's refused part -> refused
    const QByteArray roots[2] = {FileOps::encodePath(plan.task.targetPath), FileOps::encodePath(plan.task.sourcePath)};
    plan.items.removeIf([&](const SyncItem& item) {
        const bool toSource = item.action == Action::addToSource;
        if (item.action != Action::add && !toSource)
            return false;
        const QByteArray& root = roots[toSource];
        for (const QByteArray& name : FileOps::encodePath(item.relativePath).split('/')) {
            if (!DiskNames::hasCharactersSomeDisksRefuse(name))
                continue;
            const QByteArray part = DiskNames::refusedPart(name);
            auto known = refused[toSource].find(part);
            if (known == refused[toSource].end())
                known = refused[toSource].insert(part, DiskNames::refuses(root, name));
            if (*known) {
                plan.refusedNames.append(item.relativePath);
                return true;
            }
        }
        return false;
    });
}

// Notes what the scans saw of every item of either side (a tree shared, not
// copied): the run leaves an item it would remove or replace that no longer
// matches where it is, and copies an item only while it is the kind seen
// (SyncRun).
void noteWhatWasSeen(SyncPlan& plan, const FolderComparer::Tree& sourceTree, const FolderComparer::Tree& targetTree)
{
    plan.seenInTarget = targetTree;
    plan.seenInSource = sourceTree;
}

// The checks after all rows: an empty side that would remove, then free space.
void checkSides(SyncPlan& plan, const QList<ComparisonEntry>& rows, bool twoWay, const SyncEngine::Capacity& capacity)
{
    const bool anySource = std::any_of(rows.cbegin(), rows.cend(), [](const ComparisonEntry& row) { return row.left.has_value(); });
    const bool anyTarget = std::any_of(rows.cbegin(), rows.cend(), [](const ComparisonEntry& row) { return row.right.has_value(); });
    if (!anySource && plan.count(Action::remove) > 0) {
        plan.problem = SyncProblem::of(SyncProblem::Kind::emptySourceWouldRemove);
        return;
    }
    if (twoWay && !anyTarget && plan.count(Action::removeFromSource) > 0) {
        plan.problem = SyncProblem::of(SyncProblem::Kind::emptyTargetWouldRemove);
        return;
    }
    const qint64 needed = plan.bytes({Action::add, Action::update});
    if (needed <= 0)
        return;
    const std::optional<int64_t> available = capacityOf(capacity, QUrl::fromLocalFile(plan.task.targetPath));
    if (available && *available < needed)
        plan.problem = SyncProblem::notEnoughSpace(needed, *available);
}

// Bytes and files of the source item of a one-way add, update or targetNewer:
// a folder (or package) measured, anything else by its stamp.
void sizeFromSource(SyncItem& item, const SyncTask& task, const std::optional<FileStamp>& stamp)
{
    const QByteArray path = itemPath(task.sourcePath, item.relativePath);
    const std::optional<FileStat> stat = ownStat(path);
    if (stat && stat->isDirectory()) {
        const FolderSize size = measured(path);
        item.bytes = size.bytes;
        if (item.isFolder)
            item.fileCount = size.fileCount;
    } else {
        item.bytes = stamp ? stamp->size : 0;
    }
}

// The two-way planner of one run: the baseline and the scans it weighs.
class TwoWay {
public:
    TwoWay(SyncPlan& plan, const std::optional<SyncBaseline>& baseline, const SyncTask& task,
           const FolderComparer::Tree& sourceTree, const FolderComparer::Tree& targetTree)
        : plan_(plan), task_(task), patterns_(SyncEngine::excludePatterns(task.excludes)),
          known_(baseline ? *baseline : SyncBaseline{{}, QDateTime::currentDateTimeUtc()}),
          hasBaseline_(baseline.has_value()), sourceTree_(sourceTree), targetTree_(targetTree)
    {
    }

    void bothSides(const ComparisonEntry& row)
    {
        const bool sourceChanged = known_.changed(row.relativePath, row.left);
        const bool targetChanged = known_.changed(row.relativePath, row.right);
        Action action = Action::conflict;
        qint64 bytes = row.left ? row.left->size : 0;
        if (hasBaseline_ && sourceChanged && !targetChanged) {
            action = Action::update;
        } else if (hasBaseline_ && !sourceChanged && targetChanged) {
            action = Action::updateSource;
            bytes = row.right ? row.right->size : 0;
        }
        const QDateTime sourceDate = row.left ? row.left->modified : FileStamp::distantPast();
        const QDateTime targetDate = row.right ? row.right->modified : FileStamp::distantPast();
        plan_.items.append({row.relativePath, false, action, bytes, targetDate > sourceDate, 1});
    }

    // An item one side has: new, edited since the baseline, or deleted on the other side.
    void oneSided(const ComparisonEntry& row)
    {
        const bool onSource = row.status == Status::onlyLeft;
        const std::optional<FileStamp>& stamp = onSource ? row.left : row.right;
        const QString& root = onSource ? task_.sourcePath : task_.targetPath;
        const QString& path = row.relativePath;
        const bool known = row.isFolder ? known_.containsItems(path) : known_.contains(path);
        // Nothing goes into, out of or below a folder that could not be read
        // on either side: whether an item there is new, or gone, is unknown.
        const bool unreadable = belowUnreadable(path, plan_.unreadablePaths);
        if (!known) {
            if (unreadable)
                return;
            const Action action = onSource ? Action::add : Action::addToSource;
            // A new folder with something inside that the task leaves out
            // goes file by file, so what is left out stays on its side.
            if (row.isFolder) {
                if (std::optional<QList<SyncEngine::FileToCopy>> files =
                        SyncEngine::filesToCopy(root, path, task_.includesHidden, patterns_)) {
                    for (const SyncEngine::FileToCopy& listed : *files)
                        plan_.items.append({listed.relativePath, false, action, listed.bytes, false, 1});
                    return;
                }
            }
            SyncItem item{path, row.isFolder, action, 0, false, 1};
            const QByteArray full = itemPath(root, path);
            const std::optional<FileStat> stat = ownStat(full);
            if (stat && stat->isDirectory()) {
                const FolderSize size = measured(full);
                item.bytes = size.bytes;
                if (row.isFolder)
                    item.fileCount = size.fileCount;
            } else {
                item.bytes = stamp ? stamp->size : 0;
            }
            plan_.items.append(item);
            return;
        }
        if (!row.isFolder && known_.changed(path, stamp)) {
            if (unreadable)
                return;
            plan_.items.append({path, false, onSource ? Action::add : Action::addToSource, stamp ? stamp->size : 0, false, 1});
            return;
        }
        if (row.isFolder && !followsWhole(path, onSource)) {
            plan(rowsBelow(path, onSource));
            return;
        }
        if (!task_.propagatesDeletions || unreadable) {
            ++plan_.keptDeletions;
            return;
        }
        SyncItem removal{path, row.isFolder, onSource ? Action::removeFromSource : Action::remove, 0, false, 1};
        if (row.isFolder)
            removal.fileCount = measured(itemPath(root, path)).fileCount;
        plan_.items.append(removal);
    }

    // The rows below a split folder, which count as rows of their own.
    void plan(const QList<ComparisonEntry>& rows)
    {
        for (const ComparisonEntry& row : rows) {
            if (row.right && !row.isFolder)
                ++plan_.targetFileCount;
            oneSided(row);
        }
    }

private:
    // A folder gone on the other side follows as a whole only when every file
    // below it here is known and unchanged and all of it could be read.
    bool followsWhole(const QString& folder, bool onSource) const
    {
        const QString prefix = folder + u'/';
        for (const QString& unreadable : plan_.unreadablePaths)
            if (unreadable == folder || unreadable.startsWith(prefix))
                return false;
        const FolderComparer::Tree& tree = onSource ? sourceTree_ : targetTree_;
        for (auto it = tree.cbegin(); it != tree.cend(); ++it)
            if (!it->isFolder && it.key().startsWith(prefix) && known_.changed(it.key(), it->stamp))
                return false;
        return true;
    }

    QList<ComparisonEntry> rowsBelow(const QString& folder, bool onSource) const
    {
        const QString prefix = folder + u'/';
        const FolderComparer::Tree& tree = onSource ? sourceTree_ : targetTree_;
        FolderComparer::Tree below;
        for (auto it = tree.cbegin(); it != tree.cend(); ++it)
            if (it.key().startsWith(prefix))
                below.insert(it.key(), *it);
        return onSource ? FolderComparer::merge(below, {}) : FolderComparer::merge({}, below);
    }

    SyncPlan& plan_;
    const SyncTask& task_;
    const QStringList patterns_;
    const SyncBaseline known_;
    const bool hasBaseline_;
    const FolderComparer::Tree& sourceTree_;
    const FolderComparer::Tree& targetTree_;
};

} // namespace LocalSyncPlan
} // namespace

namespace SyncEngine {

using namespace LocalSyncPlan;

std::optional<SyncPlan> plan(const SyncTask& task, const std::optional<SyncBaseline>& baseline,
                             const IsCancelled& isCancelled, const Progress& progress, const Capacity& capacity)
{
    SyncPlan plan;
    plan.task = task;
    if (std::optional<SyncProblem> problem = task.setupProblem()) {
        plan.problem = problem;
        return plan;
    }
    if (!isFolderAt(task.sourcePath)) {
        plan.problem = SyncProblem::of(SyncProblem::Kind::sourceMissing);
        return plan;
    }
    if (!isFolderAt(task.targetPath)) {
        plan.problem = SyncProblem::of(SyncProblem::Kind::targetMissing);
        return plan;
    }
    if (task.lastRun) {
        // A disk that was mounted on a folder at the last run and is not now
        // leaves the bare mount point: syncing it would fill the system disk
        // or archive the other side.
        if (task.lastRun->sourceDevice && !mountDevice(task.sourcePath)) {
            plan.problem = SyncProblem::notMountedFolder(task.sourceLabel());
            return plan;
        }
        if (task.lastRun->targetDevice && !mountDevice(task.targetPath)) {
            plan.problem = SyncProblem::notMountedFolder(task.targetLabel());
            return plan;
        }
    }
    if (::faccessat(AT_FDCWD, FileOps::encodePath(task.targetPath).constData(), W_OK, AT_EACCESS) != 0) {
        plan.problem = SyncProblem::of(SyncProblem::Kind::targetReadOnly);
        return plan;
    }
    const bool caseBlind = ignoresCase(task.targetPath);

    const QStringList patterns = excludePatterns(task.excludes);
    const FolderComparer::Excludes excludes = [&patterns](const QString& path, bool) { return matchesExclude(path, patterns); };
    qint64 count = 0;
    plan.scanStarted = QDateTime::currentDateTimeUtc();
    // The two sides are read at once: the target on a thread of its own,
    // which asks only whether to stop, the source here, which tells the
    // caller its progress and asks the caller's cancel. A cancel (or a failed
    // source scan) stops the other scan too.
    std::atomic<bool> stopTarget{false};
    qint64 targetCount = 0;
    std::future<std::optional<FolderComparer::Scan>> targetScan = std::async(std::launch::async, [&] {
        return FolderComparer::buildTree(task.targetURL(), task.includesHidden, excludes,
                                         [&stopTarget] { return stopTarget.load(); }, {}, targetCount);
    });
    std::optional<FolderComparer::Scan> source =
        FolderComparer::buildTree(task.sourceURL(), task.includesHidden, excludes, isCancelled, progress, count);
    if (!source)
        stopTarget = true;
    // The caller is asked until it says stop, never again after: a cancel
    // is one answer, however long the target's scan takes to wind down.
    while (targetScan.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        if (!stopTarget && isCancelled && isCancelled())
            stopTarget = true;
    std::optional<FolderComparer::Scan> target = targetScan.get();
    if (!source || !target || stopTarget)
        return std::nullopt;
    plan.unreadablePaths = unreadableOfBoth(*source, *target);
    std::optional<SyncBaseline> known = baseline;
    if (caseBlind) {
        const bool twoWay = task.direction == SyncTask::Direction::twoWay;
        const QHash<QString, QString> spelling =
            matchCase(source->tree, target->tree, plan, twoWay && known ? &*known : nullptr);
        if (known)
            known = respelled(*known, spelling);
    }
    const QList<ComparisonEntry> rows = FolderComparer::merge(source->tree, target->tree);

    if (task.direction == SyncTask::Direction::twoWay)
        return planItems(std::move(plan), rows, known, task, isCancelled, source->tree, target->tree, capacity);

    // A target folder that a source item of another kind replaces goes
    // whole into the archive with what it holds, so none of that is kept.
    QSet<QString> replacedFolders;
    QStringList keptExtras;
    for (const ComparisonEntry& row : rows) {
        if (isCancelled && isCancelled())
            return std::nullopt;
        if (row.right && !row.isFolder)
            ++plan.targetFileCount;
        switch (row.status) {
        case Status::same:
            ++plan.sameCount;
            break;
        case Status::onlyRight:
            if (task.extras == SyncTask::Extras::remove && !belowUnreadable(row.relativePath, plan.unreadablePaths)) {
                SyncItem removal{row.relativePath, row.isFolder, Action::remove, 0, false, 1};
                if (row.isFolder)
                    removal.fileCount = measured(itemPath(task.targetPath, row.relativePath)).fileCount;
                plan.items.append(removal);
            } else {
                keptExtras.append(row.relativePath);
            }
            break;
        case Status::leftNewer:
        case Status::rightNewer:
        case Status::different: {
            if (belowUnreadable(row.relativePath, plan.unreadablePaths))
                break; // what holds it could not be read: nothing there is replaced
            if (task.comparison == SyncTask::Comparison::contents && contentsEqual(row, task)) {
                ++plan.sameCount;
                break;
            }
            if (row.status == Status::different && !task.replacesDifferent && sameKind(row, task)) {
                ++plan.differentSkipped;
                break;
            }
            const QByteArray sourceItem = itemPath(task.sourcePath, row.relativePath);
            const std::optional<FileStat> stat = ownStat(sourceItem);
            const bool isFolder = stat && stat->isDirectory()
                                  && !FileMetadata::hasPackageExtension(FileOps::decodePath(BytePath::name(sourceItem)));
            SyncItem item{row.relativePath, isFolder, row.status == Status::rightNewer ? Action::targetNewer : Action::update,
                          0, false, 1};
            sizeFromSource(item, task, row.left);
            plan.items.append(item);
            if (const auto replaced = target->tree.constFind(row.relativePath);
                replaced != target->tree.cend() && replaced->isFolder)
                replacedFolders.insert(row.relativePath);
            break;
        }
        case Status::onlyLeft:
            if (belowUnreadable(row.relativePath, plan.unreadablePaths))
                break; // nothing is copied out of a folder that could not be read, nor into one
            if (row.isFolder) {
                if (std::optional<QList<FileToCopy>> files =
                        filesToCopy(task.sourcePath, row.relativePath, task.includesHidden, patterns)) {
                    for (const FileToCopy& file : *files)
                        plan.items.append({file.relativePath, false, Action::add, file.bytes, false, 1});
                    break;
                }
            }
            SyncItem item{row.relativePath, row.isFolder, Action::add, 0, false, 1};
            sizeFromSource(item, task, row.left);
            plan.items.append(item);
            break;
        }
    }
    plan.keptExtras = std::count_if(keptExtras.cbegin(), keptExtras.cend(), [&](const QString& path) {
        return !FolderComparer::hasAncestorIn(path, replacedFolders);
    });
    leaveOutRefusedNames(plan);
    noteWhatWasSeen(plan, source->tree, target->tree);
    checkSides(plan, rows, false, capacity);
    return plan;
}

std::optional<SyncPlan> planItems(SyncPlan plan, const QList<ComparisonEntry>& rows,
                                  const std::optional<SyncBaseline>& baseline, const SyncTask& task,
                                  const IsCancelled& isCancelled, const FolderComparer::Tree& sourceTree,
                                  const FolderComparer::Tree& targetTree, const Capacity& capacity)
{
    plan.isFirstTwoWayRun = !baseline;
    TwoWay twoWay(plan, baseline, task, sourceTree, targetTree);
    for (const ComparisonEntry& row : rows) {
        if (isCancelled && isCancelled())
            return std::nullopt;
        if (row.right && !row.isFolder)
            ++plan.targetFileCount;
        switch (row.status) {
        case Status::same:
            ++plan.sameCount;
            break;
        case Status::leftNewer:
        case Status::rightNewer:
        case Status::different:
            if (belowUnreadable(row.relativePath, plan.unreadablePaths))
                break; // what holds it could not be read on one side: neither side is replaced
            if (task.comparison == SyncTask::Comparison::contents && contentsEqual(row, task))
                ++plan.sameCount;
            else
                twoWay.bothSides(row);
            break;
        case Status::onlyLeft:
        case Status::onlyRight:
            twoWay.oneSided(row);
            break;
        }
    }
    leaveOutRefusedNames(plan);
    noteWhatWasSeen(plan, sourceTree, targetTree);
    checkSides(plan, rows, true, capacity);
    return plan;
}

bool ignoresCase(const QString& folder)
{
    const QByteArray root = FileOps::encodePath(folder);
    const QByteArray probe = ".vorel-case-probe-" + QUuid::createUuid().toString(QUuid::Id128).toLower().toLatin1();
    const QByteArray path = BytePath::join(root, probe);
    UniqueFd made(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!made.isOpen())
        return false;
    made.reset();
    const bool blind = FileStat::exists(BytePath::join(root, probe.toUpper()));
    ::unlink(path.constData());
    return blind;
}

std::expected<void, PlatformError> renameCase(const QUrl& root, const QString& from, const QString& to)
{
    const QByteArray rootPath = LocalURL::path(root);
    const QByteArray item = BytePath::join(rootPath, FileOps::encodePath(from));
    const QByteArray renamed = BytePath::join(BytePath::parent(item), FileOps::encodePath(lastName(to)));
    const QByteArray aside = BytePath::join(BytePath::parent(item),
                                            ".vorel-rename-" + QUuid::createUuid().toString(QUuid::Id128).toLatin1());
    const std::expected<FileStat, int> before = FileStat::of(item);
    if (std::expected<void, PlatformError> moved = FileOps::moveNoReplace(item, aside); !moved)
        return moved;
    if (std::expected<void, PlatformError> moved = FileOps::moveNoReplace(aside, renamed); !moved) {
        (void)FileOps::moveNoReplace(aside, item); // back to its old name
        return moved;
    }
    // Some drivers date a renamed file anew (fusefat): it keeps its date, so
    // the next check finds it as it was.
    const std::expected<FileStat, int> now = FileStat::of(renamed);
    if (before && now && now->isRegular() && now->modified != before->modified) {
        const timespec times[2] = {{time_t(before->accessed.seconds), long(before->accessed.nanoseconds)},
                                   {time_t(before->modified.seconds), long(before->modified.nanoseconds)}};
        ::utimensat(AT_FDCWD, renamed.constData(), times, AT_SYMLINK_NOFOLLOW);
    }
    return {};
}

std::optional<qint64> mountDevice(const QString& folder)
{
    const QByteArray path = FileOps::encodePath(QDir::cleanPath(folder));
    const std::expected<FileStat, int> stat = FileStat::of(path, true);
    if (!stat || path == "/" || !FileOps::isMountRoot(path, *stat))
        return std::nullopt;
    return qint64(stat->dev);
}

bool sameKind(const ComparisonEntry& row, const SyncTask& task)
{
    const auto kind = [&](const QString& root) -> std::optional<bool> {
        const std::optional<FileStat> stat = ownStat(itemPath(root, row.relativePath));
        return stat ? std::optional<bool>(stat->isDirectory()) : std::nullopt;
    };
    return kind(task.sourcePath) == kind(task.targetPath);
}

bool contentsEqual(const ComparisonEntry& row, const SyncTask& task)
{
    if (row.isFolder || !row.left || !row.right || row.left->size != row.right->size || !sameKind(row, task))
        return false;
    const std::optional<QByteArray> source = FileDigest::sha256Hex(LocalURL::fromPath(itemPath(task.sourcePath, row.relativePath)));
    if (!source)
        return false;
    const std::optional<QByteArray> target = FileDigest::sha256Hex(LocalURL::fromPath(itemPath(task.targetPath, row.relativePath)));
    return target && *source == *target;
}

std::optional<QList<FileToCopy>> filesToCopy(const QString& root, const QString& inFolder, bool includesHidden,
                                             const QStringList& patterns)
{
    const QByteArray rootPath = FileOps::encodePath(root);
    UniqueFd top(::open(itemPath(root, inFolder).constData(), walkOpenFlags));
    if (!top.isOpen())
        return std::nullopt;
    QList<FileToCopy> files;
    bool needed = false;
    DirectoryReader reader;
    // Depth first, names in byte order.
    // What cannot be read inside is left out too, as the scans leave it out,
    // so that nothing is copied out of a folder that cannot be read.
    const std::function<void(int, const QByteArray&)> walk = [&](int folderFd, const QByteArray& relative) {
        std::vector<QByteArray> names;
        if (reader.read(folderFd, [&](const char* name, unsigned char) {
                names.emplace_back(name);
                return true;
            }) == DirectoryReader::Outcome::failed)
            needed = true;
        std::sort(names.begin(), names.end());
        const QSet<QByteArray> hidden = includesHidden ? QSet<QByteArray>() : HiddenList::read(folderFd);
        for (const QByteArray& name : names) {
            const QByteArray path = relative + '/' + name;
            const QString pathText = FileOps::decodePath(path);
            std::expected<FileStat, int> stat = FileStat::at(folderFd, name.constData());
            if (!stat) {
                needed = needed || stat.error() != ENOENT;
                continue;
            }
            const bool isDirectory = stat->isDirectory();
            const bool isHidden = name.startsWith('.') || hidden.contains(name);
            if (matchesExclude(pathText, patterns) || (!includesHidden && isHidden)) {
                needed = true;
                continue;
            }
            if (isDirectory && FileMetadata::hasPackageExtension(FileOps::decodePath(name))) {
                files.append({pathText, folderBytes(LocalURL::fromPath(BytePath::join(rootPath, path)))});
            } else if (isDirectory) {
                UniqueFd child(::openat(folderFd, name.constData(), walkOpenFlags | O_NOFOLLOW));
                if (child.isOpen())
                    walk(child.get(), path);
                else
                    needed = needed || errno != ENOENT;
            } else {
                files.append({pathText, qint64(stat->size)});
            }
        }
    };
    walk(top.get(), FileOps::encodePath(inFolder));
    return needed ? std::optional<QList<FileToCopy>>(files) : std::nullopt;
}

qint64 folderBytes(const QUrl& folder)
{
    return measured(LocalURL::path(folder)).bytes;
}

qint64 itemBytes(const QUrl& root, const QString& path, const std::optional<FileStamp>& stamp)
{
    const QByteArray item = BytePath::join(LocalURL::path(root), FileOps::encodePath(path));
    const std::optional<FileStat> stat = ownStat(item);
    if (stat && stat->isDirectory())
        return measured(item).bytes;
    return stamp ? stamp->size : 0;
}

} // namespace SyncEngine
