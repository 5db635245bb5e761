#pragma once
// The archive and copy steps of a sync run, which never destroy anything:
// what a run replaces or removes first moves into a dated run folder inside
// ".vorel-sync-archive" on the side that loses it, keeping its relative
// path; a file changed on both sides keeps the target's version under a
// conflict name; copies never replace what is in their way.
//
// Relative paths are "/"-separated, in FileOps::decodePath form, as the
// folder comparer makes them. Dates in names are local time, POSIX locale.
// Stateless; synchronous; may run on any thread.

#include "core/platform/PlatformError.h"
#include "core/transfer/TransferPlan.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace SyncEngine {

// The folder inside a synced folder that holds its archive run folders.
inline const QString archiveFolderName = QStringLiteral(".vorel-sync-archive");

struct ArchiveMove {
    QUrl from; // where the item was
    QUrl to;   // where it is now, inside the run folder
    bool operator==(const ArchiveMove&) const = default;
};

struct ArchiveFailure {
    QString relativePath;
    PlatformError error;
    bool operator==(const ArchiveFailure&) const = default;
};

struct ArchiveResult {
    QList<ArchiveMove> moves;       // in input order
    QList<ArchiveFailure> failures; // in input order
};

// target/.vorel-sync-archive/<"yyyy-MM-dd HHmmss" of date>. Creates nothing.
QUrl archiveFolder(const QUrl& target, const QDateTime& date);

// Moves each path of `root` to the same relative path inside `archive`,
// making the folders on the way. Never replaces anything: when the place is
// taken, the item gets the first free name "a 2.txt", "a 3.txt" … ("Makefile
// 2"; ".env 2": a name that starts with its only dot has no extension). An
// item on another file system than its archive (EXDEV) fails, as does a
// missing one. Goes on after a failure; nothing is rolled back.
ArchiveResult moveToArchive(const QStringList& paths, const QUrl& root, const QUrl& archive);

// Parent folder path ("" for the top level) -> its paths, in input order.
QHash<QString, QStringList> groupByFolder(const QStringList& paths);

// The copy plan of one parent folder: its paths (in byte order) copied from
// `from` into the same folder below `to`, which is made when missing. An
// item whose destination exists is resolved skip, so a copy never replaces
// anything; names that differ only in case are different items. Absent when
// the folder cannot be planned.
std::optional<TransferPlan> transferPlan(const QString& folder, const QHash<QString, QStringList>& groups,
                                         const QUrl& from, const QUrl& to);

// One plan per parent folder that could be planned, in byte order of the folders.
QList<TransferPlan> transferPlans(const QStringList& paths, const QUrl& from, const QUrl& to);

// "notes (conflict 2024-03-05 1407).txt", "README (conflict 2024-03-05 1407)".
QString conflictName(const QString& name, const QDateTime& date);

} // namespace SyncEngine
