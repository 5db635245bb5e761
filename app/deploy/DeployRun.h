#pragma once
// One deploy run, as the operation of its progress job: the steps in order,
// each blocking step on a pool thread and its result back on the GUI thread,
// the log, the job's detail and fraction, and the activity record; the
// job's title at the end says how the run ended. Made by
// Deploys::deploy; deletes itself once it has ended. GUI thread only.

#include "Deploys.h"

#include "app/fileops/ProgressJob.h"
#include "core/activity/ActivityRecord.h"
#include "core/remote/SFTPProgressTally.h"
#include "core/ssh/SFTPRunFailure.h"
#include "core/sync/FolderIdentity.h"
#include "core/sync/RemoteSyncPlanner.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class DeployRun : public QObject {
    Q_OBJECT
public:
    DeployRun(Deploys& model, const DeployRecipe& recipe, qint64 count, ProgressJob& job, const CancelToken& cancel,
              ProgressJob::Finish finish);

    void start();

private:
    template <typename Work, typename Then>
    void offMain(Work work, Then then);

    void runBefore();
    void compare();
    void sync();
    // The skipped links and the names left out into the record, the log and
    // the job's note.
    void reportSkipped();
    // The words for a batch that stopped: the item whose line failed named,
    // with why, where its output tells which one it was; `source` is the
    // local folder. Touches the disk: not on the GUI thread.
    static QString batchFailure(const SFTPRunFailure& failure, const RemoteSyncPlanner::BatchScript& script,
                                const QString& source);
    void send();
    void runAfter();
    void succeed();
    // Ends the run failed with `text`; `alsoWrong` are further failures
    // for the log and the activity record.
    void fail(const QString& text, const QStringList& alsoWrong = {});
    void finishRun();
    void log(const QString& text);
    void setDetail(const std::optional<QString>& detail);
    void setFraction(const std::optional<double>& fraction);
    // The job's title once it has ended, from a format naming the recipe.
    void setEndTitle(const QString& format);
    void addChanges(const QSet<QString>* only);

    QPointer<Deploys> model_;
    const DeployRecipe recipe_;
    const SFTPServer server_;
    const qint64 count_;
    std::weak_ptr<ProgressJob> job_;
    CancelToken cancel_;
    ProgressJob::Finish finish_;
    ActivityRecord record_;
    QList<SyncItem> items_;
    QStringList skipped_; // local symbolic links, never sent
    QStringList unshown_; // local names the server's listing cannot show, never sent
    std::optional<FolderIdentity> folder_; // where the server folder led when the fresh plan listed it
    qint64 totalBytes_ = 0;
    SFTPProgressTally tally_;
};
