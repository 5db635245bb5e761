#include "RemoteTransferJob.h"

#include "app/remote/RemoteFolderModel.h"
#include "app/remote/SFTPModel.h"

#include "app/fileops/ActivityLog.h"
#include "app/fileops/OperationCenter.h"
#include "app/localization/Localization.h"

#include "core/filemodel/FolderContentsNotification.h"
#include "core/foldersize/FolderSizer.h"
#include "core/localization/TextFormat.h"
#include "core/platform/BytePath.h"
#include "core/platform/CopyIO.h"
#include "core/platform/Digest.h"
#include "core/platform/FileDigest.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/PlatformError.h"
#include "core/platform/Threading.h"
#include "core/remote/DownloadedOriginals.h"
#include "core/remote/RemoteMerge.h"
#include "core/remote/RemotePath.h"
#include "core/remote/RemoteReplace.h"
#include "core/remote/SFTPCommands.h"
#include "core/remote/SFTPEcho.h"
#include "core/remote/SFTPListing.h"
#include "core/remote/SFTPPassedOver.h"
#include "core/remote/SFTPTransfers.h"
#include "core/ssh/SFTPExactTimes.h"
#include "core/ssh/SFTPItemDownload.h"
#include "core/ssh/SFTPProgressRunner.h"
#include "core/ssh/SFTPRun.h"
#include "core/ssh/SFTPTreeWalk.h"
#include "core/ssh/SSHFailure.h"
#include "core/ssh/SSHFolderSteps.h"
#include "core/sync/RemoteSyncPlanner.h"
#include "core/transfer/FileActions.h"
#include "core/transfer/TransferJournal.h"
#include "core/transfer/TransferPlanner.h"
#include "core/transfer/ItemNameList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>

#include <cerrno>
#include <condition_variable>
#include <limits>
#include <list>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Each run blocks a thread while sftp works; they get a pool of their own
// so that they never hold up the shared one.
QThreadPool& remoteTransferPool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setObjectName(u"vorel.remote.transfers"_s);
        made->setMaxThreadCount(32);
        return made;
    }();
    return *pool;
}

// An upload's batch, and the names of the request's existing and unsettled
// items the server folder holds.
struct PlannedUpload {
    SFTPTransfers::UploadBatch batch;
    QSet<QString> found;
};

// Lists the server folder when the request names items there, then plans
// the batch, listing the folders it merges into. Blocking.
std::expected<PlannedUpload, QString> planUpload(const QList<SFTPTransfers::UploadItem>& items, const QString& into,
                                                 const QSet<QString>& named, const QString& stamp,
                                                 const SFTPServer& server, const CancelToken& cancel)
{
    const RemoteMerge::Lister lister =
        SFTPTransfers::folderLister([&](const QStringList& lines) -> std::expected<QString, QString> {
            const std::expected<QString, SFTPError> listed = run(server, lines, cancel);
            if (!listed)
                return std::unexpected(SSHFailure::message(listed.error()));
            return *listed;
        });
    PlannedUpload planned;
    QHash<QString, RemoteEntry::Kind> replacing;
    if (!named.isEmpty()) {
        const auto listed = lister(into);
        if (!listed)
            return std::unexpected(listed.error());
        for (const RemoteEntry& entry : *listed) {
            if (!named.contains(entry.name))
                continue;
            replacing.insert(entry.name, entry.kind);
            planned.found.insert(entry.name);
        }
    }
    auto batch = SFTPTransfers::uploadBatch(items, into, replacing, stamp, lister);
    if (!batch)
        return std::unexpected(batch.error());
    planned.batch = std::move(*batch);
    return planned;
}

// How many chosen items of a stopped upload batch arrived: those whose last
// line sftp echoed before the line it stopped at.
qsizetype arrivedItems(const SFTPRunFailure* failure, const QStringList& itemEnds)
{
    if (!failure)
        return 0;
    RemoteSyncPlanner::CompletionTable table;
    qsizetype arrived = 0;
    for (qsizetype at = 0; at < itemEnds.size(); ++at) {
        if (itemEnds[at].isEmpty())
            ++arrived; // nothing to send
        else
            table.insert(QString::number(at), itemEnds[at]);
    }
    return arrived + RemoteSyncPlanner::completedCommands(failure->output, table).size();
}

// Tallies a run's meter lines on its worker and hands the tally to the GUI
// thread when the first line comes, then at most every 50 ms, and at the
// end (flush). sftp prints two meter lines a file: a run of many small files
// would otherwise wake the GUI thread for each.
class TallyRelay {
public:
    explicit TallyRelay(std::function<void(const SFTPProgressTally&)> post) : post_(std::move(post)) {}

    void update(const SFTPProgressLine& line)
    {
        tally_.update(line);
        unsent_ = true;
        if (!clock_.isValid() || clock_.elapsed() >= interval)
            flush();
    }

    void flush()
    {
        if (!unsent_)
            return;
        unsent_ = false;
        clock_.start();
        post_(tally_);
    }

private:
    static constexpr qint64 interval = 50; // ms
    std::function<void(const SFTPProgressTally&)> post_;
    SFTPProgressTally tally_;
    QElapsedTimer clock_;
    bool unsent_ = false;
};

// The bytes a download's staging folder holds, counted on a thread of its
// own every 500 ms while the download runs and once more when it is
// destroyed; `post` hears each new count. One walker: it stays light beside
// sftp.
class StagingMeter {
public:
    StagingMeter(const QString& staging, std::function<void(int64_t)> post)
        : folder_(LocalURL::fromPath(FileOps::encodePath(staging))), post_(std::move(post)), thread_([this] { watch(); })
    {
    }

    ~StagingMeter()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_one();
        thread_.join();
        count();
    }

private:
    void watch()
    {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopped_; })) {
            lock.unlock();
            count();
            lock.lock();
        }
    }

    void count()
    {
        FolderSizer::WalkLimits limits;
        limits.walkers = 1;
        const std::optional<FolderSize> size =
            FolderSizer::measure(folder_, FolderSizer::defaultProgressInterval, {}, CancelToken(), limits);
        if (size && size->bytes != counted_) {
            counted_ = size->bytes;
            post_(counted_);
        }
    }

    QUrl folder_;
    std::function<void(int64_t)> post_;
    int64_t counted_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::thread thread_;
};

// How many sftp runs send the shares of a whole folder at once, and the
// files a share holds at least: a run costs a session on the shared
// connection (the server allows ten by default, and up to three jobs may
// run for one server) and a start of its own.
constexpr int uploadShareRuns = 3;
constexpr qsizetype uploadShareFiles = 200;
// Few enough shares that starting their runs costs little beside sending.
constexpr qsizetype uploadShareLimit = 12;

