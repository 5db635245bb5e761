// The object-store browser's transfers with local folders: the walk of local
// sources into upload steps, the download worker, and the upload and download
// commands that run them as progress jobs of the operation queue.

#include "ObjectStoreModel.h"
#include "RemoteFolderModel.h"

#include "app/localization/Localization.h"
#include "app/looks/OneLineText.h"
#include "app/platform/SystemBeep.h"
#include "core/filemodel/FolderContentsNotification.h"
#include "core/localization/TextFormat.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/PlatformError.h"
#include "core/remote/DownloadedOriginals.h"
#include "core/remote/RemoteMerge.h"
#include "core/remote/RemoteReplace.h"
#include "core/remote/SFTPTransfers.h"
#include "core/transfer/FileActions.h"
#include "core/transfer/TransferJournal.h"
#include "core/transfer/TransferPlanError.h"
#include "core/transfer/TransferPlanner.h"
#include "core/transfer/ItemNameList.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The end of a download that failed: a connection that broke off as such.
QString transferMessage(const ObjectStoreError& error)
{
    if (error.kind == ObjectStoreError::Kind::Network)
        return localized(u"The connection to the server was lost."_s);
    return ObjectStoreModel::message(error);
}

// What a local item is, links not followed (`follow`: a chosen link counts
// as what it points to); `missing` when it cannot be looked at. `seen` gets
// the item found at the path itself, from the same look.
enum class StoreLocalKind { file, folder, other, missing };

StoreLocalKind storeLocalKind(const QString& path, bool follow, RemoteMerge::LocalItem* seen = nullptr)
{
    const QByteArray bytes = FileOps::encodePath(path);
    const std::expected<FileStat, int> found = FileStat::of(bytes);
    if (seen)
        *seen = found ? RemoteMerge::LocalItem::of(*found) : RemoteMerge::LocalItem{};
    if (!found)
        return StoreLocalKind::missing;
    FileType type = found->type;
    if (follow && found->isSymlink()) {
        const std::expected<FileStat, int> target = FileStat::of(bytes, true);
        if (!target)
            return StoreLocalKind::missing;
        type = target->type;
    }
    if (type == FileType::Directory)
        return StoreLocalKind::folder;
    return type == FileType::Regular ? StoreLocalKind::file : StoreLocalKind::other;
}

// Whether a local name can be part of a key: a key is UTF-8 text, and a
// name whose bytes are not UTF-8 (FileOps::decodePath keeps them as lone
// surrogates) would go up as another name.
bool storeCarries(const QString& name)
{
    return QStringView(name).isValidUtf16();
}

// Adds the jobs of everything below `folder`; true when something in it gave
// a job or holds content of its own. What the walk passes over besides
// ".DS_Store" (links, anything neither file nor folder, folders it may not
// read, names that cannot be keys) goes to `leftOut` as its path below
// `shownRoot`, the dropped folder's name, and to `leftOutPaths` as its path;
// the path of everything else, ".DS_Store" too, goes to `planned` with the
// item found there.
bool storeWalkFolder(const QString& folder, const QString& root, const QString& folderKey, const QString& shownRoot,
                     QList<ObjectStoreModel::UploadJob>& jobs, QStringList& leftOut, QStringList& leftOutPaths,
                     RemoteMerge::Planned& planned)
{
    bool hasContent = false;
    for (const QString& name : FileOps::childNames(folder).value_or(QStringList())) {
        const QString path = folder + u'/' + name;
        const QString relative = path.mid(root.size() + 1);
        RemoteMerge::LocalItem seen;
        const StoreLocalKind kind = storeLocalKind(path, false, &seen);
        if (kind == StoreLocalKind::missing)
            continue; // gone meanwhile
        if (kind == StoreLocalKind::other || !storeCarries(name)) {
            leftOut.append(shownRoot + u'/' + relative);
            leftOutPaths.append(path);
            continue;
        }
        if (name == u".DS_Store"_s) {
            planned.insert(path, seen);
            continue;
        }
        hasContent = true;
        if (kind == StoreLocalKind::folder) {
            // A folder it may not read is left out whole: no marker says it arrived.
            const std::optional<QStringList> inside = ::access(FileOps::encodePath(path).constData(), R_OK | X_OK) == 0
                                                          ? FileOps::childNames(path)
                                                          : std::nullopt;
            if (!inside) {
                leftOut.append(shownRoot + u'/' + relative);
                leftOutPaths.append(path);
                continue;
            }
            planned.insert(path, seen);
            if (inside->isEmpty()) {
                jobs.append(ObjectStoreModel::UploadJob::ofFolder(folderKey + relative + u'/'));
            } else {
                storeWalkFolder(path, root, folderKey, shownRoot, jobs, leftOut, leftOutPaths, planned);
            }
        } else {
            planned.insert(path, seen);
            jobs.append(ObjectStoreModel::UploadJob::ofFile(LocalURL::fromPath(FileOps::encodePath(path)),
                                                            folderKey + relative));
        }
    }
    return hasContent;
}

