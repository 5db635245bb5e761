/*
 * Plans a transfer in two stages. plan() checks the request and makes an item with target and
 * conflict for each source it keeps; once the resolutions are set, expandMerges() replaces
 * mergeable folders by items for their entries, which mergeWalk() gathers recursively in a
 * MergeState. Both stages keep lower-cased keys of the destinations given out, so two items that
 * want the same name are noticed even before either exists on disk. Conflicts reflect the disk at
 * the time of the call.
 */
#include "TransferPlanner.h"

#include "core/filemodel/FileMetadata.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"
#include "core/platform/FileStat.h"

#include <QCollator>
#include <QDir>
#include <QSet>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Drops a trailing slash, without which lastComponent() would return an empty name: "/a/b/"
// becomes "/a/b". A URL that is not a local file gives an empty path.
QString standardizedPath(const QUrl& url)
{
    return QDir::cleanPath(url.toLocalFile());
}

QString parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    // The root keeps its slash: the parent of "/a" is "/", not an empty path.
    return slash == 0 ? u"/"_s : path.left(slash);
}

QString lastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString childPath(const QString& folder, const QString& name)
{
    if (folder.endsWith(u'/'))
        return folder + name;
    return folder + u'/' + name;
}

bool isRealFolder(const QString& path)
{
    const std::expected<FileStat, int> stat = FileStat::of(FileOps::encodePath(path));
    return stat && stat->isDirectory();
}

bool insideByPath(const QString& destination, const QString& source)
{
    // The added slash keeps "/a/bc" from counting as inside "/a/b"; the root already ends in one,
    // and "//" would match nothing.
    return destination == source || destination.startsWith(source.endsWith(u'/') ? source : source + u'/');
}

// The destination lies inside the source folder by identity: one of its
// ancestors is the source itself, however either path is spelled. Only a
// real folder can be descended into by a copy; a link is copied as a link.
bool insideByIdentity(const QUrl& destination, const QUrl& source)
{
    if (!isRealFolder(source.toLocalFile()))
        return false;
    // The ancestors that count are those of the folder the copy really writes
    // into, whatever links its path passes through.
    char* resolved = ::realpath(LocalURL::path(destination).constData(), nullptr);
    // When the destination cannot be resolved, its ancestors are checked along the path as given.
    if (!resolved)
        return FileMetadata::isInside(destination, source);
    const QUrl real = LocalURL::fromPath(QByteArray(resolved));
    // realpath() allocated the buffer with malloc(), so it is released with free(), after
    // QByteArray has copied it.
    std::free(resolved);
    return FileMetadata::isInside(real, source);
}

// One state serves all the walks of an expandMerges() call, so a name claimed in one folder is
// known to the walks that follow.
struct MergeState {
    MergeFileRule rule;
    QSet<QString> claimed; // lower-cased destination paths
    QList<TransferItem> items;
    QList<QUrl> walkedFolders;
};

std::expected<QStringList, PlatformError> listNames(const QString& folder)
{
    const QByteArray path = FileOps::encodePath(folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return std::unexpected(PlatformError::posix(errno, path));
    QStringList names;
    // readdir() returns null both at the end and on failure; only an errno that was cleared
    // beforehand tells the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Skips just "." and "..", which would lead the walk back to this folder or its parent;
        // other names with a leading dot are kept.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        names.append(FileOps::decodePath(QByteArray(name)));
    }
    // Saved first because closedir() may overwrite errno.
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        return std::unexpected(PlatformError::posix(error, path));
    return names;
}

ConflictResolution ruleResolution(MergeFileRule rule, const QUrl& entry, const QUrl& existing)
{
    switch (rule) {
    case MergeFileRule::keepBoth: return ConflictResolution::keepBoth;
    case MergeFileRule::replace: return ConflictResolution::replace;
    case MergeFileRule::skip: return ConflictResolution::skip;
    case MergeFileRule::replaceIfNewer:
        // A lead of 2 seconds or less, or a time that cannot be read, leaves the existing file in
        // place.
        return TransferPlanner::isNewer(entry, existing) ? ConflictResolution::replace : ConflictResolution::skip;
    }
    return ConflictResolution::keepBoth;
}