// Sends the shares of one whole folder, `runs` sftp runs at a time, each
// without sftp's meter (which costs about a third more time a small file);
// `sent` hears the bytes of the shares done so far. No new share starts
// after one failed or the job was cancelled; the first failure is the result.
// The output of each run that succeeded is added to `output`, whole.
std::optional<SFTPRunError> sendShares(const SFTPServer& server, const SFTPTransfers::FolderShares& folder,
                                       const std::function<void(int64_t)>& sent, const CancelToken& cancel,
                                       QString& output)
{
    std::mutex mutex;
    qsizetype next = 0;
    int64_t bytes = 0;
    std::optional<SFTPRunError> failure;
    const auto work = [&] {
        for (;;) {
            qsizetype at = 0;
            {
                std::lock_guard lock(mutex);
                if (failure || cancel.isCancelled() || next >= folder.shares.size())
                    return;
                at = next++;
            }
            const SFTPTransfers::FolderShares::Share& share = folder.shares[at];
            auto run = SFTPProgressRunner::run(server, share.lines, {}, cancel);
            std::lock_guard lock(mutex);
            if (!run) {
                if (!failure)
                    failure = run.error();
                return;
            }
            output += *run;
            bytes += share.bytes;
            sent(bytes);
        }
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < std::min<qsizetype>(uploadShareRuns, folder.shares.size()); ++i)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
    if (!failure && cancel.isCancelled())
        failure = SFTPRunFailure{};
    return failure;
}

// Runs an upload batch as its one sftp run would, with the same result: the
// output of every run, or the failure with the output of the runs before it
// in front (so the lines echoed before a stop still tell what arrived). A
// whole folder of many files goes up in shares (sendShares) between the
// lines before it and the lines after it, which run in order with the meter.
std::expected<QString, SFTPRunError> sendUploadBatch(const SFTPServer& server, const QStringList& lines,
                                                     const QList<SFTPTransfers::UploadBatch::Staged>& staged,
                                                     const SFTPProgressRunner::Progress& progress,
                                                     const std::function<void(int64_t)>& shared,
                                                     const CancelToken& cancel)
{
    struct Spread {
        SFTPTransfers::FolderShares shares;
        QString source;
        QString staging;
    };
    QHash<QString, Spread> spread;
    for (const SFTPTransfers::UploadBatch::Staged& item : staged) {
        if (!item.isFolder || item.source.isEmpty())
            continue;
        const QString line = u"put -r -p "_s + SFTPCommands::quotedDotted(item.source) + u' '
                           + SFTPCommands::quotedDotted(item.path);
        if (auto shares = SFTPTransfers::folderShares(item.source, item.path, uploadShareFiles, uploadShareLimit))
            spread.insert(line, {std::move(*shares), item.source, item.path});
    }
    if (spread.isEmpty() || lines.isEmpty())
        return SFTPProgressRunner::run(server, lines, progress, cancel);

    QString output;
    int64_t sharedBefore = 0;
    const auto runInOrder = [&](const QStringList& part) -> std::optional<SFTPRunError> {
        auto ran = SFTPProgressRunner::run(server, part, progress, cancel);
        if (!ran) {
            if (auto* failure = std::get_if<SFTPRunFailure>(&ran.error()))
                failure->output.prepend(output);
            return ran.error();
        }
        output += *ran;
        return std::nullopt;
    };
    // The first line is the "cd" into the target folder: every part starts with it.
    QStringList part{lines.first()};
    // The stand-ins that give each shared folder its times, kept until its
    // last part ran.
    std::list<SFTPTransfers::FolderTimes> times;
    for (qsizetype at = 1; at < lines.size(); ++at) {
        const auto found = spread.constFind(lines[at]);
        if (found == spread.cend()) {
            part.append(lines[at]);
            continue;
        }
        part.append(found->shares.make);
        if (auto failed = runInOrder(part))
            return std::unexpected(*failed);
        const SFTPTransfers::FolderTimes& folderTimes = times.emplace_back(found->source, found->staging);
        const int64_t base = sharedBefore;
        if (auto failed =
                sendShares(server, found->shares, [&](int64_t bytes) { shared(base + bytes); }, cancel, output)) {
            if (auto* failure = std::get_if<SFTPRunFailure>(&*failed))
                failure->output.prepend(output);
            return std::unexpected(*failed);
        }
        for (const SFTPTransfers::FolderShares::Share& share : found->shares.shares)
            sharedBefore += share.bytes;
        part = QStringList{lines.first()};
        if (!folderTimes.line().isEmpty())
            part.append(folderTimes.line());
        part.append(found->shares.finish);
    }
    if (auto failed = runInOrder(part))
        return std::unexpected(*failed);
    return output;
}

// A listing as the change guard reads it.
QHash<QString, ChangeGuard::Listed> listedTree(const SFTPListedTree& tree)
{
    QHash<QString, ChangeGuard::Listed> listed;
    for (const auto& [path, entry] : tree.asKeyValueRange())
        listed.insert(path, entry.listed());
    return listed;
}

// How many times a download fetches an item that changed while it was
// fetched before it fails it.
constexpr int fetchTries = 3;

// `tree` with what it held of `names` (each and everything below it)
// replaced by what `from` holds of them.
void replaceItems(SFTPListedTree& tree, const QStringList& names, const SFTPListedTree& from)
{
    const auto ofNames = [&names](const QString& path) {
        return names.contains(path.section(u'/', 0, 0));
    };
    tree.removeIf([&](const auto& item) { return ofNames(item.key()); });
    for (const auto& [path, entry] : from.asKeyValueRange())
        if (ofNames(path))
            tree.insert(path, entry);
}

// The moment of this computer's clock from which a listing tells a later
// change of every time from find that `tree` holds of `names`, judged by
// the server's clock; none when it holds none. A time to the minute waits
// for nothing: a second fetch that agrees with the first confirms it.
std::optional<QDateTime> toldFromAll(const SFTPListedTree& tree, const QStringList& names,
                                     const std::optional<SFTPExactTimes::Clock>& clock)
{
    if (!clock)
        return std::nullopt;
    std::optional<QDateTime> latest;
    for (const auto& [path, entry] : tree.asKeyValueRange()) {
        if (!names.contains(path.section(u'/', 0, 0)) || !entry.modified.startsWith(u'@'))
            continue;
        if (const std::optional<QDateTime> from = DownloadedOriginals::toldFrom(entry.listed()))
            latest = latest ? std::max(*latest, *from) : *from;
    }
    if (!latest)
        return std::nullopt;
    return clock->oursAt(*latest);
}

AbstractRemoteTransferJob::Status failedWith(const QString& message)
{
    return {AbstractRemoteTransferJob::Status::Kind::failed, message};
}

AbstractRemoteTransferJob::Status statusOf(AbstractRemoteTransferJob::Status::Kind kind)
{
    return {kind, {}};
}

} // namespace

