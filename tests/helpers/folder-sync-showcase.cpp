// The Folder Sync window on real folders, for screenshots of the looks:
//   vorel-folder-sync-showcase LOOK [editor]
// LOOK is a look's raw value (windows95, macOS ...). The window lists a
// task that is running (its copy held behind a paused transfer), one whose
// unattended run waits for the user, one whose last run failed for two
// items and one that ran cleanly. With "editor", the task editor is open
// over it on a task with an SFTP target and a weekly schedule. Runs with
// its own HOME (TestHome).
#include "app/fileops/ActivityLog.h"
#include "app/fileops/OperationCenter.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/remote/SFTPModel.h"
#include "app/sync/views/FolderSyncView.h"
#include "core/platform/UserDefaults.h"
#include "core/sync/SyncEngine.h"
#include "core/transfer/TransferPlanner.h"

#include "tests/support/FaultyCopyIO.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <utime.h>

using namespace Qt::StringLiterals;

namespace {

void showcaseFile(const QString& path, const QByteArray& data, qint64 secondsAgo)
{
    QDir().mkpath(QFileInfo(path).path());
    TestFiles::writeFile(QFile::encodeName(path), data);
    struct utimbuf times{};
    times.actime = times.modtime = QDateTime::currentSecsSinceEpoch() - secondsAgo;
    ::utime(QFile::encodeName(path).constData(), &times);
}

SyncTask showcaseTask(const QString& name, const QString& source, const QString& target)
{
    SyncTask task = FolderSync::draft(QUrl::fromLocalFile(source), QUrl::fromLocalFile(target));
    task.name = name;
    QDir().mkpath(source);
    QDir().mkpath(target);
    return task;
}

} // namespace

int main(int argc, char** argv)
{
    TestHome::install();
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::fromString(arguments.value(1)).value_or(RuduzovaStyle::windowsXP));
    const bool editor = arguments.value(2) == u"editor";

    const QString home = QDir::homePath();
    const QString state = TestHome::makeScratchFolder(u"state"_s);
    auto* center = new OperationCenter;
    auto* service = new FolderSync(SyncTaskStore(QUrl::fromLocalFile(state + u"/sync-tasks.json"_s)),
                                   SyncBaselineStore(QUrl::fromLocalFile(state + u"/sync-state"_s)), *center);

    // Running: a paused copy ahead of the sync's own job holds the run.
    static FaultyCopyIO io;
    io.cloneMissing = true;
    io.holdAfterBytes = 1024;
    showcaseFile(state + u"/held/big"_s, QByteArray(1024 * 1024, 'b'), 60);
    QDir().mkpath(state + u"/held-to"_s);
    if (const auto blocker = TransferPlanner::plan(TransferKind::copy, {QUrl::fromLocalFile(state + u"/held/big"_s)},
                                                   QUrl::fromLocalFile(state + u"/held-to"_s))) {
        auto job = std::make_shared<TransferJob>(*blocker, false, TransferJob::FinishHandler{});
        job->engine().setCopyIO(&io);
        center->append(job);
        center->startQueuedTransferJobs();
    }
    SyncTask photos = showcaseTask(u"Photos"_s, home + u"/Pictures/Photos"_s, home + u"/Backup/Photos"_s);
    photos.direction = SyncTask::Direction::twoWay;
    photos.lastRun = SyncRunSummary{QDateTime::currentDateTimeUtc().addDays(-1), 12, 3, 1, 0, false};
    showcaseFile(photos.sourcePath + u"/beach.jpg"_s, "beach", 60);
    service->update(photos);

    // Waiting: the target holds a newer file, so the unattended run stops.
    SyncTask documents =
        showcaseTask(u"Documents to the NAS"_s, home + u"/Documents"_s, home + u"/Shares/nas/Documents"_s);
    showcaseFile(documents.sourcePath + u"/report.odt"_s, "old", 7200);
    showcaseFile(documents.targetPath + u"/report.odt"_s, "newer on the NAS", 60);
    service->update(documents);

    // Failed: the last run could not copy two items.
    SyncTask music = showcaseTask(u"Music"_s, home + u"/Music"_s, home + u"/Shares/usb-stick/Music library of the whole family"_s);
    music.lastRun = SyncRunSummary{QDateTime::currentDateTimeUtc().addSecs(-3 * 3600), 40, 0, 0, 2, false};
    service->update(music);

    SyncTask website = showcaseTask(u"Website"_s, home + u"/Projects/site/public"_s, u"/srv/www"_s);
    website.remoteServer = SFTPServer{u"web.example.org"_s, u"deploy"_s, 22, u"/srv/www"_s};
    website.lastRun = SyncRunSummary{QDateTime::currentDateTimeUtc().addDays(-3), 5, 18, 0, 0, false};
    service->update(website);

    auto* view = new FolderSyncView(*service, ActivityLog::shared());
    view->setWindowTitle(u"Folder Sync"_s);
    view->resize(FolderSyncView::windowSize);
    view->move(60, 60);
    view->show();

    if (const std::optional<SyncPlan> plan = SyncEngine::plan(photos, std::nullopt, [] { return false; }))
        service->run(*plan, {u"beach.jpg"_s}, {}, ActivityRecord::Trigger::manual);
    service->runAutomatically(documents);

    if (editor) {
        QJsonArray sites;
        sites.append(SFTPServer{u"web.example.org"_s, u"deploy"_s, 22, u"/srv/www"_s}.toJson());
        sites.append(SFTPServer{u"nas.local"_s, u""_s, 2222, u"/volume1"_s}.toJson());
        UserDefaults::standard().setData(QString::fromLatin1(SFTPModel::recentServersKey), QJsonDocument(sites).toJson());
        SyncTask edited = website;
        edited.schedule = Schedule::weekly(2, 21, 0);
        edited.excludes = {u"node_modules"_s, u"*.tmp"_s, u"build/*"_s};
        QTimer::singleShot(300, view, [view, edited] {
            view->setSheet(FolderSyncView::Sheet{FolderSyncView::Sheet::Kind::edit, edited, std::nullopt});
        });
    }

    const QString folder = qEnvironmentVariable("VOREL_SHOWCASE_GRABS");
    if (!folder.isEmpty())
        QTimer::singleShot(1500, view, [view, folder, look = arguments.value(1), editor] {
            view->grab().save(folder + u"/folder-sync-"_s + look + u".png"_s);
            if (editor && view->sheetDialog())
                view->sheetDialog()->grab().save(folder + u"/sync-editor-"_s + look + u".png"_s);
        });
    return app.exec();
}
