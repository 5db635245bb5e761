// The transfer jobs the FTP and WebDAV browsers share: the download walk
// with its temporaries and journal, the upload loop, and their questions.

#include "RemoteFolderModel.h"

#include "app/localization/Localization.h"
#include "app/looks/OneLineText.h"
#include "app/platform/SystemBeep.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/FolderContentsNotification.h"
#include "core/localization/TextFormat.h"
#include "core/platform/AppPaths.h"
#include "core/platform/BytePath.h"
#include "core/platform/CopyIO.h"
#include "core/platform/FileDigest.h"
#include "core/platform/FileOps.h"
#include "core/platform/NameLimit.h"
#include "core/platform/Threading.h"
#include "core/remote/DownloadedOriginals.h"
#include "core/remote/RemoteMerge.h"
#include "core/remote/RemotePath.h"
#include "core/remote/SFTPTransfers.h"
#include "core/remote/RemoteReplace.h"
#include "core/remote/StagingLeftovers.h"
#include "core/transfer/TransferJournal.h"
#include "core/transfer/ItemNameList.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

template <typename T>
using FolderOutcome = std::expected<T, RemoteFolderModel::Failure>;

// Whether a failure ends the whole job: a cancel, or a server gone. Any
// other failure is one item's: the walk goes on with the next.
bool endsTheJob(const RemoteFolderModel::Failure& failure)
{
    return failure.cancelled || failure.connectionLost;
}

// The outcome of a fetch that may hold two versions of the file `name`.
std::unexpected<RemoteFolderModel::Failure> changedWhileCopied(const QString& name)
{
    return std::unexpected(
        RemoteFolderModel::Failure{localizedFormat(u"“%@” changed while it was copied."_s, {name}), false});
}

// One download job on its worker thread: first the walk (local folders
// made, server folders listed, the files to fetch noted with the chosen item
// they belong to), then the files in batches as the source can take them,
// each through its temporary into place.
//
// Whether a file changed while it was fetched is told by the server's own
// times, never by a clock: a file whose listed time could be within a day
// and a half of now in any zone gives its finer time (MDTM,
// getlastmodified: whole seconds) before its fetch and again after it. Its
// fetch starts only once more than that time's step has passed since the
// answer, by this computer's steady clock (only a span is measured, and
// clocks run at one rate), so a write during the fetch dates the file in a
// later second than the one it showed: the same time before and after
// means nothing was written meanwhile.
struct FolderDownload {
    using Failure = RemoteFolderModel::Failure;
    using SteadyTime = std::chrono::steady_clock::time_point;

    // A finer time as one answer gave it (none: the server gave none), and
    // when that answer had come.
    struct Finer {
        std::optional<QString> time{};
        SteadyTime answered{};
    };

    // The step of a finer time to the second, and a little more: a fetch
    // starts once this much passed since its file's answer.
    static constexpr std::chrono::milliseconds finerStep{1050};

    struct File {
        QString from{};
        QString to{};
        qint64 size = 0;
        qsizetype item = 0;
        ChangeGuard::Listed listed{}; // what the listing it was found in showed of it
        // Whether its listing cannot tell a change made while it is fetched,
        // so that its finer time is asked before and after; what the answer
        // before its fetch gave.
        bool byFinerTime = false;
        Finer before{};
    };

    const RemoteFolderModel::DownloadSource& source;
    RemoteFolderModel::Tally& tally;
    const CancelToken& cancel;
    std::function<void(const QStringList&)> fetched{}; // RemoteFolderModel::Services::downloadFetched
    qsizetype skipped = 0;
    // What did not arrive (server paths below the listed folder, as the user
    // chose them, never the local name a kept-both copy would have taken)
    // and why, one reason a path.
    QStringList failed{};
    QStringList reasons{};
    QString serverFolder{};
    // Items the listings of walked folders left out (see failed): names this
    // client cannot send, and names a listing showed more than once.
    QStringList leftOut{};
    QStringList shownTwice{};
    QList<File> files{};
    // Per chosen item: its files not fetched yet, and whether it failed itself.
    QList<qsizetype> waiting{};
    QList<bool> itemFailed{};

    void noteFailed(const QString& from, const Failure& failure)
    {
        failed.append(below(from));
        reasons.append(failure.message);
    }

    QString below(const QString& path) const
    {
        const QString base = serverFolder.endsWith(u'/') ? serverFolder : serverFolder + u'/';
        return path.startsWith(base) ? path.mid(base.size()) : path;
    }

    // The job's note on what was not taken: names not safe to save, and
    // names the server's listings could not give.
    QString note() const
    {
        QStringList sentences;
        if (skipped > 0)
            sentences.append(RemoteFolderModel::skippedNote(skipped));
        if (!leftOut.isEmpty())
            sentences.append(RemoteBrowserModel::leftOutText(leftOut));
        if (!shownTwice.isEmpty())
            sentences.append(RemoteFolderModel::shownTwiceText(shownTwice));
        return joinSentences(sentences);
    }

    // Notes the files of one chosen item (or of a folder inside it).
    FolderOutcome<void> walk(const QString& from, const RemoteEntry& entry, const QString& to, qsizetype item)
    {
        const qint64 size = entry.size;
        if (entry.kind != RemoteEntry::Kind::folder) {
            files.append(File{from, to, size, item, entry.listed()});
            ++waiting[item];
            return {};
        }
        // Listed first: a folder that cannot be listed is not made here.
        const auto children = source.list(from);
        if (!children)
            return std::unexpected(children.error());
        if (const auto made = FileOps::makeFolders(FileOps::encodePath(to)); !made)
            return std::unexpected(Failure{made.error().localizedDescription(), false});
        for (const QString& name : children->leftOut)
            leftOut.append(below(RemotePath::join(from, name)));
        for (const QString& name : children->shownTwice)
            shownTwice.append(below(RemotePath::join(from, name)));
        for (const RemoteEntry& child : children->entries) {
            // A server names what it likes: only a plain name stays inside.
            if (!BytePath::isPlainName(QStringView(child.name))) {
                ++skipped;
                continue;
            }
            if (child.name.startsWith(uploadStagingPrefix))
                continue;
            const QString path = RemotePath::join(from, child.name);
            if (auto done = walk(path, child, to + u'/' + child.name, item); !done) {
                if (endsTheJob(done.error()))
                    return done;
                noteFailed(path, done.error());
            }
        }
        return {};
    }