// A download batch's outcome and, for a move, what the job needs to decide
// whether every item arrived.
struct RemoteTransferJob::Walked {
    // The items that failed, or the error that ended the download.
    std::expected<QList<SFTPItemDownload::Failed>, SFTPRunError> batch{};
    ArrivedTree arrived{};
    // What the server listed of the chosen items and below the chosen
    // folders right before the download: what it downloaded.
    std::optional<std::expected<SFTPListedTree, SFTPError>> server{};
    // When `server` was listed (this computer's clock).
    QDateTime listedAt{};
    // The server's clock as that listing told it, where it did.
    std::optional<SFTPExactTimes::Clock> clock{};
};

std::shared_ptr<RemoteTransferJob> RemoteTransferJob::make(const Request& request)
{
    return std::make_shared<RemoteTransferJob>(request);
}

RemoteTransferJob::RemoteTransferJob(const Request& request)
    : request_(request)
{
}

RemoteTransferJob::~RemoteTransferJob() = default;

void RemoteTransferJob::setStatus(const Status& status)
{
    status_ = status;
    Q_EMIT changed();
}

template <typename Result>
void RemoteTransferJob::offMain(std::function<Result()> work, std::function<void(Result)> then)
{
    // The job is held by the work and then by the posted end, so its last
    // reference never goes on the worker thread.
    auto self = shared_from_this();
    remoteTransferPool().start([self, work = std::move(work), then = std::move(then)]() mutable {
        Result result = work();
        postToMain([self, then = std::move(then), result = std::move(result)]() mutable { then(std::move(result)); });
    });
}

void RemoteTransferJob::start(QPointer<OperationCenter> center)
{
    center_ = center;
    if (status_.kind != Status::Kind::queued) {
        if (center_)
            center_->remoteJobDidFinish(shared_from_this());
        return;
    }
    cancel_ = CancelToken();
    tally_ = {};
    sharedBytes_ = 0;
    failed_.clear();
    startedAt_ = QDateTime::currentDateTimeUtc();
    if (request_.direction == Direction::download) {
        int64_t sum = 0;
        bool known = true;
        for (const RemoteEntry& entry : request_.remoteEntries) {
            if (entry.kind != RemoteEntry::Kind::file)
                known = false;
            sum += entry.size;
        }
        bytesTotal_ = known ? std::optional<int64_t>(sum) : std::nullopt;
    }
    setStatus(statusOf(Status::Kind::running));
    if (request_.direction == Direction::upload && !request_.arrived)
        measureUpload();
    // The run begins in a later turn, held weakly until then.
    postToMain([weak = weak_from_this()] {
        const auto job = weak.lock();
        if (!job)
            return;
        if (job->request_.direction == Direction::upload)
            job->runUpload();
        else
            job->runDownload();
    });
}

void RemoteTransferJob::cancel()
{
    switch (status_.kind) {
    case Status::Kind::queued: setStatus(statusOf(Status::Kind::cancelled)); break;
    case Status::Kind::running:
        cancel_.cancel();
        if (localJob_ && center_)
            center_->cancel(localJob_);
        break;
    case Status::Kind::finished:
    case Status::Kind::failed:
    case Status::Kind::cancelled: break;
    }
}

std::shared_ptr<AbstractRemoteTransferJob> RemoteTransferJob::retryJob() const
{
    if (isActive() || status_.kind == Status::Kind::finished)
        return nullptr;
    Request again = request_;
    if (!untrashed_.isEmpty()) {
        // The upload arrived: only what the Trash refused is left to do.
        again.localSources.clear();
        for (const QUrl& source : untrashed_)
            if (FileStat::exists(LocalURL::path(source)))
                again.localSources.append(source);
        if (again.localSources.isEmpty())
            return nullptr;
        if (!again.arrived)
            again.arrived = Request::Arrived{chosenPaths(request_.localSources), planned_, leftOut_};
        auto fresh = make(again);
        fresh->onServerChanged = onServerChanged;
        return fresh;
    }
    if (request_.direction == Direction::download) {
        again.localSources.clear();
        again.existing.clear();
    } else {
        again.localSources.clear();
        for (const QUrl& source : request_.localSources) {
            if (FileStat::exists(LocalURL::path(source)))
                again.localSources.append(source);
            // What reached the server in the failed run is now one of its
            // items; the new run finds out which did.
            if (!again.existing.contains(source.fileName()))
                again.unsettled.insert(source.fileName());
        }
        again.localFolder = again.localSources.isEmpty()
                                ? QUrl::fromLocalFile(u"/"_s)
                                : again.localSources.first().adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
        again.remoteEntries.clear();
        again.localConflict = ConflictResolution::skip;
    }
    auto fresh = make(again);
    fresh->onServerChanged = onServerChanged;
    return fresh;
}

void RemoteTransferJob::handleProgress(const SFTPProgressTally& tally)
{
    tally_ = tally;
    bytesDone_ = tally_.transferredBytes() + sharedBytes_;
    if (tally_.current)
        currentName_ = tally_.current->name;
    Q_EMIT changed();
}

void RemoteTransferJob::handleSharedBytes(int64_t bytes)
{
    sharedBytes_ = bytes;
    bytesDone_ = tally_.transferredBytes() + sharedBytes_;
    Q_EMIT changed();
}

void RemoteTransferJob::handleArrivedBytes(int64_t bytes)
{
    bytesDone_ = bytes;
    Q_EMIT changed();
}

void RemoteTransferJob::endRun()
{
    if (center_)
        center_->remoteJobDidFinish(shared_from_this());
}

// ---------------------------------------------------------------- upload

void RemoteTransferJob::measureUpload()
{
    const QList<QUrl> sources = request_.localSources;
    const CancelToken cancel = cancel_;
    offMain<std::optional<int64_t>>(
        [sources, cancel]() -> std::optional<int64_t> {
            int64_t sum = 0;
            for (const QUrl& source : sources) {
                const std::optional<FolderSize> size = FolderSizer::size(source, cancel);
                if (!size)
                    return std::nullopt;
                sum += size->bytes;
            }
            return sum;
        },
        [this](std::optional<int64_t> total) {
            if (!total)
                return;
            bytesTotal_ = total;
            Q_EMIT changed();
        });
}

