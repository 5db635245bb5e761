#pragma once
// The copy routine behind every local copy: copies one item -- a file, a
// symbolic link, a FIFO or device node, or a whole folder tree -- to a path
// where nothing exists yet.
//
// What it keeps: contents (a clone where the file system can make one, else
// copy_file_range in large chunks, else sendfile in the same chunks between
// file systems that refuse copy_file_range, else read/write), permission bits, owner
// and group where allowed (setuid/setgid are dropped when they cannot be
// kept), nanosecond access and modification times (a folder's are set after
// its contents), extended attributes in the "user." namespace and POSIX ACLs.
// Links are copied as links; FIFOs and device nodes are recreated, never
// read; sockets are skipped and reported. A walk never enters the folder it
// is creating, so copying a folder into itself ends.
//
// Paths are bytes on disk: names that are not UTF-8 copy like any other.
// A write that a disk refuses with EPERM or EACCES while it has less room
// than the rest of the file is reported as ENOSPC: a FAT disk served through
// FUSE says so when it is full.
// The status callback runs on the calling thread before each entry, after
// each chunk of data and after each regular file; it may block (that is how
// a pause takes hold) and stops the copy by answering Quit. The copier stops
// at the first error and leaves what it made so far: the caller removes it.
// In a tree, files of up to 1 MiB are copied by a few worker threads (one
// where a rotating disk is involved) a little ahead of the walk; their entry
// and their end are told together, in walk order, once they are done, and a
// folder's metadata is set once everything before it in the walk is.
// Hard links inside a tree are copied as separate files; holes are filled.
//
// A file's copy is stamped with what the walk read of it before its data
// (times, bits, owner), and its data is read whole: after the data, the
// open source must show the size, modification and change time it showed
// before (ChangeGuard::readWhole). One that changed is read again from its
// start, taking what it shows now as the new before, up to readTries times
// in all; a file still changing then fails (CopyFailure::changed). Some
// writes move no time (SourceReads): a file that another process holds open
// for writing, or that is dated within its disk's time step of the read, is
// read through a hash and kept only where a second read hashes the same; one
// that a process holds open for writing once its read ended is read again,
// through a hash. A file up to 1 MiB, read in a call or two, is asked about
// its writers once, after its read. The second read tells its progress and
// hears Quit as the first does (Checking), on the walk's thread.

#include "CopyIO.h"
#include "FileStat.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

struct CopyFailure {
    QByteArray path; // the source entry the failure concerns
    int code = 0;    // errno; ECANCELED when the status callback answered Quit; 0 with `changed`
    // The source file changed while it was read, on every try: a copy of it
    // would mix versions, so none is made.
    bool changed = false;
    // `path` is a folder (opening, listing, making or stamping it failed).
    bool folder = false;

    bool operator==(const CopyFailure&) const = default;
};

struct CopyStatus {
    enum class Step {
        Entry,        // an entry is about to be copied
        Data,         // a chunk of a regular file arrived; bytes = copied so far of this file
        // The second read of a file whose first must be confirmed (SourceReads)
        // is about to start (bytes 0) or read a part; bytes = read again so
        // far, size = what the first read took.
        Checking,
        FileFinished, // a regular file is complete with its metadata; bytes = its size
        Skipped,      // an entry that cannot be copied (a socket) was left out; code says why
    };
    Step step = Step::Entry;
    QByteArray source;
    int64_t bytes = 0;
    int code = 0;
    int64_t size = 0; // Checking only
};

enum class CopyDecision { Continue, Quit };

class FileCopier {
public:
    using StatusCallback = std::function<CopyDecision(const CopyStatus&)>;

    // Large enough that the per-call cost vanishes, small enough that pause,
    // cancel and progress still come several times a second.
    static constexpr size_t rangeChunk = 16 * 1024 * 1024;
    static constexpr size_t bufferChunk = 128 * 1024;
    // Reads of a file that changes while it is read, before it fails.
    static constexpr int readTries = 3;

    explicit FileCopier(StatusCallback status = {}, CopyIO* io = nullptr);
    ~FileCopier();

    // Copies `from` (not followed when it is a link) to `to`, which must not
    // exist. The error names the source entry that failed and its errno.
    std::expected<void, CopyFailure> copy(const QByteArray& from, const QByteArray& to);

    // Carries the metadata a copy keeps (owner where allowed, "user."
    // attributes and ACLs while the item is still writable, then the
    // permission bits, then the times) from the open item `from`, whose
    // values are `stat`, onto the open item `to`. `inheritsAcl` says that the
    // folder `to` was made in hands a default ACL down (handsDownAcl), which
    // the copy then drops where the source has none. For a copy made by other
    // means (a backup writes and hashes its files itself). The error is the
    // errno value.
    static std::expected<void, int> copyMetadata(int from, int to, const FileStat& stat, bool inheritsAcl);
    // Whether the open folder gives the items made in it a default ACL.
    static bool handsDownAcl(int folder);

    // Entries left out by the last copy (sockets), in walk order.
    const QList<CopyFailure>& skipped() const;

    // Asks the next copies to keep what they read of each source entry
    // before copying it (the statx the walk takes anyway; for a file, what
    // the read that was kept showed), by path: the item itself under the
    // path given to copy().
    void keepSourceStamps() { keepsStamps_ = true; }
    // What the last copy read, when asked to keep it (a copy that failed:
    // what it read up to its failure).
    const QHash<QByteArray, FileStat>& sourceStamps() const { return stamps_; }

private:
    struct Walk;
    StatusCallback status_;
    CopyIO* io_;
    QList<CopyFailure> skipped_;
    bool keepsStamps_ = false;
    QHash<QByteArray, FileStat> stamps_;
};