    // Fetches every walked file, a batch at a time; the failure that ended
    // the job, if one did (the files after it are not fetched).
    FolderOutcome<void> fetchAll()
    {
        tally.files = files.size();
        for (const File& file : files)
            tally.bytes += std::max<qint64>(file.size, 0);
        tally.report(0, 0);
        if (!askFinerTimesBefore())
            return std::unexpected(Failure{{}, true});
        const qsizetype step = source.fetchMany ? std::max<qsizetype>(source.batchLimit, 1) : 1;
        for (qsizetype first = 0; first < files.size(); first += step)
            if (auto done = fetchBatch(files.mid(first, step)); !done)
                return done;
        return {};
    }

    // Notes the files whose listing cannot tell a change made while they
    // are fetched and asks their finer times, all before the first fetch, in
    // requests of the size the source takes (one curl run for a batch of
    // MDTMs), so that one wait covers the job. False when cancelled.
    bool askFinerTimesBefore()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QList<qsizetype> asking;
        for (qsizetype index = 0; index < files.size(); ++index) {
            File& file = files[index];
            // Read in the westmost zone and a day later still: a clock of
            // either side a few hours off changes nothing.
            file.byFinerTime =
                !DownloadedOriginals::tellsChangesAfter(file.listed, now, DownloadedOriginals::Zone::unknown);
            if (file.byFinerTime)
                asking.append(index);
        }
        if (!source.exactTimes)
            return !cancel.isCancelled();
        const qsizetype step = std::max<qsizetype>(source.batchLimit, 1);
        for (qsizetype first = 0; first < asking.size(); first += step) {
            if (cancel.isCancelled())
                return false;
            const QList<qsizetype> part = asking.mid(first, step);
            QStringList paths;
            for (const qsizetype index : part)
                paths.append(files[index].from);
            const QList<std::optional<QString>> times = source.exactTimes(paths);
            const SteadyTime answered = std::chrono::steady_clock::now();
            for (qsizetype at = 0; at < part.size(); ++at)
                files[part[at]].before = Finer{times.value(at), answered};
        }
        return !cancel.isCancelled();
    }

    // Blocks until more than a finer time's step passed since the latest
    // answer that gave one of `files` its time; false when cancelled first.
    bool stepPassed(const QList<File>& batch) const
    {
        std::optional<SteadyTime> latest;
        for (const File& file : batch)
            if (file.byFinerTime && file.before.time)
                latest = std::max(latest.value_or(file.before.answered), file.before.answered);
        if (!latest)
            return !cancel.isCancelled();
        const SteadyTime until = *latest + finerStep;
        for (SteadyTime now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
            if (cancel.isCancelled())
                return false;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now,
                                                                                      std::chrono::milliseconds(20)));
        }
        return !cancel.isCancelled();
    }

    FolderOutcome<void> fetchBatch(const QList<File>& batch)
    {
        QList<File> going;
        QList<RemoteFolderModel::DownloadSource::Fetch> requests;
        for (const File& file : batch) {
            const QString temporary = RemoteFolderModel::downloadTemporary(file.to);
            if (const auto recorded = transferJournal().recordPartialCopy(QUrl::fromLocalFile(temporary)); !recorded) {
                ended(file, Failure{recorded.error().localizedDescription(), false});
                continue;
            }
            going.append(file);
            requests.append({file.from, temporary, file.size});
        }
        QList<FolderOutcome<void>> outcomes;
        if (stepPassed(going)) {
            outcomes = fetchEach(going, requests);
            if (fetched) {
                QStringList paths;
                for (const File& file : going)
                    paths.append(file.from);
                fetched(paths);
            }
            checkWhole(going, requests, outcomes);
        } else {
            outcomes.fill(std::unexpected(Failure{{}, true}), going.size());
        }
        std::optional<Failure> ending;
        for (qsizetype index = 0; index < going.size(); ++index) {
            const QString& temporary = requests[index].temporary;
            const QUrl temporaryURL = QUrl::fromLocalFile(temporary);
            const auto forget = [&] {
                (void)FileOps::removeRecursive(FileOps::encodePath(temporary));
                transferJournal().remove(temporaryURL);
            };
            if (ending) {
                forget();
                continue;
            }
            const FolderOutcome<void> fetched =
                index < outcomes.size() ? outcomes[index] : std::unexpected(Failure{{}, true});
            if (!fetched) {
                forget();
                if (endsTheJob(fetched.error())) {
                    ending = fetched.error();
                    continue;
                }
                ended(going[index], fetched.error());
                continue;
            }
            if (const auto moved =
                    FileOps::moveNoReplace(FileOps::encodePath(temporary), FileOps::encodePath(going[index].to));
                !moved) {
                forget();
                ended(going[index], Failure{moved.error().localizedDescription(), false});
                continue;
            }
            transferJournal().remove(temporaryURL);
            ended(going[index], std::nullopt);
        }
        if (ending)
            return std::unexpected(*ending);
        return {};
    }

    // Fetches `requests` (one for each of `files`) into their temporaries;
    // the detail names the file under way.
    QList<FolderOutcome<void>> fetchEach(const QList<File>& files,
                                         const QList<RemoteFolderModel::DownloadSource::Fetch>& requests)
    {
        std::optional<qsizetype> named;
        const auto name = [&](qsizetype index) {
            if (named == index || index >= files.size() || !tally.progress.setDetail)
                return;
            named = index;
            tally.progress.setDetail(QFileInfo(files[index].to).fileName());
        };
        name(0);
        const auto progress = [&](qsizetype index, double fraction) {
            if (index >= files.size())
                return;
            name(index);
            tally.report(files[index].size, fraction);
        };
        if (source.fetchMany)
            return source.fetchMany(requests, progress);
        QList<FolderOutcome<void>> outcomes;
        for (qsizetype index = 0; index < requests.size(); ++index)
            outcomes.append(source.fetch(requests[index].file, requests[index].temporary,
                                         [&](double fraction) { progress(index, fraction); }));
        return outcomes;
    }

    // Lists the folders of the files fetched once they arrived, one listing
    // a folder: a file listed otherwise than when it was fetched may mix two
    // versions and is fetched again, a few times, else its outcome becomes
    // "“…” changed while it was copied.". One listed alike whose listing
    // cannot tell (byFinerTime) gives its finer time again, for all such
    // files of the batch in one request: the time it gave before its fetch
    // means it came whole; another time is a change, and it is fetched
    // again once the step after this answer is over. One whose server gives
    // no finer time is whole when two fetches, listed alike, hold the same
    // bytes. What the last try still cannot tell whole fails alike. A
    // cancel ends every file still being checked as cancelled: nothing
    // unconfirmed lands.
    //
    // A fetch whose data stopped before the file's end (cutShort) is
    // checked the same way: a file that shrank while the server sent it (a
    // program truncating and rewriting it) is listed otherwise or shows
    // another finer time, and is fetched again like any file that changed;
    // one that shows no change keeps its failure: the connection broke.
    void checkWhole(const QList<File>& files, const QList<RemoteFolderModel::DownloadSource::Fetch>& requests,
                    QList<FolderOutcome<void>>& outcomes)
    {
        constexpr int tries = 3;
        QList<File> fetching = files; // each with what its last fetch started from
        // Of a file whose server gives no finer time: the digest of the bytes
        // its last fetch gave.
        QHash<qsizetype, QByteArray> earlier;
        // The failures of the fetches cut short, by file.
        QHash<qsizetype, Failure> cut;
        const auto checked = [&](qsizetype index) {
            const FolderOutcome<void>& outcome = outcomes[index];
            if (outcome) {
                cut.remove(index);
                return true;
            }
            if (outcome.error().cutShort && !outcome.error().cancelled) {
                cut.insert(index, outcome.error());
                return true;
            }
            return false;
        };
        // A fetch cut short that shows no change: its own failure.
        const auto keepCut = [&](qsizetype index) {
            if (const auto failure = cut.constFind(index); failure != cut.cend()) {
                outcomes[index] = std::unexpected(*failure);
                return true;
            }
            return false;
        };
        QList<qsizetype> checking;
        for (qsizetype index = 0; index < outcomes.size() && index < files.size(); ++index)
            if (checked(index))
                checking.append(index);
        const auto changed = [&](qsizetype index) {
            outcomes[index] = changedWhileCopied(files[index].from.section(u'/', -1));
        };
        for (int attempt = 1; !checking.isEmpty(); ++attempt) {
            const bool last = attempt == tries;
            QHash<QString, FolderOutcome<RemoteFolderModel::Listed>> listings;
            QList<qsizetype> again;
            QList<ChangeGuard::Listed> now(files.size());
            QList<qsizetype> alike;
            for (const qsizetype index : checking) {
                const QString folder = RemotePath::parent(files[index].from);
                if (!listings.contains(folder))
                    listings.insert(folder, source.list(folder));
                const FolderOutcome<RemoteFolderModel::Listed>& listing = listings[folder];
                if (!listing) {
                    outcomes[index] = std::unexpected(listing.error());
                    continue;
                }
                const QString name = files[index].from.section(u'/', -1);
                const auto entry = std::ranges::find_if(listing->entries,
                                                        [&](const RemoteEntry& listed) { return listed.name == name; });
                const std::optional<ChangeGuard::Listed> shown =
                    entry == listing->entries.cend() ? std::nullopt : std::optional(entry->listed());
                if (ChangeGuard::listed(fetching[index].listed, shown) != ChangeGuard::Verdict::same) {
                    if (last) {
                        changed(index);
                        continue;
                    }
                    again.append(index);
                    earlier.remove(index);
                    if (shown)
                        now[index] = *shown;
                } else {
                    now[index] = *shown;
                    if (fetching[index].byFinerTime)
                        alike.append(index);
                    else
                        keepCut(index);
                }
            }
            // The finer times of those listed alike, again.
            QStringList asked;
            for (const qsizetype index : alike)
                asked.append(files[index].from);
            const QList<std::optional<QString>> exact =
                source.exactTimes && !asked.isEmpty() && !cancel.isCancelled() ? source.exactTimes(asked)
                                                                               : QList<std::optional<QString>>();
            const SteadyTime answered = std::chrono::steady_clock::now();
            // The times just asked, which a file fetched again starts from.
            QHash<qsizetype, Finer> after;
            for (qsizetype at = 0; at < alike.size() && !cancel.isCancelled(); ++at) {
                const qsizetype index = alike[at];
                const Finer told{exact.value(at), answered};
                const std::optional<QString>& before = fetching[index].before.time;
                after.insert(index, told);
                if (before && told.time) {
                    if (*before == *told.time) {
                        keepCut(index);
                        continue; // nothing was written while it was fetched
                    }
                    if (last) {
                        changed(index);
                        continue;
                    }
                    earlier.remove(index);
                    again.append(index);
                    continue;
                }
                // No finer time on one side: the bytes of two fetches; a
                // fetch cut short has none to compare.
                if (keepCut(index))
                    continue;
                const std::optional<QByteArray> digest = digestOf(requests[index].temporary);
                const auto previous = earlier.constFind(index);
                if (!before && !told.time && digest && previous != earlier.cend() && *previous == *digest)
                    continue;
                if (last) {
                    changed(index);
                    continue;
                }
                if (digest)
                    earlier.insert(index, *digest);
                else
                    earlier.remove(index);
                again.append(index);
            }
            // What this round could not finish (a request the cancel cut
            // short fails as it would) ends as the cancel's.
            if (cancel.isCancelled()) {
                for (const qsizetype index : checking)
                    outcomes[index] = std::unexpected(Failure{{}, true});
                return;
            }
            if (again.isEmpty())
                return;
            QList<File> refetching;
            QList<RemoteFolderModel::DownloadSource::Fetch> refetch;
            // A file listed otherwise is judged by its new listing: one that
            // cannot tell now asks its finer time anew before its next fetch.
            QList<qsizetype> unasked;
            const QDateTime listedAt = QDateTime::currentDateTimeUtc();
            for (const qsizetype index : again) {
                File& file = fetching[index];
                if (const auto told = after.constFind(index); told != after.cend()) {
                    file.before = *told;
                } else {
                    file.listed = now[index];
                    file.byFinerTime = !DownloadedOriginals::tellsChangesAfter(file.listed, listedAt,
                                                                               DownloadedOriginals::Zone::unknown);
                    file.before = Finer{};
                    if (file.byFinerTime)
                        unasked.append(index);
                }
                (void)FileOps::removeRecursive(FileOps::encodePath(requests[index].temporary));
            }
            if (!unasked.isEmpty() && source.exactTimes) {
                QStringList paths;
                for (const qsizetype index : unasked)
                    paths.append(files[index].from);
                const QList<std::optional<QString>> times = source.exactTimes(paths);
                const SteadyTime answeredAgain = std::chrono::steady_clock::now();
                for (qsizetype at = 0; at < unasked.size(); ++at)
                    fetching[unasked[at]].before = Finer{times.value(at), answeredAgain};
            }
            for (const qsizetype index : again) {
                refetching.append(fetching[index]);
                refetch.append(requests[index]);
            }
            const QList<FolderOutcome<void>> refetched =
                stepPassed(refetching) ? fetchEach(refetching, refetch) : QList<FolderOutcome<void>>();
            checking.clear();
            for (qsizetype at = 0; at < again.size(); ++at) {
                outcomes[again[at]] = at < refetched.size() ? refetched[at] : std::unexpected(Failure{{}, true});
                if (checked(again[at]))
                    checking.append(again[at]);
            }
        }
    }

    // The digest of a fetched file's bytes; nothing when it cannot be read
    // or the job was cancelled meanwhile.
    std::optional<QByteArray> digestOf(const QString& path) const
    {
        return FileDigest::sha256Hex(FileOps::encodePath(path), std::nullopt, CopyIO::system(),
                                     [this](int64_t) { return !cancel.isCancelled(); });
    }

    void ended(const File& file, const std::optional<Failure>& failure)
    {
        --waiting[file.item];
        if (failure) {
            noteFailed(file.from, *failure);
            itemFailed[file.item] = itemFailed[file.item] || file.from == chosenPath(file.item);
        }
        tally.fileEnded(file.size);
    }

    // The server path of a chosen item, for telling a chosen file from a
    // file inside a chosen folder.
    std::function<QString(qsizetype)> chosenPath{};
};

