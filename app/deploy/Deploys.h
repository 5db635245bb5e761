#pragma once
// The application's deploy service: the recipe list ("deploy-recipes.json"),
// the planning of a recipe's sync against its server, and the runs. A run is
// a progress job of the operation center: the command on this computer, a
// fresh plan (asking again when it changed a lot), the sftp batch and the
// command on the server, logged as it goes and ending in one activity record.
// Local symbolic links are never sent, nor names the server's listing cannot
// show (no later plan could find them there): a run logs them, counts them
// as skipped and says so in its last result and its job's note.
//
// Made on first use; GUI thread only. Blocking work (the commands, ssh, the
// scan and planning, sftp) runs on pool threads and comes back to the GUI
// thread. Logs and last results live in memory only.

#include "core/deploy/DeployRecipe.h"
#include "core/deploy/DeployRecipeStore.h"
#include "core/platform/CancelToken.h"
#include "core/sync/SyncPlan.h"

#include "app/platform/AlertPresenter.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

class ActivityLog;
class OperationCenter;

class Deploys : public QObject {
    Q_OBJECT
public:
    // The error of a deploy step: a text shown as it is.
    struct Failure {
        QString message{};
        QString localizedDescription() const { return message; }
    };
    // How a command ended: its exit status (128 + the signal for one that a
    // signal ended) and its standard output and error, interleaved.
    struct ProcessOutcome {
        int status = 0;
        QString output{};
    };
    using PlanResult = std::expected<SyncPlan, Failure>;

    // How long a cancelled command has between SIGTERM and SIGKILL.
    static constexpr std::chrono::milliseconds terminateGrace{3000};

    static Deploys& shared();
    // A service over the store, recording into `log` and running its jobs
    // in `center` (the shared ones when absent).
    explicit Deploys(const DeployRecipeStore& store, ActivityLog* log = nullptr, OperationCenter* center = nullptr,
                     QObject* parent = nullptr);
    ~Deploys() override;

    const QList<DeployRecipe>& recipes() const { return recipes_; }
    const QHash<QUuid, QString>& logs() const { return logs_; }
    const QHash<QUuid, QString>& lastResult() const { return lastResult_; }
    const QSet<QUuid>& running() const { return running_; }
    const DeployRecipeStore& store() const { return store_; }

    // Replaces the recipe with the same id in place, or appends it; writes the list.
    void save(const DeployRecipe& recipe);
    // Removes every recipe with the id and writes the list; a run of it goes on.
    void remove(const QUuid& id);

    // The saved SFTP sites ("sftp.recentServers"); none when absent or unreadable.
    static QList<SFTPServer> recentServers();

    // The recipe's sync planned against the server as it is now. Blocking:
    // never on the GUI thread.
    static PlanResult planNow(const DeployRecipe& recipe, const CancelToken& cancel = {});
    // planNow on a pool thread; `done` runs on the GUI thread while `context` lives.
    static void plan(const DeployRecipe& recipe, QObject* context, std::function<void(PlanResult)> done,
                     const CancelToken& cancel = {});

    // Starts a run of the recipe unless it has no server or already runs;
    // `count` is the number of items the user confirmed. Returns at once.
    void deploy(const DeployRecipe& recipe, qint64 count);
    void appendLog(const QString& text, const QUuid& recipe);

    // Runs a program with one pipe for its standard output and error and
    // standard input on the null device, in `directory` when given (used as
    // it is), in the environment we have. A cancel sends SIGTERM to its
    // process group and SIGKILL after terminateGrace; the status is reported
    // as the child ended. Fails only when the program cannot be started.
    // Blocking: never on the GUI thread.
    static std::expected<ProcessOutcome, Failure> runProcess(const QString& program, const QStringList& arguments,
                                                             const QString& directory, const CancelToken& cancel = {});

    // Asks whether to go on with a plan that changed a lot; tests replace it.
    AlertPresenter alertPresenter;

Q_SIGNALS:
    void recipesChanged();
    void logsChanged();
    void lastResultChanged();
    void runningChanged();

private:
    friend class DeployRun;

    void setLastResult(const QUuid& recipe, const QString& text);
    void endRun(const QUuid& recipe);

    DeployRecipeStore store_;
    ActivityLog* log_;
    OperationCenter* center_;
    QList<DeployRecipe> recipes_;
    QHash<QUuid, QString> logs_;
    QHash<QUuid, QString> lastResult_;
    QSet<QUuid> running_;
};
