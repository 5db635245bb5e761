#include "ArchiveExtractor.h"

#include "FileAlertPresenter.h"

#include "core/archive/LibarchiveError.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/FolderContentsNotification.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/FolderErrorText.h"
#include "core/platform/LocalURL.h"
#include "core/platform/Threading.h"
#include "core/transfer/TransferJournal.h"
#include "core/platform/UniqueFd.h"

#include <QSet>
#include <QUuid>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace ArchiveExtractor {

namespace {

Extractor& installedExtractor()
{
    static Extractor extractor;
    return extractor;
}

QString damagedArchiveText()
{
    return localized(QStringLiteral("The archive may be damaged or protected by a password."));
}

QString outsideItemsText()
{
    return localized(QStringLiteral("The archive holds items outside of its own folder."));
}

// What went wrong (a full disk in the system's sentence, a damaged archive
// in libarchive's words), else the general text.
Failure libarchiveFailure(archive* a)
{
    const QString message = libarchiveErrorText(a);
    return Failure{message.isEmpty() ? damagedArchiveText() : message};
}

struct ReadArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteArchiveFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

// An entry's name made relative and clean ("a/./b/" -> "a/b"); nullopt when
// it is absolute, holds "..", or passes through a link extracted before.
// Empty for an entry that names the top folder itself ("./").
std::optional<QByteArray> containedEntryPath(const char* name, const QSet<QByteArray>& links)
{
    if (!name || name[0] == '/')
        return std::nullopt;
    QByteArray clean;
    const QList<QByteArray> parts = QByteArray(name).split('/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray& part = parts[i];
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
            return std::nullopt;
        // Every folder on the way must not be a link the archive made.
        if (!clean.isEmpty() && links.contains(clean))
            return std::nullopt;
        if (!clean.isEmpty())
            clean += '/';
        clean += part;
    }
    return clean;
}

const char* entryPathname(archive_entry* entry)
{
    if (const char* name = archive_entry_pathname(entry))
        return name;
    return archive_entry_pathname_utf8(entry);
}

const char* entryHardlink(archive_entry* entry)
{
    if (const char* name = archive_entry_hardlink(entry))
        return name;
    return archive_entry_hardlink_utf8(entry);
}

constexpr int extractOptions = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                               ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;

// Makes the calling thread's current folder `folder` without touching the
// rest of the process (its file-system context is unshared first).
std::optional<Failure> enterFolderOnThisThread(const QByteArray& folder)
{
    if (::unshare(CLONE_FS) != 0 || ::chdir(folder.constData()) != 0)
        return Failure{PlatformError::posix(errno, folder).localizedDescription()};
    return std::nullopt;
}

// Small regular files are written by helper threads while the reader goes on
// through the archive (writing many small files is bound by system calls, and
// the reader has nothing to wait for). Each helper has its own disk writer
// with the same options and the same current folder. Bounded: at most 512
// files or 32 MiB wait at a time.
class SmallFileWriters {
public:
    SmallFileWriters(const QByteArray& folder, int count)
        : folder_(folder)
    {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] { work(); });
    }
    ~SmallFileWriters() { (void)finish(); }
    SmallFileWriters(const SmallFileWriters&) = delete;
    SmallFileWriters& operator=(const SmallFileWriters&) = delete;

    // Takes over `entry` (a clone); false once some file failed.
    bool add(archive_entry* entry, QByteArray data)
    {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return failure_ || (queue_.size() < 512 && queuedBytes_ < 32 * 1024 * 1024); });
        if (failure_) {
            archive_entry_free(entry);
            return false;
        }
        queuedBytes_ += data.size();
        queue_.push_back({entry, std::move(data)});
        wake_.notify_one();
        return true;
    }

    // Waits until everything added so far is on disk (or has failed).
    void drain()
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
    }

    // Writes what is left, stops the helpers; the first failure, if any.
    std::optional<Failure> finish()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            if (thread.joinable())
                thread.join();
        const std::lock_guard lock(mutex_);
        return failure_;
    }

