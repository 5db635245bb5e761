// The real application under a private Xvfb: one instance per session, the
// hand-over of a later launch, the reopen request, and what quitting leaves
// behind. Windows are found by their titles (the folder an explorer window
// shows) and closed the way a window manager closes them.
#include "tests/support/PrivateBus.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"
#include "app/settings/SystemFileViewer.h"
#include "core/workspace/WorkspaceStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString appPath = QStringLiteral(VOREL_BINARY_DIR "/app/vorel-ruduzova");
const QString windowsTool = QStringLiteral(VOREL_BINARY_DIR "/tests/helpers/vorel-x11-windows");
constexpr int launchTimeoutMs = 30000;

class AppLaunchIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty())
            GTEST_SKIP() << "no Xvfb";
        // A display of its own, away from the low numbers desktops and other
        // tests use; Xvfb names it on its output once it accepts clients,
        // and ends at once when the number is taken (then another is tried).
        for (int attempt = 0; attempt < 20 && display.isEmpty(); ++attempt) {
            const int number = 400 + int(QRandomGenerator::global()->bounded(3000));
            xvfb.start(u"Xvfb"_s, {u":%1"_s.arg(number), u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s,
                                   u"1280x800x24"_s, u"-nolisten"_s, u"tcp"_s, u"-noreset"_s});
            ASSERT_TRUE(xvfb.waitForStarted());
            (void)QTest::qWaitFor([&] { return xvfb.canReadLine() || xvfb.state() == QProcess::NotRunning; }, vorelWaitMilliseconds(20000));
            if (xvfb.canReadLine() && xvfb.readLine().trimmed() == QByteArray::number(number))
                display = u":%1"_s.arg(number);
            else if (xvfb.state() != QProcess::NotRunning)
                xvfb.kill(), xvfb.waitForFinished(5000);
        }
        ASSERT_FALSE(display.isEmpty()) << "no display for Xvfb";

        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, display);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        home = QDir(AppPaths::home()).canonicalPath();
        QDir().mkpath(AppPaths::downloads());
        // The one-time offer to become the default file manager is an alert
        // window of its own; these launches are not the first.
        UserDefaults::standard().setBool(SystemFileViewer::offeredKey(), true);
        UserDefaults::standard().setBool(u"onboarding.completed"_s, true);
    }

    void TearDown() override
    {
        for (QProcess* process : std::as_const(launched)) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
            delete process;
        }
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(5000);
        }
    }

    QProcess* launch(const QStringList& arguments = {}, const QString& workingFolder = {})
    {
        auto* process = new QProcess;
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!workingFolder.isEmpty())
            process->setWorkingDirectory(workingFolder);
        process->start(appPath, arguments);
        launched.append(process);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

    // The mapped top-level windows: id and title.
    QList<std::pair<QString, QString>> windows() const
    {
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.start(windowsTool, {u"list"_s});
        tool.waitForFinished(10000);
        QList<std::pair<QString, QString>> result;
        for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype tab = line.indexOf(u'\t');
            if (tab > 0)
                result.append({line.left(tab), line.mid(tab + 1)});
        }
        return result;
    }

    // The id of the mapped window whose title starts with the text.
    QString windowTitled(const QString& start) const
    {
        for (const auto& [id, title] : windows())
            if (title.startsWith(start))
                return id;
        return {};
    }

    std::string describeWindows() const
    {
        QStringList titles;
        for (const auto& [id, title] : windows())
            titles << title;
        return titles.join(u" | "_s).toStdString();
    }

    bool waitForWindow(const QString& titleStart) const
    {
        return QTest::qWaitFor([&] { return !windowTitled(titleStart).isEmpty(); }, vorelWaitMilliseconds(launchTimeoutMs));
    }

    // Asks the window to close, again while it stays (a request that comes
    // before the window is ready for it is lost, as a click would be).
    void closeWindow(const QString& id) const
    {
        bool gone = false;
        for (int attempt = 0; attempt < 15 && !gone; ++attempt) {
            QProcess tool;
            tool.setProcessEnvironment(environment);
            tool.start(windowsTool, {u"close"_s, id});
            tool.waitForFinished(10000);
            gone = QTest::qWaitFor([&] { return windowTitled(QString()).isEmpty(); }, vorelWaitMilliseconds(2000));
        }
        EXPECT_TRUE(gone) << "the window went away; windows: " << describeWindows();
    }

    static bool endsWithin(QProcess* process, int ms)
    {
        return process->state() == QProcess::NotRunning || process->waitForFinished(ms);
    }

    QString sessionPath() const { return AppPaths::appSupport() + u"/last-session.json"_s; }
    QString homeName() const { return QFileInfo(home).fileName(); }

    QProcess xvfb;
    QString display;
    QProcessEnvironment environment;
    QString home;
    QList<QProcess*> launched;
};


