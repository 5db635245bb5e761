#pragma once
// What the user does with a sync task's archive folder: opens it
// ("Show Archive"), or deletes for good the run folders whose names date
// them more than 30 days (2,592,000 s) back ("Empty Archives Older Than 30
// Days…", after one confirmation that names at most the eight oldest).
// Only the name decides a run's age: "yyyy-MM-dd HHmmss" in local time;
// other entries are never touched. Deleting removes links, never what they
// point to, and stays on the archive's own mount.
//
// Both act on the archive folder on this computer, so they are offered only
// for a task whose target is a local absolute path: on a server the archive
// lives elsewhere, and an empty or relative path would name a folder that
// depends on where the program was started.
//
// Main thread only; the deletion runs on the global thread pool and its
// failures are reported back on the main thread.

#include "app/platform/AlertPresenter.h"
#include "core/sync/SyncTask.h"
#include "core/transfer/FileActionOutcome.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace SyncArchiveActions {

inline constexpr qint64 ageLimit = 2'592'000; // seconds
inline constexpr qsizetype namedRuns = 8;

// How the actions reach the user and the clock; tests replace them.
struct Services {
    AlertPresenter alert = presentAlertModally;
    std::function<void(const QUrl& folder)> openFolder = {}; // empty: this application's own window
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // Called on the main thread once a confirmed deletion has ended.
    std::function<void(const FileActionOutcome& outcome)> deleted = {};
};

// Whether the task's archive can be shown or cleaned up here.
bool isAvailable(const SyncTask& task);
// The task's archive folder: its target with ".vorel-sync-archive" appended.
QString archivePath(const SyncTask& task);
// The entries of the archive folder dated strictly before start minus
// ageLimit, oldest first; none when the folder cannot be listed.
QStringList oldRuns(const QString& archiveFolder, const QDateTime& start);

// Opens the archive folder, or says that nothing has been archived yet.
void showArchive(const SyncTask& task, const Services& services = {});
// Lists the old runs, asks, and deletes them; says when there are none and
// how many could not be deleted.
void emptyOldArchives(const SyncTask& task, const Services& services = {});

} // namespace SyncArchiveActions
