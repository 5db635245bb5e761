// The transfer panel with one job in every state, for screenshots of the looks:
//   vorel-transfer-showcase LOOK [WIDTHxHEIGHT [end]]
// LOOK is a look's raw value (windowsXP, windows7, windows11, macOS ...);
// "end" scrolls the column to its end. The
// panel shows a running copy (its details open), a paused copy, a copy that
// waits for room on a full disk, a finished copy with a failure and items set
// aside on a disk without a Trash, a compression and a progress job with a
// note. The disks are small tmpfs mounts (root only); without them the full
// disk is simulated and the set-aside note is missing. Runs with its own
// HOME (TestHome); the disks are seen by this process only.
#include "app/fileops/OperationCenter.h"
#include "app/fileops/TransferCards.h"
#include "app/fileops/TransferWindowPresenter.h"
#include "app/fileops/WindowsCopyCard.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/platform/TerminationSignals.h"
#include "core/transfer/TransferPlanner.h"

#include "tests/support/FaultyCopyIO.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestHome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The system's calls at a few megabytes a second, so a copy stays on screen.
class SlowCopyIO : public CopyIO {
public:
    int clone(int, int) override
    {
        errno = EOPNOTSUPP;
        return -1;
    }
    ssize_t copyRange(int sourceFd, int destinationFd, size_t length) override
    {
        std::this_thread::sleep_for(40ms);
        return CopyIO::copyRange(sourceFd, destinationFd, std::min<size_t>(length, 256 * 1024));
    }
};

void writeSized(const QByteArray& path, qint64 size, char fill)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QByteArray chunk(1024 * 1024, fill);
    for (qint64 done = 0; done < size; done += chunk.size())
        file.write(chunk.constData(), std::min<qint64>(chunk.size(), size - done));
}

QByteArray folder(const QByteArray& path)
{
    QDir().mkpath(QString::fromUtf8(path));
    return path;
}

QUrl url(const QByteArray& path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

// A copy of the named files of `from` into `to`, run by a center of its own
// (local jobs of one center run one at a time, the panel shows them together).
std::shared_ptr<TransferJob> copyJob(OperationCenter& runner, const QByteArray& from, const QList<QByteArray>& names,
                                     const QByteArray& to, CopyIO* io, bool replace = false)
{
    QList<QUrl> sources;
    for (const QByteArray& name : names)
        sources.append(url(from + "/" + name));
    auto plan = TransferPlanner::plan(TransferKind::copy, sources, url(to));
    if (!plan)
        qFatal("cannot plan the copy into %s", to.constData());
    if (replace)
        plan->resolveConflicts(ConflictResolution::replace);
    auto job = std::make_shared<TransferJob>(*plan, false);
    if (io)
        job->engine().setCopyIO(io);
    runner.append(job);
    runner.startQueuedTransferJobs();
    return job;
}

} // namespace

