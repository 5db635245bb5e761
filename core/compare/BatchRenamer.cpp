#include "BatchRenamer.h"

#include "core/filemodel/FileItem.h"
#include "core/filemodel/StandardizedURL.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/JsonStore.h"
#include "core/platform/LocalURL.h"
#include "core/platform/NameLimit.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <set>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QUrl batchRenamerSibling(const QUrl& item, const QString& name)
{
    return RenamePreview{item, name, RenamePreview::Problem::none}.destination();
}

bool batchRenamerIsInvalidName(const QString& name)
{
    bool blank = true;
    for (QChar c : name) {
        if (c != u' ' && c != u'\t') {
            blank = false;
            break;
        }
    }
    return blank || name.contains(u'/') || name.contains(QChar(0)) || name == u"." || name == u"..";
}

// The names in a folder, exactly as stored.
QList<QString> batchRenamerFolderNames(const QByteArray& folder)
{
    QList<QString> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(FileOps::decodePath(name));
    }
    ::closedir(dir);
    return names;
}

// Whether the item a lookup of `target` found is one of the batch's own under
// another spelling: a volume that ignores letter case (FAT) finds "Photo.JPG"
// when asked for "photo.JPG", and some of them (through FUSE) give each
// spelling an inode number of its own, so identity alone cannot tell.
bool batchRenamerOwnSpelling(const QUrl& target, const QSet<QByteArray>& ownPaths, QHash<QByteArray, QList<QString>>& listings)
{
    const QByteArray path = LocalURL::path(target);
    const QByteArray folder = BytePath::parent(path);
    auto listing = listings.find(folder);
    if (listing == listings.end())
        listing = listings.insert(folder, batchRenamerFolderNames(folder));
    const QString name = target.fileName();
    if (listing->contains(name))
        return false; // stored under exactly this name: another item
    bool found = false;
    for (const QString& stored : *listing) {
        if (stored.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!ownPaths.contains(folder + '/' + FileOps::encodePath(stored)))
            return false;
        found = true;
    }
    return found;
}

// What a rename needs from the folder that holds the items, read once per
// folder: the longest name its file system takes, and whether the user may
// change its entries at all.
struct BatchRenamerFolder {
    long maxNameBytes = 255;
    bool writable = true;
    std::optional<FileStat> status;
};

// Whether the user may give the item `status` another name in `folder`: the
// folder must take changes, and a folder with the sticky bit (such as /tmp)
// only from the owner of the folder or of the item. (A folder renamed within
// its own parent needs no right on itself.)
bool batchRenamerMayRename(const BatchRenamerFolder& folder, const std::optional<FileStat>& status)
{
    if (!folder.writable)
        return false;
    const uid_t user = ::geteuid();
    return user == 0 || !status || !folder.status || !(folder.status->mode & S_ISVTX) || folder.status->uid == user
        || status->uid == user;
}

// The error of a move out of a hidden temporary, told as the move of the
// user's item to its new name: the temporary is no name the user knows.
PlatformError batchRenamerUsersError(PlatformError error, const BatchRenamer::StagedRename& item)
{
    if (error.domain != ErrorDomain::Posix)
        return error;
    error.path = item.original.toLocalFile();
    error.destination = item.target.toLocalFile();
    return error;
}

BatchRenamer::Failure batchRenamerFailure(const QUrl& source, const PlatformError& error)
{
    return {source, error.localizedDescription()};
}

std::expected<void, PlatformError> batchRenamerSystemMove(const QByteArray& from, const QByteArray& to)
{
    return FileOps::moveNoReplace(from, to);
}

} // namespace

