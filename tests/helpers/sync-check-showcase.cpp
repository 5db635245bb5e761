// The check sheet of a two-way task on a window of its own, for screenshots
// of the looks:
//   vorel-sync-check-showcase LOOK
// LOOK is a look's raw value (windows95, macOS ...). The plan has two
// conflicts (one settled), items for both sides, a removed folder of 150
// files (so the removal switch shows) and two folders that could not be
// read. Runs with its own HOME (TestHome).
#include "app/fileops/OperationCenter.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/sync/SyncCheckView.h"

#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

using namespace Qt::StringLiterals;
using Action = SyncItem::Action;

namespace {

// Shows the check sheet for a made-up plan, so no real folders are compared. main builds a two-way
// task and replaces the planning service with one that returns showcasePlan() for it; SyncCheck
// gets that service and SyncCheckView displays the check. Once the plan is in, one of its
// conflicts is settled, and on request the drawn sheet is saved as an image.
SyncItem showcaseItem(const QString& path, Action action, qint64 bytes, bool isFolder = false,
                      bool targetIsNewer = false, qint64 files = 1)
{
    return SyncItem{path, isFolder, action, bytes, targetIsNewer, files};
}

SyncPlan showcasePlan()
{
    SyncPlan plan;
    // Calls that leave out the last arguments describe a single file that is not newer on the
    // target. Folders pass their own file count: removing "Old exports" takes 150 of the 1,420
    // target files set below, a little over a tenth.
    plan.items = {
        showcaseItem(u"2024/Holidays/beach-panorama.jpg"_s, Action::conflict, 8'400'000, false, true),
        showcaseItem(u"albums.xml"_s, Action::conflict, 52'000, false, false),
        showcaseItem(u"2024/Birthday"_s, Action::add, 312'000'000, true, false, 48),
        showcaseItem(u"2024/Holidays/harbour at dusk with the old lighthouse and the fishing boats.jpg"_s,
                     Action::add, 6'100'000),
        showcaseItem(u"2023/garden.jpg"_s, Action::update, 4'200'000),
        showcaseItem(u"scans/passport.pdf"_s, Action::addToSource, 900'000),
        showcaseItem(u"2022/Old exports"_s, Action::remove, 0, true, false, 150),
    };
    plan.sameCount = 1'204;
    plan.targetFileCount = 1'420;
    plan.keptDeletions = 3;
    plan.unreadablePaths = {u"private"_s, u"2021/locked"_s};
    return plan;
}

} // namespace

int main(int argc, char** argv)
{
    TestHome::install();
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // Set before any widget exists, so the sheet is built in this look from the start. A missing
    // or unknown LOOK falls back to windowsXP.
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::fromString(arguments.value(1)).value_or(RuduzovaStyle::windowsXP));

    const QString state = TestHome::makeScratchFolder(u"state"_s);
    auto* center = new OperationCenter;
    auto* service = new FolderSync(SyncTaskStore(QUrl::fromLocalFile(state + u"/sync-tasks.json"_s)),
                                   SyncBaselineStore(QUrl::fromLocalFile(state + u"/sync-state"_s)), *center);

    SyncTask task;
    task.id = QUuid::createUuid();
    task.name = u"Photos"_s;
    task.sourcePath = QDir::homePath() + u"/Pictures/Photos"_s;
    task.targetPath = u"/media/backup/Photos"_s;
    task.direction = SyncTask::Direction::twoWay;

    SyncCheck::Services services = SyncCheck::Services::standard(service->baselines());
    // Only local planning is replaced; the other services stay standard. The baseline, cancel and
    // progress arguments are ignored, so every call returns the same full plan at once.
    services.planLocal = [](const SyncTask& planned, const std::optional<SyncBaseline>&, const SyncEngine::IsCancelled&,
                            const SyncEngine::Progress&) {
        SyncPlan plan = showcasePlan();
        // The fixed plan carries no task of its own, so it takes the one being checked.
        plan.task = planned;
        return std::optional<SyncPlan>(plan);
    };
    auto* check = new SyncCheck(task, std::nullopt, services);
    // The choice waits for the signal because there is no conflict to settle before the plan
    // arrives. The path has to equal the one in showcasePlan(); the panorama conflict is left
    // open.
    QObject::connect(check, &SyncCheck::planChanged, check,
                     [check] { check->setConflictChoice(u"albums.xml"_s, SyncCheck::Choice::source); });
    auto* view = new SyncCheckView(check, *service, [] {}, {});
    view->setWindowTitle(task.name);
    view->move(60, 60);
    view->show();

    // Unset or empty means no image. The folder must already exist, as saving does not create it;
    // with macOS as LOOK the file is sync-check-macOS.png.
    const QString folder = qEnvironmentVariable("VOREL_SHOWCASE_GRABS");
    if (!folder.isEmpty())
        QTimer::singleShot(800, view, [view, folder, look = arguments.value(1)] {
            view->grab().save(folder + u"/sync-check-"_s + look + u".png"_s);
        });
    return app.exec();
}
