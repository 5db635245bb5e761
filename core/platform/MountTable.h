#pragma once
// The mount table of this process (/proc/self/mountinfo): which folders are
// mount points and on which mount an item lives. Read afresh on every call,
// so an unmounted volume disappears at once. Safe on any thread.

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>
#include <sys/types.h>

struct MountEntry {
    uint64_t mountId = 0;
    uint64_t parentId = 0;
    dev_t device = 0;         // st_dev of the items on it
    QByteArray root;          // the folder of the file system mounted here
    QByteArray mountPoint;    // unescaped absolute path
    QByteArray fileSystemType;
    QByteArray source;

    bool operator==(const MountEntry&) const = default;
};

namespace MountTable {

// Parses mountinfo text; malformed lines are skipped. Octal escapes (\040 for
// a blank) in paths are decoded.
QList<MountEntry> parse(const QByteArray& mountinfo);

// The current table; empty when it cannot be read.
QList<MountEntry> current();

// True when some mount has exactly this path (compared as bytes) as its mount point.
bool isMountPoint(const QByteArray& path);

// The mount holding the item at path (a final symlink is not followed): found
// by the mount id statx reports, else by the longest mount point on the
// item's device that is a prefix of the path. Absent when the item cannot be
// stat'ed or no mount matches.
std::optional<MountEntry> mountOf(const QByteArray& path);

} // namespace MountTable
