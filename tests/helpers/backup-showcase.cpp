// The backup window, its sheets and a pane inside a snapshot, for screenshots:
//   vorel-backup-showcase window     (two tasks: one running, one with old snapshots waiting)
//   vorel-backup-showcase editor     (the task editor: the hard-link note and a problem line)
//   vorel-backup-showcase snapshots  (the snapshot list with a pinned snapshot)
//   vorel-backup-showcase pane       (a pane inside a snapshot, with its bar)
// Runs with its own HOME (TestHome); runs are jobs that never end, except one
// real backup that makes the snapshot of the pane. After four seconds the
// window shown adds " (ready)" to its title.
#include "app/backup/Backups.h"
#include "app/backup/views/BackupView.h"

#include "app/explorer/PaneModel.h"
#include "app/fileops/ActivityLog.h"
#include "app/fileops/OperationCenter.h"
#include "app/window/PaneView.h"
#include "core/backup/BackupEngine.h"
#include "core/backup/BackupLayout.h"
#include "core/platform/AppPaths.h"

#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// A run that goes on until the showcase ends.
class ShowcaseRunningJob final : public AbstractBackupJob {
public:
    explicit ShowcaseRunningJob(const QString& name) : name_(name) {}
    QString taskName() const override { return name_; }
    BackupProgress progress() const override { return {BackupProgress::Phase::copying, 120, 900, 0, 0, u"IMG_0042.jpg"_s}; }
    std::optional<BackupResult> result() const override { return result_; }
    void start(Then then) override { then_ = std::move(then); }
    void cancelEngine() override {}
    void finish(const BackupResult& result)
    {
        result_ = result;
        if (then_)
            then_(result);
    }

private:
    QString name_;
    std::optional<BackupResult> result_;
    Then then_;
};

void showcaseFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    TestFiles::writeFile(QFile::encodeName(path), data);
}

QUrl showcaseSnapshot(const BackupTask& task, const QDateTime& date, bool pinned, qint64 files, qint64 bytes)
{
    const QString folder = BackupLayout::taskFolder(task).toLocalFile() + u'/' + BackupLayout::folderName(date);
    QDir().mkpath(folder);
    SnapshotInfo info;
    info.started = date;
    info.finished = date;
    info.fileCount = files;
    info.bytesWritten = bytes;
    info.pinned = pinned;
    (void)BackupEngine::writeManifest(info, QUrl::fromLocalFile(folder));
    return QUrl::fromLocalFile(folder);
}

BackupTask showcaseTask(const QString& name, const QStringList& sources, const QString& destination)
{
    BackupTask task = BackupView::newTask();
    task.name = name;
    task.sources = sources;
    task.destinationPath = destination;
    for (const QString& source : sources)
        QDir().mkpath(source);
    QDir().mkpath(destination);
    return task;
}

} // namespace