void RemoteTransferJob::runUpload()
{
    if (request_.arrived) {
        trashArrived(*request_.arrived, chosenPaths(request_.localSources));
        return;
    }
    QList<SFTPTransfers::UploadItem> items;
    for (const QUrl& source : request_.localSources) {
        // The name by the path's own bytes, as the planner walks them.
        const QString path = QDir::cleanPath(FileOps::decodePath(LocalURL::path(source)));
        items.append({path, path.section(u'/', -1)});
    }
    const SFTPServer server = request_.server;
    const CancelToken cancel = cancel_;
    const QString into = request_.remoteFolder;
    const QSet<QString> named = request_.existing + request_.unsettled;
    const QString stamp = RemoteReplace::timestamp(QDateTime::currentDateTime());
    // Planned on a worker: the server folder is listed for the kinds of the
    // items replaced (and for which of the unsettled names arrived), and
    // the folders on both sides to merge into.
    offMain<std::expected<PlannedUpload, QString>>(
        [server, cancel, items, into, named, stamp] { return planUpload(items, into, named, stamp, server, cancel); },
        [this](std::expected<PlannedUpload, QString> planned) {
            if (!planned) {
                if (cancel_.isCancelled()) {
                    setStatus(statusOf(Status::Kind::cancelled));
                } else {
                    if (request_.kind == TransferKind::move)
                        note_ = RemoteFolderModel::nothingTrashedText();
                    setStatus(failedWith(planned.error()));
                }
                endRun();
                return;
            }
            for (const QString& name : planned->found)
                if (request_.unsettled.contains(name))
                    request_.existing.insert(name);
            request_.unsettled.clear();
            leftOut_ = planned->batch.leftOut;
            unshown_ = planned->batch.unshown;
            planned_ = planned->batch.planned;
            unsent_ = planned->batch.failed;
            // Only the folder's "cd": every chosen item was left out or
            // cannot be read.
            if (planned->batch.lines.size() <= 1 && (!leftOut_.isEmpty() || !unsent_.isEmpty())) {
                if (request_.kind == TransferKind::move)
                    note_ = RemoteFolderModel::nothingTrashedText();
                setStatus(failedWith(unsent_.isEmpty() ? SFTPModel::notUploadedText(
                                                             leftOut_, unshown_, request_.localFolder.toLocalFile())
                                                       : unsentText()));
                endRun();
                return;
            }
            sendUpload(planned->batch);
        });
}

void RemoteTransferJob::sendUpload(const SFTPTransfers::UploadBatch& batch)
{
    auto self = shared_from_this();
    const SFTPServer server = request_.server;
    const CancelToken cancel = cancel_;
    const QStringList commands = batch.lines;
    // Every staging item is noted before anything is sent: what a lost
    // connection leaves is deleted at once when the server still answers,
    // else on the next connection to it.
    if (!SFTPModel::noteStaged(server, batch.staged)) {
        setStatus(failedWith(localized(u"The list of interrupted transfers could not be written."_s)));
        endRun();
        return;
    }
    const QList<SFTPTransfers::UploadBatch::Staged> staged = batch.staged;
    const QStringList itemEnds = batch.itemEnds;
    const QHash<QString, QString> places = batch.places;
    const QHash<QString, QString> stagedItems = batch.stagedItems;
    if (onSending)
        onSending();
    offMain<std::expected<QString, SFTPRunError>>(
        [self, server, commands, cancel, staged] {
            TallyRelay relay(
                [self](const SFTPProgressTally& tally) { postToMain([self, tally] { self->handleProgress(tally); }); });
            auto sent = sendUploadBatch(
                server, commands, staged, [&relay](const SFTPProgressLine& line) { relay.update(line); },
                [self](int64_t bytes) { postToMain([self, bytes] { self->handleSharedBytes(bytes); }); }, cancel);
            relay.flush();
            SFTPModel::settleStaged(server, staged, sent.has_value());
            return sent;
        },
        [this, itemEnds, places, stagedItems](std::expected<QString, SFTPRunError> sent) {
            // Items sent before a failure are on the server too.
            if (onServerChanged)
                onServerChanged();
            if (!sent) {
                if (cancel_.isCancelled()) {
                    note_ = localized(u"Items already sent stay on the server; nothing was deleted here."_s);
                    setStatus(statusOf(Status::Kind::cancelled));
                } else {
                    if (request_.kind == TransferKind::move)
                        note_ = RemoteFolderModel::nothingTrashedText();
                    const auto* failure = std::get_if<SFTPRunFailure>(&sent.error());
                    // The plain rename refused a name another program took
                    // after the listing; its staging item is gone.
                    const std::optional<QString> refused =
                        failure ? SFTPEcho::refusedRename(failure->output, failure->message) : std::nullopt;
                    if (SSHFailure::isConnectionLoss(sent.error()))
                        setStatus(failedWith(
                            RemoteFolderModel::connectionLostText(arrivedItems(failure, itemEnds), itemEnds.size())));
                    else if (refused && places.contains(*refused))
                        setStatus(failedWith(RemoteFolderModel::takenMeanwhileText(places.value(*refused))));
                    else if (const std::optional<QString> unwritten =
                                 failure ? SFTPModel::unwrittenUploadText(stagedItems, failure->message) : std::nullopt)
                        setStatus(failedWith(*unwritten));
                    else
                        setStatus(failedWith(SSHFailure::message(sent.error())));
                }
                endRun();
                return;
            }
            // sftp's recursive put passes over what is neither a file nor a
            // folder when it comes to it, says so and still ends well: that
            // never went up, whatever stands at its path now. A name sftp
            // gave that no planned item has may be any of them.
            const SFTPPassedOver::Found passed = SFTPPassedOver::read(*sent, planned_.keys());
            leftOut_.append(passed.paths);
            const QStringList notSent = leftOut_ + passed.unmatched;
            // A file that could not be read failed alone: the job fails
            // naming it once the rest arrived.
            const Status end = unsent_.isEmpty() ? statusOf(Status::Kind::finished) : failedWith(unsentText());
            if (request_.kind == TransferKind::copy) {
                if (!notSent.isEmpty())
                    note_ = SFTPModel::notUploadedText(notSent, unshown_, request_.localFolder.toLocalFile());
                setStatus(end);
                endRun();
                return;
            }
            if (!unsent_.isEmpty()) {
                note_ = RemoteFolderModel::nothingTrashedText();
                setStatus(end);
                endRun();
                return;
            }
            if (!passed.unmatched.isEmpty()) {
                note_ = RemoteFolderModel::movedText(notSent, {}, {}, request_.localFolder.toLocalFile(), false);
                setStatus(end);
                endRun();
                return;
            }
            // What the upload left out or sftp passed over never reached the
            // server, what was put in a chosen folder meanwhile was never
            // planned, and what another item took the place of meanwhile may
            // not have gone up: all of it stays, and so does every folder
            // holding some; the rest goes to the Trash item by item.
            const QStringList chosen = chosenPaths(request_.localSources);
            trashArrived({chosen, planned_, leftOut_}, chosen);
        });
}

QStringList RemoteTransferJob::chosenPaths(const QList<QUrl>& sources)
{
    QStringList paths;
    for (const QUrl& source : sources)
        paths.append(QDir::cleanPath(FileOps::decodePath(LocalURL::path(source))));
    return paths;
}

