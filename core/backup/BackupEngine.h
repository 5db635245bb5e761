#pragma once
// Makes one dated snapshot of a backup task, checks finished snapshots, and
// holds the file operations both rest on.
//
// A run (run) checks the task and its folders, lists every file of every
// source (scan), shares each file unchanged since the previous snapshot by a
// hard link and copies the others while hashing them, records every item in
// the snapshot's file list and manifest, optionally reads the copies back,
// makes the files read-only and gives the folder its dated name. It works in
// "<name>.inprogress" until then, so an interrupted run never leaves a
// snapshot that the catalogue lists; the next run removes such leftovers.
//
// One engine serves one run or one check, on the caller's thread; cancel()
// may be called from any thread. A run copies files of up to copyChunk on a
// few worker threads (where a rotating disk is involved, one thread reads
// their sources in order and the workers write them) and reads them back
// there; progress, entries and failure lines are still told in item order
// on the caller's thread. It makes the snapshot durable with one sync of its
// file system, made on a worker while the copies are read back, before it
// writes the file list. Every system call that
// writes or makes durable goes through the SnapshotIO and CopyIO given
// (tests fail them or stop the process at any of them; they are called from
// the workers too).

#include "BackupEntry.h"
#include "BackupProgress.h"
#include "BackupResult.h"
#include "BackupTask.h"
#include "Snapshot.h"
#include "SnapshotIO.h"
#include "SnapshotInfo.h"
#include "VerifyReport.h"

#include "core/platform/CancelToken.h"
#include "core/platform/CopyIO.h"
#include "core/platform/FileStat.h"
#include "core/platform/PlatformError.h"
#include "core/platform/SourceReads.h"
#include "core/platform/UniqueFd.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

class BackupEngine {
public:
    using Progress = std::function<void(const BackupProgress&)>;

    // One file found by a scan.
    struct Item {
        QByteArray source{}; // the file in the source folder
        QString path{};      // in the snapshot: the source's folder name, "/", the path below the source
        int64_t size = 0;  // 0 for a link or when it cannot be read
        double modified = 0; // seconds since 1970; 0 when unknown
        std::optional<QString> linkTarget{}; // a link's content ("" when unreadable); absent for a file

        bool operator==(const Item&) const = default;
    };

    // What a scan found: the items in walk order, and one line per folder
    // that could not be listed or entry that could not be looked at (its
    // snapshot path, ": ", why), so that nothing vanishes unnoticed.
    struct Scan {
        QList<Item> items{};
        QStringList failures{};
    };

    // What a probe of a folder could make there.
    struct LinkProbe {
        bool probeFile = false; // the probe file could be created
        bool hardLink = false;
        bool symbolicLink = false;
        bool operator==(const LinkProbe&) const = default;
    };

    // Bytes read, hashed and written at a time.
    static constexpr int64_t copyChunk = 1 << 20;
    // The scan reads the cancel flag once per this many entries.
    static constexpr int scanCancelInterval = 512;
    // Free space must exceed what is to be copied by this factor.
    static constexpr double spaceMargin = 1.1;
    // A source that another program writes to while it is read is read
    // again, up to this many times in all, before its copy is given up.
    static constexpr int readTries = 3;

    explicit BackupEngine(SnapshotIO* io = nullptr, CopyIO* copyIO = nullptr);

    void cancel();
    bool isCancelled() const;

    BackupResult run(const BackupTask& task, const QDateTime& started, const Progress& progress);
    BackupResult run(const BackupTask& task, const Progress& progress)
    {
        return run(task, QDateTime::currentDateTimeUtc(), progress);
    }

    // Lists one source folder; absent when the engine was found cancelled
    // (read every scanCancelInterval entries).
    std::optional<Scan> scan(const QUrl& source, const QString& name, bool includesHidden,
                             const QStringList& excludes) const;

    // Reads every listed file back against its checksum, compares listed
    // links, and looks for files the list does not name. Absent when
    // cancelled. Changes nothing.
    std::optional<VerifyReport> verify(const QUrl& snapshot, const Progress& progress) const;

    // The eight leave-out patterns every scan applies before the task's own.
    static const QStringList& defaultExcludes();

    // The previous entry an item can be shared with: a file of the same size
    // whose recorded time is known and within a second of the item's.
    static std::optional<BackupEntry> unchangedEntry(const Item& item, const QHash<QString, BackupEntry>& previous);

    // Copies a regular file in parts of up to copyChunk (a smaller file in
    // one), hashing each part as it is written, into a new owner-only file
    // at `target`; whatever is there is unlinked first (never written
    // through: it may be a file shared with another snapshot). isCancelled
    // is asked before every read; a yes gives ECANCELED. progress gets this
    // file's bytes so far after every part. A source whose size, modification
    // or change time moved while it was read (ChangeGuard::readWhole), or
    // that a second read finds changed where SourceReads asks for one, is read
    // again from its start; one that moves during all readTries reads gives
    // EAGAIN and leaves no target. Only the bytes are copied, and
    // not made durable: a run syncs its snapshot's file system once, before
    // the file list. Returns the digest's hex text. Any thread.
    static std::expected<QString, PlatformError> copyWithHash(const QByteArray& source, const QByteArray& target,
                                                              const std::function<bool()>& isCancelled,
                                                              const std::function<void(int64_t)>& progress,
                                                              SnapshotIO& io = SnapshotIO::system(),
                                                              CopyIO& copyIO = CopyIO::system());

