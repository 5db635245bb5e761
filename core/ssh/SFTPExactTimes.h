#pragma once
// Modification times to the file system's own precision for items of a
// server folder and everything below them, where the server runs a shell
// with a find that prints ("-printf", one ssh run). sftp's long listing
// gives times to the minute only (and the year alone for items older than
// six months), so a rewrite of as many bytes within the listed minute is
// not seen by it; the change guard compares these times instead wherever
// the server gives them (docs/change-guard.md). The same run prints the
// server's own time right before find runs and right after it ended: those
// times are judged against the server's clock, never this computer's (which
// may run ahead of it or behind), and a run that tells no clock gives no
// times.
//
// Blocking: `of` waits for ssh; call it away from the main thread.

#include "SFTPTreeWalk.h"

#include "core/platform/CancelToken.h"
#include "core/remote/SFTPServer.h"

#include <QByteArray>
#include <QDateTime>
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

// The server's clock as one run told it: its time right before find ran
// (`before`, at the least) and right after find ended (`after`, at the most:
// the end of the second printed where date gives no part of one); and this
// computer's clock when ssh had ended (`endedAt`), which ties the two
// clocks together.
struct Clock {
    QDateTime before;
    QDateTime after;
    QDateTime endedAt{};

    // The server's time when this computer's clock shows `ours` (a moment
    // after the run ended), at the least.
    QDateTime serverAt(const QDateTime& ours) const;
    // A moment of this computer's clock by which the server's clock shows
    // `server` or later.
    QDateTime oursAt(const QDateTime& server) const;

    bool operator==(const Clock&) const = default;
};

// What one run printed: the items' times, only where it told the clock too.
struct Found {
    Times times;
    std::optional<Clock> clock;

    bool operator==(const Found&) const = default;
};

// "date +%s.%N && cd -- '<folder>' && find './<name>' ... -printf
// '%y\t%s\t%T@\t%p\0'; date +%s.%N", every path single-quoted (ShellQuote),
// each name behind "./" so that none reads as an option of find. The
// server's time on a line of its own before the records and after them;
// one record per item, ended by NUL, which no name holds.
QString command(const QString& folder, const QStringList& names);

// ssh with the common options, "-o", "BatchMode=yes", "-o",
// "ConnectTimeout=10", "-p", port, "--", destination and `command`. Nothing
// for a host or user ssh would read as an option, or no names.
std::optional<QStringList> arguments(const QStringList& common, const SFTPServer& server, const QString& folder,
                                     const QStringList& names);

// Reads the run's output: the server's time ("1797442040.123456789", or
// whole seconds) on the first line, then find's records ended by NUL (a
// last one without it is cut and left out), four fields at their first
// three tabs, a decimal size and a path "./" followed by a path below the
// folder (RemoteTree::isTreePath), then the server's time again. Without
// both times, no clock and no times.
Found parse(const QByteArray& output);

// The times of `names` in `folder` and of everything below them, with the
// server's clock; empty when the server runs no shell, tells no time, its
// find prints nothing, ssh fails or the output is too large to keep (find
// exits 1 for a name that is gone: what it printed of the others counts).
Found of(const QString& folder, const QStringList& names, const SFTPServer& server, const CancelToken& cancel = {});

// The text a listed item's `modified` takes when its exact time is known:
// "@" and find's time. It never equals a listing's date text.
QString marked(const QString& time);

// Puts the exact time of each item of `tree` that `times` holds with the
// same kind and size into its `modified` (marked); the rest keep what the
// listing gave.
void apply(SFTPListedTree& tree, const Times& times);

// SFTPTreeWalk::entries with the exact times applied where the server gives
// them (one more ssh run); `clock`, when given, receives the server's clock
// that run told, or nothing; `unshown` as SFTPTreeWalk::entries gives it.
std::expected<SFTPListedTree, SFTPError> entries(const QString& folder, const QStringList& names,
                                                 const SFTPServer& server, const CancelToken& cancel = {},
                                                 qsizetype limit = SFTPTreeWalk::itemLimit,
                                                 std::optional<Clock>* clock = nullptr, QStringList* unshown = nullptr);

} // namespace SFTPExactTimes