void RemoteTransferJob::trashArrived(const Request::Arrived& arrived, const QStringList& from)
{
    const QList<QUrl> sources = request_.localSources;
    const SFTPServer server = request_.server;
    const QString into = request_.remoteFolder;
    const CancelToken cancel = cancel_;
    offMain<TrashedOriginals>(
        [arrived, from, server, into, cancel] {
            TrashedOriginals trashed;
            // What went up, as the server holds it now: a planned item that
            // is not there as planned stays, and so does one whose name the
            // listing cannot show. Only the chosen items holding an original
            // to go are listed.
            QStringList names;
            for (const QString& path : arrived.chosen)
                if (std::ranges::any_of(from, [&](const QString& going) { return BytePath::isAtOrBelow(going, path); }))
                    names.append(path.section(u'/', -1));
            const auto listed =
                SFTPTreeWalk::entries(into, names, server, cancel, std::numeric_limits<qsizetype>::max());
            if (!listed) {
                trashed.unchecked = SSHFailure::message(listed.error());
                return trashed;
            }
            const RemoteMerge::Originals originals = RemoteMerge::arrivedOriginals(
                from, arrived.planned, arrived.leftOut,
                RemoteMerge::notOnServer(arrived.chosen, arrived.planned, listedTree(*listed)),
                RemoteMerge::unconfirmable(arrived.chosen, arrived.planned, SFTPListing::shows));
            for (const QString& path : originals.going)
                trashed.going.append(LocalURL::fromPath(FileOps::encodePath(path)));
            trashed.added = originals.added;
            trashed.changed = originals.changed;
            trashed.unconfirmed = originals.unconfirmed;
            if (!trashed.going.isEmpty())
                trashed.outcome = FileActions::trash(trashed.going);
            return trashed;
        },
        [this, sources](const TrashedOriginals& trashed) { uploadDidTrash(sources, trashed); });
}

QString RemoteTransferJob::unsentText() const
{
    QStringList paths;
    for (const SFTPTransfers::UploadBatch::Unsent& file : unsent_)
        paths.append(file.path);
    return RemoteFolderModel::failedUploadText(paths, unsent_.isEmpty() ? QString() : unsent_.front().reason, true);
}

void RemoteTransferJob::uploadDidTrash(const QList<QUrl>& sources, const TrashedOriginals& originals)
{
    if (originals.unchecked) {
        note_ = RemoteFolderModel::nothingTrashedText();
        setStatus(cancel_.isCancelled() ? statusOf(Status::Kind::cancelled) : failedWith(*originals.unchecked));
        endRun();
        return;
    }
    const QList<QUrl>& trashed = originals.going;
    const FileActionOutcome& outcome = originals.outcome;
    QList<QUrl> folders;
    for (const QUrl& item : sources + trashed) {
        const QUrl folder = item.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
        if (!folders.contains(folder))
            folders.append(folder);
    }
    notifyFolderContentsChanged(folders, {});
    if (!outcome.failed.isEmpty()) {
        for (const FileActionOutcome::Failure& failure : outcome.failed)
            untrashed_.append(failure.url);
        setStatus(failedWith(RemoteFolderModel::untrashedText(outcome.failed)));
    } else {
        note_ = RemoteFolderModel::movedText(leftOut_, originals.added, originals.changed,
                                             request_.localFolder.toLocalFile(), !trashed.isEmpty(),
                                             originals.unconfirmed);
        setStatus(statusOf(Status::Kind::finished));
    }
    endRun();
}

// ---------------------------------------------------------------- download

// Everything below the staging folder, links not followed.
RemoteTransferJob::ArrivedTree RemoteTransferJob::stagingTree(const QString& staging)
{
    ArrivedTree tree;
    const std::function<void(const QString&)> walk = [&](const QString& relative) {
        const QString folder = relative.isEmpty() ? staging : staging + u'/' + relative;
        for (const QString& name : FileOps::childNames(folder).value_or(QStringList())) {
            const QString below = relative.isEmpty() ? name : relative + u'/' + name;
            struct stat info {};
            if (::lstat(FileOps::encodePath(folder + u'/' + name).constData(), &info) != 0)
                continue;
            ArrivedKind kind = ArrivedKind::other;
            if (S_ISLNK(info.st_mode))
                kind = ArrivedKind::link;
            else if (S_ISDIR(info.st_mode))
                kind = ArrivedKind::folder;
            else if (S_ISREG(info.st_mode))
                kind = ArrivedKind::file;
            tree.insert(below, kind);
            if (kind == ArrivedKind::folder)
                walk(below);
        }
    };
    walk(QString());
    return tree;
}

std::optional<QByteArray> RemoteTransferJob::fetchedDigest(const QString& item, const CancelToken& cancel)
{
    Digest::Sha256 digest;
    const auto add = [&](const QString& relative, const QString& path) -> bool {
        const QByteArray bytes = FileOps::encodePath(path);
        struct stat info {};
        if (cancel.isCancelled() || ::lstat(bytes.constData(), &info) != 0)
            return false;
        digest.update(QByteArray(relative.toUtf8() + '\0' + QByteArray::number(info.st_mode & S_IFMT) + '\0'));
        if (S_ISREG(info.st_mode)) {
            const std::optional<QByteArray> content =
                FileDigest::sha256HexAt(AT_FDCWD, bytes.constData(), std::nullopt, CopyIO::system(),
                                        [&](int64_t) { return !cancel.isCancelled(); });
            if (!content)
                return false;
            digest.update(*content);
        }
        return true;
    };
    if (!add(QString(), item))
        return std::nullopt;
    QStringList below = stagingTree(item).keys();
    below.sort();
    for (const QString& relative : below)
        if (!add(relative, item + u'/' + relative))
            return std::nullopt;
    return digest.finish();
}

