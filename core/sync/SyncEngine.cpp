/*
 * Carries out the archive moves of a sync run and prepares its copy plans, working from relative
 * paths joined to a root. Paths are handled as bytes on disk and as decoded strings in keys and
 * names, so each crossing goes through the encode and decode pair. Copies are grouped by parent
 * folder, one plan per group, sorted by bytes so that the result does not depend on hash order.
 * Making a plan already creates its destination folder, while the copying itself is left to
 * whoever receives the plan.
 */
#include "SyncEngine.h"

#include "core/filemodel/FileMetadata.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/remote/RemoteReplace.h"
#include "core/transfer/TransferPlanner.h"

#include <QLocale>

#include <algorithm>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// How many numbered names an archive move tries before it gives up.
constexpr int archiveNameAttempts = 10'000;

// "a.txt" -> "a 2.txt"; "Makefile" -> "Makefile 2".
QByteArray numberedName(const QByteArray& name, int number)
{
    // The extension is a view into this string, which must stay alive until the name is put
    // together. For "a.txt", 5 characters less 3 for the extension and 1 for the dot leave "a",
    // giving "a 2.txt".
    const QString text = FileOps::decodePath(name);
    const QStringView extension = FileMetadata::pathExtension(text);
    const QString suffix = u' ' + QString::number(number);
    if (extension.isEmpty())
        return FileOps::encodePath(text + suffix);
    const QString base = text.left(text.size() - extension.size() - 1);
    return FileOps::encodePath(base + suffix + u'.' + extension);
}

// Comparing the strings directly would go by UTF-16 units, which puts characters beyond U+FFFF
// before those from U+E000 on; their UTF-8 bytes sort the other way round.
bool byteOrder(const QString& a, const QString& b)
{
    return FileOps::encodePath(a) < FileOps::encodePath(b);
}

// "a/b/c.txt" gives "a/b", and "c.txt" gives the empty key of the top level.
QString parentKey(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

} // namespace

