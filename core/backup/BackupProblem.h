#pragma once
// Why a backup cannot start, or stops before it copies anything. Never
// stored: a run reports it as its outcome and the task editor shows it.
// Plain value; equal when kind and payload are equal.

#include <QString>
#include <QtGlobal>

struct BackupProblem {
    enum class Kind {
        sourceMissing,         // path: a source folder is not there or is not a folder
        sourceEmpty,           // path: scanning a source found nothing to back up
        nested,                // path: the destination lies inside a source, or a source inside the task folder
        notEnoughSpace,        // needed, available: the copies do not fit
        noSources,             // the task has no source
        noDestination,         // no destination chosen yet
        destinationMissing,    // the destination names no folder (its disk is not connected)
        destinationReadOnly,   // the destination folder cannot be written to
        destinationCannotLink, // fileSystem: the disk can hold neither hard nor symbolic links
        sharedFolder,          // path: another task keeps its snapshots in the same task folder
    };

    Kind kind = Kind::noSources;
    QString path{};        // sourceMissing, sourceEmpty, nested: the source path; sharedFolder: the task folder
    qint64 needed = 0;    // notEnoughSpace: bytes to copy, without margin
    qint64 available = 0; // notEnoughSpace: free bytes
    QString fileSystem{};  // destinationCannotLink: the mount's file-system type ("vfat")

    static BackupProblem of(Kind kind) { return {kind, {}, 0, 0, {}}; }
    static BackupProblem withPath(Kind kind, const QString& path) { return {kind, path, 0, 0, {}}; }
    static BackupProblem notEnoughSpace(qint64 needed, qint64 available)
    {
        return {Kind::notEnoughSpace, {}, needed, available, {}};
    }
    static BackupProblem cannotLink(const QString& fileSystem)
    {
        return {Kind::destinationCannotLink, {}, 0, 0, fileSystem};
    }

    // The user text, looked up and filled in (byte counts as decimal file sizes).
    QString message() const;

    bool operator==(const BackupProblem&) const = default;
};
