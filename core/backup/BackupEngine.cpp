#include "BackupEngine.h"
#include "BackupLayout.h"

#include "core/localization/TextFormat.h"
#include "core/platform/BytePath.h"
#include "core/platform/ChangeGuard.h"
#include "core/platform/Digest.h"
#include "core/platform/DirectoryReader.h"
#include "core/platform/FileCopier.h"
#include "core/platform/FileDigest.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/FolderErrorText.h"
#include "core/platform/LocalURL.h"
#include "core/platform/MountTable.h"
#include "core/platform/UniqueFd.h"
#include "core/sync/SyncExcludes.h"

#include "core/platform/WorkerGroup.h"

#include <QDir>
#include <QSet>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace BackupScan {

double seconds(const FileTimestamp& stamp)
{
    return double(stamp.seconds) + double(stamp.nanoseconds) / 1e9;
}

QString failureLine(const QString& path, const PlatformError& error)
{
    return path + u": "_s + error.localizedDescription();
}

// A folder that could not be opened or listed, called a folder.
QString folderFailureLine(const QString& path, const PlatformError& error)
{
    return path + u": "_s + folderErrorDescription(error);
}

// The depth-first walk of one source folder: openat and fstatat relative to
// the open folder, links never followed; names in byte order per folder.
struct Walker {
    const QStringList& patterns;
    bool includesHidden = false;
    QString name; // the source's folder name in the snapshot
    const CancelToken& cancelled;
    BackupEngine::Scan scan{};
    int64_t entries = 0;
    bool stopped = false;
    DirectoryReader reader{};

    // Returns false once the walk has been stopped by a cancellation.
    bool folder(int fd, const QByteArray& sourcePath, const QString& relative)
    {
        QList<QByteArray> names;
        if (reader.read(fd, [&](const char* entry, unsigned char) {
                names.append(QByteArray(entry));
                return true;
            }) == DirectoryReader::Outcome::failed) {
            const int code = errno;
            scan.failures.append(folderFailureLine(relative.isEmpty() ? name : name + u'/' + relative,
                                                   PlatformError::posix(code, sourcePath)));
            return true;
        }
        std::sort(names.begin(), names.end());
        for (const QByteArray& entry : names) {
            if (++entries % BackupEngine::scanCancelInterval == 0 && cancelled.isCancelled()) {
                stopped = true;
                return false;
            }
            const QString entryName = FileOps::decodePath(entry);
            const QString childRelative = relative.isEmpty() ? entryName : relative + u'/' + entryName;
            const QByteArray childSource = BytePath::join(sourcePath, entry);
            if (matchesExclude(childRelative, patterns))
                continue;
            if (!includesHidden && entry.startsWith('.'))
                continue;
            const QString snapshotPath = name + u'/' + childRelative;
            const auto stat = FileStat::at(fd, entry.constData());
            if (!stat) {
                scan.failures.append(failureLine(snapshotPath, PlatformError::posix(stat.error(), childSource)));
                continue;
            }
            if (stat->isSymlink()) {
                QByteArray target(qsizetype(stat->size) + 2, Qt::Uninitialized);
                QString content;
                for (;;) {
                    const ssize_t length = ::readlinkat(fd, entry.constData(), target.data(), size_t(target.size()));
                    if (length < 0)
                        break;
                    if (length < target.size()) {
                        content = FileOps::decodePath(target.left(length));
                        break;
                    }
                    target.resize(target.size() * 2);
                }
                scan.items.append(BackupEngine::Item{childSource, snapshotPath, 0, seconds(stat->modified), content});
            } else if (stat->isRegular()) {
                scan.items.append(BackupEngine::Item{childSource, snapshotPath, int64_t(stat->size),
                                                     seconds(stat->modified), std::nullopt});
            } else if (stat->isDirectory()) {
                const UniqueFd child(::openat(fd, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!child.isOpen()) {
                    scan.failures.append(folderFailureLine(snapshotPath, PlatformError::posix(errno, childSource)));
                    continue;
                }
                if (!folder(child.get(), childSource, childRelative))
                    return false;
            }
        }
        return true;
    }
};

} // namespace BackupScan

BackupEngine::BackupEngine(SnapshotIO* io, CopyIO* copyIO)
    : io_(io ? io : &SnapshotIO::system())
    , copyIO_(copyIO ? copyIO : &CopyIO::system())
{
}

void BackupEngine::cancel()
{
    cancelled_.cancel();
}

bool BackupEngine::isCancelled() const
{
    return cancelled_.isCancelled();
}

const QStringList& BackupEngine::defaultExcludes()
{
    return SyncEngine::builtinExcludes();
}