std::expected<void, ObjectStoreError> storeMakeFolder(const QString& path)
{
    std::error_code failure;
    std::filesystem::create_directories(std::filesystem::path(FileOps::encodePath(path).toStdString()), failure);
    if (failure)
        return std::unexpected(ObjectStoreError::fileError(PlatformError::posix(failure.value(), path)));
    return {};
}

ActivityRecord storeActivityRecord(const QString& title, const QList<ActivityRecord::Change>& changes)
{
    return ActivityRecord(QUuid::createUuid(), QDateTime::currentDateTime(), ActivityRecord::Origin::files,
                          QUuid::createUuid(), title, ActivityRecord::Trigger::manual, changes, 0, {}, std::nullopt,
                          false);
}

ActivityRecord::Change storeRemoteChange(const QString& from, const std::optional<QString>& to)
{
    return ActivityRecord::Change(ActivityRecord::Change::Kind::remote, std::optional<QString>(from), to,
                                  std::nullopt, std::nullopt, std::nullopt);
}

void storeRecord(const QString& title, const QList<ActivityRecord::Change>& changes)
{
    const ObjectStoreModel::Services& services = ObjectStoreModel::services();
    if (changes.isEmpty() || !services.recordActivity || !services.logsFileOperations
        || !services.logsFileOperations())
        return;
    services.recordActivity(storeActivityRecord(title, changes));
}

// Runs `work` on a pool thread and hands its result to `then` on the main thread.
template <typename Result>
void storeOffMain(std::function<Result()> work, std::function<void(const Result&)> then)
{
    QThreadPool::globalInstance()->start([work = std::move(work), then = std::move(then)] {
        auto result = std::make_shared<Result>(work());
        postToMain([then, result] { then(*result); });
    });
}

struct UploadOutcome {
    QStringList keptAside;                  // keys copied aside, in order
    QStringList leftOut;                    // what the walk passed over, below the sources' folder
    QStringList leftOutPaths;               // the same by local path
    RemoteMerge::Planned planned;           // what the walk planned, by local path, with the item found there
    QStringList added;                      // a move's: what was put in a chosen folder meanwhile, as leftOut
    QStringList changed;                    // a move's: what another item took the place of meanwhile, as leftOut
    std::optional<FileActionOutcome> trash; // a move's: what went to the Trash
    bool trashedAny = false;                // a move put something in the Trash
    std::optional<QString> unchecked;       // a move's: why the bucket could not be listed after it, so nothing went
    qsizetype sentItems = 0;                // the chosen items counted as uploaded
};

// How many of the chosen items the run counts as uploaded: every one, but
// for one that had content and none of it went, that is, something of it
// the walk left out (itself, or something below it) and no job carrying
// anything of it beyond the bare marker of the folder itself. A chosen item
// gone before the walk, or a folder whose only content was skipped on
// purpose (".DS_Store"), gives no job and still counts.
qsizetype storeSentItems(const QList<QUrl>& going, const QString& prefix,
                         const QList<ObjectStoreModel::UploadJob>& jobs, const QStringList& leftOutPaths)
{
    return std::ranges::count_if(going, [&](const QUrl& source) {
        const QString path = QDir::cleanPath(FileOps::decodePath(LocalURL::path(source)));
        const bool leftOut = std::ranges::any_of(
            leftOutPaths, [&](const QString& left) { return left == path || left.startsWith(path + u'/'); });
        if (!leftOut)
            return true;
        const QString key = prefix + path.section(u'/', -1);
        const QString folderKey = key + u'/';
        return std::ranges::any_of(jobs, [&](const ObjectStoreModel::UploadJob& job) {
            return job.key == key || (job.key.startsWith(folderKey) && job.key != folderKey);
        });
    });
}

// What a bucket listing shows below a prefix, by path below it (a folder
// without its "/"): the chosen items, and everything under those that are
// folders, with every folder a key implies; `markers` holds the folders that
// have a marker object.
struct StoreTree {
    DownloadedOriginals::Listing listed;
    QSet<QString> markers;
};

// The tree of the chosen `names` (each with whether a folder of that name is
// meant where the bucket holds a file and a folder of it) from the listing of
// their folder `prefix` (`parent`) and the objects listed under the chosen
// folders (`below`).
StoreTree storeTree(const QString& prefix, const QHash<QString, bool>& names, const QList<ObjectStoreEntry>& parent,
                    const QList<ObjectStoreEntry>& below)
{
    StoreTree tree;
    for (const ObjectStoreEntry& entry : parent) {
        const auto wanted = names.constFind(entry.name);
        if (wanted == names.cend() || entry.key != prefix + entry.name + (entry.isFolder ? u"/"_s : QString()))
            continue;
        if (!tree.listed.contains(entry.name) || entry.isFolder == *wanted)
            tree.listed.insert(entry.name, entry.listed());
    }
    QStringList implied;
    for (const ObjectStoreEntry& entry : below) {
        if (!entry.key.startsWith(prefix))
            continue;
        QString path = entry.key.mid(prefix.size());
        if (entry.isFolder) {
            path.chop(1);
            tree.markers.insert(path);
        }
        if (path.isEmpty())
            continue;
        if (!tree.listed.contains(path))
            tree.listed.insert(path, entry.listed());
        implied.append(path);
    }
    const ChangeGuard::Listed folder{ChangeGuard::Listed::Kind::folder};
    for (const QString& path : implied)
        for (QString up = path.section(u'/', 0, -2); !up.isEmpty(); up = up.section(u'/', 0, -2))
            if (!tree.listed.contains(up))
                tree.listed.insert(up, folder);
    return tree;
}