void RemoteTransferJob::runDownload()
{
    const QString name = u".vorel-sftp-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QByteArray stagingPath = BytePath::join(LocalURL::path(request_.localFolder), name.toUtf8());
    const QUrl stagingURL = LocalURL::fromPath(stagingPath);
    if (const auto recorded = transferJournal().recordPartialCopy(stagingURL); !recorded) {
        setStatus(failedWith(recorded.error().localizedDescription()));
        endRun();
        return;
    }
    if (::mkdir(stagingPath.constData(), 0700) != 0) {
        const int error = errno;
        transferJournal().remove(stagingURL);
        setStatus(failedWith(SFTPModel::stagingRefusal(error, LocalURL::path(request_.localFolder))));
        endRun();
        return;
    }
    staging_ = FileOps::decodePath(stagingPath);

    QStringList names;
    QStringList folders;
    for (const RemoteEntry& entry : request_.remoteEntries) {
        names.append(entry.name);
        if (entry.kind == RemoteEntry::Kind::folder)
            folders.append(RemotePath::join(request_.remoteFolder, entry.name));
    }
    const std::optional<QStringList> lines = SFTPCommands::downloadBatch(names, request_.remoteFolder, staging_);
    if (!lines) {
        removeStaging();
        if (request_.kind == TransferKind::move)
            note_ = localized(u"Nothing was deleted from the server."_s);
        setStatus(failedWith(SFTPModel::lineBreakRefusal()));
        endRun();
        return;
    }
    auto self = shared_from_this();
    const SFTPServer server = request_.server;
    const CancelToken cancel = cancel_;
    const QStringList commands = *lines;
    const QString staging = staging_;
    const QString from = request_.remoteFolder;
    offMain<std::shared_ptr<Walked>>(
        [self, server, names, commands, cancel, staging, folders, from] {
            auto walked = std::make_shared<Walked>();
            // What the server holds of the chosen items and below them, with
            // times to the second where it gives them: what arrived is
            // checked against it, the note names what did not come, and a
            // move deletes an original only while a listing right before the
            // delete still shows it so.
            walked->listedAt = QDateTime::currentDateTimeUtc();
            walked->server =
                SFTPExactTimes::entries(from, names, server, cancel, SFTPTreeWalk::itemLimit, &walked->clock);
            TallyRelay relay(
                [self](const SFTPProgressTally& tally) { postToMain([self, tally] { self->handleProgress(tally); }); });
            // Folders may hold many small files, for which sftp's meter costs
            // it a third more time: a download of folders runs without it and
            // counts what the staging folder holds instead.
            SFTPProgressRunner::Progress progress;
            std::optional<StagingMeter> meter;
            if (folders.isEmpty())
                progress = [&relay](const SFTPProgressLine& line) { relay.update(line); };
            else
                meter.emplace(staging, [self](int64_t bytes) {
                    postToMain([self, bytes] { self->handleArrivedBytes(bytes); });
                });
            // Each item arrives or fails on its own.
            const auto fetch = [&](const QStringList& fetched, const QStringList& lines) {
                return SFTPItemDownload::download<SFTPRunError>(
                    fetched, lines,
                    [&](const QStringList& batch) { return SFTPProgressRunner::run(server, batch, progress, cancel); },
                    [&](const SFTPRunError& error) { return SFTPItemDownload::lineFailure(error, cancel); });
            };
            walked->batch = fetch(names, commands);
            // Listed again once they arrived: an item another program wrote
            // to while it was fetched may have arrived as a mix of two
            // versions, and is fetched again, a few times, else fails.
            QStringList pending = names;
            QDateTime listedAt = walked->listedAt;
            // When the fetch began by the server's clock, where it tells it.
            std::optional<QDateTime> serverFrom =
                walked->clock ? std::optional(walked->clock->before) : std::nullopt;
            // What the last fetch of an item the listings could not tell
            // about held, while they showed it alike.
            QHash<QString, QByteArray> digests;
            for (int tries = 1; walked->batch && walked->server && *walked->server && !cancel.isCancelled(); ++tries) {
                pending.removeIf([&](const QString& name) {
                    return std::ranges::any_of(*walked->batch,
                                               [&](const SFTPItemDownload::Failed& item) { return item.name == name; });
                });
                if (pending.isEmpty())
                    break;
                const QDateTime checkedAt = QDateTime::currentDateTimeUtc();
                std::optional<SFTPExactTimes::Clock> clock;
                const auto now =
                    SFTPExactTimes::entries(from, pending, server, cancel, SFTPTreeWalk::itemLimit, &clock);
                if (!now) {
                    for (const QString& name : pending)
                        walked->batch->append({name, SSHFailure::message(now.error())});
                    break;
                }
                std::optional<DownloadedOriginals::ServerSpan> span;
                if (serverFrom && clock)
                    span = DownloadedOriginals::ServerSpan{*serverFrom, clock->after};
                const DownloadedOriginals::Fetched looked = DownloadedOriginals::fetched(
                    pending, listedTree(**walked->server), listedTree(*now), listedAt, span);
                // An item the listings cannot tell about is confirmed by a
                // fetch that holds what the one before it held, both listed
                // alike; else it is fetched again (once the step of a time
                // from find is over), and on the last try it fails as
                // changed, as its copy may hold two versions.
                QHash<QString, QByteArray> held;
                QStringList untold;
                for (const QString& name : looked.untold) {
                    const std::optional<QByteArray> digest = fetchedDigest(staging + u'/' + name, cancel);
                    const auto before = digests.constFind(name);
                    if (digest && before != digests.cend() && *before == *digest)
                        continue;
                    untold.append(name);
                    if (digest)
                        held.insert(name, *digest);
                }
                digests = held;
                if (cancel.isCancelled())
                    break;
                const QStringList again = looked.changed + untold;
                if (again.isEmpty())
                    break;
                for (const QString& name : again)
                    (void)FileOps::removeRecursive(FileOps::encodePath(staging + u'/' + name));
                const std::optional<QStringList> lines = SFTPCommands::downloadBatch(again, from, staging);
                if (tries == fetchTries || !lines) {
                    for (const QString& name : again)
                        walked->batch->append(
                            {name, localizedFormat(u"“%@” changed while it was copied."_s, {name})});
                    break;
                }
                // What this listing shows is what the next fetch starts
                // from; an item listed within a step not over yet is
                // fetched again once it is, when a rewrite during the fetch
                // moves its listed time.
                if (const std::optional<QDateTime> told = toldFromAll(**walked->server, untold, clock);
                    told && !DownloadedOriginals::waitUntil(*told, cancel))
                    break;
                listedAt = std::max(checkedAt, QDateTime::currentDateTimeUtc());
                serverFrom = clock ? std::optional(clock->serverAt(listedAt)) : std::nullopt;
                replaceItems(**walked->server, again, *now);
                // Find's times the baseline took from this listing are judged
                // from when it began where the first listing told no clock.
                if (!walked->clock)
                    walked->clock = clock;
                auto refetched = fetch(again, *lines);
                if (!refetched) {
                    walked->batch = refetched;
                    break;
                }
                walked->batch->append(*refetched);
                pending = again;
            }
            relay.flush();
            meter.reset();
            // What arrived, before the local move takes it away.
            if (walked->batch && walked->server && !cancel.isCancelled())
                walked->arrived = stagingTree(staging);
            return walked;
        },
        [this](std::shared_ptr<Walked> walked) { downloadDidRun(walked); });
}