std::optional<BackupEntry> BackupEngine::unchangedEntry(const Item& item, const QHash<QString, BackupEntry>& previous)
{
    if (item.linkTarget || previous.isEmpty())
        return std::nullopt;
    const auto found = previous.constFind(item.path);
    if (found == previous.cend())
        return std::nullopt;
    const BackupEntry& entry = *found;
    if (entry.linkTarget || entry.size != item.size || entry.modified == 0
        || !(std::fabs(entry.modified - item.modified) < 1.0))
        return std::nullopt;
    return entry;
}

std::optional<BackupEngine::Scan> BackupEngine::scan(const QUrl& source, const QString& name, bool includesHidden,
                                                     const QStringList& excludes) const
{
    const QByteArray path = LocalURL::path(source);
    BackupScan::Walker walker{excludes, includesHidden, name, cancelled_};
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isOpen()) {
        walker.scan.failures.append(BackupScan::folderFailureLine(name, PlatformError::posix(errno, path)));
        return std::move(walker.scan);
    }
    walker.folder(fd.get(), path, QString());
    if (walker.stopped)
        return std::nullopt;
    return std::move(walker.scan);
}

struct BackupEngine::Run {
    // A folder of the snapshot being filled and the source folder its files
    // come from, both open while its items are made; the workers that copy
    // them share it.
    struct Folder {
        UniqueFd source{};
        UniqueFd target{};
        UniqueFd previous{}; // the same folder in the previous snapshot, when there is one
        bool inheritsAcl = false; // the target hands a default ACL down
    };

    // One item of the copy phase. Its outcome is told (progress, list entry,
    // failure line) in item order on the run's thread once `done` is set,
    // whether the item was handled there or copied by a worker.
    struct Step {
        const Item* item = nullptr;
        std::shared_ptr<const Folder> folder{}; // a copy's folders
        QByteArray name{};                      // a copy's name in both folders
        QByteArray target{};                    // a copy's whole path
        // A copy read by the one reader and hashed and written by a worker:
        // the source still open and its bytes.
        bool split = false;
        bool grown = false; // the source outgrew its scanned size: copied whole by the worker
        UniqueFd source{};
        QByteArray bytes{};
        std::optional<BackupEntry> entry{};     // a link made, or a file shared with the previous snapshot
        bool linked = false;                    // entry is the previous snapshot's file
        std::optional<PlatformError> failure{}; // the item could not be made
        std::optional<std::expected<QString, PlatformError>> digest{}; // a copy's outcome
        int64_t copied = 0;     // a worker's copy: its bytes, told with the step
        int64_t told = 0;       // a copy on the run's thread: its bytes already told as they came
        double modified = 0;    // the time recorded for a copy; 0 when it changed since the scan
        bool changed = false;   // the source changed since the scan
        FileStat read{};        // what the source showed before the read its copy holds
        bool unsteady = false;  // the source changed during every read: no copy
        bool done = false;      // guarded by doneMutex for a step on a worker
    };

    BackupEngine& engine;
    const BackupTask& task;
    const Progress& report;
    SnapshotIO& io;
    BackupResult result{};
    BackupProgress state{};

    std::optional<Snapshot> previous{};
    QHash<QString, BackupEntry> previousEntries{};
    QByteArray previousFolder{};
    QByteArray unfinished{};
    QList<BackupEntry> entries{};
    QList<qsizetype> copied{}; // indexes into entries of the files this run wrote
    std::function<bool()> isCancelled{};

    // Files up to copyChunk are copied and read back by a few workers a
    // little ahead of what has been told. Where a rotating disk is involved,
    // one reader thread reads the sources in item order, so that the disk
    // sees one stream of reads as with a single thread, and the workers
    // write what it read (into the page cache: the disk gets it in the sync).
    int threads = 1;
    bool oneReader = false;
    std::deque<std::shared_ptr<Step>> pending{};
    std::mutex doneMutex{};
    std::condition_variable doneCondition{};
    std::atomic<bool> abandoned{false}; // the run stops: workers skip what is queued
    std::atomic<bool> looseFiles{false}; // a file of this run may have kept write bits
    SourceReads sourceReads{*engine.copyIO_}; // what each read of a source asks around it
    // The buffers of split copies, handed back by the workers for the reader
    // to fill again: memory made on one thread and freed on others would
    // stay with the allocator after the run.
    std::mutex spareMutex{};
    std::vector<QByteArray> spareBuffers{};
    std::unique_ptr<WorkerGroup> group{}; // its end waits for the jobs that use the members above
    std::unique_ptr<WorkerGroup> reader{}; // last: its jobs hand writes to `group`

    void send()
    {
        if (report)
            report(state);
    }

    BackupResult end(BackupResult::Outcome outcome)
    {
        result.outcome = std::move(outcome);
        return std::move(result);
    }