int main(int argc, char** argv)
{
    // The disks are mounted in a mount namespace of our own, so they go with
    // the process however it ends (before any thread: it must not share its
    // file system state).
    if (::unshare(CLONE_NEWNS) == 0)
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    TestHome::install();
    QApplication app(argc, argv);
    TerminationSignals signals;
    QObject::connect(&signals, &TerminationSignals::received, &app, &QCoreApplication::quit);
    const QStringList arguments = app.arguments();
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::fromString(arguments.value(1)).value_or(RuduzovaStyle::windowsXP));
    const QStringList size = arguments.value(2).split(u'x');
    const QSize panelSize = size.size() == 2 ? QSize(size[0].toInt(), size[1].toInt()) : QSize();

    const QByteArray home = TestHome::path().toUtf8();
    const QByteArray photos = folder(home + "/Holiday Photos");
    const QByteArray documents = folder(home + "/Documents");
    const QByteArray backup = folder(home + "/Backup");
    for (int i = 0; i < 6; ++i)
        writeSized(photos + "/IMG_04" + QByteArray::number(12 + i) + ".jpg", 24 * 1024 * 1024, 'p');
    for (const char* name : {"budget.ods", "notes.txt", "plan.pdf"})
        writeSized(documents + "/" + name, 64 * 1024, 'd');
    writeSized(documents + "/film.mkv", 4 * 1024 * 1024, 'f');

    OperationCenter& shown = OperationCenter::shared();
    OperationCenter runningCenter, pausedCenter, stalledCenter, finishedCenter;
    SlowCopyIO slow;
    FaultyCopyIO stalledIO, failingIO;

    // A copy going on, and one paused after a moment.
    auto running = copyJob(runningCenter, photos, {"IMG_0412.jpg", "IMG_0413.jpg", "IMG_0414.jpg", "IMG_0415.jpg"},
                           folder(backup + "/Photos"), &slow);
    auto paused = copyJob(pausedCenter, photos, {"IMG_0416.jpg", "IMG_0417.jpg"}, folder(backup + "/Paused"), &slow);

    // A copy that waits for room on a full disk.
    const QByteArray fullDisk = folder(home + "/Backup Disk");
    ScratchMount fullMount(fullDisk, "8m");
    if (fullMount.mounted()) {
        writeSized(fullDisk + "/filler", 6 * 1024 * 1024, 'x');
    } else {
        stalledIO.cloneMissing = true;
        stalledIO.failCode = ENOSPC;
    }
    auto stalled = copyJob(stalledCenter, documents, {"film.mkv"}, fullDisk, &stalledIO);

    // A finished copy with a failure, its replaced items kept on a disk without a Trash.
    const QByteArray stick = folder(home + "/USB Stick");
    ScratchMount stickMount(stick, "16m");
    if (stickMount.mounted()) {
        writeSized(stick + "/.Trash-" + QByteArray::number(::getuid()), 1, 't');
        writeSized(stick + "/notes.txt", 1024, 'o');
        writeSized(stick + "/plan.pdf", 1024, 'o');
    }
    failingIO.cloneMissing = true;
    failingIO.rangeMissing = true;
    failingIO.failCode = EACCES;
    failingIO.failLimit = 1;
    auto finished = copyJob(finishedCenter, documents, {"budget.ods", "notes.txt", "plan.pdf"}, stick, &failingIO, true);

    // A compression of a large (sparse) file and a progress job with a note.
    const QByteArray disks = folder(home + "/Disk Images");
    if (const int fd = ::open(QByteArray(disks + "/installer.img").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644); fd >= 0) {
        (void)::ftruncate(fd, 16LL * 1024 * 1024 * 1024);
        ::close(fd);
    }
    auto progress = shown.startProgressJob(u"Updating the search index"_s,
                                           [](ProgressJob& job, const CancelToken&, ProgressJob::Finish) {
                                               job.setDetail(u"12408 of 30000 folders"_s);
                                               job.setFraction(0.41);
                                               job.setNote(u"Folders on network shares are left out."_s);
                                           });
    shown.startArchiveJob(std::make_shared<ArchiveJob>(QList<QUrl>{url(disks + "/installer.img")}));

    // Once every local job has reached its state, the panel lists them all.
    QTimer::singleShot(1500, &app, [&] {
        paused->pause();
        for (const auto& job : {running, paused, stalled, finished})
            shown.append(job);
    });

    TransferWindowPresenter presenter(shown);
    presenter.setShowDelay(1800ms);
    presenter.start();
    QTimer settle;
    settle.setSingleShot(true);
    QObject::connect(&settle, &QTimer::timeout, &app, [&] {
        QWidget* panel = presenter.panel();
        if (!panel) {
            settle.start(100);
            return;
        }
        if (panelSize.isValid()) {
            panel->resize(panelSize);
            if (const QScreen* screen = panel->screen())
                panel->move(screen->availableGeometry().center() - panel->rect().center());
        }
        // The running copy is the first classic card; open its details (the speed graph under modern).
        if (auto* card = panel->findChild<WindowsCopyCard*>())
            if (auto* details = card->findChild<QAbstractButton*>(u"details"_s))
                details->click();
        if (arguments.value(3) == u"end"_s) {
            auto* follow = new QTimer(panel);
            QObject::connect(follow, &QTimer::timeout, panel, [panel] {
                if (auto* view = panel->findChild<QScrollArea*>())
                    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
            });
            follow->start(100);
        }
    });
    settle.start(100);

    const int status = app.exec();
    runningCenter.cancelAll();
    pausedCenter.cancelAll();
    stalledCenter.cancelAll();
    shown.cancelAll();
    return status;
}
