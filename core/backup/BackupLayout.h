#pragma once
// Where backups live on the destination: "Vorel Backups", in it one folder
// per task (named from the task's name), in that one folder per snapshot
// named by the local date and time its run started ("yyyy-MM-dd HHmmss"),
// and in each snapshot the manifest, the file list and one folder per
// source. An unfinished snapshot carries ".inprogress" after its name. Beside
// the snapshots, the list of files to copy again after a failed check.
// Stateless; synchronous file reads on the caller's thread.

#include "BackupProblem.h"
#include "BackupTask.h"
#include "Snapshot.h"
#include "SnapshotInfo.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace BackupLayout {

inline constexpr char16_t rootName[] = u"Vorel Backups";
inline constexpr char16_t inProgressSuffix[] = u".inprogress";
inline constexpr char16_t manifestName[] = u".vorel-backup.json";
inline constexpr char16_t fileListName[] = u".vorel-backup-files.jsonl";
// In the task folder: the files a check found damaged or missing, which the
// next run copies again (file-list lines).
inline constexpr char16_t recopyListName[] = u".vorel-recopy-files.jsonl";
inline constexpr char16_t fallbackTaskFolderName[] = u"Backup";

// The task's name with every "/" and ":" made "-"; "Backup" when that is
// empty, ".", or "..".
QString taskFolderName(const QString& taskName);
// destination / "Vorel Backups" / task folder name. Nothing is created.
QUrl taskFolder(const BackupTask& task);

// The first set-up problem of a task: no sources, no destination, or a
// destination inside a source or a source inside the task folder (by file
// identity, up to "/"). Whether folders exist or can be written is the run's
// to find out.
std::optional<BackupProblem> problem(const BackupTask& task);

// Another task of the list (a different id) whose snapshots would land in
// the same task folder: the same folder name on the same destination (by
// file identity, links followed, when both destinations exist, else by their
// cleaned paths).
// Retention and the clean-up of unfinished runs would then delete each
// other's snapshots. Reported as sharedFolder with the task folder's path.
std::optional<BackupProblem> sharedFolder(const BackupTask& task, const QList<BackupTask>& tasks);

// A snapshot's folder name: the local date and time, C locale.
QString folderName(const QDateTime& date);
// The date a folder name encodes; absent unless the whole name is exactly such a name.
std::optional<QDateTime> date(const QString& fromFolderName);

// The task folder's snapshots, newest first; empty when it cannot be listed.
QList<Snapshot> snapshots(const QUrl& taskFolder);
// A snapshot's manifest; absent on any failure.
std::optional<SnapshotInfo> manifest(const QUrl& snapshotFolder);
// The snapshot folder holding a file or folder (a dated folder with a
// manifest two levels below "Vorel Backups") and the item's path inside it
// ("" for the snapshot folder itself).
std::optional<std::pair<QUrl, QString>> snapshot(const QUrl& containing);

// Whether the folder is a "Vorel Backups" folder or a task folder in one
// (not a link): removing or renaming it takes snapshots with it.
bool isBackupFolder(const QUrl& url);

} // namespace BackupLayout