    // Nothing queued starts any more, and nothing running is left behind.
    void stopWorkers()
    {
        abandoned = true;
        if (reader)
            reader->wait();
        if (group)
            group->wait();
        pending.clear();
    }

    BackupResult endCancelled(const QByteArray& unfinished)
    {
        stopWorkers();
        (void)BackupEngine::forceRemove(LocalURL::fromPath(unfinished), io);
        return end(BackupResult::Outcome::cancelledRun());
    }

    WorkerGroup& workers()
    {
        if (!group)
            group = std::make_unique<WorkerGroup>(threads);
        return *group;
    }

    // The previous snapshot's entry when the item is unchanged since and its
    // file could be linked at `target`.
    std::optional<BackupEntry> linkedEntry(const Item& item, const Folder& folder, const QByteArray& name)
    {
        if (!result.usesHardLinks || !previous)
            return std::nullopt;
        auto entry = unchangedEntry(item, previousEntries);
        if (!entry || !folder.previous.isOpen())
            return std::nullopt;
        if (io.linkAt(folder.previous.get(), name.constData(), folder.target.get(), name.constData()) != 0)
            return std::nullopt;
        return entry;
    }

    // Copies the step's file with its checksum and metadata, made read-only
    // at once (so that the sync before the list covers its bits), and notes
    // whether the source changed meanwhile. Any thread.
    void copyFile(Step& step, const std::function<void(int64_t)>& progress)
    {
        const Item& item = *step.item;
        const Folder& folder = *step.folder;
        step.digest = BackupEngine::copyWithHashAt(
            folder.source.get(), step.name.constData(), item.source, folder.target.get(), step.name.constData(),
            step.target, isCancelled, progress, io, *engine.copyIO_,
            [&](int from, int to, const FileStat& read) {
                step.read = read;
                finishCopy(step, from, to);
            },
            &step.unsteady, &sourceReads);
        if (!*step.digest)
            looseFiles = true;
    }

    // The copy's metadata, read-only, from the source as it was before the
    // read the copy holds (step.read); notes a source that changed since the scan.
    void finishCopy(Step& step, int from, int to)
    {
        const Item& item = *step.item;
        step.modified = item.modified;
        FileStat kept = step.read;
        kept.mode &= ~mode_t(0222);
        if (!FileCopier::copyMetadata(from, to, kept, step.folder->inheritsAcl))
            looseFiles = true;
        if (std::fabs(BackupScan::seconds(step.read.modified) - item.modified) >= 1.0) {
            step.changed = true;
            step.modified = 0;
        }
    }

    // The reader's half of a split copy: the whole source read, again
    // where it was written to meanwhile (as copyWithHash does).
    void readSource(Step& step)
    {
        const Item& item = *step.item;
        if (isCancelled()) {
            step.digest = std::unexpected(PlatformError::posix(ECANCELED, item.source));
            return;
        }
        {
            std::lock_guard lock(spareMutex);
            if (!spareBuffers.empty()) {
                step.bytes = std::move(spareBuffers.back());
                spareBuffers.pop_back();
            }
        }
        for (int attempt = 1;; ++attempt) {
            auto from = BackupEngine::openSource(step.folder->source.get(), step.name.constData(), item.source, io,
                                                 &step.read);
            if (!from) {
                step.digest = std::unexpected(from.error());
                giveBack(step.bytes);
                return;
            }
            const bool mustConfirm = sourceReads.mustConfirm(from->get(), step.read);
            // One byte more than the scan saw tells a source that grew since.
            step.bytes.resize(qsizetype(item.size) + 1);
            const auto filled = BackupEngine::readFull(from->get(), step.bytes.data(), step.bytes.size(),
                                                       item.source, *engine.copyIO_);
            if (!filled) {
                step.digest = std::unexpected(filled.error());
                giveBack(step.bytes);
                return;
            }
            if (*filled > item.size) {
                step.grown = true;
                giveBack(step.bytes);
                return;
            }
            const auto after = FileStat::ofDescriptor(from->get());
            if (!after) {
                step.digest = std::unexpected(PlatformError::posix(after.error(), item.source));
                giveBack(step.bytes);
                return;
            }
            // Written to where its times may not show it: only a second read
            // that hashes the same confirms this one.
            if (ChangeGuard::readWhole(step.read, *after)
                && (!(mustConfirm || sourceReads.writtenNow(from->get()))
                    || sourceReads.confirms(from->get(), step.read,
                                            Digest::sha256(QByteArrayView(step.bytes.constData(), *filled))))) {
                step.bytes.truncate(qsizetype(*filled));
                step.source = std::move(*from);
                return;
            }
            if (attempt == BackupEngine::readTries) {
                step.unsteady = true;
                step.digest = std::unexpected(PlatformError::posix(EAGAIN, item.source));
                giveBack(step.bytes);
                return;
            }
        }
    }

