#pragma once
// The review before a sync runs by hand: compares the two sides of one task
// in the background, then holds the user's decisions about the plan (which
// items run, which side wins each conflict, whether a large move into the
// archive is confirmed) and answers what the check sheet asks of them.
//
// A local target is planned by SyncEngine::plan (with the task's baseline
// when it syncs both ways) on the global pool; the running item count
// arrives every 512 items. A server target is listed over ssh: the shared
// sign-in first, then what an upload that lost the server left there goes
// (the staging items the transfer journal notes for it), then one find run, and when that fails for any reason, the
// sftp "ls -la" walk without a word; the source is then scanned and planned
// against the listing on the pool. A server check reports no progress.
//
// start() begins one comparison per check; cancel() stops it, drops what it
// would still deliver and lets a later start() begin a new one. Cancelling
// produces no message; a failure of the sign-in or of both listings is
// `failure`, in the words of the service that failed.
//
// The derived values are read afresh from the plan and the decisions each
// time. Removals count files: a removed folder weighs the files below it,
// so one large folder cannot slip past the removal confirmation.
//
// GUI thread only. Results of work that a cancel or the check's end made
// stale are dropped, never written.

#include "app/sync/FolderSync.h"

#include "core/platform/CancelToken.h"
#include "core/remote/SFTPServer.h"
#include "core/ssh/SFTPError.h"
#include "core/sync/FolderComparer.h"
#include "core/sync/SyncBaseline.h"
#include "core/sync/SyncEngine.h"
#include "core/sync/SyncPlan.h"
#include "core/sync/SyncTask.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

class SyncCheck : public QObject {
    Q_OBJECT
public:
    using Choice = FolderSync::ConflictChoice;

    // What the check asks of the world; standard() is the real one. Every
    // member except baseline runs on a pool thread.
    struct Services {
        // The task's stored two-way baseline (GUI thread).
        std::function<std::optional<SyncBaseline>(const QUuid&)> baseline{};
        // The local planner.
        std::function<std::optional<SyncPlan>(const SyncTask&, const std::optional<SyncBaseline>&,
                                              const SyncEngine::IsCancelled&, const SyncEngine::Progress&)>
            planLocal{};
        // The shared sign-in of a server.
        std::function<std::expected<void, SFTPError>(const SFTPServer&)> checkMaster{};
        // Deletes what uploads that lost the server left there, once signed in.
        std::function<void(const SFTPServer&)> cleanStagingLeftovers{};
        // The find listing's output, and the level-by-level listing.
        std::function<std::expected<QString, SFTPError>(const SFTPServer&, const QString&, const CancelToken&)>
            find{};
        std::function<std::expected<FolderComparer::Tree, SFTPError>(const SFTPServer&, const QString&,
                                                                     const CancelToken&)>
            load{};
        // The source scanned and planned against a server tree.
        std::function<std::optional<SyncPlan>(const SyncTask&, const FolderComparer::Tree&, const CancelToken&)>
            planRemote{};

        // The planners, RemoteTreeListing, SSHConnectionSharing and
        // SFTPModel::cleanStagingLeftovers, and the baselines of
        // FolderSync::shared().
        static Services standard();
        // The same with the baselines of `store`.
        static Services standard(const SyncBaselineStore& store);
    };

    SyncCheck(const SyncTask& task, const std::optional<QSet<QString>>& only, QObject* parent = nullptr);
    SyncCheck(const SyncTask& task, const std::optional<QSet<QString>>& only, Services services,
              QObject* parent = nullptr);
    ~SyncCheck() override;

    const SyncTask& task() const { return task_; }
    const std::optional<QSet<QString>>& only() const { return only_; }
    const std::optional<SyncPlan>& plan() const { return plan_; }
    qint64 scanned() const { return scanned_; }
    bool isChecking() const { return isChecking_; }
    const QSet<QString>& selected() const { return selected_; }
    const QHash<QString, Choice>& conflicts() const { return conflicts_; }
    bool confirmsRemoval() const { return confirmsRemoval_; }
    const std::optional<QString>& failure() const { return failure_; }

    // Begins the comparison unless this check already began one (a finished
    // check keeps it; only cancel() lets a new one begin).
    void start();
    // Stops a running comparison; its results are dropped.
    void cancel();
    // Every conflict of the plan to its newer side (the target when it is
    // newer, else the source), replacing earlier choices; selection aside.
    void useNewerForAllConflicts();

    // The user's decisions.
    void setSelected(const QSet<QString>& paths);
    void setItemSelected(const QString& relativePath, bool on);
    // Absent removes the choice: the conflict is unsettled again.
    void setConflictChoice(const QString& relativePath, std::optional<Choice> choice);
    void setConfirmsRemoval(bool confirms);

    // Selected conflicts without a choice.
    qint64 unsettledConflictCount() const;
    // Selected removals, a folder by the files below it.
    qint64 selectedRemovalCount() const;
    // Bytes of the selected items that copy something.
    qint64 bytesToCopy() const;
    // At least 100 selected removals, or at least a fifth of the target's files.
    bool needsRemovalConfirmation() const;
    // A plan without a problem, something selected, every selected conflict
    // settled, and a large removal confirmed.
    bool canSync() const;

    // Keeps the items an `only` set names: locally also the folders that
    // hold a named path, on a server only the named paths themselves.
    static QList<SyncItem> restricted(const QList<SyncItem>& items, const QSet<QString>& only, bool remote);

Q_SIGNALS:
    void planChanged();
    void scannedChanged();
    void isCheckingChanged();
    void selectedChanged();
    void conflictsChanged();
    void confirmsRemovalChanged();
    void failureChanged();

private:
    void startLocal(const CancelToken& token, const std::optional<SyncBaseline>& baseline);
    void startRemote(const CancelToken& token);
    void complete(const CancelToken& token, const std::optional<SyncPlan>& plan);
    void fail(const CancelToken& token, const QString& message);
    void setChecking(bool checking);
    bool isCurrent(const CancelToken& token) const;

    const SyncTask task_;
    const std::optional<QSet<QString>> only_;
    Services services_;
    std::optional<SyncPlan> plan_;
    qint64 scanned_ = 0;
    bool isChecking_ = false;
    QSet<QString> selected_;
    QHash<QString, Choice> conflicts_;
    bool confirmsRemoval_ = false;
    std::optional<QString> failure_;
    // The comparison begun and not cancelled; kept after it ends.
    std::optional<CancelToken> worker_;
};