int main(int argc, char** argv)
{
    TestHome::install();
    QApplication app(argc, argv);
    const QString mode = app.arguments().value(1, u"window"_s);
    const QString home = AppPaths::home();
    const QString disk = home + u"/Backup Disk"_s;

    auto* model = new Backups(BackupTaskStore(QUrl::fromLocalFile(AppPaths::appFile(u"backup-tasks.json"_s))),
                              Scheduler::shared(), OperationCenter::shared(), ActivityLog::shared());
    model->alertPresenter = [](const Alert&) { return 1; };
    QList<std::shared_ptr<ShowcaseRunningJob>> jobs;
    model->makeJob = [&jobs](const BackupTask& task) {
        jobs.append(std::make_shared<ShowcaseRunningJob>(task.name));
        return jobs.last();
    };

    BackupTask photos = showcaseTask(u"Photos"_s, {home + u"/Pictures"_s}, disk);
    photos.schedule = Schedule::daily(21, 0);
    BackupTask work = showcaseTask(u"Work"_s, {home + u"/Documents"_s, home + u"/Projects"_s}, disk);
    work.retention = {3, 0, 0, 0};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 8; ++i)
        showcaseSnapshot(work, now.addDays(-i).addSecs(-3600), i == 5, 1200 + i, 4'200'000 + i * 1000);
    for (int i = 0; i < 3; ++i)
        showcaseSnapshot(photos, now.addDays(-i - 1), false, 900, 12'000'000);
    model->save(photos);
    model->save(work);

    QWidget* shown = nullptr;
    if (mode == u"pane"_s) {
        // A real backup of a small folder, then a pane inside its snapshot.
        const QString docs = home + u"/Documents"_s;
        showcaseFile(docs + u"/Letters/to the bank.txt"_s, "Dear bank,");
        showcaseFile(docs + u"/Letters/to the school.txt"_s, "Dear school,");
        showcaseFile(docs + u"/Taxes 2025.pdf"_s, QByteArray(40'000, 'x'));
        showcaseFile(docs + u"/Budget.ods"_s, QByteArray(9'000, 'y'));
        BackupTask paper = showcaseTask(u"Papers"_s, {docs}, disk);
        const BackupResult result = BackupEngine().run(paper, [](const BackupProgress&) {});
        if (!result.snapshot)
            return 1;
        auto* pane = new PaneModel(QUrl::fromLocalFile(result.snapshot->toLocalFile() + u"/Documents"_s));
        auto* body = new PaneBody(pane, true, PaneActions{});
        body->setWindowTitle(u"Documents"_s);
        body->resize(760, 420);
        body->show();
        shown = body;
        QTimer::singleShot(1500, pane, [pane, result] {
            pane->setSelection({QUrl::fromLocalFile(result.snapshot->toLocalFile() + u"/Documents/Budget.ods"_s),
                                QUrl::fromLocalFile(result.snapshot->toLocalFile() + u"/Documents/Taxes 2025.pdf"_s)});
        });
    } else {
        auto* view = new BackupView(*model, {}, &ActivityLog::shared());
        view->setWindowTitle(u"Backup"_s);
        view->resize(740, 460);
        view->show();
        shown = view;
        if (mode == u"window"_s) {
            model->start(work, true);
            BackupResult done;
            done.outcome = BackupResult::Outcome::completedRun();
            done.filesTotal = 1208;
            done.filesWritten = 14;
            done.bytesWritten = 4'213'000;
            jobs.last()->finish(done); // leaves the old snapshots waiting
            model->start(photos, false);
        } else if (mode == u"editor"_s) {
            // A stick that is not plugged in: the probe cannot write there, so
            // the note shows; another task already keeps "Work" on it.
            BackupTask stick = BackupView::newTask();
            stick.name = u"Work"_s;
            stick.sources = {home + u"/Documents"_s};
            stick.destinationPath = u"/media/usb-stick"_s;
            model->save(stick);
            BackupTask clash = stick;
            clash.id = QUuid::createUuid();
            clash.sources = {home + u"/Music"_s, home + u"/Projects"_s};
            QDir().mkpath(home + u"/Music"_s);
            clash.excludes = {u"*.tmp"_s, u"Cache"_s};
            clash.alertAfterDays = 3;
            clash.schedule = Schedule::weekly(2, 20, 30);
            view->showSheet(BackupView::SheetKind::edit, clash);
        } else if (mode == u"snapshots"_s) {
            view->showSheet(BackupView::SheetKind::snapshots, work);
        }
    }
    // Painted by now even on a busy machine: the title says so, for shot --title "(ready)".
    QTimer::singleShot(4000, [shown] {
        QWidget* top = shown;
        if (auto* view = qobject_cast<BackupView*>(shown); view && view->sheet())
            top = view->sheet();
        top->setWindowTitle(top->windowTitle() + u" (ready)"_s);
        if (const QString grab = qEnvironmentVariable("VOREL_SHOWCASE_GRAB"); !grab.isEmpty())
            top->grab().save(grab);
    });
    return app.exec();
}
