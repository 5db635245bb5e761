#pragma once
// The plan of a sync task with an SFTP target, given the tree of its server
// folder: the local source folder scanned (hidden items as the task says,
// every item, no progress) and planned against that tree. Used by folder
// sync and deploys. Blocks on the scan: call it away from the main thread.

#include "FolderComparer.h"
#include "SyncPlan.h"
#include "SyncTask.h"

#include "core/platform/CancelToken.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// Absent only when `cancel` was cancelled during the scan. A source folder
// that cannot be listed scans as an empty tree (and as unreadable, so
// nothing on the server is removed for it).
std::optional<SyncPlan> remoteSyncPlan(const SyncTask& task, const FolderComparer::Tree& remote,
                                       const CancelToken& cancel = {});

// The items of a remote run that would send something (every action but
// the removals) whose local item, or a folder on its way below the source
// folder, is a symbolic link now. A plan may be older than the folder, and
// sftp would send what such a link points to, so a run leaves these out as
// it leaves out the plan's skippedLinks. In the items' order; an item that
// cannot be looked at is not listed (sftp then fails on it). Touches the
// disk: one lstat per item and folder.
QStringList remoteSyncLinkedNow(const QList<SyncItem>& items, const QUrl& source);

// remoteSyncPlan in two halves, so that the source folder is scanned while
// the server is listed: the scan starts on a thread of its own when this is
// made, plan() waits for it and plans against the server tree. Dropped
// without plan() (the listing failed), it stops the scan and waits for it.
// `shows` goes to the planner (RemoteSyncPlanner::plan).
class RemoteSyncScan {
public:
    RemoteSyncScan(const SyncTask& task, const CancelToken& cancel = {},
                   std::function<bool(QStringView name)> shows = {});
    ~RemoteSyncScan();
    RemoteSyncScan(const RemoteSyncScan&) = delete;
    RemoteSyncScan& operator=(const RemoteSyncScan&) = delete;

    // remoteSyncPlan's result. Once only.
    std::optional<SyncPlan> plan(const FolderComparer::Tree& remote);

private:
    struct State;
    std::unique_ptr<State> state_;
};