// The job note of an upload that left out local items, named by their
// paths below `base`: first those left out for another reason, then those
// whose names the pane's listing could not show.
QString leftOutNote(const QStringList& leftOut, const QString& base, const RemoteFolderModel::UploadSource& source)
{
    QStringList unshown;
    for (const QString& path : leftOut) {
        const QString name = path.section(u'/', -1);
        const bool carried = !source.carries || source.carries(name);
        if (carried && source.shows && !source.shows(name))
            unshown.append(path);
    }
    return RemoteBrowserModel::notUploadedText(leftOut, unshown, base);
}

// What an upload's plan may send: a name the requests carry and the pane's
// listing shows (empty: every name).
std::function<bool(QStringView)> sendable(const RemoteFolderModel::UploadSource& source)
{
    if (!source.shows)
        return source.carries;
    return [carries = source.carries, shows = source.shows](QStringView name) {
        return (!carries || carries(name)) && shows(name);
    };
}

// One upload job's steps on its worker thread. Each chosen item's steps
// run in order up to the first that fails; that item fails alone and the
// others go on. Where the source sends many files at once, an upload joined
// with its place waits in a batch, sent once it is full and before any step
// that must follow what came before it (a move aside, a place of its own).
struct FolderUpload {
    using Step = RemoteMerge::Step;
    using StepEnd = RemoteFolderModel::StepEnd;
    using Failure = RemoteFolderModel::Failure;
    using Send = RemoteFolderModel::UploadSource::Send;

