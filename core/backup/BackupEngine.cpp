#include "BackupEngine.h"
#include "BackupLayout.h"

#include "core/localization/TextFormat.h"
#include "core/platform/BytePath.h"
#include "core/platform/DirectoryReader.h"
#include "core/platform/FileCopier.h"
#include "core/platform/FileDigest.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/MountTable.h"
#include "core/platform/UniqueFd.h"
#include "core/sync/SyncExcludes.h"

#include <QDir>
#include <QSet>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <utility>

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
            scan.failures.append(failureLine(relative.isEmpty() ? name : name + u'/' + relative,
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
                    scan.failures.append(failureLine(snapshotPath, PlatformError::posix(errno, childSource)));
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
        walker.scan.failures.append(BackupScan::failureLine(name, PlatformError::posix(errno, path)));
        return std::move(walker.scan);
    }
    walker.folder(fd.get(), path, QString());
    if (walker.stopped)
        return std::nullopt;
    return std::move(walker.scan);
}

struct BackupEngine::Run {
    BackupEngine& engine;
    const BackupTask& task;
    const Progress& report;
    SnapshotIO& io;
    BackupResult result{};
    BackupProgress state{};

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

    BackupResult endCancelled(const QByteArray& unfinished)
    {
        (void)BackupEngine::forceRemove(LocalURL::fromPath(unfinished), io);
        return end(BackupResult::Outcome::cancelledRun());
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
        for (const QString& source : task.sources) {
            const auto stat = FileStat::of(FileOps::encodePath(source), true);
            if (!stat || !stat->isDirectory())
                return end(BackupResult::Outcome::ofProblem(BackupProblem::withPath(Kind::sourceMissing, source)));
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
        std::optional<Snapshot> previous;
        QHash<QString, BackupEntry> previousEntries;
        if (!catalogue.isEmpty()) {
            previous = catalogue.first();
            for (BackupEntry& entry : BackupEngine::readFileList(previous->url))
                previousEntries.insert(entry.path, std::move(entry));
        }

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

        QList<BackupEntry> entries;
        entries.reserve(items.size());
        QList<qsizetype> copied; // indexes into entries of the files this run wrote
        const QByteArray previousFolder = previous ? LocalURL::path(previous->url) : QByteArray();
        const std::function<bool()> isCancelled = [token = engine.cancelled_] { return token.isCancelled(); };
        QByteArray madeFolder;
        for (const Item& item : items) {
            if (engine.isCancelled())
                return endCancelled(unfinished);
            const QByteArray relative = FileOps::encodePath(item.path);
            const QByteArray target = BytePath::join(unfinished, relative);
            state.current = item.path;
            std::optional<PlatformError> failure;
            // Items come folder by folder: a parent made for the last item stands.
            const QByteArray parentFolder = BytePath::parent(target);
            std::expected<void, PlatformError> parent{};
            if (parentFolder != madeFolder) {
                parent = FileOps::makeFolders(parentFolder);
                madeFolder = parent ? parentFolder : QByteArray();
            }
            if (!parent) {
                failure = parent.error();
            } else if (item.linkTarget) {
                if (io.symlink(FileOps::encodePath(*item.linkTarget).constData(), target.constData()) == 0)
                    entries.append(BackupEntry{item.path, 0, item.modified, QString(), item.linkTarget});
                else
                    failure = PlatformError::posix(errno, target);
            } else {
                bool linked = false;
                if (result.usesHardLinks && previous) {
                    if (const auto entry = unchangedEntry(item, previousEntries)) {
                        const QByteArray shared = BytePath::join(previousFolder, relative);
                        if (io.link(shared.constData(), target.constData()) == 0) {
                            entries.append(*entry);
                            ++result.filesLinked;
                            linked = true;
                        }
                    }
                }
                if (!linked) {
                    const int64_t before = state.bytesDone;
                    const auto digest = BackupEngine::copyWithHash(
                        item.source, target, isCancelled,
                        [&](int64_t bytes) {
                            state.bytesDone = before + bytes;
                            send();
                        },
                        io, *engine.copyIO_);
                    if (!digest) {
                        if (digest.error().code == ECANCELED)
                            return endCancelled(unfinished);
                        failure = digest.error();
                    } else {
                        state.bytesDone = before + item.size;
                        double modified = item.modified;
                        if (const auto now = FileStat::of(item.source)) {
                            (void)FileCopier::copyMetadata(item.source, target, *now);
                            if (std::fabs(BackupScan::seconds(now->modified) - item.modified) >= 1.0) {
                                ++result.changedDuringBackup;
                                modified = 0;
                            }
                        }
                        copied.append(entries.size());
                        entries.append(BackupEntry{item.path, item.size, modified, *digest, std::nullopt});
                        ++result.filesWritten;
                        result.bytesWritten += item.size;
                    }
                }
            }
            if (failure)
                result.failures.append(BackupScan::failureLine(item.path, *failure));
            ++state.filesDone;
            send();
        }
        result.filesTotal = items.size();

        if (task.verifyAfterRun) {
            state.phase = BackupProgress::Phase::verifying;
            state.filesDone = 0;
            state.filesTotal = copied.size();
            send();
            for (const qsizetype index : copied) {
                if (engine.isCancelled())
                    return endCancelled(unfinished);
                const BackupEntry& entry = entries.at(index);
                const auto digest =
                    FileDigest::sha256Hex(LocalURL::fromPath(BytePath::join(unfinished, FileOps::encodePath(entry.path))));
                if (!digest || QString::fromLatin1(*digest) != entry.sha256)
                    result.verifyFailures.append(entry.path);
                ++state.filesDone;
                send();
            }
            if (!result.verifyFailures.isEmpty())
                return end(BackupResult::Outcome::failedRun(
                    localizedFormat(u"%ld files did not read back the same."_s, {qlonglong(result.verifyFailures.size())})));
        }

        state.phase = BackupProgress::Phase::finishing;
        send();
        if (auto written = BackupEngine::writeFileList(entries, unfinishedURL); !written)
            return end(BackupResult::Outcome::failedRun(written.error().localizedDescription()));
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
            return end(BackupResult::Outcome::failedRun(written.error().localizedDescription()));
        BackupEngine::makeReadOnly(unfinishedURL);

        const QByteArray finished = BytePath::join(taskFolder, FileOps::encodePath(snapshotName));
        if (io.rename(unfinished.constData(), finished.constData()) != 0)
            return end(BackupResult::Outcome::failedRun(PlatformError::posix(errno, unfinished, finished).localizedDescription()));
        result.snapshot = LocalURL::fromPath(finished);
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