void RemoteTransferJob::downloadDidRun(const std::shared_ptr<Walked>& walked)
{
    const bool move = request_.kind == TransferKind::move;
    if (!walked->batch) {
        removeStaging();
        if (move)
            note_ = localized(u"Nothing was deleted from the server."_s);
        // A lost connection leaves nothing: the staging folder goes whole.
        if (cancel_.isCancelled())
            setStatus(statusOf(Status::Kind::cancelled));
        else
            setStatus(failedWith(SSHFailure::lostOrMessage(walked->batch.error())));
        endRun();
        return;
    }
    if (cancel_.isCancelled()) {
        removeStaging();
        setStatus(statusOf(Status::Kind::cancelled));
        endRun();
        return;
    }
    const QByteArray stagingPath = FileOps::encodePath(staging_);
    // What a failed item left (part of a file or folder) never lands.
    failed_ = *walked->batch;
    for (const SFTPItemDownload::Failed& failed : failed_)
        if (BytePath::isPlainName(QStringView(failed.name)))
            (void)FileOps::removeRecursive(BytePath::join(stagingPath, FileOps::encodePath(failed.name)));
    QList<QUrl> listed;
    const QStringList names = FileOps::childNames(staging_).value_or(QStringList());
    for (const QString& name : names)
        listed.append(LocalURL::child(stagingPath, FileOps::encodePath(name)));
    if (listed.isEmpty()) {
        removeStaging();
        if (failed_.isEmpty()) {
            setStatus(failedWith(localized(u"Nothing was downloaded."_s)));
        } else {
            if (move)
                note_ = localized(u"Nothing was deleted from the server."_s);
            setStatus(failedWith(failedItemsText()));
        }
        endRun();
        return;
    }
    std::expected<TransferPlan, TransferPlanError> plan =
        TransferPlanner::plan(TransferKind::move, listed, request_.localFolder);
    if (!plan) {
        removeStaging();
        setStatus(failedWith(transferErrorMessage(plan.error())));
        endRun();
        return;
    }
    plan->resolveConflicts(request_.localConflict);
    if (!center_) {
        removeStaging();
        setStatus(statusOf(Status::Kind::cancelled));
        endRun();
        return;
    }
    const std::weak_ptr<RemoteTransferJob> weak = weak_from_this();
    const QUrl stagingURL = LocalURL::fromPath(stagingPath);
    const qsizetype count = listed.size();
    DownloadLanding landing;
    landing.staging = stagingURL;
    landing.serverFolder = request_.server.displayName() + u':' + request_.remoteFolder;
    landing.title = localizedFormat(u"Download %ld items from %@"_s,
                                    {qlonglong(request_.remoteEntries.size()), request_.server.displayName()});
    landing_ = landing;
    localJob_ = center_->enqueueLanding(*plan, landing, [weak, stagingURL, count, walked](const TransferResult& result) {
        if (const auto job = weak.lock()) {
            job->localMoveDidEnd(result, count, walked);
            return;
        }
        // The job is gone: its staging folder still goes.
        (void)FileOps::removeRecursive(LocalURL::path(stagingURL));
        transferJournal().remove(stagingURL);
    });
    Q_EMIT changed();
}

RemoteTransferJob::ArrivedKind RemoteTransferJob::arrivedKind(const RemoteEntry& entry)
{
    switch (entry.kind) {
    case RemoteEntry::Kind::file: break;
    case RemoteEntry::Kind::folder: return ArrivedKind::folder;
    case RemoteEntry::Kind::link: return ArrivedKind::link;
    }
    return ArrivedKind::file;
}

bool RemoteTransferJob::everyWalkedItemArrived(const Walked& walked) const
{
    const auto has = [&](const QString& relative, ArrivedKind kind) {
        const auto found = walked.arrived.constFind(relative);
        return found != walked.arrived.cend() && *found == kind;
    };
    for (const RemoteEntry& entry : request_.remoteEntries) {
        switch (entry.kind) {
        case RemoteEntry::Kind::file:
            if (!has(entry.name, ArrivedKind::file))
                return false;
            break;
        case RemoteEntry::Kind::folder:
            if (!has(entry.name, ArrivedKind::folder))
                return false;
            break;
        case RemoteEntry::Kind::link: // fetched as what it points to
            if (!walked.arrived.contains(entry.name))
                return false;
            break;
        }
    }
    if (!walked.server || !*walked.server)
        return false;
    const SFTPListedTree& server = **walked.server;
    return std::ranges::all_of(server.asKeyValueRange(), [&](const auto& item) {
        const auto& [path, entry] = item;
        // The chosen items themselves were looked at above.
        return !path.contains(u'/') || has(path, arrivedKind(entry));
    });
}

QStringList RemoteTransferJob::passedOver(const Walked& walked) const
{
    if (!walked.server || !*walked.server)
        return {};
    QStringList missing;
    for (const auto& [path, entry] : (*walked.server)->asKeyValueRange()) {
        if (!path.contains(u'/') || entry.kind == RemoteEntry::Kind::folder)
            continue;
        const QString top = path.section(u'/', 0, 0);
        if (std::ranges::any_of(failed_, [&top](const SFTPItemDownload::Failed& item) { return item.name == top; }))
            continue;
        const auto found = walked.arrived.constFind(path);
        if (found == walked.arrived.cend() || *found != arrivedKind(entry))
            missing.append(path);
    }
    missing.sort();
    return missing;
}