// Pairs each entry of source with the same name in into and descends where both are plain folders.
// root stays the top folder of the merge through the whole recursion. The first folder that cannot
// be listed ends the walk, and expandMerges() then returns the error instead of a partial plan.
std::expected<void, PlatformError> mergeWalk(const QUrl& source, const QUrl& into, const QUrl& root,
                                             MergeState& state)
{
    state.walkedFolders.append(source);
    const QString sourcePath = source.toLocalFile();
    const QString intoPath = into.toLocalFile();
    std::expected<QStringList, PlatformError> names = listNames(sourcePath);
    if (!names)
        return std::unexpected(names.error());
    // readdir() promises no order, so names are sorted, with "file2" before "file10". Names that
    // compare equal stay in listing order, and the first to be walked claims a shared target.
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names->begin(), names->end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });

    for (const QString& name : *names) {
        if (name == u".DS_Store"_s)
            continue;
        const QUrl entry = QUrl::fromLocalFile(childPath(sourcePath, name));
        const QUrl target = QUrl::fromLocalFile(childPath(intoPath, name));
        const QString key = target.toLocalFile().toLower();
        // Must be tested before the insert below, after which every key is present.
        const bool newlyClaimed = !state.claimed.contains(key);
        state.claimed.insert(key);

        if (!FileMetadata::exists(target)) {
            // The target can be free on disk yet promised to an earlier item: of "Readme" and
            // "README", the first gets no conflict and the second existingItem with keepBoth.
            state.items.append(newlyClaimed ? TransferItem{entry, target, TransferItem::Conflict::none,
                                                           ConflictResolution::skip, std::nullopt, false}
                                            : TransferItem{entry, target, TransferItem::Conflict::existingItem,
                                                           ConflictResolution::keepBoth, std::nullopt, false});
            continue;
        }
        if (FileMetadata::isSameItem(entry, target))
            continue;
        const bool entryIsFolder = FileMetadata::isPlainFolder(entry);
        const bool targetIsFolder = FileMetadata::isPlainFolder(target);
        const bool targetInsideRoot = FileMetadata::isInside(target, root);
        // A target folder is merged into once; a second source folder claiming it becomes a single
        // keepBoth item below. A target inside root is not entered either, as the merge would
        // write into the tree it reads.
        if (entryIsFolder && targetIsFolder && newlyClaimed && !targetInsideRoot) {
            if (std::expected<void, PlatformError> walked = mergeWalk(entry, target, root, state); !walked)
                return walked;
            continue;
        }
        // The rule decides only between two entries that are not plain folders. A file "x" meeting
        // a folder "x" gets keepBoth even under replace, so a whole folder is not replaced by a
        // file.
        const ConflictResolution resolution = (entryIsFolder || targetIsFolder || targetInsideRoot || !newlyClaimed)
                                                  ? ConflictResolution::keepBoth
                                                  : ruleResolution(state.rule, entry, target);
        state.items.append(
            TransferItem{entry, target, TransferItem::Conflict::existingItem, resolution, std::nullopt, false});
    }
    return {};
}

// Claims the destination as a side effect, so it is to be asked once per item. Both folders are
// looked up again, since the disk may have changed after canMerge was set.
bool canBeMerged(const TransferItem& item, QSet<QString>& claimed)
{
    if (item.conflict != TransferItem::Conflict::existingItem || !item.canMerge)
        return false;
    if (!FileMetadata::isPlainFolder(item.source) || !FileMetadata::isPlainFolder(item.destination))
        return false;
    const QString key = item.destination.toLocalFile().toLower();
    if (claimed.contains(key))
        return false;
    claimed.insert(key);
    return !FileMetadata::isInside(item.destination, item.source);
}

} // namespace