private:
    struct Pending {
        archive_entry* entry = nullptr;
        QByteArray data;
    };

    void fail(Failure failure)
    {
        const std::lock_guard lock(mutex_);
        if (!failure_)
            failure_ = std::move(failure);
        room_.notify_all();
    }

    void work()
    {
        std::optional<Failure> setup = enterFolderOnThisThread(folder_);
        std::unique_ptr<archive, WriteArchiveFree> writer(setup ? nullptr : archive_write_disk_new());
        if (!setup && !writer)
            setup = Failure{errnoSentence(ENOMEM)};
        if (setup)
            fail(std::move(*setup));
        else
            archive_write_disk_set_options(writer.get(), extractOptions);
        for (;;) {
            Pending pending;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !queue_.empty() || stopping_; });
                if (queue_.empty())
                    break;
                pending = std::move(queue_.front());
                queue_.pop_front();
                queuedBytes_ -= pending.data.size();
                ++busy_;
                room_.notify_one();
            }
            const bool skip = !writer || hasFailed();
            if (!skip) {
                bool written = archive_write_header(writer.get(), pending.entry) >= ARCHIVE_WARN;
                if (written && !pending.data.isEmpty())
                    written = archive_write_data(writer.get(), pending.data.constData(), size_t(pending.data.size())) ==
                              la_ssize_t(pending.data.size());
                if (written)
                    written = archive_write_finish_entry(writer.get()) >= ARCHIVE_WARN;
                if (!written)
                    fail(libarchiveFailure(writer.get()));
            }
            archive_entry_free(pending.entry);
            const std::lock_guard lock(mutex_);
            --busy_;
            idle_.notify_all();
        }
        if (writer && archive_write_close(writer.get()) < ARCHIVE_WARN)
            fail(libarchiveFailure(writer.get()));
    }

    bool hasFailed()
    {
        const std::lock_guard lock(mutex_);
        return failure_.has_value();
    }

    const QByteArray folder_;
    std::mutex mutex_;
    std::condition_variable wake_, room_, idle_;
    std::deque<Pending> queue_;
    qsizetype queuedBytes_ = 0;
    int busy_ = 0;
    bool stopping_ = false;
    std::optional<Failure> failure_;
    std::vector<std::thread> threads_;
};

// Files up to this size are handed to the helpers whole.
constexpr la_int64_t smallFileLimit = 1024 * 1024;

// The entry's data, read to its end; nullopt when the archive fails.
std::optional<QByteArray> readWholeEntry(archive* reader, la_int64_t size)
{
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < data.size()) {
        const la_ssize_t got = archive_read_data(reader, data.data() + filled, size_t(data.size() - filled));
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += got;
    }
    data.truncate(filled);
    return data;
}

