#include "ZipWriter.h"
#include "LibarchiveError.h"

#include "core/platform/BytePath.h"
#include "core/platform/Digest.h"
#include "core/platform/DirectoryReader.h"
#include "core/platform/FileCopier.h"
#include "core/platform/FileStat.h"
#include "core/platform/FolderErrorText.h"
#include "core/platform/PlatformError.h"
#include "core/platform/SourceReads.h"
#include "core/platform/UniqueFd.h"

#include <QSet>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <fcntl.h>
#include <locale.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ZipWriter {

namespace {

struct ArchiveCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryCloser {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// libarchive marks an entry's name UTF-8 (general purpose bit 11) when the
// name is not ASCII and the calling thread's character set is UTF-8. A name
// whose bytes are not UTF-8 must go without the mark, as zip stores it:
// readers that trust the mark refuse such an entry or drop bytes of its
// name. So each header is written under a thread locale chosen by its name.
class NameCharacterSet {
public:
    explicit NameCharacterSet(const QByteArray& name)
        : previous_(chosen(QByteArrayView(name).isValidUtf8()))
    {
    }
    ~NameCharacterSet()
    {
        if (previous_)
            ::uselocale(previous_);
    }
    NameCharacterSet(const NameCharacterSet&) = delete;
    NameCharacterSet& operator=(const NameCharacterSet&) = delete;

private:
    // The thread's locale before, or none when the choice could not be made.
    static locale_t chosen(bool utf8)
    {
        static const locale_t utf8Names = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        static const locale_t byteNames = ::newlocale(LC_CTYPE_MASK, "C", locale_t(nullptr));
        const locale_t wanted = utf8 ? utf8Names : byteNames;
        return wanted ? ::uselocale(wanted) : locale_t(nullptr);
    }

    const locale_t previous_;
};

// What the tries of one archive share: the guard's look at each source and
// the files a writer was seen holding after a read, whose next read is hashed.
struct Reads {
    explicit Reads(CopyIO& with) : io(with), sources(with) {}

    CopyIO& io;
    SourceReads sources;
    QSet<QByteArray> writerSeen;
};

// Files up to this size are read in a call or two: whether a process holds
// one open for writing is asked once, after its read, as the copier asks.
constexpr uint64_t smallFileLimit = 1024 * 1024;

class Writer {
public:
    Writer(archive* a, const CancelToken& cancel, Reads& reads)
        : a_(a), cancel_(cancel), reads_(reads), buffer_(1 << 20)
    {
    }

    std::expected<void, Failure> add(const QByteArray& folder, const QByteArray& relative)
    {
        if (cancel_.isCancelled())
            return std::unexpected(Failure{true, {}});
        const QByteArray path = BytePath::join(folder, relative);
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0)
            return systemFailure(errno, path);

        if (S_ISDIR(st.st_mode)) {
            if (auto written = header(relative + '/', st, 0); !written)
                return written;
            return addChildren(folder, relative, path);
        }
        if (S_ISLNK(st.st_mode)) {
            QByteArray target(st.st_size > 0 ? st.st_size + 1 : 4096, Qt::Uninitialized);
            const ssize_t length = ::readlink(path.constData(), target.data(), size_t(target.size()));
            if (length < 0)
                return systemFailure(errno, path);
            target.truncate(length);
            return header(relative, st, 0, target);
        }
        if (S_ISREG(st.st_mode))
            return addFile(relative, path);
        return {}; // FIFOs, sockets and devices stay out
    }

    std::expected<void, Failure> libarchiveFailure() const
    {
        return std::unexpected(Failure{false, libarchiveErrorText(a_)});
    }

private:
    static std::expected<void, Failure> systemFailure(int code, const QByteArray& path)
    {
        return std::unexpected(Failure{false, PlatformError::posix(code, path).localizedDescription()});
    }

    static std::expected<void, Failure> folderFailure(int code, const QByteArray& path)
    {
        return std::unexpected(Failure{false, folderErrorDescription(PlatformError::posix(code, path))});
    }

    std::expected<void, Failure> addChildren(const QByteArray& folder, const QByteArray& relative,
                                             const QByteArray& path)
    {
        UniqueFd dir(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir.isOpen())
            return folderFailure(errno, path);
        std::vector<QByteArray> children;
        if (reader_.read(dir.get(), [&](const char* name, unsigned char) {
                children.emplace_back(name);
                return true;
            })
            == DirectoryReader::Outcome::failed)
            return folderFailure(errno, path);
        dir.reset();
        std::sort(children.begin(), children.end());
        for (const QByteArray& child : children)
            if (auto added = add(folder, relative + '/' + child); !added)
                return added;
        return {};
    }

