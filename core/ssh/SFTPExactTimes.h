#pragma once
// Modification times to the file system's own precision for items of a
// server folder and everything below them, where the server runs a shell
// with a find that prints ("-printf", one ssh run). sftp's long listing
// gives times to the minute only (and the year alone for items older than
// six months), so a rewrite of as many bytes within the listed minute is
// not seen by it; the change guard compares these times instead wherever
// the server gives them (docs/change-guard.md).
//
// Blocking: `of` waits for ssh; call it away from the main thread.

#include "SFTPTreeWalk.h"

#include "core/platform/CancelToken.h"
#include "core/remote/SFTPServer.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace SFTPExactTimes {

// What find printed of one item: its type letter ("f", "d", "l", or
// another for FIFOs, sockets and devices), size and modification time in
// seconds since 1970 with the fraction find gives, as text.
struct Item {
    QChar type;
    qint64 size = 0;
    QString time;

    bool operator==(const Item&) const = default;
};
// By path below the listed folder ("a.txt", "docs/b.txt").
using Times = QHash<QString, Item>;

// "cd -- '<folder>' && find './<name>' ... -printf '%y\t%s\t%T@\t%p\0'",
// every path single-quoted (ShellQuote), each name behind "./" so that none
// reads as an option of find. One record per item, ended by NUL, which no
// name holds.
QString command(const QString& folder, const QStringList& names);

// ssh with the common options, "-o", "BatchMode=yes", "-o",
// "ConnectTimeout=10", "-p", port, "--", destination and `command`. Nothing
// for a host or user ssh would read as an option, or no names.
std::optional<QStringList> arguments(const QStringList& common, const SFTPServer& server, const QString& folder,
                                     const QStringList& names);

// Reads find's output: records ended by NUL (a last one without it is cut
// and left out), four fields at their first three tabs, a decimal size and
// a path "./" followed by a path below the folder (RemoteTree::isTreePath).
Times parse(const QByteArray& output);

// The times of `names` in `folder` and of everything below them; empty when
// the server runs no shell, its find prints nothing, ssh fails or the
// output is too large to keep (find exits 1 for a name that is gone: what
// it printed of the others counts).
Times of(const QString& folder, const QStringList& names, const SFTPServer& server, const CancelToken& cancel = {});

// The text a listed item's `modified` takes when its exact time is known:
// "@" and find's time. It never equals a listing's date text.
QString marked(const QString& time);

// Puts the exact time of each item of `tree` that `times` holds with the
// same kind and size into its `modified` (marked); the rest keep what the
// listing gave.
void apply(SFTPListedTree& tree, const Times& times);

// SFTPTreeWalk::entries with the exact times applied where the server gives
// them (one more ssh run).
std::expected<SFTPListedTree, SFTPError> entries(const QString& folder, const QStringList& names,
                                                 const SFTPServer& server, const CancelToken& cancel = {},
                                                 qsizetype limit = SFTPTreeWalk::itemLimit);

} // namespace SFTPExactTimes
