/*
 * Keeps the recipe list and the state of the runs, and does the blocking work of planning and
 * running commands. A change to the list is written to the store and then announced. A plan is
 * computed on a pool thread and handed back on the main thread, while deploy() marks the recipe as
 * running and gives the work to a DeployRun inside a progress job. The mark stays until endRun()
 * takes it off, and while it is there the same recipe cannot be started again.
 */
#include "Deploys.h"

#include "DeployRun.h"

#include "app/fileops/ActivityLog.h"
#include "app/fileops/OperationCenter.h"
#include "app/localization/Localization.h"
#include "app/remote/SFTPModel.h"
#include "core/localization/TextFormat.h"
#include "core/platform/PlatformError.h"
#include "core/platform/ProcessRunner.h"
#include "core/platform/Threading.h"
#include "core/platform/UserDefaults.h"
#include "core/remote/SFTPListing.h"
#include "core/ssh/RemoteTreeListing.h"
#include "core/ssh/SSHConnectionSharing.h"
#include "core/ssh/SSHFailure.h"
#include "core/sync/RemoteSyncPlan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <csignal>

using namespace Qt::StringLiterals;

Deploys& Deploys::shared()
{
    // Made on the first call and held by a plain pointer, so no destructor runs for it when the
    // program's static objects are torn down.
    static Deploys* instance = new Deploys(DeployRecipeStore::standard());
    return *instance;
}

// Members are initialised in the order of their declaration, so store_ has to stay declared before
// recipes_, which is loaded from it. The log and the center are borrowed, not owned.
Deploys::Deploys(const DeployRecipeStore& store, ActivityLog* log, OperationCenter* center, QObject* parent)
    : QObject(parent)
    , alertPresenter(presentAlertModally)
    , store_(store)
    , log_(log ? log : &ActivityLog::shared())
    , center_(center ? center : &OperationCenter::shared())
    , recipes_(store_.load())
{
}

Deploys::~Deploys() = default;

void Deploys::save(const DeployRecipe& recipe)
{
    // An edited recipe is found by its id and keeps its place in the list; an unknown id is
    // appended.
    const auto it = std::find_if(recipes_.begin(), recipes_.end(), [&](const DeployRecipe& r) { return r.id == recipe.id; });
    if (it != recipes_.end())
        *it = recipe;
    else
        recipes_.append(recipe);
    (void)store_.save(recipes_);
    Q_EMIT recipesChanged();
}

void Deploys::remove(const QUuid& id)
{
    recipes_.removeIf([&](const DeployRecipe& r) { return r.id == id; });
    (void)store_.save(recipes_);
    Q_EMIT recipesChanged();
}

QList<SFTPServer> Deploys::recentServers()
{
    return SFTPModel::storedRecents();
}

Deploys::PlanResult Deploys::planNow(const DeployRecipe& recipe, const CancelToken& cancel)
{
    if (!recipe.sync.remoteServer)
        return std::unexpected(Failure{localized(u"Choose a server for this recipe."_s)});
    const SFTPServer server = *recipe.sync.remoteServer;
    // The source folder, scanned while the server is listed; a name the
    // listing cannot show is left out, as no later plan could find it there.
    RemoteSyncScan local(recipe.sync, cancel, SFTPListing::shows);
    // Tested before the listing, so a connection that cannot be used ends the planning with its
    // own message.
    if (const auto checked = SSHConnectionSharing::checkMaster(server); !checked)
        return std::unexpected(Failure{SSHFailure::lostOrMessage(checked.error())});
    // What an upload that lost this server left there goes first.
    SFTPModel::cleanStagingLeftovers(server);
    const QString path = recipe.sync.normalizedTargetPath();
    std::expected<RemoteTreeListing::Listed, SFTPError> listed = RemoteTreeListing::list(server, path, cancel);
    if (!listed)
        return std::unexpected(Failure{SSHFailure::lostOrMessage(listed.error())});
    // No plan comes back from a scan that was cancelled, so this is reported with the system's
    // text for ECANCELED.
    std::optional<SyncPlan> plan = local.plan(listed->tree);
    if (!plan)
        return std::unexpected(Failure{errnoSentence(ECANCELED)});
    plan->targetFolder = listed->folder;
    return std::move(*plan);
}

void Deploys::plan(const DeployRecipe& recipe, QObject* context, std::function<void(PlanResult)> done,
                   const CancelToken& cancel)
{
    // The weak pointer is tested in the function posted to the main thread, not on the pool
    // thread. The context lives on the main thread, so it cannot go between the test and the call.
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([recipe, guard, done = std::move(done), cancel]() mutable {
        PlanResult result = planNow(recipe, cancel);
        postToMain([guard, done = std::move(done), result = std::move(result)]() mutable {
            if (guard)
                done(std::move(result));
        });
    });
}

void Deploys::deploy(const DeployRecipe& recipe, qint64 count)
{
    if (!recipe.sync.remoteServer || running_.contains(recipe.id))
        return;
    // Marked before the signals go out, so a slot that calls deploy() again for this recipe is
    // turned away.
    running_.insert(recipe.id);
    // Replaces the log of the previous run with an empty one.
    logs_.insert(recipe.id, QString());
    Q_EMIT runningChanged();
    Q_EMIT logsChanged();
    QPointer<Deploys> self(this);
    center_->startProgressJob(
        localizedFormat(u"Deploying “%@”"_s, {recipe.name}),
        [self, recipe, count](ProgressJob& job, const CancelToken& cancel, ProgressJob::Finish finish) {
            // The service may be gone by the time the job starts; the job is then finished at
            // once, without a run.
            if (!self)
                return finish({});
            (new DeployRun(*self, recipe, count, job, cancel, std::move(finish)))->start();
        });
}

void Deploys::appendLog(const QString& text, const QUuid& recipe)
{
    // The index operator makes an empty log first when the recipe has none.
    logs_[recipe].append(text);
    Q_EMIT logsChanged();
}

void Deploys::setLastResult(const QUuid& recipe, const QString& text)
{
    lastResult_.insert(recipe, text);
    Q_EMIT lastResultChanged();
}

void Deploys::endRun(const QUuid& recipe)
{
    running_.remove(recipe);
    Q_EMIT runningChanged();
}

std::expected<Deploys::ProcessOutcome, Deploys::Failure> Deploys::runProcess(const QString& program,
                                                                             const QStringList& arguments,
                                                                             const QString& directory,
                                                                             const CancelToken& cancel)
{
    ProcessSpec spec;
    spec.program = program;
    spec.arguments = arguments;
    spec.workingDirectory = directory;
    spec.cancel = cancel;
    spec.mergesErrorIntoOutput = true;
    spec.terminateGrace = terminateGrace;
    const ProcessResult result = ProcessRunner::run(spec);
    // A cancel that came before the start is told apart from a program that could not be started.
    if (!result.started)
        return std::unexpected(Failure{result.cancelled ? errnoSentence(ECANCELED) : errnoSentence(result.startError)});
    QString output = QString::fromUtf8(result.standardOutput);
    // Follows the shell's rule: a child ended by signal 15 gives 143, one that exits with 2 gives
    // 2. A status other than 0 is still an outcome here, not a Failure.
    return ProcessOutcome{result.signal != 0 ? 128 + result.signal : result.exitCode, std::move(output)};
}