// Lists the bucket folder `prefix` and everything under each of `names` in
// it that is a folder (storeTree).
S3Client::Result<StoreTree> storeListed(const S3Client& client, const QString& prefix,
                                        const QHash<QString, bool>& names, const CancelToken& cancel)
{
    const auto parent = client.list(prefix, cancel);
    if (!parent)
        return std::unexpected(parent.error());
    QList<ObjectStoreEntry> below;
    for (const ObjectStoreEntry& entry : *parent) {
        if (!entry.isFolder || !names.contains(entry.name))
            continue;
        const auto listed = client.listRecursively(entry.key, cancel);
        if (!listed)
            return std::unexpected(listed.error());
        below.append(*listed);
    }
    return storeTree(prefix, names, *parent, below);
}

// The chosen entries by name, each with whether it is a folder.
QHash<QString, bool> storeNames(const QList<ObjectStoreEntry>& chosen)
{
    QHash<QString, bool> names;
    for (const ObjectStoreEntry& entry : chosen)
        names.insert(entry.name, entry.isFolder);
    return names;
}

struct DeleteOutcome {
    DownloadedOriginals::Deletion deletion;
    QStringList deleted; // the keys of the topmost items that went whole
};

} // namespace

// ---- The walk and the worker

QList<ObjectStoreModel::UploadJob> ObjectStoreModel::uploadJobs(const QList<QUrl>& sources, const QString& prefix,
                                                                 QStringList* leftOut, QStringList* leftOutPaths,
                                                                 RemoteMerge::Planned* plannedItems)
{
    QList<UploadJob> jobs;
    QStringList passedOver;
    QStringList passedOverPaths;
    RemoteMerge::Planned planned;
    for (const QUrl& source : sources) {
        const QString path = QDir::cleanPath(FileOps::decodePath(LocalURL::path(source)));
        const QString name = path.section(u'/', -1);
        RemoteMerge::LocalItem seen;
        const StoreLocalKind kind = storeLocalKind(path, true, &seen);
        if (kind == StoreLocalKind::missing) {
            if (storeLocalKind(path, false) != StoreLocalKind::missing) { // a link to nothing
                passedOver.append(name);
                passedOverPaths.append(path);
            }
            continue;
        }
        if (kind == StoreLocalKind::other || !storeCarries(name)) {
            passedOver.append(name);
            passedOverPaths.append(path);
            continue;
        }
        planned.insert(path, seen);
        if (kind == StoreLocalKind::file) {
            jobs.append(UploadJob::ofFile(source, prefix + name));
            continue;
        }
        const QString folderKey = prefix + name + u'/';
        if (!storeWalkFolder(path, path, folderKey, name, jobs, passedOver, passedOverPaths, planned))
            jobs.append(UploadJob::ofFolder(folderKey));
    }
    if (leftOut)
        *leftOut = passedOver;
    if (leftOutPaths)
        *leftOutPaths = passedOverPaths;
    if (plannedItems)
        *plannedItems = planned;
    return jobs;
}

std::optional<QUrl> ObjectStoreModel::localURL(const QString& key, const QString& prefix, const QUrl& folder)
{
    if (!key.startsWith(prefix))
        return std::nullopt;
    QStringList parts = key.mid(prefix.size()).split(u'/');
    if (parts.last().isEmpty())
        parts.removeLast();
    if (parts.isEmpty())
        return std::nullopt;
    for (const QString& part : parts)
        if (part.isEmpty() || part == u"."_s || part == u".."_s || part.contains(QChar(0)))
            return std::nullopt;
    QString path = folder.toLocalFile();
    for (const QString& part : parts)
        path += u'/' + part;
    return QUrl::fromLocalFile(path);
}

