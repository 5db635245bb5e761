/*
 * Replaces a file by filling a new temporary in the target's own folder and moving it into place
 * as the last step. replaceContents first settles which path is written, then copies owner,
 * attributes and mode from the old file, syncs the data, and only then compares the disk with what
 * the caller expects. Each failure or mismatch after the temporary exists unlinks it. linkText
 * reads one symbolic link, and finalTarget repeats it along a chain; both work on raw byte paths.
 */
#include "FileContentsWriter.h"

#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/UniqueFd.h"

#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// Copies the "user." attributes of the open file `from` to `to`; attributes
// the target's file system cannot hold are left behind.
void copyUserAttributes(int from, int to)
{
    std::vector<char> names(1024);
    ssize_t size;
    for (;;) {
        size = ::flistxattr(from, names.data(), names.size());
        if (size >= 0)
            break;
        if (errno != ERANGE)
            return;
        // ERANGE means the list has outgrown the buffer, and a size of 0 asks for the length
        // needed. The loop tries again because attributes can be added between the two calls. The
        // spare byte keeps the buffer from being empty, which would turn the next read into
        // another size query.
        const ssize_t needed = ::flistxattr(from, nullptr, 0);
        if (needed < 0)
            return;
        names.resize(size_t(needed) + 1);
    }
    std::vector<char> value(256);
    // The list is names that each end in a NUL: for "user.a" and "security.b", `at` goes from 0 to
    // 7 to 18.
    for (ssize_t at = 0; at < size;) {
        const char* name = names.data() + at;
        at += ssize_t(std::strlen(name)) + 1;
        if (std::strncmp(name, "user.", 5) != 0)
            continue;
        ssize_t length;
        for (;;) {
            length = ::fgetxattr(from, name, value.data(), value.size());
            if (length >= 0 || errno != ERANGE)
                break;
            const ssize_t needed = ::fgetxattr(from, name, nullptr, 0);
            if (needed < 0)
                break;
            value.resize(size_t(needed) + 1);
        }
        // A value that could not be read, perhaps removed since the listing, is skipped; an empty
        // one has length 0 and is still copied.
        if (length >= 0)
            (void)::fsetxattr(to, name, value.data(), size_t(length), 0);
    }
}

// A new entry the folder would not take (the temporary, a fresh name): a
// refusal there is the folder's, not the file's, and so is its absence.
PlatformError refusedByFolder(int code, const QByteArray& path, const QByteArray& temporary)
{
    PlatformError error = PlatformError::makingEntry(code, temporary);
    if (error.folder.isEmpty())
        return PlatformError::posix(code, path);
    // The user knows the file being saved, not the random temporary name, so the error carries the
    // file's path beside the folder.
    error.path = FileOps::decodePath(path);
    return error;
}

} // namespace

namespace FileContentsWriter {

std::optional<QByteArray> linkText(const QByteArray& path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return std::nullopt;
    // Some file systems report a size of 0 for a link, hence PATH_MAX. The extra byte shows
    // truncation: a 10-byte link gets 11 bytes, and a read that fills all 11 means the link grew
    // since lstat.
    std::vector<char> target(size_t(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
    const ssize_t length = ::readlink(path.constData(), target.data(), target.size());
    if (length < 0 || size_t(length) >= target.size())
        return std::nullopt;
    return QByteArray(target.data(), qsizetype(length));
}

QByteArray finalTarget(const QByteArray& path)
{
    QByteArray current = path;
    // The bound ends a loop such as two links naming each other.
    for (int hops = 0; hops < 40; ++hops) {
        const std::optional<QByteArray> next = linkText(current);
        if (!next)
            return current;
        // A relative link counts from the folder holding the link, not the working directory: /a/b
        // with the text "c/d" leads to /a/c/d.
        current = next->startsWith('/') ? *next : BytePath::join(BytePath::parent(current), *next);
    }
    return current;
}

std::expected<Outcome, PlatformError> replaceContents(const QByteArray& path, const QByteArray& bytes,
                                                      const Expectation& expected)
{
    const QByteArray target = expected.replacesLink ? path : finalTarget(path);
    const QByteArray folder = BytePath::parent(target);
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer. Mode, owner and
    // attributes are all read through this one descriptor, so they belong to the same file.
    UniqueFd original(::open(target.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat info {};
    const bool exists = original.isOpen() && ::fstat(original.get(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode))
        return std::unexpected(PlatformError::posix(EISDIR, path));

    QByteArray temporary;
    UniqueFd out;
    // The temporary lies beside the target because a rename cannot cross file systems. O_EXCL
    // makes a taken name fail with EEXIST, and another random one is tried. Mode 0600 keeps the
    // contents private until the final mode is set.
    for (int attempt = 0; attempt < 100 && !out.isOpen(); ++attempt) {
        temporary = BytePath::join(folder, ".vorel-save-" + QByteArray::number(QRandomGenerator::global()->generate(), 16));
        out.reset(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!out.isOpen() && errno != EEXIST)
            return std::unexpected(refusedByFolder(errno, path, temporary));
    }
    if (!out.isOpen())
        return std::unexpected(PlatformError::posix(EEXIST, path));

    const auto fail = [&](int code) {
        out.reset();
        ::unlink(temporary.constData());
        return std::unexpected(PlatformError::posix(code, path));
    };
    for (qsizetype written = 0; written < bytes.size();) {
        // A write may take fewer bytes than offered, so the next one goes on from where it
        // stopped.
        const ssize_t n = ::write(out.get(), bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        written += n;
    }
    mode_t mode;
    if (exists) {
        mode = info.st_mode & 07777;
        if (::fchown(out.get(), info.st_uid, info.st_gid) != 0) {
            // Another owner cannot be given away; the group alone where the user is in it.
            (void)::fchown(out.get(), static_cast<uid_t>(-1), info.st_gid);
            // Set-id bits would now act for a different owner: 04755 becomes 0755.
            mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        }
        copyUserAttributes(original.get(), out.get());
    } else {
        // Read, never set: umask() would change it for every thread meanwhile.
        mode = 0666 & ~FileOps::creationMask().value_or(022);
    }
    // Comes after fchown, which can clear set-id bits, and after the attributes, which could not
    // be written once a mode such as 0444 is set.
    if (::fchmod(out.get(), mode) != 0)
        return fail(errno);
    // The data must reach the disk before the rename, or a crash could leave the name on a file
    // without its contents.
    if (::fsync(out.get()) != 0)
        return fail(errno);
    if (out.close() != 0) {
        ::unlink(temporary.constData());
        return std::unexpected(PlatformError::posix(errno, path));
    }
    if (expected.noFile) {
        if (auto moved = FileOps::moveNoReplace(temporary, target); !moved) {
            ::unlink(temporary.constData());
            // A file that appeared meanwhile is an outcome, not an error, so the caller can look
            // again and ask.
            if (moved.error().code == EEXIST)
                return Outcome::notAsExpected;
            return std::unexpected(PlatformError::posix(moved.error().code, path));
        }
        return Outcome::written;
    }
    // A link retargeted since the write began leads somewhere else now.
    if (expected.sameFile && (!expected.sameFile() || (!expected.replacesLink && finalTarget(path) != target))) {
        ::unlink(temporary.constData());
        return Outcome::notAsExpected;
    }
    // Replacing is the point here: the temporary takes the file's place in one step.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        // Kept before unlink, which may overwrite errno.
        const int code = errno;
        ::unlink(temporary.constData());
        return std::unexpected(PlatformError::posix(code, path));
    }
    return Outcome::written;
}

} // namespace FileContentsWriter
