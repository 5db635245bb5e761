/*
 * Carries a deploy through its steps: the local command, a fresh comparison, the transfer, the
 * server command. Each step starts the next from its main-thread continuation, so the steps never
 * overlap and the members need no lock. Work on pool threads gets copies of what it needs and
 * hands back a result. The started steps end in succeed or fail, which both write the activity
 * record through finishRun, call finish_ once and schedule the deletion. The cancel token is
 * shared with the blocking work and also checked between steps.
 */
#include "DeployRun.h"

#include "app/fileops/ActivityLog.h"
#include "app/localization/Localization.h"
#include "app/remote/SFTPModel.h"
#include "core/deploy/DeployCommands.h"
#include "core/localization/TextFormat.h"
#include "core/platform/PlatformError.h"
#include "core/platform/Threading.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"
#include "core/remote/RemotePath.h"
#include "core/ssh/RemoteSyncBatch.h"
#include "core/ssh/RemoteSyncFailure.h"
#include "core/ssh/RemoteTreeListing.h"
#include "core/ssh/SFTPProgressRunner.h"
#include "core/ssh/SSHFailure.h"
#include "core/ssh/SSHOptions.h"
#include "core/ssh/SSHPrograms.h"
#include "core/sync/RemoteSyncPlan.h"
#include "core/sync/RemoteSyncPlanner.h"
#include "core/sync/SyncEngine.h"

#include <QDateTime>
#include <QLocale>
#include <QThreadPool>
#include <QTime>

#include <algorithm>

#include <cerrno>

using namespace Qt::StringLiterals;

DeployRun::DeployRun(Deploys& model, const DeployRecipe& recipe, qint64 count, ProgressJob& job,
                     const CancelToken& cancel, ProgressJob::Finish finish)
    : model_(&model)
    , recipe_(recipe)
    , server_(recipe.sync.remoteServer.value_or(SFTPServer{}))
    , count_(count)
    , job_(job.weak_from_this())
    , cancel_(cancel)
    , finish_(std::move(finish))
{
    // The record is begun here, so its date is that of the run's creation and not of its end.
    // Later steps add the changes, failures and skipped count before finishRun hands it over.
    record_.id = QUuid::createUuid();
    record_.date = QDateTime::currentDateTime();
    record_.origin = ActivityRecord::Origin::deploy;
    record_.originID = recipe.id;
    record_.originName = recipe.name;
    record_.trigger = ActivityRecord::Trigger::manual;
}

// Runs work on a pool thread and passes its result to then on the main thread. The run may be
// deleted in between, so self is tested only on the main thread, just before then is called; that
// test is what lets the continuations capture a bare this. The work itself has no such guard and
// must capture copies, never this.
template <typename Work, typename Then>
void DeployRun::offMain(Work work, Then then)
{
    QPointer<DeployRun> self(this);
    QThreadPool::globalInstance()->start([self, work = std::move(work), then = std::move(then)]() mutable {
        auto result = work();
        postToMain([self, then = std::move(then), result = std::move(result)]() mutable {
            if (self)
                then(std::move(result));
        });
    });
}

void DeployRun::start()
{
    if (!model_) {
        finish_({});
        deleteLater();
        return;
    }
    // A recipe without a local command goes straight to the comparison.
    if (recipe_.before.isEmpty())
        return compare();
    runBefore();
}

void DeployRun::log(const QString& text)
{
    if (model_)
        model_->appendLog(text, recipe_.id);
}

void DeployRun::setDetail(const std::optional<QString>& detail)
{
    // The job is held weakly: a report that comes after it has gone is dropped.
    if (const auto job = job_.lock())
        job->setDetail(detail);
}

void DeployRun::setEndTitle(const QString& format)
{
    if (const auto job = job_.lock())
        job->setEndTitle(localizedFormat(format, {recipe_.name}));
}

void DeployRun::setFraction(const std::optional<double>& fraction)
{
    if (const auto job = job_.lock())
        job->setFraction(fraction);
}

void DeployRun::runBefore()
{
    setDetail(recipe_.before);
    // Written like a shell prompt, so the log shows the command above its own output.
    log(u"$ "_s + recipe_.before + u'\n');
    const QString shell = DeployCommands::loginShell();
    const QStringList arguments = DeployCommands::localArguments(recipe_.before);
    const QString folder = recipe_.commandFolder();
    offMain([shell, arguments, folder, cancel = cancel_] { return Deploys::runProcess(shell, arguments, folder, cancel); },
            [this](std::expected<Deploys::ProcessOutcome, Deploys::Failure> outcome) {
                // A process that gave no outcome and one that ended with a non-zero status both
                // stop the run here, before anything is compared or sent. The output is logged
                // before the status is judged, so a failing command's own words are kept.
                if (!outcome)
                    return fail(outcome.error().message);
                log(outcome->output + u'\n');
                if (outcome->status != 0)
                    return fail(localizedFormat(u"The command on this computer stopped with status %ld."_s,
                                                {outcome->status}));
                compare();
            });
}