TEST_F(AppLaunchIntegrationTest, ASecondLaunchHandsItsFolderToTheFirstAndExits)
{
    QProcess* first = launch();
    ASSERT_TRUE(waitForWindow(homeName())) << "the first window opens on the home folder";

    const QString folder = TestHome::makeScratchFolder(u"Handed Over"_s);
    QProcess* second = launch({QFileInfo(folder).fileName()}, QFileInfo(folder).path());
    ASSERT_TRUE(endsWithin(second, launchTimeoutMs));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(waitForWindow(u"Handed Over"_s))
        << "the first instance shows the folder, given relative to the second; windows: " << describeWindows();
    EXPECT_EQ(windows().size(), 1) << "in its one window";
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(AppLaunchIntegrationTest, ALaunchWithoutArgumentsBringsAClosedWindowBack)
{
    QProcess* first = launch();
    ASSERT_TRUE(waitForWindow(homeName()));
    closeWindow(windowTitled(homeName()));
    EXPECT_EQ(first->state(), QProcess::Running) << "closing the last window does not quit";

    QProcess* second = launch();
    ASSERT_TRUE(endsWithin(second, launchTimeoutMs));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(waitForWindow(homeName())) << "the reopen request brings a window back";
}

TEST_F(AppLaunchIntegrationTest, SIGTERMWritesTheLastSessionAndQuittingWithoutAWindowRemovesIt)
{
    QFile::remove(sessionPath());
    QProcess* first = launch({u"Downloads"_s}, home);
    ASSERT_TRUE(waitForWindow(u"Downloads"_s));
    ::kill(pid_t(first->processId()), SIGTERM);
    ASSERT_TRUE(endsWithin(first, launchTimeoutMs));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    const QList<WorkspaceSnapshot> session = WorkspaceStore(QUrl::fromLocalFile(sessionPath())).load();
    ASSERT_EQ(session.size(), 1);
    EXPECT_EQ(session[0].name, u"Last Session"_s);
    EXPECT_EQ(session[0].panes[0].tabs[session[0].panes[0].activeTab].path, AppPaths::downloads());

    // The next start restores it; quitting with no window open removes it.
    QProcess* next = launch();
    ASSERT_TRUE(waitForWindow(u"Downloads"_s)) << "the last session is restored";
    closeWindow(windowTitled(u"Downloads"_s));
    ::kill(pid_t(next->processId()), SIGTERM);
    ASSERT_TRUE(endsWithin(next, launchTimeoutMs));
    EXPECT_EQ(next->exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(sessionPath()));
}

TEST_F(AppLaunchIntegrationTest, OtherProgramsRevealItemsThroughTheSchemeAndTheFileManagerService)
{
    if (QStandardPaths::findExecutable(u"xdg-open"_s).isEmpty() || QStandardPaths::findExecutable(u"gdbus"_s).isEmpty())
        GTEST_SKIP() << "no xdg-open or gdbus";
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
    environment.remove(u"XDG_CURRENT_DESKTOP"_s);
    environment.insert(u"XDG_DATA_DIRS"_s, TestHome::makeScratchFolder(u"data-dirs"_s));
    environment.insert(u"XDG_CONFIG_DIRS"_s, TestHome::makeScratchFolder(u"config-dirs"_s));
    // The application installed for this user: its desktop entry, the
    // handler of its scheme and the default file manager.
    const QString applications = AppPaths::dataHome() + u"/applications"_s;
    QDir().mkpath(applications);
    QFile entry(applications + u"/vorel-ruduzova.desktop"_s);
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(("[Desktop Entry]\nType=Application\nName=Vorel Ruduzova\nExec=" + appPath.toUtf8() +
                 " %U\nMimeType=x-scheme-handler/vorelexplorer;inode/directory;\n"));
    entry.close();
    QDir().mkpath(AppPaths::configHome());
    QFile list(AppPaths::configHome() + u"/mimeapps.list"_s);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\nx-scheme-handler/vorelexplorer=vorel-ruduzova.desktop\n"
               "inode/directory=vorel-ruduzova.desktop\n");
    list.close();

    launch();
    ASSERT_TRUE(waitForWindow(homeName()));

    const QString revealed = TestHome::makeScratchFolder(u"Revealed by URL"_s);
    QFile(revealed + u"/report.pdf"_s).open(QIODevice::WriteOnly);
    QProcess open;
    open.setProcessEnvironment(environment);
    open.start(u"xdg-open"_s, {u"vorelexplorer://reveal?path="_s +
                               QString::fromUtf8(QUrl::toPercentEncoding(revealed + u"/report.pdf"_s))});
    ASSERT_TRUE(open.waitForFinished(launchTimeoutMs));
    EXPECT_TRUE(waitForWindow(u"Revealed by URL"_s)) << "windows: " << describeWindows();

    const QString shown = TestHome::makeScratchFolder(u"Shown by D-Bus"_s);
    QFile(shown + u"/notes.txt"_s).open(QIODevice::WriteOnly);
    bool answered = false;
    for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
        QProcess call;
        call.setProcessEnvironment(environment);
        call.start(u"gdbus"_s, {u"call"_s, u"--session"_s, u"--dest"_s, u"org.freedesktop.FileManager1"_s,
                                u"--object-path"_s, u"/org/freedesktop/FileManager1"_s, u"--method"_s,
                                u"org.freedesktop.FileManager1.ShowItems"_s,
                                u"['"_s + QUrl::fromLocalFile(shown + u"/notes.txt"_s).toString(QUrl::FullyEncoded) +
                                    u"']"_s,
                                u""_s});
        call.waitForFinished(10000);
        answered = call.exitCode() == 0;
        if (!answered)
            (void)QTest::qWaitFor([] { return false; }, vorelWaitMilliseconds(200));
    }
    EXPECT_TRUE(answered) << "the running instance serves the file manager's name";
    EXPECT_TRUE(waitForWindow(u"Shown by D-Bus"_s)) << "windows: " << describeWindows();
    EXPECT_EQ(windows().size(), 1);
}