namespace SyncEngine {

QUrl archiveFolder(const QUrl& target, const QDateTime& date)
{
    const QByteArray archive = BytePath::join(LocalURL::path(target), FileOps::encodePath(archiveFolderName));
    return LocalURL::fromPath(BytePath::join(archive, FileOps::encodePath(RemoteReplace::timestamp(date))));
}

ArchiveResult moveToArchive(const QStringList& paths, const QUrl& root, const QUrl& archive)
{
    const QByteArray rootPath = LocalURL::path(root);
    const QByteArray archivePath = LocalURL::path(archive);
    ArchiveResult result;
    for (const QString& relativePath : paths) {
        const QByteArray relative = FileOps::encodePath(relativePath);
        const QByteArray item = BytePath::join(rootPath, relative);
        const QByteArray place = BytePath::join(archivePath, relative);
        const QByteArray folder = BytePath::parent(place);
        // The item's parent folders must exist inside the archive before the move. If they cannot
        // be made, only this path is recorded as failed and the loop goes on.
        if (auto made = FileOps::makeFolders(folder); !made) {
            result.failures.append({relativePath, made.error()});
            continue;
        }
        const QByteArray name = BytePath::name(place);
        QByteArray candidate = place;
        std::expected<void, PlatformError> moved = FileOps::moveNoReplace(item, candidate);
        // Only a taken name is worth another try; any other error would come back for each number,
        // so it ends the loop at once. Numbers run from 2 to 9999, and when all of them are taken
        // the last EEXIST is what gets reported.
        for (int number = 2; !moved && moved.error().code == EEXIST && number < archiveNameAttempts; ++number) {
            candidate = BytePath::join(folder, numberedName(name, number));
            moved = FileOps::moveNoReplace(item, candidate);
        }
        // The recorded destination is the name that finally worked, perhaps a numbered one, so a
        // caller can find the item again without working out the name.
        if (moved)
            result.moves.append({LocalURL::fromPath(item), LocalURL::fromPath(candidate)});
        else
            result.failures.append({relativePath, moved.error()});
    }
    return result;
}

QHash<QString, QStringList> groupByFolder(const QStringList& paths)
{
    QHash<QString, QStringList> groups;
    for (const QString& path : paths)
        groups[parentKey(path)].append(path);
    return groups;
}

std::expected<TransferPlan, PlatformError> transferPlan(const QString& folder, const QHash<QString, QStringList>& groups,
                                                       const QUrl& from, const QUrl& to)
{
    const QByteArray sourceRoot = LocalURL::path(from);
    const QByteArray destinationRoot = LocalURL::path(to);
    const QByteArray destination =
        folder.isEmpty() ? destinationRoot : BytePath::join(destinationRoot, FileOps::encodePath(folder));
    // The folder is made before planning, since the planner is given it as an existing place to
    // copy into. It stays there even if planning then fails.
    if (std::expected<void, PlatformError> made = FileOps::makeFolders(destination); !made)
        return std::unexpected(made.error());

    // A folder without a group gives an empty list here, not an error. The list is a copy, so
    // sorting it leaves the caller's groups in input order.
    QStringList paths = groups.value(folder);
    std::sort(paths.begin(), paths.end(), byteOrder);
    QList<QUrl> sources;
    for (const QString& path : paths)
        sources.append(LocalURL::fromPath(BytePath::join(sourceRoot, FileOps::encodePath(path))));
    std::expected<TransferPlan, TransferPlanError> plan =
        TransferPlanner::plan(TransferKind::copy, sources, LocalURL::fromPath(destination));
    // If the destination can be read after all, the answer given is that it is not a folder;
    // otherwise the error from reading it is passed on.
    if (!plan) {
        // The folder is there but cannot be used: say why as the system does.
        const std::expected<FileStat, int> stat = FileStat::of(destination, true);
        return std::unexpected(PlatformError::posix(stat ? ENOTDIR : stat.error(), destination));
    }
    // The planner also takes a name that matches an earlier source's but for
    // case; on this file system that is another item, and it is copied.
    for (TransferItem& item : plan->items) {
        if (item.conflict != TransferItem::Conflict::existingItem)
            continue;
        // The disk decides which case this is. When something is at the destination, the item is
        // skipped and what is there stays. When nothing is, as for "a.txt" planned after "A.txt"
        // with neither there yet, the item is rebuilt without a conflict.
        if (FileStat::exists(LocalURL::path(item.destination)))
            item.resolution = ConflictResolution::skip;
        else
            item = TransferItem{item.source, item.destination, TransferItem::Conflict::none, ConflictResolution::skip,
                                item.byteSize, false};
    }
    return *plan;
}

QList<TransferPlan> transferPlans(const QStringList& paths, const QUrl& from, const QUrl& to)
{
    const QHash<QString, QStringList> groups = groupByFolder(paths);
    QStringList folders = groups.keys();
    std::sort(folders.begin(), folders.end(), byteOrder);
    QList<TransferPlan> plans;
    // A folder whose plan fails is dropped here along with its error. A caller that has to report
    // the reason must call transferPlan for each folder itself.
    for (const QString& folder : folders)
        if (std::expected<TransferPlan, PlatformError> plan = transferPlan(folder, groups, from, to))
            plans.append(std::move(*plan));
    return plans;
}

QString conflictName(const QString& name, const QDateTime& date)
{
    // The C locale keeps the stamp the same whatever the user's language. It goes down to the
    // minute, so the same name stamped twice within one minute gives the same result; nothing is
    // looked up on disk here.
    const QString stamp = u" (conflict "_s + QLocale::c().toString(date.toLocalTime(), u"yyyy-MM-dd HHmm"_s) + u')';
    const QStringView extension = FileMetadata::pathExtension(name);
    if (extension.isEmpty())
        return name + stamp;
    // For "notes.txt", 9 characters less 3 and the dot leave "notes", and the stamp goes before
    // the extension so that the copy keeps its file type.
    return name.left(name.size() - extension.size() - 1) + stamp + u'.' + extension;
}

} // namespace SyncEngine