    struct Pending {
        Send send{};
        qsizetype item = 0;
        qint64 size = 0;
    };

    // The files one step sends and their bytes.
    struct Count {
        qsizetype files = 0;
        qint64 bytes = 0;
    };

    const RemoteFolderModel::UploadSource& source;
    RemoteFolderModel::Tally& tally;
    QString into;
    QList<Pending> pending{};
    // Per chosen item: whether one of its steps failed (its later steps
    // are not taken), whether a file of it failed alone, and how many of
    // its files took their names.
    QList<bool> itemFailed{};
    QList<bool> itemIncomplete{};
    QList<qsizetype> arrivedFiles{};
    // Per chosen item: whether the walk left out something inside it.
    QList<bool> itemPartlyLeftOut{};
    // What failed (paths below `into`) and the first reason; whether that
    // reason names its item itself.
    QStringList failed{};
    QString firstReason{};
    bool firstNamesItself = false;
    // The staging paths this upload noted in the journal.
    QStringList recorded{};
    // The files and bytes of each local item an upload step sends, counted
    // when the job was planned.
    QHash<QString, Count> counted{};

    // What the job leaves in the journal is for the next connection.
    ~FolderUpload()
    {
        if (!source.server.isEmpty())
            StagingLeftovers::released(source.server, recorded);
    }

    // The end of a job in which items failed: the one with its reason, or
    // the items by name.
    QString failureText() const { return RemoteFolderModel::failedUploadText(failed, firstReason, firstNamesItself); }

    void noteFailed(qsizetype item, const QString& path, const QString& reason, bool namesItself = false)
    {
        itemFailed[item] = true;
        noteFailedAlone(item, path, reason, namesItself);
    }

    // A failure that ends no other step of its item.
    void noteFailedAlone(qsizetype item, const QString& path, const QString& reason, bool namesItself)
    {
        itemIncomplete[item] = true;
        if (failed.isEmpty()) {
            firstReason = reason;
            firstNamesItself = namesItself;
        }
        failed.append(below(path));
    }

    // Whether every step of the item was carried out.
    bool sentWhole(qsizetype item) const { return !itemFailed[item] && !itemIncomplete[item]; }

    // What arrived, as the job's end counts it: the chosen items of which
    // some file took its name, or sent whole with nothing left out inside
    // (an empty folder): a folder whose files were all left out is no item
    // that went.
    qsizetype arrivedCount() const
    {
        qsizetype count = 0;
        for (qsizetype item = 0; item < arrivedFiles.size(); ++item)
            if (arrivedFiles[item] > 0 || (sentWhole(item) && !itemPartlyLeftOut[item]))
                ++count;
        return count;
    }