// A first launch with a new home shows the welcome window and no explorer
// window; closing it counts as the home folder and opens one explorer window.
TEST_F(AppLaunchIntegrationTest, AFirstLaunchShowsWelcomeAndClosingItOpensOneWindow)
{
    UserDefaults::standard().remove(u"onboarding.completed"_s);
    QProcess* first = launch();
    ASSERT_TRUE(waitForWindow(u"Welcome"_s)) << "windows: " << describeWindows();
    QTest::qWait(500);
    EXPECT_EQ(windows().size(), 1) << "no explorer window; windows: " << describeWindows();

    // A close request that comes before the window is ready for it is lost,
    // as a click would be: ask again while the welcome window stays.
    const QString welcome = windowTitled(u"Welcome"_s);
    bool opened = false;
    for (int attempt = 0; attempt < 15 && !opened; ++attempt) {
        if (windowTitled(u"Welcome"_s) == welcome) {
            QProcess tool;
            tool.setProcessEnvironment(environment);
            tool.start(windowsTool, {u"close"_s, welcome});
            tool.waitForFinished(10000);
        }
        opened = QTest::qWaitFor([&] { return !windowTitled(homeName()).isEmpty(); }, vorelWaitMilliseconds(2000));
    }
    ASSERT_TRUE(opened) << "windows: " << describeWindows();
    EXPECT_TRUE(windowTitled(u"Welcome"_s).isEmpty()) << "windows: " << describeWindows();
    EXPECT_EQ(first->state(), QProcess::Running);
    UserDefaults settings(AppPaths::configHome() + u"/VorelRuduzova/defaults.json"_s);
    EXPECT_EQ(settings.boolValue(u"onboarding.completed"_s), true);
    EXPECT_EQ(settings.stringValue(u"index.root"_s), AppPaths::home());
    EXPECT_TRUE(settings.stringListValue(u"index.excludes"_s).has_value());
}

