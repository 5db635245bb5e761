#include "app/network/views/NetworkAddressRow.h"
#include "app/network/NetworkBrowser.h"
#include "app/network/views/NetworkView.h"

#include "app/explorer/RuduzovaModel.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QToolButton>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Service = NetworkBrowser::Service;

// avahi-publish of one service for as long as the object lives.
class Publication {
public:
    Publication(const QString& name, const QString& type, int port)
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(u"avahi-publish"_s, {u"-s"_s, name, type, QString::number(port)});
    }
    ~Publication() { stop(); }
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
};

QList<NetworkBrowser::Computer> expected(std::initializer_list<NetworkBrowser::Computer> computers)
{
    return QList<NetworkBrowser::Computer>(computers);
}

// Runs inside the namespace that avahi-netns.sh makes.
void browseThePrivateNetwork()
{
    NetworkBrowser::delays().searchWindowMs = 200;
    NetworkBrowser::delays().resolveTimeoutMs = 1500;
    NetworkBrowser& browser = NetworkBrowser::shared();
    browser.start();
    EXPECT_TRUE(browser.isSearching());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.problem(); }, vorelWaitMilliseconds(5000)))
        << browser.problem().value_or(QString()).toStdString();

    // Nobody shares yet: once the search window ends, the list says it found none.
    const QString folder = TestHome::makeScratchFolder(u"pane"_s);
    RuduzovaModel explorer(QUrl::fromLocalFile(folder), QUrl::fromLocalFile(folder));
    explorer.setShowsNetwork(true);
    {
        NetworkView empty(explorer);
        empty.resize(700, 500);
        empty.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !browser.isSearching(); }, vorelWaitMilliseconds(5000)));
        QCoreApplication::processEvents();
        const QLabel* hint = empty.findChild<QLabel*>(u"hint"_s);
        ASSERT_TRUE(hint);
        EXPECT_EQ(hint->text(), u"No computers sharing files were found. Check that file sharing is on and that this "
                                u"computer is on the same network, or use Add Server."_s);
        EXPECT_EQ(empty.statusText(), u"0 computers"_s);
        EXPECT_EQ(empty.statusTone(), QString());
    }

    Publication studioSMB(u"Studio Mac"_s, u"_smb._tcp"_s, 445);
    auto studioAFP = std::make_unique<Publication>(u"Studio Mac"_s, u"_afpovertcp._tcp"_s, 548);
    Publication buildBox(u"build box 2"_s, u"_smb._tcp"_s, 445);
    const auto both = expected({{u"build box 2"_s, {Service::smb}}, {u"Studio Mac"_s, {Service::smb, Service::afp}}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser.computers() == both; }, vorelWaitMilliseconds(15000)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !browser.isSearching(); }, vorelWaitMilliseconds(5000))) << "the search window ends";
    EXPECT_EQ(browser.computers(), both) << "and the browsers keep running";

    // The network location lists them.
    NetworkAddressRow addressRow(explorer);
    NetworkView view(explorer);
    view.resize(700, 500);
    view.show();
    const auto subtitle = [&](const QString& name) {
        QCoreApplication::processEvents();
        const QWidget* row = view.findChild<QWidget*>(u"computer:"_s + name);
        return row ? row->accessibleDescription() : QString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return subtitle(u"Studio Mac"_s) == u"AFP · SMB"_s; }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(subtitle(u"build box 2"_s), u"SMB"_s);
    EXPECT_EQ(view.statusText(), u"2 computers"_s);
    EXPECT_EQ(view.statusTone(), QString());

    studioAFP.reset();
    const auto smbOnly = expected({{u"build box 2"_s, {Service::smb}}, {u"Studio Mac"_s, {Service::smb}}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser.computers() == smbOnly; }, vorelWaitMilliseconds(15000)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return subtitle(u"Studio Mac"_s) == u"SMB"_s; }, vorelWaitMilliseconds(5000)));

    std::optional<std::optional<QString>> resolved;
    browser.resolve(u"Studio Mac"_s, Service::smb, [&](std::optional<QString> host) { resolved = host; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return resolved.has_value(); }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(*resolved, u"10.77.0.1"_s);

    resolved.reset();
    browser.resolve(u"Nobody Here"_s, Service::afp, [&](std::optional<QString> host) { resolved = host; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return resolved.has_value(); }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(*resolved, std::nullopt) << "an unknown name answers nothing within the time limit";

    // Refresh of the address row: the list empties at once and fills again.
    QTest::mouseClick(addressRow.refreshButton(), Qt::LeftButton);
    EXPECT_TRUE(browser.computers().isEmpty()) << "a restart forgets at once";
    EXPECT_TRUE(browser.isSearching());
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser.computers() == smbOnly; }, vorelWaitMilliseconds(15000))) << "and fills again";
    EXPECT_TRUE(QTest::qWaitFor([&] { return subtitle(u"build box 2"_s) == u"SMB"_s; }, vorelWaitMilliseconds(5000)));
}

} // namespace

// Discovery through a real avahi-daemon in a network namespace of the test's
// own, so nothing is announced to or heard from the real network.
TEST(NetworkBrowserIntegrationTest, FindsComputersInAPrivateNetwork)
{
    if (qEnvironmentVariableIsSet("VOREL_AVAHI_NETNS")) {
        browseThePrivateNetwork();
        return;
    }
    for (const QString& tool : {u"unshare"_s, u"ip"_s, u"avahi-daemon"_s, u"avahi-publish"_s, u"dbus-daemon"_s})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool.toStdString() << " is missing (scripts/setup installs avahi-daemon, avahi-utils, iproute2)";
    QProcess inside;
    inside.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"VOREL_AVAHI_NETNS"_s, u"1"_s);
    inside.setProcessEnvironment(environment);
    inside.start(u"unshare"_s, {u"-n"_s, u"-m"_s, u"--"_s, QStringLiteral(VOREL_SOURCE_DIR "/tests/app/network/avahi-netns.sh"),
                                TestHome::makeScratchFolder(u"netns"_s), QCoreApplication::applicationFilePath(),
                                u"--gtest_filter=NetworkBrowserIntegrationTest.FindsComputersInAPrivateNetwork"_s});
    ASSERT_TRUE(inside.waitForFinished(180000));
    const std::string output = inside.readAll().toStdString();
    // unshare's own complaints (no namespaces allowed, or a chroot whose root
    // is no mount point, so its propagation cannot be made private) start so.
    if (inside.exitCode() == 77 || (inside.exitCode() == 1 && output.rfind("unshare: ", 0) == 0))
        GTEST_SKIP() << "no private network namespace here: " << output;
    EXPECT_EQ(inside.exitCode(), 0) << output;
}