void DeployRun::compare()
{
    // A cancel may arrive between two steps, when no blocking work is there to notice it, so the
    // step looks at the token before it starts.
    if (cancel_.isCancelled())
        return fail(errnoSentence(ECANCELED));
    setDetail(localized(u"Comparing with the server…"_s));
    // Planned anew after the local command, because that command may have created, changed or
    // removed files since the count in count_ was taken.
    offMain([recipe = recipe_, cancel = cancel_] { return Deploys::planNow(recipe, cancel); },
            [this](Deploys::PlanResult plan) {
                if (!plan)
                    return fail(plan.error().message);
                if (plan->problem)
                    return fail(plan->problem->message());
                // Items that are newer on the server are dropped, so they are neither sent nor
                // counted. A plan of 12 items with 2 of these gives n = 10, and 10 is what is held
                // against count_.
                for (const SyncItem& item : plan->items)
                    if (item.action != SyncItem::Action::targetNewer)
                        items_.append(item);
                skipped_ = plan->skippedLinks;
                folder_ = plan->targetFolder;
                unshown_ = plan->unshownNames;
                const qint64 n = items_.size();
                if (DeployCommands::changedTooMuch(count_, n) && model_) {
                    const Alert alert{
                        localizedFormat(u"The sync now has %ld items instead of %ld."_s, {n, count_}),
                        localized(u"The command before it changed the folder. Go on with the new list?"_s),
                        {localized(u"Go On"_s), localized(u"Cancel"_s)}};
                    // The copy keeps the callable alive for the whole question. The presenter
                    // returns the index of the chosen button: 0 is "Go On", and another value
                    // stops the run. With no presenter nobody can agree, so that stops it too.
                    const AlertPresenter presenter = model_->alertPresenter;
                    if (!presenter || presenter(alert) != 0) {
                        cancel_.cancel(); // the job ends as cancelled, not failed
                        return fail(errnoSentence(ECANCELED));
                    }
                }
                sync();
            });
}

void DeployRun::sync()
{
    if (cancel_.isCancelled())
        return fail(errnoSentence(ECANCELED));
    // Having nothing to send is no failure: the server command still runs. The skipped names are
    // reported first, as this path does not reach the report further down.
    if (items_.isEmpty()) {
        reportSkipped();
        setFraction(std::nullopt);
        return runAfter();
    }
    // The answer to the changed-count question may come much later than
    // the plan: what became a link since is left out as the plan's links are.
    offMain([items = items_, source = recipe_.sync.sourceURL()] { return remoteSyncLinkedNow(items, source); },
            [this](QStringList linkedNow) {
                // A path that is now a link moves from the items to the skipped list. With 10
                // items of which 1 became a link, 9 are sent and the skipped count grows by 1.
                items_.removeIf([&](const SyncItem& item) { return linkedNow.contains(item.relativePath); });
                skipped_ += linkedNow;
                // Called only when both lists are final, and once on either path through sync, so
                // the log does not repeat the messages.
                reportSkipped();
                if (items_.isEmpty()) {
                    setFraction(std::nullopt);
                    return runAfter();
                }
                send();
            });
}

void DeployRun::reportSkipped()
{
    // Counted before the early return, so the record gets its number, even zero, when there is no
    // message.
    record_.skipped = skipped_.size() + unshown_.size();
    QStringList messages;
    if (!skipped_.isEmpty())
        messages.append(SyncPlan::skippedLinksMessage(skipped_));
    if (!unshown_.isEmpty())
        messages.append(RemoteBrowserModel::leftOutText(unshown_));
    if (messages.isEmpty())
        return;
    for (const QString& message : messages)
        log(message + u'\n');
    if (const auto job = job_.lock())
        job->setNote(joinSentences(messages));
}

QString DeployRun::batchFailure(const SFTPRunFailure& failure, const RemoteSyncPlanner::BatchScript& script,
                                const QString& source)
{
    return RemoteSyncFailure::stopOf(failure, script, source).sentence;
}