    // Carries out one chosen item's steps; only a failure that ends the
    // whole job comes back.
    FolderOutcome<void> run(qsizetype item, const QList<Step>& steps)
    {
        std::optional<QString> staged; // a staging item that did not take its name yet
        qsizetype stagedFiles = 0;      // the files it holds
        std::optional<Count> sentCount; // its files not counted as ended yet
        const auto endSent = [&] {
            if (sentCount && sentCount->files > 0)
                tally.fileEnded(sentCount->bytes, sentCount->files);
            sentCount.reset();
        };
        // A failed or cancelled item's staging file is deleted at once; one
        // the server could not delete now stays in the journal for the next
        // connection.
        const auto fail = [&](const Failure& failure, const QString& path, bool namesItself = false) -> FolderOutcome<void> {
            if (staged && source.discard && source.discard(*staged))
                settle(*staged);
            endSent();
            if (endsTheJob(failure))
                return std::unexpected(failure);
            noteFailed(item, path, failure.message, namesItself);
            return {};
        };
        const auto taken = [&](const QString& path) {
            return fail(Failure{RemoteFolderModel::takenMeanwhileText(below(path)), false}, path, true);
        };
        for (qsizetype at = 0; at < steps.size(); ++at) {
            const Step& step = steps[at];
            // A file that cannot be opened fails alone; the rest of its item goes.
            if (step.kind == Step::Kind::failAlone) {
                noteFailedAlone(item, step.path, step.reason, true);
                continue;
            }
            const Step* next = at + 1 < steps.size() ? &steps[at + 1] : nullptr;
            const bool joined = step.kind == Step::Kind::upload && source.joinsPlace && next &&
                                next->kind == Step::Kind::place && next->path == step.path;
            if (joined && source.uploadMany && !step.isFolder) {
                pending.append(Pending{Send{step.local, step.path, next->target}, item, localSize(step.local)});
                ++at;
                if (pending.size() >= std::max<qsizetype>(source.batchLimit, 1))
                    if (auto sent = flush(); !sent)
                        return sent;
                continue;
            }
            // A move or a place of its own follows what the batch holds; a
            // new folder touches no name a waiting upload takes.
            if (step.kind != Step::Kind::makeFolder)
                if (auto sent = flush(); !sent)
                    return sent;
            if (itemFailed[item])
                return {};
            switch (step.kind) {
            case Step::Kind::makeFolder: {
                const auto made = source.makeFolder(step.path, step.mayExist);
                if (!made)
                    return fail(made.error(), step.path);
                if (*made == StepEnd::taken)
                    return taken(step.path);
                break;
            }
            case Step::Kind::upload: {
                // A failure names the user's item, never its staging name.
                const QString target = joined ? next->target : placedAt(steps, at);
                if (!record(step.path))
                    return fail(journalFailure(), target);
                staged = step.path;
                const auto planned = counted.constFind(step.local);
                sentCount = planned != counted.cend() ? *planned : localCount(step.local);
                stagedFiles = sentCount->files;
                const std::optional<QString> placeAt = joined ? std::optional<QString>(next->target) : std::nullopt;
                FolderOutcome<StepEnd> sent;
                if (step.isFolder) {
                    sent = source.uploadFolder(
                        step.local, step.path, placeAt,
                        [this](qint64 size, double fraction) { tally.report(size, fraction); },
                        [&](qint64 size) {
                            tally.fileEnded(size);
                            sentCount->files = std::max<qsizetype>(sentCount->files - 1, 0);
                            sentCount->bytes = std::max<qint64>(sentCount->bytes - size, 0);
                        });
                } else {
                    const qint64 size = sentCount->bytes;
                    sent = source.upload(step.local, step.path, placeAt,
                                         [this, size](double fraction) { tally.report(size, fraction); });
                }
                if (!sent)
                    return fail(sent.error(), target);
                if (*sent == StepEnd::taken)
                    return taken(next->target);
                if (joined) {
                    settle(step.path);
                    staged.reset();
                    endSent();
                    arrivedFiles[item] += stagedFiles;
                    ++at;
                }
                break;
            }
            case Step::Kind::setAside: {
                const auto moved = source.setAside(step.path, step.target, step.isFolder);
                if (!moved)
                    return fail(moved.error(), step.path);
                if (*moved == StepEnd::taken)
                    return taken(step.target);
                // StepEnd::missing: the old item went meanwhile; there is nothing to keep.
                break;
            }
            case Step::Kind::place: {
                const auto placed = source.place(step.path, step.target);
                if (!placed)
                    return fail(placed.error(), step.target);
                if (*placed == StepEnd::taken)
                    return taken(step.target);
                settle(step.path);
                staged.reset();
                endSent();
                arrivedFiles[item] += stagedFiles;
                break;
            }
            case Step::Kind::failAlone: break; // noted above
            }
        }
        return {};
    }

    // Where the staging item that the upload step `at` sends takes its name:
    // the target of the place step that follows (the step's own path when
    // none does).
    static QString placedAt(const QList<Step>& steps, qsizetype at)
    {
        for (qsizetype later = at + 1; later < steps.size(); ++later)
            if (steps[later].kind == Step::Kind::place && steps[later].path == steps[at].path)
                return steps[later].target;
        return steps[at].path;
    }

    // Sends the waiting uploads; only a failure that ends the whole job
    // comes back (the batch's other items that had not ended stay in the
    // journal for the next connection).
    FolderOutcome<void> flush()
    {
        if (pending.isEmpty())
            return {};
        const QList<Pending> going = std::exchange(pending, {});
        QList<Send> sends;
        QStringList stagings;
        for (const Pending& waiting : going) {
            sends.append(waiting.send);
            stagings.append(waiting.send.staging);
        }
        // One write of the journal for the whole batch, before anything is sent.
        if (!source.server.isEmpty()) {
            if (!StagingLeftovers::recordAll(source.server, stagings)) {
                for (const Pending& waiting : going) {
                    noteFailed(waiting.item, waiting.send.placeAt, journalFailure().message);
                    tally.fileEnded(waiting.size);
                }
                return {};
            }
            recorded.append(stagings);
        }
        const QList<FolderOutcome<StepEnd>> ends =
            source.uploadMany(sends, [&](qsizetype index, double fraction) {
                if (index < going.size())
                    tally.report(going[index].size, fraction);
            });
        std::optional<Failure> ending;
        QStringList placed;
        for (qsizetype index = 0; index < going.size(); ++index) {
            const Pending& sent = going[index];
            const FolderOutcome<StepEnd> end = index < ends.size() ? ends[index] : std::unexpected(Failure{{}, true});
            if (ending) {
                itemFailed[sent.item] = true;
                continue;
            }
            tally.fileEnded(sent.size);
            if (end && *end == StepEnd::done) {
                placed.append(sent.send.staging);
                ++arrivedFiles[sent.item];
                continue;
            }
            const Failure failure =
                end ? Failure{RemoteFolderModel::takenMeanwhileText(below(sent.send.placeAt)), false} : end.error();
            // The first item a cancel ended is the one that was being sent;
            // the items after it never began.
            if (source.discard && source.discard(sent.send.staging))
                settle(sent.send.staging);
            if (endsTheJob(failure)) {
                ending = failure;
                itemFailed[sent.item] = true;
                continue;
            }
            noteFailed(sent.item, sent.send.placeAt, failure.message, bool(end));
        }
        if (!source.server.isEmpty())
            StagingLeftovers::settledAll(source.server, placed);
        if (ending)
            return std::unexpected(*ending);
        return {};
    }

    bool record(const QString& staging)
    {
        if (source.server.isEmpty())
            return true;
        if (!StagingLeftovers::record(source.server, staging))
            return false;
        recorded.append(staging);
        return true;
    }

    static Failure journalFailure()
    {
        return Failure{localized(u"The list of interrupted transfers could not be written."_s), false};
    }

    static qint64 localSize(const QString& local)
    {
        struct stat info {};
        return ::stat(FileOps::encodePath(local).constData(), &info) == 0 ? qint64(info.st_size) : 0;
    }

