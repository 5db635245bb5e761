// The Tags submenu and the activity window with an open undo sheet, for
// screenshots:
//   vorel-tags-activity-showcase tags|activity
// "tags": three files (tagged Red, Work and Later; Red and Later; Work and
// Later, in a home with the custom tags Work, Later and Draft) in a details table, with the Tags
// submenu of all three open beside it. "activity": the activity window with
// runs of every origin and trigger (one undone, one backup of snapshots, one
// with failures) and the undo sheet of a run whose items partly moved on.
// Runs with its own HOME (TestHome).
#include "app/fileops/ActivityLog.h"
#include "app/activity/ActivityLogView.h"
#include "app/activity/ActivityWindowView.h"
#include "app/explorer/PaneModel.h"
#include "app/filelist/FileTableView.h"
#include "app/fileops/Tags.h"
#include "core/filemodel/FinderTags.h"
#include "app/platform/TerminationSignals.h"

#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

using Change = ActivityRecord::Change;
using Kind = Change::Kind;
using Origin = ActivityRecord::Origin;
using Trigger = ActivityRecord::Trigger;

// With VOREL_SHOWCASE_GRABS set to a folder, the widget as Qt drew it is
// saved there too (popups and sheets, which a bare X server without a
// window manager may leave unpainted on screen).
void saveGrabLater(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("VOREL_SHOWCASE_GRABS");
    if (folder.isEmpty() || !widget)
        return;
    QTimer::singleShot(600, widget, [widget, folder, name] { widget->grab().save(folder + u'/' + name + u".png"_s); });
}

QString writeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("showcase\n");
    return path;
}

int showTags(QApplication& app)
{
    const QString folder = TestHome::makeScratchFolder(u"Projects"_s);
    const FinderTag red{u"Red"_s, FinderTag::Color::red};
    const FinderTag work{u"Work"_s, FinderTag::Color::none};
    const FinderTag later{u"Later"_s, FinderTag::Color::purple};
    saveCustomTags({work, later, {u"Draft"_s, FinderTag::Color::none}});
    FinderTags::write({red, work, later}, QUrl::fromLocalFile(writeFile(folder + u"/plan.txt"_s)));
    FinderTags::write({red, later}, QUrl::fromLocalFile(writeFile(folder + u"/budget.ods"_s)));
    FinderTags::write({work, later}, QUrl::fromLocalFile(writeFile(folder + u"/notes.md"_s)));

    auto* pane = new PaneModel(QUrl::fromLocalFile(folder));
    FileTableView::Callbacks callbacks;
    auto* table = new FileTableView(pane, callbacks);
    table->setWindowTitle(u"Files"_s); // "Tags" once the submenu is up, for the screenshot tool
    table->resize(760, 420);
    table->move(40, 40);
    table->show();
    auto* menu = new QMenu;
    // Once the listing is in: the submenu for all three files.
    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &app, [table, menu, poll] {
        const QList<FileItem> items = table->coordinator()->rows();
        if (items.size() < 3)
            return;
        poll->stop();
        table->coordinator()->populateMenu(*menu, {tagsMenuEntries(items, false)});
        if (!menu->actions().isEmpty() && menu->actions().first()->menu()) {
            QMenu* submenu = menu->actions().first()->menu();
            submenu->popup(table->mapToGlobal(QPoint(420, 60)));
            saveGrabLater(submenu, u"tags-menu"_s);
        }
        QTimer::singleShot(1500, table, [table] { table->setWindowTitle(u"Tags"_s); });
    });
    poll->start(50);
    return app.exec();
}

ActivityRecord makeRun(const QString& name, Origin origin, Trigger trigger, int minutesAgo, const QList<Change>& changes)
{
    return ActivityRecord(QUuid::createUuid(),
                          QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - minutesAgo * 60, Qt::UTC),
                          origin, QUuid::createUuid(), name, trigger, changes, 0, {}, std::nullopt, false);
}

int showActivity(QApplication& app)
{
    const QString home = QDir::homePath();
    ActivityLog& log = ActivityLog::shared();
    // A tidy-up rule that moved four files; two were touched since.
    QList<Change> moves;
    for (const char* name : {"invoice-march.pdf", "invoice-april.pdf", "scan-0042.png", "report-final-v3.docx"}) {
        const QString from = home + u"/Downloads/"_s + QString::fromLatin1(name);
        const QString to = writeFile(home + u"/Documents/Invoices/2026/"_s + QString::fromLatin1(name));
        moves.append(Change(Kind::moved, QUrl::fromLocalFile(from), QUrl::fromLocalFile(to), std::nullopt));
    }
    writeFile(home + u"/Downloads/scan-0042.png"_s);
    QFile::remove(home + u"/Documents/Invoices/2026/report-final-v3.docx"_s);
    ActivityRecord tidy = makeRun(u"Tidy Downloads"_s, Origin::rule, Trigger::automatic, 5, moves);

    ActivityRecord copy = makeRun(u"Copy"_s, Origin::files, Trigger::manual, 30,
                                  {Change(Kind::copied, u"/srv/a"_s, home + u"/a"_s, std::nullopt, 3, std::nullopt)});
    copy.undone = true;
    ActivityRecord backup = makeRun(u"Nightly Backup"_s, Origin::backup, Trigger::automatic, 300,
                                    {Change(Kind::snapshot, std::nullopt, u"/backup/2026-12-12"_s, std::nullopt,
                                            std::nullopt, std::nullopt)});
    ActivityRecord sync = makeRun(u"Photos to NAS"_s, Origin::sync, Trigger::automatic, 90,
                                  {Change(Kind::copied, u"/p/1.jpg"_s, u"/nas/1.jpg"_s, std::nullopt, 1, std::nullopt)});
    sync.skipped = 12;
    sync.failures = {u"No space left on device"_s, u"No space left on device"_s};
    sync.failedPaths = QStringList{u"/p/2.jpg"_s, u"/p/3.jpg"_s};
    ActivityRecord trash = makeRun(u"Move to Trash"_s, Origin::files, Trigger::manual, 60,
                                   {Change(Kind::trashed, u"/x/old.txt"_s, u"/t/old.txt"_s, std::nullopt, 1, std::nullopt),
                                    Change(Kind::trashed, u"/x/older.txt"_s, u"/t/older.txt"_s, std::nullopt, 1, std::nullopt)});
    ActivityRecord deploy = makeRun(u"Publish Site"_s, Origin::deploy, Trigger::manual, 120,
                                    {Change(Kind::remote, u"/site/index.html"_s, u"sftp://web/index.html"_s, std::nullopt,
                                            std::nullopt, std::nullopt)});
    for (const ActivityRecord& run : {backup, deploy, sync, trash, copy, tidy})
        log.record(run);

    auto* view = new ActivityWindowView(log, std::nullopt);
    view->setWindowTitle(u"Activity"_s);
    view->resize(720, 460);
    view->move(300, 120);
    view->show();
    QTimer::singleShot(300, &app, [view, tidy] {
        view->logView()->confirmUndo(tidy);
        saveGrabLater(view, u"activity-window"_s);
        saveGrabLater(view->logView()->confirmation(), u"activity-sheet"_s);
    });
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    TestHome::install();
    QApplication app(argc, argv);
    TerminationSignals signals;
    QObject::connect(&signals, &TerminationSignals::received, &app, &QApplication::quit);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == u"tags"_s)
        return showTags(app);
    if (mode == u"activity"_s)
        return showActivity(app);
    std::fprintf(stderr, "usage: vorel-tags-activity-showcase tags|activity\n");
    return 2;
}