void DeployRun::send()
{
    if (cancel_.isCancelled())
        return fail(errnoSentence(ECANCELED));
    // Only the name of this path is used. The stamp is taken once and goes into both the script
    // and the archive path below; a second reading of the clock could make the failure message
    // name another folder than the script uses.
    const QString stamp =
        SyncEngine::archiveFolder(QUrl::fromLocalFile(recipe_.sync.targetPath), QDateTime::currentDateTime()).fileName();
    const QString root = recipe_.sync.normalizedTargetPath();
    const std::optional<RemoteSyncPlanner::BatchScript> script =
        RemoteSyncPlanner::batchScript(items_, recipe_.sync.sourceURL(), root, stamp);
    if (!script) // nothing goes: the refusal names the item sftp cannot be given
        return fail(RemoteSyncPlanner::batchRefusal(items_));
    // The planned sizes are the denominator of the progress. When they add up to 0, as with only
    // empty files, no fraction is set, which also avoids a division by zero.
    totalBytes_ = 0;
    for (const SyncItem& item : items_)
        totalBytes_ += item.bytes;
    tally_ = {};
    log(localizedFormat(u"Syncing %ld items to %@:%@"_s, {qint64(items_.size()), server_.displayName(), root}) + u'\n');

    // The progress callback may run off the main thread, so it only posts the line; the tally and
    // the job are touched after the post, if the run still exists.
    QPointer<DeployRun> self(this);
    const SFTPProgressRunner::Progress progress = [self](const SFTPProgressLine& line) {
        postToMain([self, line] {
            if (!self)
                return;
            self->tally_.update(line);
            self->setDetail(line.name);
            // With 300 of 1200 bytes sent the fraction is 0.25. The cap at 1.0 covers a file that
            // grew after it was planned.
            if (self->totalBytes_ > 0)
                self->setFraction(std::min(1.0, double(self->tally_.transferredBytes()) / double(self->totalBytes_)));
        });
    };
    // The archive folder as a full server path, needed only for the message about old files that
    // could not be moved back.
    const QString archive = RemotePath::join(RemotePath::join(root, SyncEngine::archiveFolderName), stamp);
    struct Outcome {
        RemoteSyncBatch::Sent sent;
        QString failure; // the words for a batch that stopped, or for one that never started
    };
    const QString source = FileOps::decodePath(LocalURL::path(recipe_.sync.sourceURL()));
    offMain([server = server_, script = *script, progress, cancel = cancel_, source, root, folder = folder_] {
                // The batch goes only while the server folder leads where
                // the plan listed it, when its listing told that.
                if (folder)
                    if (const std::expected<void, SFTPError> same =
                            RemoteTreeListing::stillLeadsTo(server, root, *folder, cancel);
                        !same)
                        return Outcome{{std::unexpected(same.error()), std::nullopt},
                                       SSHFailure::lostOrMessage(same.error())};
                // Every staging name is noted before anything is sent, so
                // that what a lost connection leaves there goes at the next
                // connection.
                if (!SFTPModel::noteStaged(server, script.staged)) {
                    const QString unnoted = localized(u"The list of interrupted transfers could not be written."_s);
                    return Outcome{{std::unexpected(SFTPError::failed(unnoted)), std::nullopt}, unnoted};
                }
                Outcome outcome{RemoteSyncBatch::send(server, script, progress, cancel), QString()};
                // An upload that never took its name (a rename refused, a
                // batch that stopped) leaves no staging item behind.
                SFTPModel::settleStaged(server, script.staged, outcome.sent.result.has_value());
                // The words are made here because finding them touches the disk. Other kinds of
                // error leave failure empty, and the continuation then describes the error itself.
                if (!outcome.sent.result)
                    if (const auto* failure = std::get_if<SFTPRunFailure>(&outcome.sent.result.error()))
                        outcome.failure = batchFailure(*failure, script, source);
                return outcome;
            },
            [this, completion = script->completion, archive](Outcome outcome) {
                RemoteSyncBatch::Sent& sent = outcome.sent;
                // The transfer is over either way, and what follows has no measurable share.
                setFraction(std::nullopt);
                if (sent.result) {
                    addChanges(nullptr);
                    return runAfter();
                }
                QStringList alsoWrong;
                if (sent.notMovedBack)
                    alsoWrong.append(localizedFormat(u"Old files could not be moved back from %@: %@"_s,
                                                     {archive, localizedDescription(*sent.notMovedBack)}));
                if (const auto* failure = std::get_if<SFTPRunFailure>(&sent.result.error())) {
                    // A stopped batch may have finished some of its commands. Only those items are
                    // recorded as changes: if a and b completed and c failed, the record lists a
                    // and b.
                    const QSet<QString> done = RemoteSyncPlanner::completedCommands(failure->output, completion);
                    addChanges(&done);
                    return fail(outcome.failure, alsoWrong);
                }
                fail(outcome.failure.isEmpty() ? localizedDescription(sent.result.error()) : outcome.failure, alsoWrong);
            });
}