namespace TransferPlanner {

std::expected<TransferPlan, TransferPlanError> plan(TransferKind kind, const QList<QUrl>& sources,
                                                    const QUrl& destination)
{
    if (sources.isEmpty())
        return std::unexpected(TransferPlanError::nothingSelected());
    const QString destinationPath = standardizedPath(destination);
    const QUrl destinationURL = QUrl::fromLocalFile(destinationPath);
    // An empty path, as from a URL that is not a local file, counts as a missing destination.
    if (destinationPath.isEmpty() || !FileMetadata::isDirectory(destinationURL))
        return std::unexpected(TransferPlanError::destinationMissing());

    QList<TransferItem> items;
    QSet<QString> takenNames;
    for (const QUrl& rawSource : sources) {
        const QString sourcePath = standardizedPath(rawSource);
        const QUrl source = QUrl::fromLocalFile(sourcePath);
        const QString name = lastComponent(sourcePath);
        if (insideByPath(destinationPath, sourcePath) || insideByIdentity(destinationURL, source))
            return std::unexpected(TransferPlanError::destinationInsideSource(name));

        const QString parent = parentPath(sourcePath);
        // The identity test catches a parent spelled differently, for example through a link.
        const bool alreadyThere = parent == destinationPath
                                  || FileMetadata::isSameItem(QUrl::fromLocalFile(parent), destinationURL);
        if (kind == TransferKind::move && alreadyThere)
            continue;

        const QUrl target = QUrl::fromLocalFile(childPath(destinationPath, name));
        const QString key = name.toLower();
        TransferItem item{source, target, TransferItem::Conflict::none, ConflictResolution::skip, std::nullopt, false};
        // Comes before the exists() test because the target is then the source itself and would be
        // taken for a clash with another item.
        if (alreadyThere) {
            item.conflict = TransferItem::Conflict::sameItem;
            item.resolution = ConflictResolution::keepBoth;
        } else if (FileMetadata::exists(target)) {
            item.conflict = TransferItem::Conflict::existingItem;
            item.canMerge = FileMetadata::isPlainFolder(source) && FileMetadata::isPlainFolder(target);
        } else if (takenNames.contains(key)) {
            // Two sources share a name, such as "/a/x" and "/b/X". canMerge stays false, as there
            // is no folder on disk to merge into yet, so resolveConflicts() turns merge into
            // keepBoth here.
            item.conflict = TransferItem::Conflict::existingItem;
        }
        takenNames.insert(key);
        items.append(item);
    }
    if (items.isEmpty())
        return std::unexpected(TransferPlanError::alreadyInDestination());
    return TransferPlan(kind, destinationURL, items);
}

std::expected<TransferPlan, PlatformError> expandMerges(const TransferPlan& plan, MergeFileRule rule)
{
    MergeState state{rule, {}, {}, {}};
    // Items that are not merged claim their destinations first, wherever they stand in the plan.
    // If "/b/docs" is to be kept beside "/d/Docs", a merge of "/a/Docs" into that folder falls
    // back to keepBoth, even when it is listed earlier.
    for (const TransferItem& item : plan.items)
        if (item.resolution != ConflictResolution::merge)
            state.claimed.insert(item.destination.toLocalFile().toLower());

    for (const TransferItem& item : plan.items) {
        if (item.resolution != ConflictResolution::merge) {
            state.items.append(item);
            continue;
        }
        if (!canBeMerged(item, state.claimed)) {
            TransferItem kept = item;
            kept.resolution = ConflictResolution::keepBoth;
            state.items.append(kept);
            continue;
        }
        if (std::expected<void, PlatformError> walked = mergeWalk(item.source, item.destination, item.source, state);
            !walked)
            return std::unexpected(walked.error());
    }
    TransferPlan expanded(plan.kind, plan.destinationFolder, state.items);
    // Folders from an earlier expansion stay in front, so expanding a plan again does not lose
    // them.
    expanded.mergedSourceFolders = plan.mergedSourceFolders + state.walkedFolders;
    return expanded;
}

bool isNewer(const QUrl& url, const QUrl& than)
{
    const std::expected<FileStat, int> a = FileStat::of(LocalURL::path(url));
    const std::expected<FileStat, int> b = FileStat::of(LocalURL::path(than));
    if (!a || !b)
        return false;
    // The signed difference lets the nanosecond part be negative: 13 s against 10.5 s gives
    // 3'000'000'000 - 500'000'000 = 2'500'000'000, which is newer. Exactly 2 seconds is not, so
    // times rounded to 2-second steps, as on FAT, do not pass for newer.
    const int64_t nanoseconds = (a->modified.seconds - b->modified.seconds) * 1'000'000'000
                                + (int64_t(a->modified.nanoseconds) - int64_t(b->modified.nanoseconds));
    return nanoseconds > 2'000'000'000;
}

} // namespace TransferPlanner