    // The files a step sends and their bytes: one file, or every file below
    // a folder sent whole (a folder sent whole holds plain files and folders).
    static Count localCount(const QString& local)
    {
        struct stat info {};
        if (::lstat(FileOps::encodePath(local).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return {1, localSize(local)};
        Count count;
        for (const QString& child : FileOps::childNames(local).value_or(QStringList())) {
            const QString path = local + u'/' + child;
            struct stat below {};
            if (::lstat(FileOps::encodePath(path).constData(), &below) != 0)
                continue;
            if (S_ISDIR(below.st_mode)) {
                const Count inside = localCount(path);
                count.files += inside.files;
                count.bytes += inside.bytes;
            } else if (S_ISREG(below.st_mode)) {
                ++count.files;
                count.bytes += qint64(below.st_size);
            }
        }
        return count;
    }

    void settle(const QString& staging) const
    {
        if (!source.server.isEmpty())
            StagingLeftovers::settled(source.server, staging);
    }

    // A server path as the user knows it: below the upload's folder.
    QString below(const QString& path) const
    {
        const QString prefix = into.endsWith(u'/') ? into : into + u'/';
        return path.startsWith(prefix) ? path.mid(prefix.size()) : path;
    }
};

} // namespace

QString RemoteFolderModel::downloadTemporary(const QString& target)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    const QByteArray prefix =
        (downloadPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'-').toUtf8();
    const long limit = NameLimit::maxNameBytes(FileOps::encodePath(folder));
    const QByteArray name = NameLimit::cut(FileOps::encodePath(info.fileName()), limit - prefix.size());
    return folder + u'/' + FileOps::decodePath(prefix + name);
}

QString RemoteFolderModel::countedText(const QString& key, qsizetype count, const QString& text)
{
    QVariantList arguments{QVariant::fromValue(qint64(count))};
    if (!text.isNull())
        arguments.append(text);
    return localizedFormat(key, arguments);
}

bool RemoteFolderModel::confirmDelete(const QList<RemoteEntry>& entries)
{
    QStringList names;
    for (const RemoteEntry& entry : entries.mid(0, 8))
        names.append(entry.name);
    QPointer<RemoteFolderModel> guard(this);
    Alert alert{countedText(u"Delete %ld items from the server for good?"_s, entries.size()), oneLineNames(names),
                {localized(u"Delete"_s), localized(u"Cancel"_s)}};
    alert.critical = true;
    const int answer = alertPresenter(alert);
    return guard && answer == 0;
}

void RemoteFolderModel::cleanStagingLeftovers(const QString& server, std::function<bool(const QString&)> remove)
{
    if (transferJournal().serverStagings(server).isEmpty())
        return;
    QThreadPool::globalInstance()->start(
        [server, remove = std::move(remove)] { StagingLeftovers::clean(server, remove); });
}

QString RemoteFolderModel::connectionLostText(qsizetype arrived, qsizetype total)
{
    return localizedFormat(u"The connection to the server was lost after %ld of %ld items arrived."_s,
                           {QVariant::fromValue(qint64(arrived)), QVariant::fromValue(qint64(total))});
}

QString RemoteFolderModel::nothingTrashedText()
{
    return localized(u"Nothing was moved to the Trash."_s);
}

QString RemoteFolderModel::notDownloadedText(const QStringList& names, const QStringList& reasons)
{
    if (names.size() == 1)
        return localizedFormat(u"“%@” could not be downloaded: %@"_s, {names.front(), reasons.value(0)});
    // The names shown, grouped by their reason in the order the reasons came.
    constexpr qsizetype shown = 8;
    QStringList order;
    QHash<QString, QStringList> named;
    for (qsizetype at = 0; at < std::min(names.size(), shown); ++at) {
        const QString reason = reasons.value(at);
        if (!named.contains(reason))
            order.append(reason);
        named[reason].append(names[at]);
    }
    QStringList groups;
    for (const QString& reason : order) {
        QString why = reason.trimmed();
        if (why.endsWith(u'.'))
            why.chop(1);
        const QString group = ItemNameList::shown(named.value(reason));
        groups.append(why.isEmpty() ? group : group + u" ("_s + why + u')');
    }
    QString listed = groups.join(u"; "_s);
    if (names.size() > shown)
        listed += u"; …"_s;
    return localizedFormat(u"%ld items could not be downloaded: %@"_s, {QVariant::fromValue(qint64(names.size())), listed});
}

QString RemoteFolderModel::movedLeavingOutText(const QStringList& leftOut, const QString& base, bool trashedAny)
{
    const QVariant count = QVariant::fromValue(qint64(leftOut.size()));
    const QString names = ItemNameList::shown(leftOut, base);
    if (!trashedAny)
        return localizedFormat(u"%ld items were not uploaded, so nothing was moved to the Trash: %@"_s, {count, names});
    return localizedFormat(
        u"The originals of what arrived were moved to the Trash. %ld items were not uploaded and stay where they are: %@"_s,
        {count, names});
}

QString RemoteFolderModel::takenMeanwhileText(const QString& name)
{
    return localizedFormat(u"“%@” appeared on the server after its folder was listed and was left as it is."_s,
                           {name});
}

QString RemoteFolderModel::movedText(const QStringList& leftOut, const QStringList& added, const QStringList& changed,
                                     const QString& base, bool trashedAny, const QStringList& unconfirmed)
{
    const QString stayed = joinSentences(
        {ItemNameList::keptWhileMoving(added, changed, base),
         unconfirmed.isEmpty()
             ? QString()
             : localizedFormat(u"%ld items have names the server's listing cannot show, so nothing confirms that "
                               u"they arrived; they stay where they are: %@"_s,
                               {qlonglong(unconfirmed.size()), ItemNameList::shown(unconfirmed, base)})});
    if (stayed.isEmpty())
        return leftOut.isEmpty() ? localized(u"The originals were moved to the Trash."_s)
                                 : movedLeavingOutText(leftOut, base, trashedAny);
    if (!leftOut.isEmpty())
        return joinSentences({movedLeavingOutText(leftOut, base, trashedAny), stayed});
    return trashedAny ? joinSentences({localized(u"The originals of what arrived were moved to the Trash."_s), stayed})
                      : stayed;
}

QString RemoteFolderModel::deletedText(const QStringList& added, const QStringList& changed, bool deletedAny,
                                       bool bucket, const QStringList& untold, const QString& unshown)
{
    QString stayed = ItemNameList::keptWhileMoving(added, changed, {});
    if (!untold.isEmpty())
        stayed = joinSentences(
            {stayed, localizedFormat(u"%ld items were changed too recently for the server's listing to tell a "
                                     u"later change, so they stay where they are: %@"_s,
                                     {qlonglong(untold.size()), ItemNameList::shown(untold)})});
    stayed = joinSentences({stayed, unshown});
    if (stayed.isEmpty())
        return bucket ? localized(u"The objects were deleted from the bucket."_s)
                      : localized(u"The originals were deleted from the server."_s);
    if (!deletedAny)
        return stayed;
    return joinSentences({bucket ? localized(u"The originals of what arrived were deleted from the bucket."_s)
                                 : localized(u"The originals of what arrived were deleted from the server."_s),
                          stayed});
}