namespace BatchRenamer {

QList<RenamePreview> preview(const QList<QUrl>& items, const RenameRule& rule)
{
    QList<QUrl> sources;
    sources.reserve(items.size());
    for (const QUrl& item : items)
        sources.append(StandardizedURL::url(item));

    // The batch's own items by identity: a target taken by one of them is
    // free by the time its temporary moves there.
    std::set<std::pair<dev_t, ino_t>> own;
    QSet<QByteArray> ownPaths;
    QList<std::optional<FileStat>> statuses;
    statuses.reserve(sources.size());
    for (const QUrl& source : sources) {
        const auto stat = FileStat::of(LocalURL::path(source));
        statuses.append(stat ? std::optional<FileStat>(*stat) : std::nullopt);
        if (stat)
            own.insert({stat->dev, stat->ino});
        ownPaths.insert(LocalURL::path(source));
    }
    QHash<QByteArray, QList<QString>> listings;
    QHash<QByteArray, BatchRenamerFolder> folders;
    auto folderOf = [&folders](const QByteArray& path) -> const BatchRenamerFolder& {
        auto found = folders.find(path);
        if (found == folders.end()) {
            const auto stat = FileStat::of(path);
            found = folders.insert(path, BatchRenamerFolder{NameLimit::maxNameBytes(path),
                                                            FileItem::isWritableAt(AT_FDCWD, path.constData()),
                                                            stat ? std::optional<FileStat>(*stat) : std::nullopt});
        }
        return *found;
    };

    const RenameRule::Prepared prepared(rule);
    QList<std::optional<QString>> names;
    names.reserve(sources.size());
    QHash<QString, int> targetCounts;
    for (qsizetype index = 0; index < sources.size(); ++index) {
        names.append(prepared.newName(sources[index], int64_t(index)));
        if (names.last())
            ++targetCounts[batchRenamerSibling(sources[index], *names.last()).path().toLower()];
    }

    QList<RenamePreview> previews;
    previews.reserve(sources.size());
    for (qsizetype index = 0; index < sources.size(); ++index) {
        const QUrl& source = sources[index];
        const std::optional<QString>& name = names[index];
        if (!name) {
            previews.append({source, RenamePreview{source, {}, RenamePreview::Problem::none}.currentName(), RenamePreview::Problem::invalid});
            continue;
        }
        RenamePreview preview{source, *name, RenamePreview::Problem::none};
        const QUrl target = preview.destination();
        const QByteArray sourcePath = LocalURL::path(source);
        if (batchRenamerIsInvalidName(*name)) {
            preview.problem = RenamePreview::Problem::invalid;
        } else if (*name == preview.currentName()) {
            preview.problem = RenamePreview::Problem::unchanged;
        } else if (FileOps::encodePath(*name).size() > folderOf(BytePath::parent(sourcePath)).maxNameBytes) {
            preview.problem = RenamePreview::Problem::tooLong;
        } else if (targetCounts.value(target.path().toLower()) > 1) {
            preview.problem = RenamePreview::Problem::duplicate;
        } else if (const auto there = FileStat::of(LocalURL::path(target));
                   there && !own.contains({there->dev, there->ino}) && !batchRenamerOwnSpelling(target, ownPaths, listings)) {
            preview.problem = RenamePreview::Problem::exists;
        } else if (!batchRenamerMayRename(folderOf(BytePath::parent(sourcePath)), statuses[index])) {
            preview.problem = RenamePreview::Problem::notPermitted;
        }
        previews.append(preview);
    }
    return previews;
}

std::expected<QList<std::pair<QUrl, QUrl>>, Failure> apply(const QList<RenamePreview>& previews, TransferJournal* journal)
{
    return apply(previews, journal, batchRenamerSystemMove);
}

std::expected<QList<std::pair<QUrl, QUrl>>, Failure> apply(const QList<RenamePreview>& previews, TransferJournal* journal,
                                                           const Move& move)
{
    QList<StagedRename> staged;
    for (const RenamePreview& preview : previews) {
        if (!preview.willRename())
            continue;
        const QUrl temporary =
            batchRenamerSibling(preview.source, u".vorel-rename-" + JsonStore::uuidText(QUuid::createUuid()));
        if (journal) {
            if (auto noted = journal->recordPendingRename(temporary, preview.source, preview.destination()); !noted) {
                rollBack(staged, journal, move);
                return std::unexpected(batchRenamerFailure(preview.source, noted.error()));
            }
        }
        if (auto moved = move(LocalURL::path(preview.source), LocalURL::path(temporary)); !moved) {
            if (journal)
                journal->remove(temporary);
            rollBack(staged, journal, move);
            return std::unexpected(batchRenamerFailure(preview.source, moved.error()));
        }
        staged.append({preview.source, temporary, preview.destination()});
    }

    QList<std::pair<QUrl, QUrl>> applied;
    for (qsizetype index = 0; index < staged.size(); ++index) {
        const StagedRename& item = staged[index];
        if (auto moved = move(LocalURL::path(item.temporary), LocalURL::path(item.target)); !moved) {
            for (qsizetype done = index - 1; done >= 0; --done)
                (void)move(LocalURL::path(staged[done].target), LocalURL::path(staged[done].original));
            rollBack(staged.mid(index), journal, move);
            return std::unexpected(batchRenamerFailure(item.original, batchRenamerUsersError(moved.error(), item)));
        }
        if (journal)
            journal->remove(item.temporary);
        applied.append({item.original, item.target});
    }
    return applied;
}

void rollBack(const QList<StagedRename>& staged, TransferJournal* journal)
{
    rollBack(staged, journal, batchRenamerSystemMove);
}

void rollBack(const QList<StagedRename>& staged, TransferJournal* journal, const Move& move)
{
    for (qsizetype index = staged.size() - 1; index >= 0; --index) {
        const StagedRename& item = staged[index];
        const QByteArray temporary = LocalURL::path(item.temporary);
        if (!FileStat::exists(temporary))
            continue;
        // Where the move back fails the entry stays: the next start's
        // recovery tries again.
        if (move(temporary, LocalURL::path(item.original)) && journal)
            journal->remove(item.temporary);
    }
}

} // namespace BatchRenamer