// After an upgrade What's New opens after the explorer window, about 1.5 s
// after launch, and records the running version only then; the next launch
// shows nothing.
TEST_F(AppLaunchIntegrationTest, AnUpgradeShowsWhatsNewOnceAfterTheLaunch)
{
    QDir().mkpath(AppPaths::appSupport());
    UserDefaults::standard().setString(u"whatsNew.lastSeenVersion"_s, u"0.0.1"_s);
    const QString settingsPath = UserDefaults::standard().filePath();
    const auto lastSeen = [&] { return UserDefaults(settingsPath).stringValue(u"whatsNew.lastSeenVersion"_s); };

    QProcess* first = launch();
    ASSERT_TRUE(waitForWindow(homeName()));
    if (windowTitled(u"What's New"_s).isEmpty()) {
        EXPECT_EQ(lastSeen(), u"0.0.1"_s) << "nothing recorded before the window opens";
    }
    ASSERT_TRUE(waitForWindow(u"What's New in Vorel Ruduzova"_s)) << "windows: " << describeWindows();
    EXPECT_TRUE(QTest::qWaitFor([&] { return lastSeen() && *lastSeen() != u"0.0.1"_s; }, vorelWaitMilliseconds(5000)));
    const std::optional<QString> recorded = lastSeen();

    ::kill(pid_t(first->processId()), SIGTERM);
    ASSERT_TRUE(endsWithin(first, launchTimeoutMs));
    launch();
    ASSERT_TRUE(waitForWindow(homeName()));
    QTest::qWait(3000);
    EXPECT_TRUE(windowTitled(u"What's New"_s).isEmpty()) << "windows: " << describeWindows();
    EXPECT_EQ(lastSeen(), recorded);
}

// Started as scripts/run starts it, on a session bus of its own that has no
// activation folder for the search service: the application starts the
// service beside it, which opens the home index and finds a file in it.
TEST_F(AppLaunchIntegrationTest, SearchAnswersOnABusThatCannotStartTheService)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
    const QString file = home + u"/Projects/deep/needle-notes.txt"_s;
    QDir().mkpath(QFileInfo(file).path());
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.close();

    launch();
    ASSERT_TRUE(waitForWindow(homeName()));
    QDBusConnection observer = QDBusConnection::connectToBus(bus.address(), u"launch-observer"_s);
    QString answer;
    const bool found = QTest::qWaitFor([&] {
        QDBusMessage call = QDBusMessage::createMethodCall(
            u"net.hollimark.vorelexplorer.search"_s, u"/net/hollimark/vorelexplorer/search"_s,
            u"net.hollimark.vorelexplorer.search"_s, u"Search"_s);
        call.setArguments({QFile::encodeName(u"in:"_s + home + u"/Projects needle"_s), qlonglong(10), true,
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()});
        const QDBusMessage reply = observer.call(call, QDBus::Block, 5000);
        answer = reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : reply.errorMessage();
        const QJsonObject json = QJsonDocument::fromJson(answer.toUtf8()).object();
        return json.value(u"status"_s).toString() == u"ok"_s && json.value(u"total"_s).toInteger() == 1;
    }, vorelWaitMilliseconds(launchTimeoutMs));
    EXPECT_TRUE(found) << "the last answer: " << answer.toStdString();
    QDBusConnection::disconnectFromBus(u"launch-observer"_s);
}

} // namespace