    // Probe files named ".vorel-link-test-<UUID>" are made in the folder and
    // removed again.
    static LinkProbe probeLinks(const QUrl& folder, SnapshotIO& io = SnapshotIO::system());
    static bool supportsHardLinks(const QUrl& folder, SnapshotIO& io = SnapshotIO::system());

    // Clears the write bits of every regular file below the folder; folders
    // and links stay as they are. Failures are skipped.
    static void makeReadOnly(const QUrl& snapshot);

    // Removes every "*.inprogress" item in the task folder and returns the
    // names removed, in listing order.
    static QStringList removeUnfinished(const QUrl& taskFolder, SnapshotIO& io = SnapshotIO::system());

    static std::optional<int64_t> availableCapacity(const QUrl& of, SnapshotIO& io = SnapshotIO::system());

    // The catalogue: the task folder's snapshots, newest first.
    static QList<Snapshot> snapshots(const QUrl& taskFolder);

    // Replace the manifest and the file list atomically (read-only ones
    // included) and leave them read-only.
    static std::expected<void, PlatformError> writeManifest(const SnapshotInfo& info, const QUrl& snapshot);
    static std::expected<void, PlatformError> writeFileList(const QList<BackupEntry>& entries, const QUrl& snapshot);
    // Every entry that reads, in file order; nothing when the list is missing.
    static QList<BackupEntry> readFileList(const QUrl& snapshot);

    // The files of the task folder's snapshots a check found damaged or
    // missing (their snapshot paths): the next run copies each of them again
    // from its source, whatever its size and time, instead of linking the
    // damaged file into the new snapshot. Kept in the task folder
    // (recopyListName), so that it holds across restarts, until a run
    // completes: recopied then takes out the paths that run read.
    static std::expected<void, PlatformError> markForRecopy(const QUrl& taskFolder, const QStringList& paths);
    static QStringList pathsToRecopy(const QUrl& taskFolder);
    static std::expected<void, PlatformError> recopied(const QUrl& taskFolder, const QStringList& paths);

    // Gives the owner write permission on one item; failures are ignored.
    static void addOwnerWrite(const QByteArray& path);
    // ... on everything below a folder (not the folder itself), or on a file.
    static void makeWritable(const QUrl& item);
    // Removes a snapshot or any other item with everything in it. A snapshot
    // is first renamed to "<name>.inprogress", so that an interrupted
    // removal leaves nothing the catalogue lists. Files keep their
    // permissions (unlinking needs only the folders' write permission, and
    // the files may be shared with snapshots that stay).
    static std::expected<void, PlatformError> forceRemove(const QUrl& item, SnapshotIO& io = SnapshotIO::system());

private:
    struct Run;

    // copyWithHash between names in open folders; `source` and `target`
    // name the two in errors. `finish`, when given, runs with both files
    // still open once every byte of a source read whole is written, with
    // what the source showed before it was read; a new file is made
    // owner-only. `changed`, when given, is set where the source kept
    // changing (the EAGAIN above). A read that SourceReads asks to confirm
    // stands only where a second read hashes the same; `reads` is the run's
    // (one made here when absent).
    static std::expected<QString, PlatformError> copyWithHashAt(
        int sourceFolder, const char* sourceName, const QByteArray& source, int targetFolder, const char* targetName,
        const QByteArray& target, const std::function<bool()>& isCancelled,
        const std::function<void(int64_t)>& progress, SnapshotIO& io, CopyIO& copyIO,
        const std::function<void(int from, int to, const FileStat& read)>& finish, bool* changed = nullptr,
        SourceReads* reads = nullptr);
    // Its parts, for a copy read on one thread and written on another: the
    // source opened (a regular file; `read` gets what it shows), the new
    // target made, a buffer filled until it is full or the file ends (the
    // bytes read), a buffer written.
    static std::expected<UniqueFd, PlatformError> openSource(int folder, const char* name, const QByteArray& path,
                                                             SnapshotIO& io, FileStat* read = nullptr);
    static std::expected<UniqueFd, PlatformError> createTarget(int folder, const char* name, const QByteArray& path,
                                                               SnapshotIO& io);
    static std::expected<int64_t, PlatformError> readFull(int fd, char* buffer, int64_t size, const QByteArray& path,
                                                          CopyIO& copyIO);
    static std::expected<void, PlatformError> writeAll(int fd, const char* data, int64_t size, const QByteArray& path,
                                                       CopyIO& copyIO);

    SnapshotIO* io_;
    CopyIO* copyIO_;
    CancelToken cancelled_{};
};