// A null set means the whole batch went through and every item is recorded; an empty set records
// nothing.
void DeployRun::addChanges(const QSet<QString>* only)
{
    const QString site = server_.displayName();
    for (const SyncItem& item : items_)
        if (!only || only->contains(item.relativePath))
            record_.changes.append(ActivityRecord::Change(ActivityRecord::Change::Kind::remote, item.relativePath, site,
                                                          std::nullopt, std::nullopt, std::nullopt));
}

void DeployRun::runAfter()
{
    // Tested before the cancel token: without a server command the run is already complete, and a
    // cancel that came too late to stop the transfer no longer turns it into a failure.
    if (recipe_.after.isEmpty())
        return succeed();
    if (cancel_.isCancelled())
        return fail(errnoSentence(ECANCELED));
    setDetail(recipe_.after);
    log(server_.displayName() + u"$ "_s + recipe_.after + u'\n');
    // There are no arguments when the server cannot be named on an ssh command line; the files
    // have been sent by then, but the run still ends as failed.
    const std::optional<QStringList> arguments =
        DeployCommands::sshArguments(server_, recipe_.after, SSHOptions::common(server_));
    if (!arguments)
        return fail(localized(u"This server name cannot be used."_s));
    offMain([arguments = *arguments, cancel = cancel_] {
                return Deploys::runProcess(SSHPrograms::ssh, arguments, QString(), cancel);
            },
            [this](std::expected<Deploys::ProcessOutcome, Deploys::Failure> outcome) {
                if (!outcome)
                    return fail(outcome.error().message);
                log(outcome->output + u'\n');
                if (outcome->status != 0)
                    return fail(localizedFormat(u"The command on the server stopped with status %ld."_s,
                                                {outcome->status}));
                succeed();
            });
}

void DeployRun::succeed()
{
    // The items as left by both filters. With 9 items, 1 skipped link and 2 names left out, the
    // detail reads "Deployed · 9 items · 3 skipped".
    const qint64 n = items_.size();
    const qint64 skipped = skipped_.size() + unshown_.size();
    const QString time = QLocale().toString(QTime::currentTime(), QLocale::ShortFormat);
    // Skipped links and names left out keep the run from reading as a clean success.
    if (model_)
        model_->setLastResult(recipe_.id, skipped > 0 ? localizedFormat(u"Deployed %@ · %ld items · %ld skipped"_s,
                                                                        {time, n, skipped})
                                                      : localizedFormat(u"Deployed %@ · %ld items"_s, {time, n}));
    setDetail(skipped > 0 ? localizedFormat(u"Deployed · %ld items · %ld skipped"_s, {n, skipped})
                          : localizedFormat(u"Deployed · %ld items"_s, {n}));
    setEndTitle(u"Deployed “%@”"_s);
    // The record and the end title are settled before finish_ tells the job. The deletion is
    // deferred to the event loop, so the calling step can still return through this object.
    finishRun();
    finish_({});
    deleteLater();
}

void DeployRun::fail(const QString& text, const QStringList& alsoWrong)
{
    // The main reason comes first, then any further ones; the model's last result gets only the
    // first.
    record_.failures = QStringList{text} + alsoWrong;
    if (model_)
        model_->setLastResult(recipe_.id, text);
    log(u'\n' + text + u'\n');
    for (const QString& line : alsoWrong)
        log(line + u'\n');
    // The token decides the title, not the text: any failure after a cancel reads as cancelled,
    // while the log and the record keep the actual reason.
    setEndTitle(cancel_.isCancelled() ? u"Deploy of “%@” cancelled"_s : u"Deploy of “%@” did not finish"_s);
    finishRun();
    finish_(std::unexpected(text));
    deleteLater();
}

void DeployRun::finishRun()
{
    // Taken at the end, so that a partly sent batch is counted by what was recorded.
    record_.changeCount = record_.changes.size();
    if (!model_)
        return;
    if (model_->log_)
        model_->log_->record(record_);
    // Told last, after the activity log has the record.
    model_->endRun(recipe_.id);
}