// Unpacks the archive at the absolute `archivePath` into `folder`, which is
// the current folder of the calling thread.
std::optional<Failure> unpackHere(const QByteArray& archivePath, const QByteArray& folder)
{
    const UniqueFd fd(::open(archivePath.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.isOpen())
        return Failure{PlatformError::posix(errno, archivePath).localizedDescription()};
    std::unique_ptr<archive, ReadArchiveFree> reader(archive_read_new());
    std::unique_ptr<archive, WriteArchiveFree> writer(archive_write_disk_new());
    if (!reader || !writer)
        return Failure{errnoSentence(ENOMEM)};
    archive_read_support_format_zip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_all(reader.get());
    // Names are written relative to the current folder, which is the
    // temporary folder on these threads only. Our own check comes first and
    // gives the reason; libarchive's checks stay on behind it.
    archive_write_disk_set_options(writer.get(), extractOptions);
    if (archive_read_open_fd(reader.get(), fd.get(), 256 * 1024) != ARCHIVE_OK)
        return libarchiveFailure(reader.get());

    SmallFileWriters helpers(folder, int(std::clamp(std::thread::hardware_concurrency(), 2u, 4u)));
    QSet<QByteArray> links;
    QSet<QByteArray> seen;
    for (;;) {
        archive_entry* entry = nullptr;
        const int header = archive_read_next_header(reader.get(), &entry);
        if (header == ARCHIVE_EOF)
            break;
        if (header < ARCHIVE_WARN)
            return libarchiveFailure(reader.get());
        const std::optional<QByteArray> path = containedEntryPath(entryPathname(entry), links);
        if (!path)
            return Failure{outsideItemsText()};
        if (path->isEmpty())
            continue;
        const char* target = entryHardlink(entry);
        if (target) {
            const std::optional<QByteArray> targetPath = containedEntryPath(target, links);
            if (!targetPath || targetPath->isEmpty())
                return Failure{outsideItemsText()};
            archive_entry_set_hardlink(entry, targetPath->constData());
        }
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFLNK)
            links.insert(*path);
        archive_entry_set_pathname(entry, path->constData());

        // A name seen before is written after what came first, as in order.
        const bool repeated = seen.contains(*path);
        if (!repeated)
            seen.insert(*path);
        const bool small = type == AE_IFREG && !target && archive_entry_size_is_set(entry) &&
                           archive_entry_size(entry) <= smallFileLimit;
        if (repeated || (!small && type != AE_IFDIR))
            helpers.drain();
        if (small) {
            std::optional<QByteArray> data = readWholeEntry(reader.get(), archive_entry_size(entry));
            if (!data)
                return libarchiveFailure(reader.get());
            if (!helpers.add(archive_entry_clone(entry), std::move(*data)))
                break;
            continue;
        }

        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            return libarchiveFailure(writer.get());
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (read == ARCHIVE_EOF)
                break;
            if (read < ARCHIVE_WARN)
                return libarchiveFailure(reader.get());
            // A write the disk refused (full, quota, I/O error) is only a
            // warning to libarchive, which would then set the file's full
            // length over the missing tail: here it ends the extraction.
            if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_OK)
                return libarchiveFailure(writer.get());
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return libarchiveFailure(writer.get());
    }
    if (std::optional<Failure> failure = helpers.finish())
        return failure;
    // Closing sets the times and modes of the folders it made, after every file is in.
    if (archive_write_close(writer.get()) < ARCHIVE_WARN)
        return libarchiveFailure(writer.get());
    return std::nullopt;
}

// Unpacks into `folder` on a thread of its own whose current folder is
// `folder` (its file-system context is unshared, so the rest of the process
// keeps its own): entry names stay relative, as libarchive's checks expect.
std::optional<Failure> unpack(const QByteArray& archivePath, const QByteArray& folder)
{
    std::optional<Failure> failure;
    std::thread worker([&] {
        failure = enterFolderOnThisThread(folder);
        if (!failure)
            failure = unpackHere(archivePath, folder);
    });
    worker.join();
    return failure;
}

// The names at the top of `folder` in plain byte order, without "__MACOSX"
// and ".DS_Store".
QList<QByteArray> topLevelNames(const QByteArray& folder)
{
    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == ".." || name == "__MACOSX" || name == ".DS_Store")
            continue;
        names.append(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The folder's name for an archive of several items: its name without the
// extension, and without ".tar" after that ("logs.tar.gz", "logs.TGZ" -> "logs").
QString folderNameFor(const QUrl& archive)
{
    QString name = archive.fileName();
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot > 0)
        name.truncate(dot);
    if (name.toLower().endsWith(u".tar") && name.size() > 4)
        name.chop(4);
    return name;
}

QString moveFailureText(const PlatformError& error)
{
    return error.localizedDescription();
}

// Moves `from` to a free name for `wanted`; another writer taking the name
// first only moves us on to the next one.
std::expected<QUrl, Failure> moveToFreeName(const QByteArray& from, const QUrl& wanted)
{
    for (;;) {
        const QUrl destination = uniqueDestination(wanted);
        const auto moved = FileOps::moveNoReplace(from, LocalURL::path(destination));
        if (moved)
            return destination;
        if (moved.error().code != EEXIST)
            return std::unexpected(Failure{moveFailureText(moved.error())});
    }
}

QUrl folderOf(const QUrl& archive)
{
    return archive.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}

} // namespace