void RemoteTransferJob::localMoveDidEnd(const TransferResult& result, qsizetype listed,
                                        const std::shared_ptr<Walked>& walked)
{
    localJob_.reset();
    landed_ = result;
    removeStaging();
    const bool arrived = !result.cancelled && result.failures.isEmpty() && result.skipped == 0
                      && listed == request_.remoteEntries.size();
    const QStringList missing = result.cancelled ? QStringList() : passedOver(*walked);
    const QString missingText =
        missing.isEmpty() ? QString()
                          : localizedFormat(u"%ld items were not downloaded: %@"_s,
                                            {qlonglong(missing.size()), ItemNameList::shown(missing)});
    if (request_.kind == TransferKind::copy) {
        if (!missingText.isEmpty())
            note_ = missingText;
        recordDownload();
        if (result.cancelled)
            setStatus(statusOf(Status::Kind::cancelled));
        else
            setStatus(failed_.isEmpty() ? statusOf(Status::Kind::finished) : failedWith(failedItemsText()));
        endRun();
        return;
    }
    const auto deletionFailed = [this](const QString& why) {
        recordDownload();
        setStatus(failedWith(localizedFormat(u"Downloaded, but deleting from the server failed: %@"_s, {why})));
        if (onServerChanged)
            onServerChanged();
        endRun();
    };
    if (arrived && !cancel_.isCancelled() && walked->server && !*walked->server) {
        deletionFailed(SSHFailure::message(walked->server->error()));
        return;
    }
    if (!arrived || cancel_.isCancelled() || !everyWalkedItemArrived(*walked)) {
        note_ = localized(u"Not every item arrived, so nothing was deleted from the server."_s);
        if (!missingText.isEmpty())
            note_ = joinSentences({*note_, missingText});
        recordDownload();
        if (result.cancelled || cancel_.isCancelled())
            setStatus(statusOf(Status::Kind::cancelled));
        else
            setStatus(failed_.isEmpty() ? statusOf(Status::Kind::finished) : failedWith(failedItemsText()));
        endRun();
        return;
    }
    // Listed again right before the delete: what another program changed or
    // added meanwhile stays, and so does every folder holding some of it.
    const SFTPServer server = request_.server;
    const CancelToken cancel = cancel_;
    const QString from = request_.remoteFolder;
    QStringList names;
    for (const RemoteEntry& entry : request_.remoteEntries)
        names.append(entry.name);
    const SFTPListedTree read = **walked->server;
    const QDateTime listedAt = walked->listedAt;
    const std::optional<SFTPExactTimes::Clock> listedClock = walked->clock;
    const QString lineBreak = SFTPModel::lineBreakRefusal();
    if (onDeleting)
        onDeleting();
    offMain<std::expected<DownloadedOriginals::Deletion, QString>>(
        [server, cancel, from, names, read, listedAt, listedClock,
         lineBreak]() -> std::expected<DownloadedOriginals::Deletion, QString> {
            std::optional<SFTPExactTimes::Clock> clock;
            // What the listing cannot show no listing tells: it stays, with
            // the folders holding it, and is named.
            QStringList unshown;
            const auto now =
                SFTPExactTimes::entries(from, names, server, cancel, SFTPTreeWalk::itemLimit, &clock, &unshown);
            if (!now)
                return std::unexpected(SSHFailure::message(now.error()));
            // An original listed within the step of its listing's time (a
            // minute, where the server gives no seconds) may have been
            // rewritten within it unseen: it stays, named. Times from find
            // are judged by the server's clock, from the first listing to
            // this one.
            std::optional<DownloadedOriginals::ServerSpan> span;
            if (listedClock && clock)
                span = DownloadedOriginals::ServerSpan{listedClock->before, clock->after};
            const DownloadedOriginals::Deletion deletion =
                DownloadedOriginals::deletable(names, listedTree(read), listedTree(*now), listedAt, span, unshown);
            if (deletion.files.isEmpty() && deletion.folders.isEmpty())
                return deletion;
            // Where the server runs a shell: removed from inside each folder
            // that holds them, entered without following a link another
            // program put on the way since the listing; what such a folder
            // holds stays, named, with the folders holding it.
            QList<QStringList> acted;
            const QList<SSHFolderSteps::Step> steps =
                SSHFolderSteps::removalSteps(deletion.files, deletion.folders, &acted);
            if (const auto inside = SSHFolderSteps::run(server, from, steps, cancel)) {
                if (!*inside)
                    return std::unexpected(SSHFailure::message(inside->error()));
                if ((*inside)->topMoved)
                    return std::unexpected(localizedFormat(u"“%@” is a link now; nothing was changed."_s, {from}));
                DownloadedOriginals::Deletion done = deletion;
                QSet<QString> stays;
                QStringList named;
                for (const qsizetype index : (*inside)->moved) {
                    if (index < 0 || index >= steps.size())
                        continue;
                    // A folder of files that is elsewhere now, or a folder to
                    // remove that is a link now or whose parent is elsewhere.
                    const bool removesFiles = steps[index].command.startsWith(u"exec rm "_s);
                    named.append(removesFiles && !steps[index].folder.isEmpty() ? steps[index].folder
                                                                                 : acted[index].first());
                    for (const QString& path : acted[index])
                        stays.insert(path);
                }
                for (const qsizetype index : (*inside)->held)
                    if (index >= 0 && index < steps.size())
                        for (const QString& path : acted[index])
                            stays.insert(path);
                if (stays.isEmpty())
                    return done;
                const auto left = [&stays](const QString& path) { return stays.contains(path); };
                done.files.removeIf(left);
                done.folders.removeIf(left);
                done.going.removeIf([&](const QString& going) {
                    return std::ranges::any_of(named, [&going](const QString& path) {
                        return path == going || path.startsWith(going + u'/');
                    });
                });
                for (const QString& path : named)
                    if (!done.changed.contains(path))
                        done.changed.append(path);
                done.changed.sort();
                return done;
            }
            const auto full = [&from](const QStringList& paths) {
                QStringList joined;
                for (const QString& path : paths)
                    joined.append(RemotePath::join(from, path));
                return joined;
            };
            const std::optional<QStringList> lines = SFTPCommands::deleteBatch(full(deletion.files),
                                                                              full(deletion.folders));
            if (!lines)
                return std::unexpected(lineBreak);
            if (const auto deleted = run(server, *lines, cancel); !deleted)
                return std::unexpected(SSHFailure::message(deleted.error()));
            return deletion;
        },
        [this, deletionFailed](std::expected<DownloadedOriginals::Deletion, QString> deleted) {
            if (!deleted) {
                deletionFailed(deleted.error());
                return;
            }
            QList<ActivityRecord::Change> removed;
            for (const QString& path : deleted->going)
                removed.append(ActivityRecord::Change(
                    ActivityRecord::Change::Kind::remote,
                    std::optional<QString>(request_.server.displayName() + u':'
                                           + RemotePath::join(request_.remoteFolder, path)),
                    std::optional<QString>(), std::nullopt, std::nullopt, std::nullopt));
            recordDownload(removed);
            const bool deletedAny = !deleted->files.isEmpty() || !deleted->folders.isEmpty();
            note_ = RemoteFolderModel::deletedText(deleted->added, deleted->changed, deletedAny, false,
                                                   deleted->untold, SFTPModel::keptOriginalsText(deleted->unshown));
            setStatus(statusOf(Status::Kind::finished));
            if (deletedAny && onServerChanged)
                onServerChanged();
            endRun();
        });
}

void RemoteTransferJob::recordDownload(const QList<ActivityRecord::Change>& deleted)
{
    if (!landing_ || !ActivityLog::logsFileOperations())
        return;
    QStringList failures;
    for (const SFTPItemDownload::Failed& failed : failed_)
        failures.append(failed.name + u": " + failed.reason);
    for (const TransferFailure& failure : landed_.failures)
        failures.append(failure.name + u": " + failure.message);
    ActivityLog::shared().record(landing_->record(landing_->copiedChanges(landed_.records) + deleted, failures));
}

QString RemoteTransferJob::failedItemsText() const
{
    QStringList names;
    QStringList reasons;
    for (const SFTPItemDownload::Failed& failed : failed_) {
        names.append(failed.name);
        reasons.append(failed.reason);
    }
    return RemoteFolderModel::notDownloadedText(names, reasons);
}

void RemoteTransferJob::removeStaging()
{
    if (staging_.isEmpty())
        return;
    const QByteArray path = FileOps::encodePath(staging_);
    (void)FileOps::removeRecursive(path);
    transferJournal().remove(LocalURL::fromPath(path));
    staging_.clear();
}
