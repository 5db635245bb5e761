// The quick-bar panel on a real display with a window manager, watched from
// inside while xdotool presses the keys and clicks. Started by a test under a
// private Xvfb with two monitors side by side:
//   vorel-quickbar-check
// Prints one "key=value" line each, then exits 0:
//   screens=<number of screens Qt sees>
//   placed=<panel's top left>|<top left by the formula for the pointer's screen>
//   hints=<window manager's desktop for the panel>|<out of the task bar: 1 or 0>
//   typed=<the model's query after typing "notes">
//   afterCtrlK=<mode after show() twice and one Ctrl+K>
//   afterCtrlShiftK=<mode after Ctrl+Shift+K>
//   otherActionInPanel=<times the other window's Ctrl+K ran while the panel had the keys>
//   previewStays=<panel visible with the preview open and active: 1 or 0>
//   hiddenByClick=<panel visible after a click into the other window: 1 or 0>
//   filterAfterClick=<key filter installed after that click: 1 or 0>
//   otherActionAfter=<times the other window's Ctrl+K ran after a later Ctrl+K there>
//   hintsAgain=<hints as above after the panel was hidden and shown again>
// Exits 1 with a line "error=…" when a step does not happen in time.
//
//   vorel-quickbar-check --start
// presses the real global hot key right after a start-up window was shown
// and asked for the keys, as the application's first window is at start,
// and types "notes" as soon as the panel shows. Prints:
//   typed=<the model's query>
//   startWindowGot=<the text that reached the start-up window's list>
//   panelActive=<the panel is the active window: 1 or 0>
#include "app/platform/GlobalHotkey.h"
#include "app/quickbar/AppCatalog.h"
#include "app/quickbar/QuickBarActionHandler.h"
#include "app/quickbar/model/QuickBarViewModel.h"
#include "app/quickbar/views/QueryField.h"
#include "app/quickbar/views/QuickBarController.h"
#include "app/quickbar/views/QuickBarPanel.h"
#include "app/quickbar/views/QuickBarView.h"
#include "core/search/SearchService.h"

#include "tests/support/CheckReport.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

using CheckReport::say;
using CheckReport::fail;

class SilentSearch final : public SearchService {
public:
    void cancel(const QUuid&) override {}
    IndexHealth health() const override { return {u"Silent"_s, IndexHealth::State::ready(), 0}; }

protected:
    OneShot<SearchResult> startSearch(const SearchRequest&) override
    {
        OneShot<SearchResult> result;
        result.resume(SearchPage{});
        return result;
    }
};

class CheckHandler final : public QObject, public QuickBarActionHandler {
public:
    std::optional<QString> openSearchHits(const QList<SearchHit>&) override { return std::nullopt; }
    std::optional<QString> goToPath(const QString&) override { return std::nullopt; }
    std::optional<QString> runCommand(const CommandDescriptor&, const std::optional<QString>&,
                                      const QList<SearchHit>&) override
    {
        return std::nullopt;
    }
    std::optional<QString> launchApplication(const QUrl&) override { return std::nullopt; }
    std::optional<QString> openItems(const QList<SearchHit>&, const QUrl&) override { return std::nullopt; }
    RuduzovaWindowController* showRuduzova(const std::optional<QUrl>&) override { return nullptr; }
    void hideQuickBar() override {}
};

void xdotool(const QStringList& arguments)
{
    QProcess::execute(u"xdotool"_s, arguments);
}

QString modeName(QuickBarViewModel::Mode mode)
{
    switch (mode) {
    case QuickBarViewModel::Mode::search:
        return u"search"_s;
    case QuickBarViewModel::Mode::actions:
        return u"actions"_s;
    case QuickBarViewModel::Mode::openWith:
        return u"openWith"_s;
    }
    return {};
}