QString RemoteFolderModel::failedUploadText(const QStringList& names, const QString& firstReason,
                                           bool firstNamesItself)
{
    if (names.size() == 1)
        return firstNamesItself ? firstReason
                                : localizedFormat(u"“%@” could not be uploaded: %@"_s, {names.front(), firstReason});
    return localizedFormat(u"%ld items could not be uploaded: %@"_s,
                           {QVariant::fromValue(qint64(names.size())), ItemNameList::shown(names)});
}

QString RemoteFolderModel::untrashedText(const QList<FileActionOutcome::Failure>& failed)
{
    QStringList names;
    QStringList sentences{QString()};
    for (const FileActionOutcome::Failure& failure : failed) {
        names.append(failure.url.fileName());
        if (const QString why = failure.error.localizedDescription(); !sentences.contains(why))
            sentences.append(why);
    }
    sentences.front() =
        localizedFormat(u"Uploaded, but these could not be moved to the Trash: %@"_s, {names.join(u", "_s)});
    return joinSentences(sentences);
}

void RemoteFolderModel::runTransfer(TransferFinish finish, std::function<Outcome<void>()> work)
{
    QThreadPool::globalInstance()->start([finish = std::move(finish), work = std::move(work)] {
        const Outcome<void> outcome = work();
        if (outcome)
            finish({});
        else
            finish(std::unexpected(outcome.error().message));
    });
}

void RemoteFolderModel::startDownload(const QList<RemoteEntry>& entries, const QString& serverName,
                                      std::function<DownloadSource(const CancelToken&)> source)
{
    const std::optional<QUrl> destination = destinationFolder ? destinationFolder() : std::nullopt;
    const auto& start = services().startProgressJob;
    if (entries.isEmpty() || !destination || !start) {
        SystemBeep::beep();
        return;
    }
    const QString title = countedText(u"Downloading %ld items from %@"_s, entries.size(), serverName);
    const QString endTitle = countedText(u"Download %ld items from %@"_s, entries.size(), serverName);
    const QString folder = path();
    const QString into = destination->toLocalFile();
    // No pane shows the folder (the one behind a server pane): the card
    // names it by its path and stays, so that the user can find it.
    const QString place = downloadPlace(*destination);
    const QString unseen = outOfSightText(*destination);
    start(title, [source = std::move(source), folder, into, entries, endTitle, place, unseen,
                  fetched = services().downloadFetched](const TransferProgress& progress, const CancelToken& cancel,
                                                        TransferFinish finish) {
        if (progress.setEndTitle)
            progress.setEndTitle(endTitle);
        runTransfer(std::move(finish), [source, folder, into, entries, place, unseen, progress, cancel,
                                        fetched]() -> Outcome<void> {
            // Every item lands through a new entry in the chosen folder: one
            // that takes none is named, as the SFTP and object-store
            // downloads name it when it refuses their staging folder, and
            // nothing is fetched (FileOps::takesNewEntries, with its reason).
            const QByteArray intoPath = FileOps::encodePath(into);
            // A Downloads folder never made is made, as the desktop makes it.
            (void)AppPaths::makeMissingUserDir(into);
            if (::access(intoPath.constData(), W_OK | X_OK) != 0)
                return std::unexpected(Failure{stagingRefusal(errno, intoPath), false});
            const DownloadSource made = source(cancel);
            Tally tally{progress};
            FolderDownload download{made, tally, cancel, fetched, 0, {}, {}, folder};
            download.waiting.fill(0, entries.size());
            download.itemFailed.fill(false, entries.size());
            download.chosenPath = [&](qsizetype item) { return RemotePath::join(folder, entries[item].name); };
            // Local names of the chosen items; empty for one left out.
            QStringList targets(entries.size());
            const QUrl intoURL = QUrl::fromLocalFile(into);
            const auto arrived = [&] {
                QList<QUrl> urls;
                for (qsizetype item = 0; item < entries.size(); ++item)
                    if (!targets[item].isEmpty() && !download.itemFailed[item] && download.waiting[item] == 0)
                        urls.append(QUrl::fromLocalFile(targets[item]));
                return urls;
            };
            // Each chosen item arrives or fails on its own; a cancel or
            // a server gone ends the job, with what arrived so far.
            const auto endEarly = [&](Failure failure) -> Outcome<void> {
                if (const QString note = download.note(); !note.isEmpty() && progress.setNote)
                    progress.setNote(note);
                const QList<QUrl> landed = arrived();
                postToMain([intoURL, landed] { notifyFolderContentsChanged({intoURL}, landed); });
                if (failure.connectionLost && !failure.cancelled)
                    failure.message = connectionLostText(landed.size(), entries.size());
                return std::unexpected(std::move(failure));
            };
            for (qsizetype item = 0; item < entries.size(); ++item) {
                const RemoteEntry& entry = entries[item];
                if (!BytePath::isPlainName(QStringView(entry.name))) {
                    ++download.skipped;
                    continue;
                }
                const bool isFolder = entry.kind == RemoteEntry::Kind::folder;
                QString name = entry.name;
                if (FileMetadata::exists(QUrl::fromLocalFile(into + u'/' + name)))
                    name = UniqueName::make(name, intoURL, !isFolder, FileMetadata::exists);
                targets[item] = into + u'/' + name;
                const QString from = RemotePath::join(folder, entry.name);
                if (auto done = download.walk(from, entry, targets[item], item); !done) {
                    if (endsTheJob(done.error()))
                        return endEarly(done.error());
                    download.noteFailed(from, done.error());
                    download.itemFailed[item] = true;
                }
            }
            if (auto fetched = download.fetchAll(); !fetched)
                return endEarly(fetched.error());
            if (const QString note = joinSentences({download.note(), unseen}); !note.isEmpty() && progress.setNote)
                progress.setNote(note);
            const QList<QUrl> landed = arrived();
            postToMain([intoURL, landed] { notifyFolderContentsChanged({intoURL}, landed); });
            if (progress.setFraction)
                progress.setFraction(1.0);
            if (progress.setDetail)
                progress.setDetail(countedText(u"Downloaded %ld items to %@"_s, landed.size(), place));
            if (!download.failed.isEmpty())
                return std::unexpected(Failure{notDownloadedText(download.failed, download.reasons), false});
            return {};
        });
    });
}