S3Client::Result<ObjectStoreModel::DownloadOutcome>
ObjectStoreModel::downloadObjects(const QList<ObjectStoreEntry>& entries, const QString& prefix, const QString& folder,
                                  const S3Client& client, const CancelToken& cancel, const DownloadProgress& progress)
{
    DownloadOutcome outcome;
    QStringList folders;
    QList<std::pair<QString, QString>> files;
    const QUrl target = QUrl::fromLocalFile(folder);
    for (const ObjectStoreEntry& entry : entries) {
        if (cancel.isCancelled())
            return std::unexpected(ObjectStoreError::cancelled());
        QList<ObjectStoreEntry> items{entry};
        if (entry.isFolder) {
            auto listed = client.listRecursively(entry.key, cancel);
            if (!listed)
                return std::unexpected(listed.error());
            items = *listed;
            outcome.listed.insert(entry.key, items);
        }
        for (const ObjectStoreEntry& item : items) {
            const std::optional<QUrl> local = localURL(item.key, prefix, target);
            if (!local)
                outcome.skipped.append(item.key.startsWith(prefix) ? item.key.mid(prefix.size()) : item.key);
            else if (item.isFolder)
                folders.append(local->toLocalFile());
            else
                files.append({item.key, local->toLocalFile()});
        }
        if (entry.isFolder)
            if (const std::optional<QUrl> own = localURL(entry.key, prefix, target))
                folders.append(own->toLocalFile());
    }
    for (const QString& path : folders)
        if (auto made = storeMakeFolder(path); !made)
            return std::unexpected(made.error());
    const qsizetype count = files.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (cancel.isCancelled())
            return std::unexpected(ObjectStoreError::cancelled());
        if (progress)
            progress(i + 1, count);
        const auto& [key, path] = files.at(i);
        if (auto made = storeMakeFolder(QFileInfo(path).path()); !made)
            return std::unexpected(made.error());
        if (auto fetched = client.download(key, QUrl::fromLocalFile(path), {}, cancel); !fetched) {
            const ObjectStoreError& error = fetched.error();
            // A cancel or a connection gone ends the job; any other failure
            // is this object's, and the others still come.
            if (error.kind == ObjectStoreError::Kind::Cancelled || error.kind == ObjectStoreError::Kind::Network)
                return std::unexpected(error);
            outcome.failed.append(key.mid(prefix.size()));
            outcome.reasons.append(error.kind == ObjectStoreError::Kind::NotFound
                                       ? localized(u"It is no longer in the bucket."_s)
                                       : message(error));
        }
    }
    return outcome;
}

// ---- Uploads and moves into the bucket

