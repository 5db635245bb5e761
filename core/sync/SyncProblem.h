#pragma once
// Why a sync plan must not run, or why a task's settings are incomplete. A
// plan carries at most one. Plain value.

#include <QString>
#include <QtGlobal>

struct SyncProblem {
    enum class Kind {
        notEnoughSpace,         // needed and available say how many bytes
        noSource,               // the source path is empty
        noTarget,               // the target path is empty, or relative on a server
        nested,                 // one folder is the other or lies inside it
        sourceMissing,          // the source folder does not exist or is not a folder
        targetMissing,          // the target folder does not exist or is not a folder
        targetReadOnly,         // the target folder cannot be written
        emptySourceWouldRemove, // an empty source would make the run remove on the target
        emptyTargetWouldRemove, // two way: an empty target would make the run remove on the source
        notMounted,             // folder names a side that was a mount point at the last run and is not now
    };

    Kind kind = Kind::noSource;
    qint64 needed = 0;    // notEnoughSpace only
    qint64 available = 0; // notEnoughSpace only
    QString folder{};     // notMounted only: the folder as shown (home written "~")

    static SyncProblem notEnoughSpace(qint64 needed, qint64 available) { return {Kind::notEnoughSpace, needed, available, {}}; }
    static SyncProblem of(Kind kind) { return {kind, 0, 0, {}}; }
    static SyncProblem notMountedFolder(const QString& folder) { return {Kind::notMounted, 0, 0, folder}; }

    // The sentence shown for the problem (looked up; byte counts in the file style).
    QString message() const;

    bool operator==(const SyncProblem&) const = default;
};