void RemoteFolderModel::startUpload(const QList<QUrl>& items, const QString& serverName,
                                    std::function<UploadSource(const CancelToken&)> source)
{
    const auto& start = services().startProgressJob;
    if (!isConnected() || items.isEmpty() || !start)
        return;
    QHash<QString, RemoteEntry::Kind> listed;
    for (const RemoteEntry& entry : entries())
        listed.insert(entry.name, entry.kind);
    QStringList conflicts;
    QHash<QString, RemoteEntry::Kind> replacing;
    for (const QUrl& item : items) {
        const QString name = QFileInfo(item.toLocalFile()).fileName();
        if (const auto found = listed.constFind(name); found != listed.cend()) {
            conflicts.append(name);
            replacing.insert(name, *found);
        }
    }
    if (!conflicts.isEmpty()) {
        QPointer<RemoteFolderModel> guard(this);
        const int answer = alertPresenter(
            Alert{countedText(u"%ld items already exist on the server"_s, conflicts.size()),
                  localized(u"Replacing keeps the old files in a “.vorel-replaced” folder there."_s) + u"\n\n"_s +
                      oneLineNames(conflicts.mid(0, 8)),
                  {localized(u"Replace"_s), localized(u"Cancel"_s)}});
        if (!guard || answer != 0)
            return;
    }
    const QString stamp =
        RemoteReplace::timestamp(services().now ? services().now() : QDateTime::currentDateTime());
    const QString title = countedText(u"Uploading %ld items to %@"_s, items.size(), serverName);
    const QString endTitle = countedText(u"Upload %ld items to %@"_s, items.size(), serverName);
    const QString folder = path();
    QPointer<RemoteFolderModel> guard(this);
    start(title, [source = std::move(source), folder, items, replacing, stamp, guard,
                  endTitle](const TransferProgress& progress, const CancelToken& cancel, TransferFinish finish) {
        if (progress.setEndTitle)
            progress.setEndTitle(endTitle);
        runTransfer(std::move(finish), [source, folder, items, replacing, stamp, guard, progress,
                                        cancel]() -> Outcome<void> {
            const UploadSource made = source(cancel);
            UploadReport report{items, {}, {}, std::nullopt};
            const auto end = [&](Outcome<void> outcome) {
                if (!outcome)
                    report.failure = outcome.error().message;
                postToMain([guard, report] {
                    if (guard)
                        Q_EMIT guard->uploadEnded(report);
                });
                return outcome;
            };
            Tally tally{progress};
            RemoteMerge::Planner planner(
                folder,
                [&made](const QString& listed) -> std::expected<QList<RemoteEntry>, QString> {
                    auto children = made.list(listed);
                    if (!children)
                        return std::unexpected(children.error().message);
                    return std::move(*children);
                },
                RemoteMerge::Options{stamp, bool(made.uploadFolder), {}, sendable(made)});
            FolderUpload upload{made, tally, folder};
            upload.itemFailed.fill(false, items.size());
            upload.itemIncomplete.fill(false, items.size());
            upload.arrivedFiles.fill(0, items.size());
            upload.itemPartlyLeftOut.fill(false, items.size());
            const QString chosenFolder = QFileInfo(items.front().toLocalFile()).path();
            const auto noteLeftOut = [&] {
                report.leftOut = planner.leftOut();
                if (!report.leftOut.isEmpty() && progress.setNote)
                    progress.setNote(leftOutNote(report.leftOut, chosenFolder, made));
            };
            // The chosen items the planner left out whole: nothing of them goes.
            qsizetype leftOutWhole = 0;
            // Every item is planned first, so that the bar counts the files
            // and bytes of the whole job.
            QList<QList<RemoteMerge::Step>> plans(items.size());
            for (qsizetype item = 0; item < items.size(); ++item) {
                const QString local = items[item].toLocalFile();
                const auto existing = replacing.constFind(QFileInfo(local).fileName());
                const qsizetype leftOutBefore = planner.leftOut().size();
                const auto steps =
                    planner.item(local, existing == replacing.cend() ? std::nullopt
                                                                     : std::optional<RemoteEntry::Kind>(*existing));
                if (!steps) {
                    if (cancel.isCancelled()) {
                        noteLeftOut();
                        return end(std::unexpected(Failure{steps.error(), true}));
                    }
                    const QString name = QFileInfo(local).fileName();
                    // A listed item that went from the server since: said so,
                    // not as the refusal of a folder that is not there.
                    QString reason = steps.error();
                    if (existing != replacing.cend())
                        if (const auto children = made.list(folder);
                            children && std::ranges::none_of(*children, [&](const RemoteEntry& entry) {
                                return entry.name == name;
                            }))
                            reason = localized(u"It is no longer on the server."_s);
                    upload.noteFailed(item, RemotePath::join(folder, name), reason);
                    continue;
                }
                if (steps->isEmpty() && planner.leftOut().contains(local)) {
                    upload.itemIncomplete[item] = true;
                    ++leftOutWhole;
                }
                upload.itemPartlyLeftOut[item] = planner.leftOut().size() > leftOutBefore;
                plans[item] = *steps;
                for (const RemoteMerge::Step& step : *steps)
                    if (step.kind == RemoteMerge::Step::Kind::upload) {
                        const FolderUpload::Count count = FolderUpload::localCount(step.local);
                        upload.counted.insert(step.local, count);
                        tally.files += count.files;
                        tally.bytes += count.bytes;
                    }
            }
            if (leftOutWhole == items.size()) {
                report.leftOut = planner.leftOut();
                return end(std::unexpected(Failure{leftOutNote(report.leftOut, chosenFolder, made), false}));
            }
            tally.report(0, 0);
            const auto sentItems = [&](qsizetype before) {
                report.sent.clear();
                for (qsizetype item = 0; item < before; ++item)
                    if (upload.sentWhole(item))
                        report.sent.append(items[item]);
            };
            const auto endEarly = [&](Failure failure, qsizetype before) {
                noteLeftOut();
                sentItems(before);
                if (failure.connectionLost && !failure.cancelled)
                    failure.message = connectionLostText(report.sent.size(), items.size());
                return end(std::unexpected(std::move(failure)));
            };
            for (qsizetype item = 0; item < items.size(); ++item) {
                if (upload.itemFailed[item])
                    continue;
                if (auto done = upload.run(item, plans[item]); !done) {
                    // The items still waiting in the batch did not go either.
                    for (const FolderUpload::Pending& waiting : upload.pending)
                        upload.itemFailed[waiting.item] = true;
                    return endEarly(done.error(), item);
                }
            }
            if (auto done = upload.flush(); !done)
                return endEarly(done.error(), items.size());
            noteLeftOut();
            sentItems(items.size());
            if (progress.setFraction)
                progress.setFraction(1.0);
            if (progress.setDetail)
                progress.setDetail(countedText(u"Uploaded %ld items"_s, upload.arrivedCount()));
            postToMain([guard] {
                if (guard)
                    guard->reload();
            });
            if (!upload.failed.isEmpty())
                return end(std::unexpected(Failure{upload.failureText(), false}));
            return end({});
        });
    });
}