void ObjectStoreModel::upload(const QList<QUrl>& sources, bool move)
{
    if (!isConnected() || sources.isEmpty() || !client_) {
        SystemBeep::beep();
        return;
    }
    QSet<QString> existing;
    QSet<QString> plainObjects;
    for (const ObjectStoreEntry& entry : objects_) {
        existing.insert(entry.name);
        if (!entry.isFolder)
            plainObjects.insert(entry.name);
    }
    QStringList conflicts;
    for (const QUrl& source : sources)
        if (existing.contains(source.fileName()))
            conflicts.append(source.fileName());

    // The bucket's top is the connection alone, without a "/" after it.
    const QString destination = oneLineText(prefix_.isEmpty() ? connectionLabel() : connectionLabel() + u'/' + prefix_);
    Alert alert;
    alert.message = move ? localizedFormat(u"Move %ld items to “%@”?"_s, {qlonglong(sources.size()), destination})
                         : localizedFormat(u"Upload %ld items to “%@”?"_s, {qlonglong(sources.size()), destination});
    QStringList paragraphs;
    if (move)
        paragraphs.append(localized(u"After every item has arrived, the originals are moved to the Trash."_s));
    if (!conflicts.isEmpty())
        paragraphs.append(
            localizedFormat(
                u"%ld items already exist in the bucket. Replacing keeps the old objects in “.vorel-replaced” there."_s,
                {qlonglong(conflicts.size())})
            + u'\n' + oneLineNames(conflicts.mid(0, 8)));
    alert.informativeText = paragraphs.join(u"\n\n"_s);
    if (!conflicts.isEmpty())
        alert.buttons = {localized(u"Replace"_s), localized(u"Skip These"_s), localized(u"Cancel"_s)};
    else
        alert.buttons = {move ? localized(u"Move"_s) : localized(u"Upload"_s), localized(u"Cancel"_s)};
    QPointer<ObjectStoreModel> self(this);
    const int answer = alertPresenter ? alertPresenter(alert) : -1;
    if (!self)
        return;
    QList<QUrl> going;
    if (answer == 0)
        going = sources;
    else if (answer == 1 && !conflicts.isEmpty()) {
        for (const QUrl& source : sources)
            if (!existing.contains(source.fileName()))
                going.append(source);
    } else {
        return;
    }
    if (going.isEmpty())
        return;

    const QString prefix = prefix_;
    // A folder of this run's own: two runs in one second never share one.
    const QString stamp = RemoteMerge::runFolderName(RemoteReplace::timestamp(QDateTime::currentDateTime()),
                                                     SFTPTransfers::newUUIDToken());
    QList<std::pair<QString, bool>> replaced; // name, listed as a plain object
    if (answer == 0)
        for (const QString& name : conflicts)
            replaced.append({name, plainObjects.contains(name)});
    const std::shared_ptr<S3Client> client = client_;
    const QString title = move
        ? localizedFormat(u"Moving %ld items to %@"_s, {qlonglong(going.size()), connectionLabel()})
        : localizedFormat(u"Uploading %ld items to %@"_s, {qlonglong(going.size()), connectionLabel()});
    // The card's title once the job ended, and the name of its activity record.
    const QString endTitle = move
        ? localizedFormat(u"Move %ld items to %@"_s, {qlonglong(going.size()), connectionLabel()})
        : localizedFormat(u"Upload %ld items to %@"_s, {qlonglong(going.size()), connectionLabel()});
    const auto& start = services().startProgressJob;
    if (!start)
        return;
    start(title, [self, going, prefix, stamp, replaced, client, move, endTitle](const TransferProgress& progress,
                                                                             const CancelToken& cancel,
                                                                             TransferFinish finish) {
        if (progress.setEndTitle)
            progress.setEndTitle(endTitle);
        const QString asideFolder = prefix + replacedFolderName + u'/' + stamp;
        // How many of the files went up, for the end of a run that lost the server.
        const auto counted = std::make_shared<std::pair<std::atomic<qsizetype>, std::atomic<qsizetype>>>();
        // The item whose upload or folder failed, below the prefix: the end names it.
        const auto failedItem = std::make_shared<QString>();
        storeOffMain<S3Client::Result<UploadOutcome>>(
            [going, prefix, replaced, client, move, progress, cancel, asideFolder, counted,
             failedItem]() -> S3Client::Result<UploadOutcome> {
                UploadOutcome outcome;
                const QList<UploadJob> jobs =
                    uploadJobs(going, prefix, &outcome.leftOut, &outcome.leftOutPaths, &outcome.planned);
                counted->second = std::ranges::count_if(
                    jobs, [](const UploadJob& job) { return job.kind == UploadJob::Kind::file; });
                outcome.sentItems = storeSentItems(going, prefix, jobs, outcome.leftOutPaths);
                QSet<QString> replacedKeys;
                for (const auto& [name, plain] : replaced) {
                    auto listed = client->listRecursively(prefix + name, cancel);
                    if (!listed)
                        return std::unexpected(listed.error());
                    for (const ObjectStoreEntry& entry : *listed)
                        if (!entry.isFolder)
                            replacedKeys.insert(entry.key);
                    if (plain)
                        replacedKeys.insert(prefix + name);
                }
                for (const UploadJob& job : jobs)
                    if (job.kind == UploadJob::Kind::file && replacedKeys.contains(job.key))
                        outcome.keptAside.append(job.key);
                for (const QString& key : outcome.keptAside) {
                    if (cancel.isCancelled())
                        return std::unexpected(ObjectStoreError::cancelled());
                    progress.setDetail(
                        localizedFormat(u"Keeping the old “%@” aside…"_s, {key.section(u'/', -1)}));
                    if (auto copied = client->copy(key, asideFolder + u'/' + key.mid(prefix.size()), cancel); !copied)
                        return std::unexpected(copied.error());
                }
                const double total = jobs.isEmpty() ? 1.0 : double(jobs.size());
                for (qsizetype i = 0; i < jobs.size(); ++i) {
                    if (cancel.isCancelled())
                        return std::unexpected(ObjectStoreError::cancelled());
                    const UploadJob& job = jobs.at(i);
                    if (job.kind == UploadJob::Kind::folder) {
                        if (auto made = client->createFolder(job.key, cancel); !made) {
                            *failedItem = job.key.mid(prefix.size()).chopped(1);
                            return std::unexpected(made.error());
                        }
                    } else {
                        progress.setDetail(job.file.fileName());
                        const auto sent = client->upload(
                            job.file, job.key,
                            [progress, i, total](qint64 bytes, qint64 expected) {
                                const double part = expected < 1 ? 0.0 : double(bytes) / double(expected);
                                progress.setFraction(std::min(1.0, (double(i) + part) / total));
                            },
                            cancel);
                        if (!sent) {
                            *failedItem = job.key.mid(prefix.size());
                            return std::unexpected(sent.error());
                        }
                        ++counted->first;
                    }
                    progress.setFraction(double(i + 1) / total);
                }
                // What the walk passed over never reached the bucket, what
                // was put in a chosen folder meanwhile was never planned, and
                // what another item took the place of meanwhile is not what
                // went up: all of it stays, and so does every folder holding
                // some; the rest goes to the Trash item by item.
                if (move) {
                    QStringList chosen;
                    QHash<QString, bool> names;
                    for (const QUrl& source : going) {
                        const QString path = QDir::cleanPath(FileOps::decodePath(LocalURL::path(source)));
                        chosen.append(path);
                        names.insert(path.section(u'/', -1), outcome.planned.value(path).read.isDirectory());
                    }
                    // What went up, as the bucket holds it now: a planned item
                    // it does not hold as planned stays. What the jobs did not
                    // send on purpose (".DS_Store") is not looked for.
                    QSet<QString> sent;
                    for (const UploadJob& job : jobs)
                        for (QString path = job.key.mid(prefix.size()).chopped(job.key.endsWith(u'/') ? 1 : 0);
                             !path.isEmpty(); path = path.section(u'/', 0, -2))
                            sent.insert(path);
                    const auto now = storeListed(*client, prefix, names, cancel);
                    if (!now) {
                        outcome.unchecked = message(now.error());
                        return outcome;
                    }
                    const QSet<QString> missing = RemoteMerge::notOnServer(
                        chosen, outcome.planned, now->listed,
                        [&sent](const QString&, const QString& onServer) { return sent.contains(onServer); });
                    const RemoteMerge::Originals originals =
                        RemoteMerge::arrivedOriginals(chosen, outcome.planned, outcome.leftOutPaths, missing);
                    // Named as the walk names what it left out: from the chosen item's folder.
                    const auto shown = [&chosen](const QStringList& paths) {
                        QStringList names;
                        for (const QString& path : paths)
                            for (const QString& item : chosen)
                                if (path == item || path.startsWith(item + u'/')) {
                                    names.append(item.section(u'/', -1) + path.mid(item.size()));
                                    break;
                                }
                        return names;
                    };
                    outcome.added = shown(originals.added);
                    outcome.changed = shown(originals.changed);
                    QList<QUrl> trashing;
                    for (const QString& path : originals.going)
                        trashing.append(LocalURL::fromPath(FileOps::encodePath(path)));
                    outcome.trashedAny = !trashing.isEmpty();
                    if (outcome.trashedAny)
                        outcome.trash = FileActions::trash(trashing);
                }
                return outcome;
            },
            [self, going, prefix, move, endTitle, progress, finish, asideFolder, counted,
             failedItem](const S3Client::Result<UploadOutcome>& result) {
                if (!result) {
                    // What went up before the failure shows, and asks before the next run replaces it.
                    if (self)
                        self->reload();
                    using Kind = ObjectStoreError::Kind;
                    const Kind kind = result.error().kind;
                    // The originals go only once every item arrived.
                    if (move && kind != Kind::Cancelled)
                        progress.setNote(RemoteFolderModel::nothingTrashedText());
                    if (kind == Kind::Network)
                        finish(std::unexpected(RemoteFolderModel::connectionLostText(counted->first, counted->second)));
                    else if (failedItem->isEmpty() || kind == Kind::Cancelled || kind == Kind::File)
                        finish(std::unexpected(message(result.error()))); // a file error names its file
                    else
                        finish(std::unexpected(
                            RemoteFolderModel::failedUploadText({*failedItem}, message(result.error()), false)));
                    return;
                }
                QList<ActivityRecord::Change> changes;
                for (const QString& key : result->keptAside)
                    changes.append(storeRemoteChange(key, asideFolder));
                const QString label = self ? self->connectionLabel() : QString();
                for (const QUrl& source : going)
                    changes.append(storeRemoteChange(source.toLocalFile(), label + u':' + prefix + source.fileName()));
                QString note;
                std::optional<QString> untrashed;
                if (move && result->trash) {
                    QList<QUrl> parents;
                    for (const QUrl& item : going + result->trash->succeeded) {
                        const QUrl parent = item.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
                        if (!parents.contains(parent))
                            parents.append(parent);
                    }
                    notifyFolderContentsChanged(parents, {});
                    for (const TrashedItem& item : result->trash->trashed)
                        changes.append(ActivityRecord::Change(ActivityRecord::Change::Kind::trashed, item.original,
                                                              item.location, std::nullopt));
                }
                if (result->unchecked) {
                    note = RemoteFolderModel::nothingTrashedText();
                } else if (result->trash && !result->trash->failed.isEmpty()) {
                    // Not done: the originals the Trash refused are still here.
                    untrashed = RemoteFolderModel::untrashedText(result->trash->failed);
                } else if (move && (result->trash || !result->leftOut.isEmpty() || !result->added.isEmpty()
                                    || !result->changed.isEmpty())) {
                    note = RemoteFolderModel::movedText(result->leftOut, result->added, result->changed, {},
                                                        result->trashedAny);
                } else if (!result->leftOut.isEmpty()) {
                    // A name no key can carry is said as every server says a
                    // name it cannot send; the rest are items of other kinds.
                    QStringList uncarried = result->leftOut;
                    uncarried.removeIf([](const QString& path) { return storeCarries(path.section(u'/', -1)); });
                    note = notUploadedText(result->leftOut, uncarried);
                }
                if (!result->keptAside.isEmpty()) {
                    const QString kept = localizedFormat(u"%ld replaced objects were kept in “.vorel-replaced”."_s,
                                                         {qlonglong(result->keptAside.size())});
                    note = joinSentences({note, kept});
                }
                if (!note.isEmpty())
                    progress.setNote(note);
                storeRecord(endTitle, changes);
                progress.setDetail(localizedFormat(u"Uploaded %ld items"_s, {qlonglong(result->sentItems)}));
                if (self)
                    self->reload();
                if (result->unchecked)
                    finish(std::unexpected(*result->unchecked));
                else if (untrashed)
                    finish(std::unexpected(*untrashed));
                else
                    finish({});
            });
    });
}