    std::expected<void, Failure> addFile(const QByteArray& relative, const QByteArray& path)
    {
        // O_NONBLOCK: a FIFO put in the file's place must not hang the writer.
        UniqueFd file(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file.isOpen())
            return systemFailure(errno, path);
        const auto before = FileStat::ofDescriptor(file.get());
        if (!before)
            return systemFailure(before.error(), path);
        if (!before->isRegular())
            return {};
        // Written to where its times may not show it: the read is hashed,
        // and stands only where a second read finds the same.
        bool writerSeen = reads_.writerSeen.contains(path);
        std::optional<Digest::Sha256> hashed;
        if (writerSeen || reads_.sources.mustConfirm(file.get(), *before, before->size > smallFileLimit))
            hashed.emplace();
        struct stat st {};
        st.st_mode = before->mode;
        st.st_uid = before->uid;
        st.st_gid = before->gid;
        st.st_mtim = {time_t(before->modified.seconds), long(before->modified.nanoseconds)};
        st.st_atim = {time_t(before->accessed.seconds), long(before->accessed.nanoseconds)};
        const int64_t size = int64_t(before->size);
        if (auto written = header(relative, st, size); !written)
            return written;
        // Read to its end, as the copier reads: a file that grew shows here.
        int64_t left = size;
        for (;;) {
            if (cancel_.isCancelled())
                return std::unexpected(Failure{true, {}});
            const size_t wanted = left > 0 ? std::min<size_t>(buffer_.size(), size_t(left)) : buffer_.size();
            const ssize_t got = reads_.io.read(file.get(), buffer_.data(), wanted);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return systemFailure(errno, path);
            }
            if (left == 0 && got == 0)
                break;
            if (got == 0 || left == 0)
                return changedFailure(path); // it shrank or grew while it was read
            if (hashed)
                hashed->update(buffer_.data(), size_t(got));
            if (archive_write_data(a_, buffer_.data(), size_t(got)) != got)
                return libarchiveFailure();
            left -= got;
        }
        const auto after = FileStat::ofDescriptor(file.get());
        if (!after)
            return systemFailure(after.error(), path);
        const auto goesOn = [this](int64_t) { return !cancel_.isCancelled(); };
        const SourceReads::Judgement judged = reads_.sources.judge(
            file.get(), *before, *after, hashed ? std::optional(hashed->finish()) : std::nullopt, writerSeen, goesOn);
        if (writerSeen)
            reads_.writerSeen.insert(path);
        switch (judged) {
        case SourceReads::Judgement::whole:
            return {};
        case SourceReads::Judgement::stopped:
            return std::unexpected(Failure{true, {}});
        case SourceReads::Judgement::changed:
            break;
        }
        return changedFailure(path);
    }

    static std::expected<void, Failure> changedFailure(const QByteArray& path)
    {
        return std::unexpected(Failure{false, {}, path});
    }

    std::expected<void, Failure> header(const QByteArray& name, const struct stat& st, int64_t size,
                                        const QByteArray& linkTarget = {})
    {
        std::unique_ptr<archive_entry, EntryCloser> entry(archive_entry_new());
        // The bytes as they are: without a header character set libarchive
        // never converts them.
        archive_entry_copy_pathname(entry.get(), name.constData());
        archive_entry_set_mode(entry.get(), st.st_mode);
        archive_entry_set_uid(entry.get(), st.st_uid);
        archive_entry_set_gid(entry.get(), st.st_gid);
        archive_entry_set_mtime(entry.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        archive_entry_set_atime(entry.get(), st.st_atim.tv_sec, st.st_atim.tv_nsec);
        archive_entry_set_size(entry.get(), size);
        if (S_ISLNK(st.st_mode))
            archive_entry_copy_symlink(entry.get(), linkTarget.constData());
        const NameCharacterSet characterSet(name);
        if (archive_write_header(a_, entry.get()) < ARCHIVE_WARN)
            return libarchiveFailure();
        return {};
    }

    archive* const a_;
    const CancelToken cancel_;
    Reads& reads_;
    std::vector<char> buffer_;
    DirectoryReader reader_;
};

// One try: the whole archive from the descriptor's start.
std::expected<void, Failure> writeOnce(int fd, const QByteArray& folder, const QList<QByteArray>& names,
                                       const CancelToken& cancel, Reads& reads)
{
    std::unique_ptr<archive, ArchiveCloser> a(archive_write_new());
    archive_write_set_format_zip(a.get());
    archive_write_set_options(a.get(), "zip:compression=deflate,zip:compression-level=6");
    archive_write_set_bytes_per_block(a.get(), 64 * 1024);
    archive_write_set_bytes_in_last_block(a.get(), 1);
    Writer writer(a.get(), cancel, reads);
    if (archive_write_open_fd(a.get(), fd) != ARCHIVE_OK)
        return writer.libarchiveFailure();
    for (const QByteArray& name : names)
        if (auto added = writer.add(folder, name); !added) {
            archive_write_fail(a.get()); // nothing more is written: no end of an archive that is given up
            return added;
        }
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        return writer.libarchiveFailure();
    return {};
}

} // namespace

std::expected<void, Failure> write(int fd, const QByteArray& folder, const QList<QByteArray>& names,
                                   const CancelToken& cancel, CopyIO& io)
{
    Reads reads(io);
    for (int tries = 1;; ++tries) {
        auto written = writeOnce(fd, folder, names, cancel, reads);
        if (written || written.error().changed.isEmpty() || tries == FileCopier::readTries)
            return written;
        // A file changed while it was read: its entry cannot be taken back,
        // so the archive is written again from its start.
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
            return std::unexpected(Failure{false, errnoSentence(errno)});
    }
}

} // namespace ZipWriter
