#pragma once
// Reads back what a sync copy reported as done, whatever the destination's
// driver did with it (some FUSE drivers lose what a renamed folder holds, or
// the time set on a file before its rename), after flushing each copied
// file and folder to the disk (fsync): the copied item is at its
// destination, every item below it in the source is listed in the same
// folder of the destination (the folder is listed, so no cached entry
// stands in for a lost one) and is of the same kind, and every regular file
// has the source's size.
//
// It also sets each copied file's and folder's times (access and
// modification, both: some drivers drop a change that leaves one as it is)
// again, at its path after the copy was put in place (folders after what
// they hold): the destination keeps them as finely as it can (FAT: even
// seconds, within the comparer's tolerance), so the next check finds the
// items the same. The times and the size a copy is held to are those its
// copy read of the source (`read`, by source path) where given, so that a
// source written to since its copy read it is found newer by the next
// check; else the source's as it is now.
//
// Links are not followed (a link is checked to be there, as a link);
// sockets, which copies leave out and report, and items gone from the
// source since are not looked for. Cost: one listing and one fsync per
// copied folder, one fsync per copied file and one statx per item on each side. Any thread; keeps no state.

#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace SyncArrival {

struct Shortfall {
    QByteArray destination;             // where the item should be
    qint64 expectedBytes = 0;           // the source's size (a regular file)
    std::optional<qint64> arrivedBytes; // what is there; absent when nothing of the source's kind is

    // "“a.txt” is not there after the copy." or the sizes.
    QString message() const;

    bool operator==(const Shortfall&) const = default;
};

struct Copy {
    QByteArray source;      // byte paths
    QByteArray destination;
};

// The items of the copies that are not there whole, in the copies' order
// and, below a folder, in byte order of the names; empty when all arrived.
// Each destination folder is listed once.
QList<Shortfall> confirm(const QList<Copy>& copies, const FileOps::Stamps& read = {});

} // namespace SyncArrival