// ---- Downloads and moves out of the bucket

void ObjectStoreModel::download(const QUrl& to, bool move)
{
    const QList<ObjectStoreEntry> chosen = selectedObjects();
    if (chosen.isEmpty() || !client_) {
        SystemBeep::beep();
        return;
    }
    const QString folderName = QFileInfo(to.toLocalFile()).fileName();
    Alert alert;
    alert.message = move
        ? localizedFormat(u"Move %ld items from “%@” to “%@”?"_s,
                          {qlonglong(chosen.size()), connectionLabel(), folderName})
        : localizedFormat(u"Download %ld items to “%@”?"_s, {qlonglong(chosen.size()), folderName});
    if (move)
        alert.informativeText = localized(u"After every item has arrived, the objects are deleted from the bucket. "
                                          u"Without versioning on the bucket this cannot be undone."_s);
    alert.buttons = {move ? localized(u"Move"_s) : localized(u"Download"_s), localized(u"Cancel"_s)};
    QPointer<ObjectStoreModel> self(this);
    const int answer = alertPresenter ? alertPresenter(alert) : -1;
    if (!self || answer != 0)
        return;
    const QString title = move
        ? localizedFormat(u"Moving %ld items from %@"_s, {qlonglong(chosen.size()), connectionLabel()})
        : localizedFormat(u"Downloading %ld items from %@"_s, {qlonglong(chosen.size()), connectionLabel()});
    // The card's title once the job ended, and the name of its activity record.
    const QString endTitle = move
        ? localizedFormat(u"Move %ld items from %@"_s, {qlonglong(chosen.size()), connectionLabel()})
        : localizedFormat(u"Download %ld items from %@"_s, {qlonglong(chosen.size()), connectionLabel()});
    const QString prefix = prefix_;
    const std::shared_ptr<S3Client> client = client_;
    const auto& start = services().startProgressJob;
    if (!start)
        return;
    const QString label = connectionLabel();
    start(title, [self, chosen, prefix, client, move, endTitle, to, folderName, label](
                     const TransferProgress& progress, const CancelToken& cancel, TransferFinish finish) {
        if (progress.setEndTitle)
            progress.setEndTitle(endTitle);
        const QString temporary = QDir(to.toLocalFile())
                                      .filePath(downloadFolderPrefix
                                                + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        DownloadLanding landing;
        landing.staging = QUrl::fromLocalFile(temporary);
        landing.serverFolder = label + u':' + prefix;
        landing.title = endTitle;
        if (::mkdir(FileOps::encodePath(temporary).constData(), 0700) != 0) {
            finish(std::unexpected(stagingRefusal(errno, FileOps::encodePath(to.toLocalFile()))));
            return;
        }
        if (!transferJournal().recordPartialCopy(QUrl::fromLocalFile(temporary)))
            qWarning("objectstore: the download folder could not be recorded in the transfer journal");
        // The end of every way through once the folder exists.
        auto end = [temporary, finish](std::expected<void, QString> outcome) {
            removeDownloadFolder(temporary);
            finish(std::move(outcome));
        };
        // Records the run, reloads the browser and ends the job.
        auto closeRun = [self, landing, folderName, progress, end](const QList<ActivityRecord::Change>& changes,
                                                                 qsizetype arrived, const DownloadOutcome& outcome) {
            const ObjectStoreModel::Services& services = ObjectStoreModel::services();
            if (!changes.isEmpty() && services.recordActivity && services.logsFileOperations
                && services.logsFileOperations())
                services.recordActivity(landing.record(changes));
            progress.setDetail(localizedFormat(u"Downloaded %ld items to %@"_s, {qlonglong(arrived), folderName}));
            if (self)
                self->reload();
            if (!outcome.failed.isEmpty())
                end(std::unexpected(RemoteFolderModel::notDownloadedText(outcome.failed, outcome.reasons)));
            else
                end({});
        };
        // A move's record of each original as the download finds it: the
        // listing of the chosen items' folder right before the download, and
        // what the download lists under the chosen folders.
        const auto read = std::make_shared<DownloadedOriginals::Listing>();
        storeOffMain<S3Client::Result<DownloadOutcome>>(
            [chosen, prefix, temporary, client, cancel, progress, move, read]() -> S3Client::Result<DownloadOutcome> {
                std::optional<QList<ObjectStoreEntry>> parent;
                if (move) {
                    auto listed = client->list(prefix, cancel);
                    if (!listed)
                        return std::unexpected(listed.error());
                    parent = std::move(*listed);
                }
                auto downloaded = downloadObjects(chosen, prefix, temporary, *client, cancel,
                                                  [progress](qsizetype i, qsizetype n) {
                                                      progress.setDetail(localizedFormat(
                                                          u"Downloading %ld of %ld files…"_s,
                                                          {qlonglong(i), qlonglong(n)}));
                                                      if (n > 0)
                                                          progress.setFraction(double(i) / double(n));
                                                  });
                if (downloaded && parent) {
                    QList<ObjectStoreEntry> below;
                    for (const QList<ObjectStoreEntry>& listed : std::as_const(downloaded->listed))
                        below.append(listed);
                    *read = storeTree(prefix, storeNames(chosen), *parent, below).listed;
                }
                return downloaded;
            },
            [chosen, client, move, temporary, to, cancel, progress, end, closeRun, landing, prefix,
             read](const S3Client::Result<DownloadOutcome>& downloaded) {
                const QString skipped = !downloaded || downloaded->skipped.isEmpty()
                    ? QString()
                    : skippedText(downloaded->skipped);
                // A move that fails before anything lands (a disk without
                // room, say) says that the bucket keeps every original.
                const auto keptAll = [&](const QString& why) {
                    const QString note =
                        joinSentences({move ? localized(u"Nothing was deleted from the bucket."_s) : QString(), skipped});
                    if (!note.isEmpty())
                        progress.setNote(note);
                    end(std::unexpected(why));
                };
                if (!downloaded) {
                    keptAll(transferMessage(downloaded.error()));
                    return;
                }
                if (!skipped.isEmpty())
                    progress.setNote(skipped);
                const QStringList found = FileOps::childNames(temporary).value_or(QStringList());
                if (found.isEmpty()) {
                    if (!downloaded->failed.isEmpty())
                        keptAll(RemoteFolderModel::notDownloadedText(downloaded->failed, downloaded->reasons));
                    else
                        end({});
                    return;
                }
                QList<QUrl> sources;
                for (const QString& name : found)
                    sources.append(QUrl::fromLocalFile(QDir(temporary).filePath(name)));
                auto plan = TransferPlanner::plan(TransferKind::move, sources, to);
                if (!plan) {
                    keptAll(transferErrorMessage(plan.error()));
                    return;
                }
                plan->resolveConflicts(ConflictResolution::keepBoth);
                const auto& queue = services().queueLocalMove;
                if (!queue) {
                    end({});
                    return;
                }
                const DownloadOutcome outcome = *downloaded;
                queue(
                    *plan, landing,
                    [chosen, client, move, cancel, progress, end, closeRun, outcome, skipped, landing, prefix,
                     read](const TransferResult& result) {
                        const QList<ActivityRecord::Change> changes = landing.copiedChanges(result.records);
                        const qsizetype arrived = result.records.size();
                        const bool everyItemArrived = outcome.skipped.isEmpty() && outcome.failed.isEmpty()
                            && !result.cancelled && result.skipped == 0 && result.failures.isEmpty();
                        QString notAll = localized(u"Not every item arrived, so nothing was deleted from the bucket."_s);
                        if (!skipped.isEmpty())
                            notAll = joinSentences({notAll, skipped});
                        if (!move) {
                            closeRun(changes, arrived, outcome);
                            return;
                        }
                        if (!everyItemArrived) {
                            progress.setNote(notAll);
                            closeRun(changes, arrived, outcome);
                            return;
                        }
                        // Listed again right before the delete: an original goes only while
                        // the listing still shows what the download listed of it, and a folder
                        // only with all it holds; what was added or changed meanwhile stays.
                        storeOffMain<S3Client::Result<DeleteOutcome>>(
                            [chosen, client, cancel, prefix, read]() -> S3Client::Result<DeleteOutcome> {
                                const auto now = storeListed(*client, prefix, storeNames(chosen), cancel);
                                if (!now)
                                    return std::unexpected(now.error());
                                QStringList paths;
                                for (const ObjectStoreEntry& entry : chosen)
                                    paths.append(entry.name);
                                DeleteOutcome outcome;
                                outcome.deletion = DownloadedOriginals::deletable(paths, *read, now->listed);
                                const DownloadedOriginals::Deletion& deletion = outcome.deletion;
                                QStringList keys;
                                for (const QString& path : deletion.files)
                                    keys.append(prefix + path);
                                for (const QString& path : deletion.folders)
                                    if (now->markers.contains(path))
                                        keys.append(prefix + path + u'/');
                                if (auto deleted = client->deleteObjects(keys, cancel); !deleted)
                                    return std::unexpected(deleted.error());
                                for (const QString& path : deletion.going)
                                    outcome.deleted.append(prefix + path
                                                           + (deletion.folders.contains(path) ? u"/"_s : QString()));
                                return outcome;
                            },
                            [changes, arrived, end, closeRun, progress, outcome](
                                const S3Client::Result<DeleteOutcome>& deletion) {
                                if (!deletion) {
                                    end(std::unexpected(message(deletion.error())));
                                    return;
                                }
                                QList<ActivityRecord::Change> all = changes;
                                for (const QString& key : deletion->deleted)
                                    all.append(storeRemoteChange(key, std::nullopt));
                                const DownloadedOriginals::Deletion& done = deletion->deletion;
                                progress.setNote(RemoteFolderModel::deletedText(
                                    done.added, done.changed, !done.files.isEmpty() || !done.folders.isEmpty(), true));
                                closeRun(all, arrived, outcome);
                            });
                    },
                    {});
            });
    });
}