    void giveBack(QByteArray& buffer)
    {
        std::lock_guard lock(spareMutex);
        spareBuffers.push_back(std::exchange(buffer, QByteArray()));
    }

    // The worker's half of a split copy.
    void writeSplit(Step& step)
    {
        if (step.grown) {
            copyFile(step, {});
            step.copied = step.item->size;
            return;
        }
        const Folder& folder = *step.folder;
        const UniqueFd from = std::move(step.source);
        const qsizetype size = step.bytes.size();
        const QString hashed = QString::fromLatin1(Digest::hex(Digest::sha256(step.bytes)));
        auto to = BackupEngine::createTarget(folder.target.get(), step.name.constData(), step.target, io);
        if (to) {
            if (auto written = BackupEngine::writeAll(to->get(), step.bytes.constData(), size, step.target,
                                                      *engine.copyIO_);
                !written)
                to = std::unexpected(written.error());
        }
        giveBack(step.bytes);
        if (!to) {
            step.digest = std::unexpected(to.error());
            looseFiles = true;
            return;
        }
        finishCopy(step, from.get(), to->get());
        step.copied = size;
        step.digest = hashed;
    }

    // Makes the snapshot folder `target` and opens it with its source folder
    // and, when there is one, the previous snapshot's folder `relative`.
    std::expected<std::shared_ptr<const Folder>, PlatformError> openFolder(const QByteArray& source,
                                                                           const QByteArray& target,
                                                                           const QByteArray& relative)
    {
        if (auto made = FileOps::makeFolders(target); !made)
            return std::unexpected(made.error());
        auto folder = std::make_shared<Folder>();
        folder->target = UniqueFd(::open(target.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder->target.isOpen())
            return std::unexpected(PlatformError::posix(errno, target));
        folder->source = UniqueFd(::open(source.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder->source.isOpen())
            return std::unexpected(PlatformError::posix(errno, source));
        folder->inheritsAcl = FileCopier::handsDownAcl(folder->target.get());
        if (result.usesHardLinks && previous)
            folder->previous = UniqueFd(::open(BytePath::join(previousFolder, relative).constData(),
                                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        return folder;
    }

    void markDone(Step& step)
    {
        {
            std::lock_guard lock(doneMutex);
            step.done = true;
        }
        doneCondition.notify_all();
    }

    // A copy on a worker; with step.split, read by the reader first.
    void pooledCopy(const std::shared_ptr<Step>& step)
    {
        pending.push_back(step);
        WorkerGroup& writers = workers();
        if (!step->split) {
            writers.run([this, step](int) {
                if (abandoned.load(std::memory_order_relaxed))
                    step->digest = std::unexpected(PlatformError::posix(ECANCELED, step->item->source));
                else
                    copyFile(*step, [&](int64_t bytes) { step->copied = bytes; });
                markDone(*step);
            });
            return;
        }
        if (!reader)
            reader = std::make_unique<WorkerGroup>(1);
        reader->run([this, step, &writers](int) {
            if (abandoned.load(std::memory_order_relaxed))
                step->digest = std::unexpected(PlatformError::posix(ECANCELED, step->item->source));
            else
                readSource(*step);
            if (step->digest) {
                markDone(*step);
                return;
            }
            writers.run([this, step](int) {
                if (abandoned.load(std::memory_order_relaxed))
                    step->digest = std::unexpected(PlatformError::posix(ECANCELED, step->item->source));
                else
                    writeSplit(*step);
                markDone(*step);
            });
        });
    }

    // Tells the steps at the front of the queue that are done, in item
    // order. Waits for the front when `all` is set or the queue is long.
    // False when the run was cancelled.
    bool drain(bool all)
    {
        const size_t limit = size_t(threads) * 8;
        while (!pending.empty()) {
            const std::shared_ptr<Step> step = pending.front();
            {
                std::unique_lock lock(doneMutex);
                if (!step->done) {
                    if (!all && pending.size() < limit)
                        return true;
                    doneCondition.wait(lock, [&] { return step->done; });
                }
            }
            pending.pop_front();
            if (engine.isCancelled() || !tell(*step))
                return false;
        }
        return true;
    }

    // False when the step's copy was cancelled.
    bool tell(Step& step)
    {
        const Item& item = *step.item;
        state.current = item.path;
        std::optional<PlatformError> failure = step.failure;
        if (step.entry) {
            entries.append(*step.entry);
            if (step.linked)
                ++result.filesLinked;
        } else if (step.digest) {
            const auto& digest = *step.digest;
            if (!digest) {
                if (digest.error().code == ECANCELED)
                    return false;
                failure = digest.error();
            } else {
                const int64_t before = state.bytesDone - step.told;
                if (step.copied > 0) {
                    state.bytesDone = before + step.copied;
                    send();
                }
                state.bytesDone = before + item.size;
                if (step.changed)
                    ++result.changedDuringBackup;
                // The size of the version the copy holds, which may be newer than the scan's.
                const int64_t size = int64_t(step.read.size);
                copied.append(entries.size());
                entries.append(BackupEntry{item.path, size, step.modified, *digest, std::nullopt});
                ++result.filesWritten;
                result.bytesWritten += size;
            }
        }
        // A source written to during every read has no copy and no entry
        // (so no checksum): the next run copies it.
        if (step.unsteady)
            result.failures.append(item.path + u": "_s
                                   + localizedFormat(u"“%@” changed while it was copied."_s,
                                                     {FileOps::decodePath(item.source)}));
        else if (failure)
            result.failures.append(item.path + u": "_s + diskText(*failure, item.size));
        ++state.filesDone;
        send();
        return true;
    }

    // What went wrong on the way into the snapshot. A full backup disk is
    // told as the space check before a run tells it, with the bytes the item
    // (or the run) needed: the file the disk refused is a working name inside
    // the unfinished snapshot, of no use to the user.
    QString diskText(const PlatformError& error, int64_t wanted)
    {
        if (error.domain != ErrorDomain::Posix || error.code != ENOSPC)
            return error.localizedDescription();
        const auto available = BackupEngine::availableCapacity(task.destinationURL(), io);
        return BackupProblem::notEnoughSpace(wanted, available.value_or(0)).message();
    }

    // Writes out the snapshot's file system at once: every file, link and
    // folder the run made, far cheaper than a sync of each file.
    std::expected<void, PlatformError> syncSnapshot()
    {
        const UniqueFd folder(io.open(unfinished.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
        if (!folder.isOpen())
            return std::unexpected(PlatformError::posix(errno, unfinished));
        if (io.syncfs(folder.get()) != 0)
            return std::unexpected(PlatformError::posix(errno, unfinished));
        return {};
    }

    // Writes the snapshot out on a worker, while the run's thread goes on
    // reading its copies back; `synced` holds the outcome once it is set.
    void syncOnWorker(std::optional<std::expected<void, PlatformError>>& synced)
    {
        workers().run([this, &synced](int) {
            auto outcome = syncSnapshot();
            {
                std::lock_guard lock(doneMutex);
                synced = std::move(outcome);
            }
            doneCondition.notify_all();
        });
    }

    std::expected<void, PlatformError> awaitSync(std::optional<std::expected<void, PlatformError>>& synced)
    {
        std::unique_lock lock(doneMutex);
        doneCondition.wait(lock, [&] { return synced.has_value(); });
        return *synced;
    }

    // Reads every file this run wrote back against its checksum, on the
    // workers, telling each in list order. Files are opened in their
    // folder, opened once for the files of it that follow each other. False
    // when cancelled.
    bool readBack()
    {
        const qsizetype count = copied.size();
        const auto pathOf = [this](qsizetype at) -> const QString& { return entries.at(copied.at(at)).path; };
        const auto folderOf = [&](qsizetype at) {
            const QString& path = pathOf(at);
            return QStringView(path).left(path.lastIndexOf(u'/'));
        };
        const auto openFolderOf = [&](qsizetype at) {
            const QByteArray folder = BytePath::join(unfinished, FileOps::encodePath(folderOf(at).toString()));
            return UniqueFd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        };
        const auto digestIn = [&](const UniqueFd& folder, qsizetype at) -> std::optional<QByteArray> {
            if (!folder.isOpen())
                return std::nullopt;
            const QString& path = pathOf(at);
            return FileDigest::sha256HexAt(folder.get(),
                                           FileOps::encodePath(path.mid(path.lastIndexOf(u'/') + 1)).constData());
        };
        std::vector<std::optional<QByteArray>> digests(static_cast<size_t>(count));
        std::vector<char> ready(static_cast<size_t>(count), threads > 1 ? 0 : 1);
        if (threads > 1) {
            // One job per run of files in one folder.
            for (qsizetype begin = 0; begin < count;) {
                qsizetype end = begin + 1;
                while (end < count && folderOf(end) == folderOf(begin))
                    ++end;
                workers().run([&, begin, end](int) {
                    const UniqueFd folder = abandoned.load(std::memory_order_relaxed) ? UniqueFd() : openFolderOf(begin);
                    for (qsizetype at = begin; at < end; ++at) {
                        if (!abandoned.load(std::memory_order_relaxed))
                            digests[size_t(at)] = digestIn(folder, at);
                        {
                            std::lock_guard lock(doneMutex);
                            ready[size_t(at)] = 1;
                        }
                        doneCondition.notify_all();
                    }
                });
                begin = end;
            }
        }
        UniqueFd folder; // the run's own thread: the folder of the last file
        for (qsizetype at = 0; at < count; ++at) {
            if (engine.isCancelled()) {
                stopWorkers();
                return false;
            }
            if (threads > 1) {
                std::unique_lock lock(doneMutex);
                doneCondition.wait(lock, [&] { return ready[size_t(at)] != 0; });
            } else {
                if (at == 0 || folderOf(at) != folderOf(at - 1))
                    folder = openFolderOf(at);
                digests[size_t(at)] = digestIn(folder, at);
            }
            const BackupEntry& entry = entries.at(copied.at(at));
            if (!digests[size_t(at)] || QString::fromLatin1(*digests[size_t(at)]) != entry.sha256)
                result.verifyFailures.append(entry.path);
            ++state.filesDone;
            send();
        }
        return true;
    }

    BackupResult go(const QDateTime& started)
    {
        using Kind = BackupProblem::Kind;
        send();
        if (const auto problem = BackupLayout::problem(task))
            return end(BackupResult::Outcome::ofProblem(*problem));

        const QByteArray destination = FileOps::encodePath(task.destinationPath);
        const auto destinationStat = FileStat::of(destination, true);
        if (!destinationStat || !destinationStat->isDirectory())
            return end(BackupResult::Outcome::ofProblem(BackupProblem::of(Kind::destinationMissing)));
        if (::faccessat(AT_FDCWD, destination.constData(), W_OK | X_OK, AT_EACCESS) != 0)
            return end(BackupResult::Outcome::ofProblem(BackupProblem::of(Kind::destinationReadOnly)));
        // A disk that can hold neither kind of link (FAT, exFAT) would copy
        // everything every time and fail on every link: refuse it plainly.
        if (const LinkProbe probe = probeLinks(task.destinationURL(), io);
            probe.probeFile && !probe.hardLink && !probe.symbolicLink) {
            const auto mount = MountTable::mountOf(destination);
            return end(BackupResult::Outcome::ofProblem(
                BackupProblem::cannotLink(mount ? QString::fromUtf8(mount->fileSystemType) : QString())));
        }

        QList<std::pair<QString, QString>> sources; // folder name in the snapshot, source path
        QSet<QString> taken;
        std::vector<dev_t> devices{destinationStat->dev};
        for (const QString& source : task.sources) {
            const auto stat = FileStat::of(FileOps::encodePath(source), true);
            if (!stat || !stat->isDirectory())
                return end(BackupResult::Outcome::ofProblem(BackupProblem::withPath(Kind::sourceMissing, source)));
            devices.push_back(stat->dev);
            const QString cleaned = QDir::cleanPath(source);
            QString base = cleaned.mid(cleaned.lastIndexOf(u'/') + 1);
            if (base.isEmpty())
                base = u"/"_s;
            QString name = base;
            for (int number = 2; taken.contains(name); ++number)
                name = base + u' ' + QString::number(number);
            taken.insert(name);
            sources.append({name, source});
        }

        const QStringList patterns = SyncEngine::excludePatterns(task.excludes);
        QList<Item> items;
        QStringList scanFailures;
        for (const auto& [name, source] : sources) {
            std::optional<Scan> scanned = engine.scan(QUrl::fromLocalFile(source), name, task.includesHidden, patterns);
            if (!scanned)
                return end(BackupResult::Outcome::cancelledRun());
            if (scanned->items.isEmpty())
                return end(BackupResult::Outcome::ofProblem(BackupProblem::withPath(Kind::sourceEmpty, source)));
            items.append(std::move(scanned->items));
            scanFailures.append(std::move(scanned->failures));
        }

        const QUrl taskFolderURL = BackupLayout::taskFolder(task);
        const QByteArray taskFolder = LocalURL::path(taskFolderURL);
        if (auto made = FileOps::makeFolders(taskFolder); !made)
            return end(BackupResult::Outcome::failedRun(made.error().localizedDescription()));
        result.removedUnfinished = BackupEngine::removeUnfinished(taskFolderURL, io);

        const QList<Snapshot> catalogue = BackupLayout::snapshots(taskFolderURL);
        if (!catalogue.isEmpty()) {
            previous = catalogue.first();
            for (BackupEntry& entry : BackupEngine::readFileList(previous->url))
                previousEntries.insert(entry.path, std::move(entry));
        }
        // A file a check found damaged is copied from its source again, never
        // linked: the previous snapshot may share the damaged inode.
        const QStringList recopy = BackupEngine::pathsToRecopy(taskFolderURL);
        for (const QString& path : recopy)
            previousEntries.remove(path);

        const QString snapshotName = BackupLayout::folderName(started);
        const QByteArray unfinished =
            BytePath::join(taskFolder, FileOps::encodePath(snapshotName + QString::fromUtf16(BackupLayout::inProgressSuffix)));
        const QUrl unfinishedURL = LocalURL::fromPath(unfinished);
        if (auto made = FileOps::makeFolders(unfinished); !made)
            return end(BackupResult::Outcome::failedRun(made.error().localizedDescription()));

        result.usesHardLinks = previous && BackupEngine::supportsHardLinks(unfinishedURL, io);
        int64_t needed = 0;
        for (const Item& item : items)
            if (!(result.usesHardLinks && unchangedEntry(item, previousEntries)))
                needed += item.size;
        if (const auto available = BackupEngine::availableCapacity(task.destinationURL(), io);
            available && double(*available) < double(needed) * spaceMargin) {
            (void)BackupEngine::forceRemove(unfinishedURL, io);
            return end(BackupResult::Outcome::ofProblem(BackupProblem::notEnoughSpace(needed, *available)));
        }

        state = BackupProgress{BackupProgress::Phase::copying, 0, int64_t(items.size()), 0, needed, std::nullopt};
        send();
        result.failures = scanFailures;

        threads = WorkerGroup::processorThreads();
        for (const dev_t device : devices)
            oneReader = oneReader || WorkerGroup::isRotating(device);
        isCancelled = [token = engine.cancelled_] { return token.isCancelled(); };
        entries.reserve(items.size());
        previousFolder = previous ? LocalURL::path(previous->url) : QByteArray();
        this->unfinished = unfinished;
        // Items come folder by folder: the folders of the last item stand.
        QString folderPath; // the last item's folder in the snapshot; empty after a failure
        QByteArray relativeFolder;
        QByteArray targetFolder;
        std::expected<std::shared_ptr<const Folder>, PlatformError> folder = std::shared_ptr<const Folder>();
        for (qsizetype index = 0; index < items.size(); ++index) {
            const Item& item = items.at(index);
            if (engine.isCancelled())
                return endCancelled(unfinished);
            const QStringView itemFolder = QStringView(item.path).left(item.path.lastIndexOf(u'/'));
            if (folderPath.isEmpty() || itemFolder != folderPath) {
                folderPath = itemFolder.toString();
                relativeFolder = FileOps::encodePath(folderPath);
                targetFolder = BytePath::join(unfinished, relativeFolder);
                folder = openFolder(BytePath::parent(item.source), targetFolder, relativeFolder);
                if (!folder)
                    folderPath.clear(); // tried again for the next item
            }
            // The name on disk is the source's: paths decode and encode without loss.
            const QByteArray name = BytePath::name(item.source);
            const QByteArray target = BytePath::join(targetFolder, name);
            auto step = std::make_shared<Step>();
            step->item = &item;
            if (!folder) {
                step->failure = folder.error();
            } else if (item.linkTarget) {
                if (io.symlink(FileOps::encodePath(*item.linkTarget).constData(), target.constData()) == 0)
                    step->entry = BackupEntry{item.path, 0, item.modified, QString(), item.linkTarget};
                else
                    step->failure = PlatformError::posix(errno, target);
            } else if (const auto shared = linkedEntry(item, **folder, name)) {
                step->entry = *shared;
                step->linked = true;
                looseFiles = true; // the previous snapshot's file, as it stands
            } else {
                step->folder = *folder;
                step->name = name;
                step->target = target;
                if (threads > 1 && item.size <= copyChunk) {
                    step->split = oneReader;
                    pooledCopy(step);
                    if (!drain(false))
                        return endCancelled(unfinished);
                    continue;
                }
                // A large file tells its progress as it goes: what came before it is told first.
                if (!drain(true))
                    return endCancelled(unfinished);
                state.current = item.path;
                const int64_t before = state.bytesDone;
                copyFile(*step, [&](int64_t bytes) {
                    state.bytesDone = before + bytes;
                    send();
                });
                step->told = state.bytesDone - before;
            }
            step->done = true;
            pending.push_back(std::move(step));
            if (!drain(false))
                return endCancelled(unfinished);
        }
        if (!drain(true))
            return endCancelled(unfinished);
        result.filesTotal = items.size();

        // Everything the list names is on the disk before the list is.
        std::optional<std::expected<void, PlatformError>> synced;
        if (task.verifyAfterRun) {
            syncOnWorker(synced);
            state.phase = BackupProgress::Phase::verifying;
            state.filesDone = 0;
            state.filesTotal = copied.size();
            send();
            if (!readBack())
                return endCancelled(unfinished);
            (void)awaitSync(synced);
            if (!result.verifyFailures.isEmpty())
                return end(BackupResult::Outcome::failedRun(
                    localizedFormat(u"%ld files did not read back the same."_s, {qlonglong(result.verifyFailures.size())})));
        }

        state.phase = BackupProgress::Phase::finishing;
        send();
        if (!synced)
            synced = syncSnapshot();
        if (!*synced)
            return end(BackupResult::Outcome::failedRun(diskText(synced->error(), state.bytesTotal)));
        if (auto written = BackupEngine::writeFileList(entries, unfinishedURL); !written)
            return end(BackupResult::Outcome::failedRun(diskText(written.error(), state.bytesTotal)));
        SnapshotInfo info;
        info.started = started.toUTC();
        info.finished = QDateTime::currentDateTimeUtc();
        for (const auto& [name, source] : sources)
            info.sources.insert(name, source);
        info.fileCount = entries.size();
        info.bytesWritten = result.bytesWritten;
        info.linkedFiles = result.filesLinked;
        info.usesHardLinks = result.usesHardLinks;
        if (previous)
            info.previous = previous->name;
        info.failedFiles = result.failures.size();
        info.changedDuringBackup = result.changedDuringBackup;
        if (auto written = BackupEngine::writeManifest(info, unfinishedURL); !written)
            return end(BackupResult::Outcome::failedRun(diskText(written.error(), state.bytesTotal)));
        // Every copy was made read-only as it was made; only files shared
        // with the previous snapshot or a copy whose metadata failed need a look.
        if (looseFiles)
            BackupEngine::makeReadOnly(unfinishedURL);

        const QByteArray finished = BytePath::join(taskFolder, FileOps::encodePath(snapshotName));
        if (io.rename(unfinished.constData(), finished.constData()) != 0)
            return end(BackupResult::Outcome::failedRun(PlatformError::posix(errno, unfinished, finished).localizedDescription()));
        result.snapshot = LocalURL::fromPath(finished);
        // The new snapshot holds none of the damaged files; a failure to say
        // so only makes the next run copy them once more.
        if (!recopy.isEmpty())
            (void)BackupEngine::recopied(taskFolderURL, recopy);
        return end(BackupResult::Outcome::completedRun());
    }
};

BackupResult BackupEngine::run(const BackupTask& task, const QDateTime& started, const Progress& progress)
{
    Run run{*this, task, progress, *io_};
    return run.go(started);
}

std::optional<VerifyReport> BackupEngine::verify(const QUrl& snapshot, const Progress& progress) const
{
    const QList<BackupEntry> entries = readFileList(snapshot);
    const QByteArray folder = LocalURL::path(snapshot);
    BackupProgress state{BackupProgress::Phase::verifying, 0, int64_t(entries.size()), 0, 0, std::nullopt};
    for (const BackupEntry& entry : entries)
        state.bytesTotal += entry.size;
    if (progress)
        progress(state);
    VerifyReport report;
    QSet<QString> listed;
    for (const BackupEntry& entry : entries) {
        if (cancelled_.isCancelled())
            return std::nullopt;
        listed.insert(entry.path);
        const QByteArray item = BytePath::join(folder, FileOps::encodePath(entry.path));
        if (entry.linkTarget) {
            QByteArray content(4096, Qt::Uninitialized);
            const ssize_t length = ::readlink(item.constData(), content.data(), size_t(content.size()));
            if (length < 0 || length >= content.size() || FileOps::decodePath(content.left(length)) != *entry.linkTarget)
                report.missing.append(entry.path);
        } else if (!FileStat::of(item, true)) {
            report.missing.append(entry.path);
        } else {
            const auto digest = FileDigest::sha256Hex(LocalURL::fromPath(item));
            if (!digest || QString::fromLatin1(*digest) != entry.sha256)
                report.damaged.append(entry.path);
        }
        ++state.filesDone;
        state.bytesDone += entry.size;
        state.current = entry.path;
        if (progress)
            progress(state);
    }
    report.checked = entries.size();

    const QString manifest = QString::fromUtf16(BackupLayout::manifestName);
    const QString fileList = QString::fromUtf16(BackupLayout::fileListName);
    const std::function<void(int, const QString&)> walk = [&](int fd, const QString& relative) {
        QList<QByteArray> names;
        DirectoryReader reader(16 * 1024);
        if (reader.read(fd, [&](const char* name, unsigned char) {
                names.append(QByteArray(name));
                return true;
            }) == DirectoryReader::Outcome::failed)
            return;
        std::sort(names.begin(), names.end());
        for (const QByteArray& name : names) {
            const QString path = relative.isEmpty() ? FileOps::decodePath(name) : relative + u'/' + FileOps::decodePath(name);
            const auto stat = FileStat::at(fd, name.constData());
            if (!stat)
                continue;
            if (stat->isRegular()) {
                if (path != manifest && path != fileList && !listed.contains(path))
                    report.unlisted.append(path);
            } else if (stat->isDirectory()) {
                const UniqueFd child(::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (child.isOpen())
                    walk(child.get(), path);
            }
        }
    };
    if (const UniqueFd root(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); root.isOpen())
        walk(root.get(), QString());
    return report;
}
