// A large copy started from an explorer window on a real display, watched
// from inside: when the transfer panel appears, whether the window keeps the
// focus, and when the panel goes. Started by a test under a private Xvfb:
//   vorel-transfer-panel-check LOOK
// LOOK is a look's raw value. Prints one "key=value" line each, then exits 0:
//   focused=<title of the focus window before the copy>
//   shownAfterMs=<from the copy's start to the panel on screen>
//   panel=<title>|<width>x<height>
//   focusAfterShow=<title of the focus window with the panel on screen>
//   closedAfterEndMs=<from the copy's end to the panel's close>
// Exits 1 with a line "error=…" when a step does not happen in time.
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/FileOperationsController.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/TransferWindowPresenter.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/shell/AppCoordinator.h"
#include "app/window/RuduzovaWindowController.h"

#include "tests/support/CheckReport.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using CheckReport::say;
using CheckReport::fail;

// The system's calls at about 25 MB/s, so the copy lasts a few seconds.
class PacedCopyIO : public CopyIO {
public:
    int clone(int, int) override
    {
        errno = EOPNOTSUPP;
        return -1;
    }
    ssize_t copyRange(int sourceFd, int destinationFd, size_t length) override
    {
        std::this_thread::sleep_for(10ms);
        return CopyIO::copyRange(sourceFd, destinationFd, std::min<size_t>(length, 256 * 1024));
    }
};

QString focusTitle()
{
    const QWindow* focus = QGuiApplication::focusWindow();
    return focus ? focus->title() : u"<none>"_s;
}

} // namespace

int main(int argc, char** argv)
{
    TestHome::install();
    QApplication app(argc, argv);
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::fromString(app.arguments().value(1)).value_or(RuduzovaStyle::macOS));

    const QString home = TestHome::path();
    QDir().mkpath(home + u"/Films"_s);
    QDir().mkpath(home + u"/Copies"_s);
    {
        QFile film(home + u"/Films/holiday.mkv"_s);
        film.open(QIODevice::WriteOnly);
        const QByteArray chunk(1024 * 1024, 'f');
        for (int i = 0; i < 64; ++i)
            film.write(chunk);
    }

    OperationCenter& center = OperationCenter::shared();
    TransferWindowPresenter presenter(center);
    presenter.start();
    AppCoordinator coordinator;
    RuduzovaWindowController* explorer = coordinator.showRuduzova(QUrl::fromLocalFile(home + u"/Films"_s));
    QWindow* window = explorer->window()->windowHandle();
    if (!QTest::qWaitFor([&] { return window && window->isExposed() && QGuiApplication::focusWindow() == window; },
                         vorelWaitMilliseconds(10000)))
        return fail(u"the explorer window never got the focus"_s);
    say(u"focused"_s, focusTitle());

    // The copy goes through the window's own file commands, without the confirmation.
    PacedCopyIO io;
    QObject::connect(&center, &OperationCenter::jobsChanged, &app, [&] {
        for (const auto& job : center.jobs())
            if (job->status() == TransferJob::Status::queued)
                job->engine().setCopyIO(&io);
    }, Qt::DirectConnection);
    QElapsedTimer sinceStart;
    sinceStart.start();
    explorer->fileOperations().transfer({QUrl::fromLocalFile(home + u"/Films/holiday.mkv"_s)}, TransferKind::copy,
                                        QUrl::fromLocalFile(home + u"/Copies"_s), false);
    if (center.jobs().size() != 1)
        return fail(u"no copy was queued"_s);
    const std::shared_ptr<TransferJob> job = center.jobs().first();
    // The end is stamped as the job reports it, on this thread, before the
    // center schedules the clean card's removal. A poll would stamp it only
    // when the event loop next hands back control, which on a loaded machine
    // can be hundreds of milliseconds later and shortens what is measured.
    QElapsedTimer sinceEnd;
    QObject::connect(job.get(), &TransferJob::changed, &app, [&] {
        if (!sinceEnd.isValid() && !job->isActive())
            sinceEnd.start();
    }, Qt::DirectConnection);

    const auto panelOnScreen = [&] {
        QWidget* panel = presenter.panel();
        return panel && panel->isVisible() && panel->windowHandle() && panel->windowHandle()->isExposed();
    };
    if (!QTest::qWaitFor(panelOnScreen, vorelWaitMilliseconds(10000)))
        return fail(u"no panel"_s);
    say(u"shownAfterMs"_s, QString::number(sinceStart.elapsed()));
    QWidget* panel = presenter.panel();
    say(u"panel"_s, u"%1|%2x%3"_s.arg(panel->windowTitle()).arg(panel->width()).arg(panel->height()));
    QTest::qWait(300);
    say(u"focusAfterShow"_s, focusTitle());

    if (!QTest::qWaitFor([&] { return !job->isActive(); }, vorelWaitMilliseconds(60000)))
        return fail(u"the copy did not end"_s);
    if (job->status() != TransferJob::Status::finished || job->hasFailures())
        return fail(u"the copy did not finish cleanly"_s);
    if (!sinceEnd.isValid())
        return fail(u"the copy ended without saying so"_s);
    if (!QTest::qWaitFor([&] { return presenter.panel() == nullptr; }, vorelWaitMilliseconds(10000)))
        return fail(u"the panel stayed"_s);
    say(u"closedAfterEndMs"_s, QString::number(sinceEnd.elapsed()));
    return 0;
}