bool canExtract(const QUrl& url)
{
    static const char* const suffixes[] = {".zip", ".tar",  ".tar.gz", ".tgz", ".tar.bz2",
                                           ".tbz", ".tbz2", ".tar.xz", ".txz"};
    const QString name = url.fileName().toLower();
    for (const char* suffix : suffixes)
        if (name.endsWith(QLatin1String(suffix)))
            return true;
    return false;
}

QUrl uniqueDestination(const QUrl& url)
{
    if (!FileMetadata::exists(url))
        return url;
    const QUrl folder = url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
    const QString name = UniqueName::make(url.fileName(), folder, true, FileMetadata::exists);
    return LocalURL::child(LocalURL::path(folder), FileOps::encodePath(name));
}

std::expected<QUrl, Failure> extract(const QUrl& archive, const QUrl& folder)
{
    const QByteArray folderPath = LocalURL::path(folderOf(LocalURL::child(LocalURL::path(folder), "x")));
    const QByteArray temporary =
        folderPath + "/.vorel-extract-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    // Journaled before it is made, so that the next start removes what a
    // stopped extraction left; struck once it is gone.
    const QUrl journaled = LocalURL::fromPath(temporary);
    if (auto noted = transferJournal().recordPartialCopy(journaled); !noted)
        return std::unexpected(Failure{noted.error().localizedDescription()});
    const auto removeTemporary = [&] {
        if (FileOps::removeRecursive(temporary) || !FileStat::exists(temporary))
            transferJournal().remove(journaled);
    };
    if (::mkdir(temporary.constData(), 0777) != 0) {
        const int code = errno;
        transferJournal().remove(journaled);
        return std::unexpected(Failure{hiddenEntryFailureText(code, temporary)});
    }
    const auto fail = [&](Failure failure) -> std::expected<QUrl, Failure> {
        removeTemporary();
        return std::unexpected(std::move(failure));
    };

    if (std::optional<Failure> failure = unpack(LocalURL::path(archive), temporary))
        return fail(std::move(*failure));

    const QList<QByteArray> names = topLevelNames(temporary);
    if (names.isEmpty())
        return fail(Failure{localized(QStringLiteral("The archive is empty."))});

    if (names.size() == 1) {
        const auto moved = moveToFreeName(temporary + '/' + names.first(), LocalURL::child(folderPath, names.first()));
        if (!moved)
            return fail(moved.error());
        removeTemporary();
        return *moved;
    }

    const QUrl wanted = LocalURL::child(folderPath, FileOps::encodePath(folderNameFor(archive)));
    QUrl destination;
    for (;;) {
        destination = uniqueDestination(wanted);
        if (::mkdir(LocalURL::path(destination).constData(), 0777) == 0)
            break;
        if (errno != EEXIST)
            return fail(Failure{PlatformError::makingEntry(errno, LocalURL::path(destination)).localizedDescription()});
    }
    const QByteArray destinationPath = LocalURL::path(destination);
    for (const QByteArray& name : names) {
        const auto moved = FileOps::moveNoReplace(temporary + '/' + name, destinationPath + '/' + name);
        if (!moved)
            return fail(Failure{moveFailureText(moved.error())});
    }
    removeTemporary();
    return destination;
}

void run(const QUrl& archive, const QUrl& folder, std::function<void()> done)
{
    // Each extraction has a thread of its own: several run side by side, and a
    // long one never holds up the shared pool.
    std::thread([archive, folder, done = std::move(done)]() mutable {
        std::expected<QUrl, Failure> outcome = extract(archive, folder);
        postToMain([archive, folder, outcome = std::move(outcome), done = std::move(done)] {
            if (outcome) {
                notifyFolderContentsChanged({folder}, {*outcome});
            } else {
                FileAlertPresenter::current().alert(
                    localizedFormat(QStringLiteral("“%@” could not be extracted."), {archive.fileName()}),
                    outcome.error().message);
            }
            if (done)
                done();
        });
    }).detach();
}

void extractInTask(const QUrl& archive)
{
    if (const Extractor& extractor = installedExtractor()) {
        extractor(archive);
        return;
    }
    run(archive, folderOf(archive));
}

void setExtractor(Extractor extractor)
{
    installedExtractor() = std::move(extractor);
}

} // namespace ArchiveExtractor
