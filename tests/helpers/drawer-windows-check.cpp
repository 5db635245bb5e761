// Explorer windows beside the open file drawer on a real display, read back
// from the X server as screenshot tools read them: a second window opened
// with Ctrl+N, then the drawer with Ctrl+Alt+D, as a user does. Started by a
// test under a private Xvfb with a window manager:
//   vorel-drawer-windows-check
// Prints one line a window, then exits 0:
//   <window>=<screen>|<xwd window>|<xwd screen>
// <window> is "first", "second" (the front one) or "drawer"; each value is the
// share (0 to 1) of the window's pixels, outside the drawer's frame, that are
// the same as the window draws them itself: as the screen holds them, as xwd
// reads the window back and as xwd reads the whole screen back. Of the first
// window, under the second, the part the second leaves free once moved down.
// Exits 1 with a line "error=…" when a step does not happen.
#include "app/shelf/ShelfPanel.h"
#include "app/shell/AppCoordinator.h"
#include "app/window/RuduzovaWindowController.h"

#include "tests/support/CheckReport.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/XwdReadBack.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

using CheckReport::say;
using CheckReport::fail;

bool onScreenAndActive(QWidget* window)
{
    return window && window->windowHandle() && window->windowHandle()->isExposed()
        && QGuiApplication::focusWindow() == window->windowHandle();
}

// Reads the window's `part` (in its own coordinates; the whole window when
// empty) back until it matches what the window draws there (a busy machine
// may take its time to paint), then says how it came out. `covered`, in
// screen coordinates, is left out.
void sayHowRead(const QString& key, QWidget* window, QRect part, const QRect& covered)
{
    if (part.isEmpty())
        part = window->rect();
    double screen = 0, own = 0, root = 0;
    (void)QTest::qWaitFor(
        [&] {
            const QPoint origin = window->mapToGlobal(part.topLeft());
            const QRect left = covered.translated(-origin);
            const QImage drawn = window->grab(part).toImage().convertToFormat(QImage::Format_RGB32);
            const QImage shown = window->screen()
                                     ->grabWindow(0, origin.x(), origin.y(), part.width(), part.height())
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            screen = XwdReadBack::sameShare(shown, drawn, left);
            own = XwdReadBack::sameShare(XwdReadBack::image(window).copy(part), drawn, left);
            root = XwdReadBack::sameShare(XwdReadBack::image(nullptr).copy(QRect(origin, part.size())), drawn, left);
            return screen >= 0.95 && own >= 0.95 && root >= 0.95;
        },
        vorelWaitMilliseconds(3000));
    say(key, u"%1|%2|%3"_s.arg(screen, 0, 'f', 2).arg(own, 0, 'f', 2).arg(root, 0, 'f', 2));
}

} // namespace

int main(int argc, char** argv)
{
    TestHome::install();
    QApplication app(argc, argv);
    const QString home = TestHome::path();
    QDir().mkpath(home + u"/Downloads"_s);

    AppCoordinator coordinator;
    RuduzovaWindowController* first = coordinator.showRuduzova(QUrl::fromLocalFile(home));
    if (!first || !QTest::qWaitFor([&] { return onScreenAndActive(first->window()); }, vorelWaitMilliseconds(10000)))
        return fail(u"the first window never came up"_s);

    QTest::keyClick(first->window(), Qt::Key_N, Qt::ControlModifier);
    if (!QTest::qWaitFor([&] { return coordinator.explorers().size() == 2; }, vorelWaitMilliseconds(10000)))
        return fail(u"Ctrl+N opened no second window"_s);
    RuduzovaWindowController* second = coordinator.explorers().last();
    if (!QTest::qWaitFor([&] { return onScreenAndActive(second->window()); }, vorelWaitMilliseconds(10000)))
        return fail(u"the second window never came up"_s);

    QTest::keyClick(second->window(), Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    const auto drawerShown = [] {
        QWidget* drawer = ShelfPanel::window();
        return drawer && drawer->isVisible() && drawer->windowHandle() && drawer->windowHandle()->isExposed();
    };
    if (!QTest::qWaitFor(drawerShown, vorelWaitMilliseconds(10000)))
        return fail(u"Ctrl+Alt+D showed no drawer"_s);
    QWidget* drawer = ShelfPanel::window();
    QTest::qWait(300);

    // The drawer's frame as the window manager draws it, title bar and all.
    const QRect drawerFrame = drawer->frameGeometry().adjusted(-8, -40, 8, 8);
    sayHowRead(u"second"_s, second->window(), {}, drawerFrame);
    sayHowRead(u"drawer"_s, drawer, {}, {});
    // The first window lies under the second: the part of it that the second
    // leaves free once moved down.
    second->window()->move(second->window()->pos() + QPoint(0, 200));
    if (!QTest::qWaitFor([&] { return second->window()->frameGeometry().top() > first->window()->geometry().top() + 120; },
                         vorelWaitMilliseconds(10000)))
        return fail(u"the second window did not move"_s);
    QTest::qWait(300);
    const QWidget* under = first->window();
    const int free = second->window()->frameGeometry().top() - under->geometry().top() - 8;
    sayHowRead(u"first"_s, first->window(), QRect(0, 0, under->width(), free), drawerFrame);
    return 0;
}