// The panel's desktop and task-bar state as the window manager keeps them
// on the window.
QString windowHints(QWidget* window)
{
    QProcess xprop;
    xprop.start(u"xprop"_s, {u"-id"_s, u"0x"_s + QString::number(window->winId(), 16), u"_NET_WM_DESKTOP"_s,
                             u"_NET_WM_STATE"_s});
    if (!xprop.waitForFinished(10000))
        return u"no xprop"_s;
    const QString properties = QString::fromUtf8(xprop.readAllStandardOutput());
    QString desktop = u"none"_s;
    for (const QString& line : properties.split(u'\n')) {
        if (line.startsWith(u"_NET_WM_DESKTOP(CARDINAL) = "_s))
            desktop = line.section(u" = "_s, 1).trimmed();
    }
    return desktop + u'|' + (properties.contains(u"_NET_WM_STATE_SKIP_TASKBAR"_s) ? u"1"_s : u"0"_s);
}

QString pointText(const QPoint& point)
{
    return u"%1,%2"_s.arg(point.x()).arg(point.y());
}

int checkStart(QuickBarViewModel& model, QuickBarController& bar)
{
    QMainWindow start;
    start.setWindowTitle(u"Start-up window"_s);
    auto* list = new QLineEdit(&start);
    start.setCentralWidget(list);
    start.resize(900, 600);
    GlobalHotkey hotkey([&bar] { bar.show(); });
    if (!hotkey.registerShortcut({GlobalHotkey::spaceKey, GlobalHotkey::ctrl | GlobalHotkey::alt, u"Ctrl+Alt+Space"_s}))
        return fail(u"the hot key could not be held"_s);

    start.show();
    start.raise();
    start.activateWindow();
    list->setFocus();
    // Pressed before the start-up window is even on screen.
    xdotool({u"key"_s, u"ctrl+alt+space"_s});
    if (!QTest::qWaitFor([&] { return bar.panel()->windowHandle() && bar.panel()->windowHandle()->isExposed(); }, vorelWaitMilliseconds(10000)))
        return fail(u"the hot key did not show the panel"_s);
    QTest::qWait(300); // quicker than anyone starts typing
    xdotool({u"type"_s, u"--delay"_s, u"20"_s, u"notes"_s});
    (void)QTest::qWaitFor([&] { return model.query() == u"notes"_s || list->text() == u"notes"_s; }, vorelWaitMilliseconds(5000));
    say(u"typed"_s, model.query());
    say(u"startWindowGot"_s, list->text());
    say(u"panelActive"_s, bar.panel()->isActiveWindow() ? u"1"_s : u"0"_s);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    TestHome::install();
    QApplication app(argc, argv);
    say(u"screens"_s, QString::number(QGuiApplication::screens().size()));

    const QString files = TestHome::path() + u"/files"_s;
    QDir().mkpath(files);
    QFile file(files + u"/notes.txt"_s);
    if (!file.open(QIODevice::WriteOnly))
        return fail(u"no file"_s);
    file.write("notes");
    file.close();

    CheckHandler handler;
    QuickBarViewModel::Sources sources;
    AppCatalog catalog(AppCatalog::Clock(), [] { return QList<AppEntry>{}; });
    sources.catalog = &catalog;
    sources.favorites = [] { return QList<SidebarModel::Place>{}; };
    sources.recentFiles = [](int) {
        OneShot<QList<QUrl>> answer;
        answer.resume({});
        return answer;
    };
    QuickBarViewModel model(std::make_shared<SilentSearch>(), sources);
    model.setHandler(&handler);
    QuickBarController bar(model);
    if (app.arguments().contains(u"--start"_s))
        return checkStart(model, bar);

    // Another window with an application-wide Ctrl+K, as the menu bar has.
    QMainWindow other;
    other.setWindowTitle(u"Other window"_s);
    other.setGeometry(40, 40, 400, 300);
    int otherCtrlK = 0;
    auto* action = new QAction(&other);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    action->setShortcutContext(Qt::ApplicationShortcut);
    other.addAction(action);
    QObject::connect(action, &QAction::triggered, [&] { ++otherCtrlK; });
    other.show();
    if (!QTest::qWaitForWindowExposed(&other, 10000))
        return fail(u"the other window never showed"_s);

    // The pointer on the second monitor.
    QScreen* second = QGuiApplication::screens().value(1, QGuiApplication::primaryScreen());
    const QPoint pointer = second->geometry().center();
    xdotool({u"mousemove"_s, QString::number(pointer.x()), QString::number(pointer.y())});
    (void)QTest::qWaitFor([&] { return QCursor::pos() == pointer; }, vorelWaitMilliseconds(5000));
    bar.show();
    bar.show();
    if (!QTest::qWaitFor([&] { return bar.panel()->isActiveWindow(); }, vorelWaitMilliseconds(10000)))
        return fail(u"the panel never became active"_s);
    QTest::qWait(300); // let the window manager settle its place
    say(u"placed"_s, pointText(bar.panel()->frameGeometry().topLeft()) + u'|' +
                         pointText(QuickBarController::panelOrigin(second->availableGeometry(), bar.panel()->size())));
    say(u"hints"_s, windowHints(bar.panel()));

    xdotool({u"type"_s, u"--delay"_s, u"20"_s, u"notes"_s});
    (void)QTest::qWaitFor([&] { return model.query() == u"notes"_s; }, vorelWaitMilliseconds(5000));
    say(u"typed"_s, model.query());

    model.restore(u"notes"_s, {SearchHit::fromFileURL(QUrl::fromLocalFile(files + u"/notes.txt"_s))}, {});
    xdotool({u"key"_s, u"ctrl+k"_s});
    (void)QTest::qWaitFor([&] { return model.mode() == QuickBarViewModel::Mode::actions; }, vorelWaitMilliseconds(3000));
    QTest::qWait(200);
    say(u"afterCtrlK"_s, modeName(model.mode()));
    xdotool({u"key"_s, u"ctrl+shift+k"_s});
    QTest::qWait(300);
    say(u"afterCtrlShiftK"_s, modeName(model.mode()));
    say(u"otherActionInPanel"_s, QString::number(otherCtrlK));
    xdotool({u"key"_s, u"Escape"_s});
    (void)QTest::qWaitFor([&] { return model.mode() == QuickBarViewModel::Mode::search; }, vorelWaitMilliseconds(3000));

    xdotool({u"key"_s, u"ctrl+y"_s});
    if (!QTest::qWaitFor([&] { return PreviewPanel::sharedExists() && PreviewPanel::shared()->isActiveWindow(); }, vorelWaitMilliseconds(10000)))
        return fail(u"the preview never became active"_s);
    QTest::qWait(300);
    say(u"previewStays"_s, bar.isPanelVisible() ? u"1"_s : u"0"_s);
    PreviewPanel::shared()->close();
    if (!QTest::qWaitFor([&] { return bar.panel()->isActiveWindow(); }, vorelWaitMilliseconds(10000)))
        return fail(u"the panel did not become active again after the preview"_s);

    const QPoint inOther = other.frameGeometry().center();
    xdotool({u"mousemove"_s, QString::number(inOther.x()), QString::number(inOther.y()), u"click"_s, u"1"_s});
    (void)QTest::qWaitFor([&] { return !bar.isPanelVisible(); }, vorelWaitMilliseconds(5000));
    say(u"hiddenByClick"_s, bar.isPanelVisible() ? u"1"_s : u"0"_s);
    say(u"filterAfterClick"_s, bar.hasKeyMonitor() ? u"1"_s : u"0"_s);
    (void)QTest::qWaitFor([&] { return other.isActiveWindow(); }, vorelWaitMilliseconds(5000));
    xdotool({u"key"_s, u"ctrl+k"_s});
    (void)QTest::qWaitFor([&] { return otherCtrlK > 0; }, vorelWaitMilliseconds(3000));
    say(u"otherActionAfter"_s, QString::number(otherCtrlK));

    // The window manager forgets a hidden window's state: shown again, the
    // panel asks for it again.
    bar.show();
    if (!QTest::qWaitFor([&] { return bar.panel()->isActiveWindow(); }, vorelWaitMilliseconds(10000)))
        return fail(u"the panel did not show again"_s);
    QTest::qWait(300);
    say(u"hintsAgain"_s, windowHints(bar.panel()));
    return 0;
}
