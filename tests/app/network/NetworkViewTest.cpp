/*
 * Drives the network view and its address row with real widgets and mouse clicks, while mounting,
 * the list of shares and the discovery delays are replaced. Computer names enter through the
 * shared browser's update, the view builds rows from them, and a double click leads through name
 * lookup to the recording mounter, whose stored callbacks a test calls to end a mount. The results
 * are then read from the status text, the recent servers and the folder shown in the explorer's
 * first pane. Browser, defaults, style and share source are process-wide, so the fixture sets them
 * up or clears them around the tests, and rows are found by object name after pending events have
 * run.
 */
#include "app/network/ConnectToServerModel.h"
#include "app/network/views/NetworkAddressRow.h"
#include "app/network/NetworkBrowser.h"
#include "app/network/NetworkMounter.h"
#include "app/network/views/NetworkView.h"

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/looks/RuduzovaStyle.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Service = NetworkBrowser::Service;

// Mounts nothing: records each request.
struct RecordingMounter {
    // Holds a pointer to the mounter's flag, so a cancel can still be seen once the request itself
    // is gone. The mounter must outlive its requests, and the tests get this by declaring it
    // before the view, which is then destroyed first.
    struct Request final : NetworkMounter::Request {
        bool* cancelled;
        explicit Request(bool* c) : cancelled(c) {}
        void cancel() override { *cancelled = true; }
    };
    QList<QUrl> servers;
    // The completion callbacks, in the same order as servers. Nothing calls them by itself, so a
    // mount stays pending until a test calls one with the status it wants.
    QList<NetworkMounter::Result> results;
    bool cancelled = false;
    RecordingMounter()
    {
        // The backend captures this object's address, so the object must stay where it is until
        // the destructor takes the backend out again.
        NetworkMounter::setBackend([this](const QUrl& server, bool, NetworkMounter::Result done) {
            servers.append(server);
            results.append(std::move(done));
            return std::make_shared<Request>(&cancelled);
        });
    }
    ~RecordingMounter() { NetworkMounter::setBackend({}); }
};

class NetworkViewTest : public ::testing::Test {
protected:
    // The canonical path has its symbolic links resolved, so the object names and URLs built from
    // it below hold none.
    QString root = QDir(TestHome::makeScratchFolder(u"network-view"_s)).canonicalPath();
    std::unique_ptr<RuduzovaModel> explorer;

    void SetUp() override
    {
        // No Avahi daemon is reachable: discovery reports its problem at once.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", QFile::encodeName(u"unix:path="_s + root + u"/no-bus"_s));
        // Short delays let the search end and an unanswered name lookup give up within the waits
        // of the tests.
        NetworkBrowser::delays().searchWindowMs = 50;
        NetworkBrowser::delays().resolveTimeoutMs = 50;
        QDir(root).mkpath(u"a"_s);
        QDir(root).mkpath(u"b"_s);
        explorer = std::make_unique<RuduzovaModel>(QUrl::fromLocalFile(root + u"/a"_s),
                                                   QUrl::fromLocalFile(root + u"/b"_s));
        RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows7);
        // The expanded flags live in the defaults and would carry over from an earlier test, such
        // as the one that collapses sections.
        for (const char* key : {NetworkView::computersExpandedKey, NetworkView::sharesExpandedKey,
                                NetworkView::recentsExpandedKey})
            UserDefaults::standard().remove(QString::fromLatin1(key));
        // Supplies two fixed shares in place of the machine's own: a gvfs one with a host and an
        // account, and an nfs one without an account. The nfs share's mount point is folder b made
        // above, so a test can really open it. The folder path is captured by value and doesn't
        // depend on the fixture staying alive.
        NetworkView::setSharesSource([folder = root] {
            NetworkVolumes::Share share;
            share.mountPoint = QUrl::fromLocalFile(u"/run/user/0/gvfs/dav:host=127.0.0.1,port=8080,ssl=false,prefix=%2Fdav"_s);
            share.source = u"dav://vorel@127.0.0.1:8080/dav/"_s;
            share.fileSystem = u"fuse.gvfsd-fuse"_s;
            share.host = u"127.0.0.1"_s;
            share.account = u"vorel"_s;
            NetworkVolumes::Share nfs;
            nfs.mountPoint = QUrl::fromLocalFile(folder + u"/b"_s);
            nfs.source = u"server:/export"_s;
            nfs.fileSystem = u"nfs4"_s;
            nfs.host = u"server"_s;
            return QList<NetworkVolumes::Share>{share, nfs};
        });
    }
    // SetUp clears no computers, so names left in the shared browser here would appear in the next
    // test's view.
    void TearDown() override
    {
        NetworkView::setSharesSource({});
        NetworkBrowser::shared().update(Service::smb, {});
        NetworkBrowser::shared().update(Service::afp, {});
    }

    // Runs pending events first, so that rows queued for a rebuild exist before the search. Gives
    // null when no child has the name. A later rebuild can replace the widget, so the tests mostly
    // look a row up again at each use.
    template <typename T = QWidget>
    T* find(const QWidget& view, const QString& name)
    {
        QCoreApplication::processEvents();
        return view.findChild<T*>(name);
    }
    // Collects the accessible names of the section headers, which are recognised by object names
    // starting with "network.". Hidden ones are left out, so a section that isn't shown adds no
    // text.
    QStringList sectionTexts(const QWidget& view)
    {
        QCoreApplication::processEvents();
        QStringList texts;
        for (const QWidget* header : view.findChildren<QWidget*>())
            if (header->objectName().startsWith(u"network."_s) && header->isVisible())
                texts.append(header->accessibleName());
        return texts;
    }
};


TEST_F(NetworkViewTest, SectionsHintsAndStatusFollowTheirRules)
{
    // Recent servers from other tests would add a third section, so the list is emptied before the
    // view is made.
    UserDefaults::standard().setStringList(u"network.recentServers"_s, {});
    NetworkBrowser::shared().restart();
    NetworkView view(*explorer);
    view.resize(700, 500);
    view.show();
    EXPECT_EQ(sectionTexts(view), (QStringList{u"Computers (0)"_s, u"Connected shares (2)"_s}))
        << "no recent servers: no section at all";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !NetworkBrowser::shared().isSearching(); }, vorelWaitMilliseconds(5000)));
    // Without a daemon nothing was looked for: the list says only that, and the status bar says nothing else.
    ASSERT_TRUE(NetworkBrowser::shared().problem());
    EXPECT_TRUE(NetworkBrowser::shared().problem()->startsWith(u"Could not look for computers on the network ("_s));
    // With no computers to list, the problem takes the place of the rows as a hint and the status
    // bar stays empty. Once names arrive below, the hint goes and the same text moves to the
    // status bar in orange.
    EXPECT_EQ(find<QLabel>(view, u"hint"_s)->text(), *NetworkBrowser::shared().problem());
    EXPECT_EQ(view.statusText(), QString());
    EXPECT_EQ(view.statusTone(), QString());

    // Written before the names arrive, so that the rebuild they cause finds the section collapsed.
    UserDefaults::standard().setBool(u"network.computersExpanded"_s, false);
    NetworkBrowser::shared().update(Service::smb, {u"Studio Mac"_s, u"build box"_s});
    NetworkBrowser::shared().update(Service::afp, {u"Studio Mac"_s});
    EXPECT_FALSE(find(view, u"hint"_s));
    EXPECT_EQ(view.statusText(), *NetworkBrowser::shared().problem()) << "beside a list, the status bar tells it";
    EXPECT_EQ(view.statusTone(), u"orange"_s);
    EXPECT_EQ(sectionTexts(view).first(), u"Computers (2)"_s);
    EXPECT_FALSE(find(view, u"computer:Studio Mac"_s)) << "a collapsed section shows its header only";

    find(view, u"network.computersExpanded"_s)->setFocus();
    QTest::mouseClick(find(view, u"network.computersExpanded"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(view, u"computer:Studio Mac"_s) != nullptr; }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(UserDefaults::standard().boolValue(u"network.computersExpanded"_s), true);
    EXPECT_EQ(find(view, u"computer:Studio Mac"_s)->accessibleName(), u"Studio Mac"_s);
    // Both services belong to one row, and afp is named first although smb was reported first.
    EXPECT_EQ(find(view, u"computer:Studio Mac"_s)->accessibleDescription(), u"AFP · SMB"_s);
    EXPECT_EQ(find(view, u"computer:build box"_s)->accessibleDescription(), u"SMB"_s);

    // The shares section is collapsed in the defaults, yet the macOS look must show its rows and
    // leave the stored flag alone, so that it still holds when another look is chosen.
    UserDefaults::standard().setBool(u"network.sharesExpanded"_s, false);
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::macOS);
    view.reloadShares();
    EXPECT_TRUE(find(view, u"share:/run/user/0/gvfs/dav:host=127.0.0.1,port=8080,ssl=false,prefix=%2Fdav"_s))
        << "a mac-family look shows every section's rows";
    // Without an account the tooltip is the share's source; the dav share, which has one, names
    // host and account instead.
    EXPECT_EQ(find(view, u"share:"_s + root + u"/b"_s)->toolTip(), u"server:/export"_s);
    EXPECT_EQ(find(view, u"share:/run/user/0/gvfs/dav:host=127.0.0.1,port=8080,ssl=false,prefix=%2Fdav"_s)->toolTip(),
              u"Connected to 127.0.0.1 as vorel"_s);
    EXPECT_EQ(UserDefaults::standard().boolValue(u"network.sharesExpanded"_s), false) << "the flag keeps its value";
}

TEST_F(NetworkViewTest, DoubleClickConnectsAndCancelClearsTheStatus)
{
    RecordingMounter mounter;
    NetworkView view(*explorer);
    view.resize(700, 500);
    view.show();
    NetworkBrowser::shared().update(Service::afp, {u"Studio Mac"_s});
    QWidget* row = find(view, u"computer:Studio Mac"_s);
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.selection() == u"computer:Studio Mac"_s; }, vorelWaitMilliseconds(5000)));
    EXPECT_TRUE(mounter.servers.isEmpty()) << "one click only selects";

    QTest::mouseDClick(find(view, u"computer:Studio Mac"_s), Qt::LeftButton);
    // Connecting has two stages under one status text: first the name is looked up, then the mount
    // is requested. The resolving value marks the first stage, during which the mounter has seen
    // nothing yet.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.resolving().has_value(); }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(view.statusText(), u"Connecting…"_s);
    // Nothing resolves the name here: the local name is tried.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mounter.servers.isEmpty(); }, vorelWaitMilliseconds(5000)));
    // The fallback name replaces the blank with a hyphen and adds .local, so "Studio Mac" becomes
    // Studio-Mac.local. The same address is what the connector will remember.
    EXPECT_EQ(mounter.servers.first(), QUrl(u"afp://Studio-Mac.local"_s));
    EXPECT_EQ(view.connector().rememberAs, u"afp://Studio-Mac.local"_s);
    EXPECT_EQ(view.statusText(), u"Connecting…"_s);

    view.cancelConnecting();
    // Cancelling reaches the pending request, and the status text changes at once, before the
    // mount reports its end. That report is then delivered by hand as statusCancelled.
    EXPECT_TRUE(mounter.cancelled);
    EXPECT_NE(view.statusText(), u"Connecting…"_s);
    mounter.results.first()(NetworkMounter::statusCancelled, {});

    // Cancel while the name resolves: the late answer starts no mount.
    view.connect({u"Studio Mac"_s, {Service::afp}}, Service::afp);
    view.cancelConnecting();
    EXPECT_FALSE(view.resolving());
    // Without a daemon resolutions answer in the order asked: once a later one has, so has the cancelled one.
    bool laterAnswered = false;
    NetworkBrowser::shared().resolve(u"later"_s, Service::smb, [&](std::optional<QString>) { laterAnswered = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return laterAnswered; }, vorelWaitMilliseconds(5000)));
    // The one entry is the mount from the first half; a cancelled lookup that still went on would
    // have made it two.
    EXPECT_EQ(mounter.servers.size(), 1);
    EXPECT_EQ(view.statusTone(), u"orange"_s) << "no mount error after a cancel; the discovery problem shows";

    // A recent server already has its full address, so no lookup comes first and the request is
    // recorded before the call returns. That is why results.last() can be called without a wait.
    // The failure's red message also takes precedence over the orange discovery problem.
    view.connectRecent(u"smb://nas/media"_s);
    mounter.results.last()(13, {});
    EXPECT_EQ(view.statusText(), u"Could not connect to nas."_s) << "GIO's number is never shown";
    EXPECT_EQ(view.statusTone(), u"red"_s);
}

TEST_F(NetworkViewTest, OpeningAShareLeavesTheNetworkLocation)
{
    RecordingMounter mounter;
    explorer->setShowsNetwork(true);
    NetworkView view(*explorer);
    view.resize(700, 500);
    view.show();
    QWidget* share = find(view, u"share:"_s + root + u"/b"_s);
    ASSERT_TRUE(share);
    QTest::mouseDClick(share, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !explorer->showsNetwork(); }, vorelWaitMilliseconds(5000)));
    // The pane started on folder a, so showing b proves that the double click opened the share
    // there.
    EXPECT_EQ(explorer->pane(0).active().url(), QUrl::fromLocalFile(root + u"/b"_s));

    // A finished mount does the same with the mounted folder.
    explorer->setShowsNetwork(true);
    view.connectRecent(u"smb://nas/media"_s);
    // The pane shows b at this point, so ending up on a can come only from the finished mount.
    // Success also puts the address first among the recent servers, which gives the view a new
    // row.
    mounter.results.last()(NetworkMounter::statusMounted, QStringList{root + u"/a"_s});
    EXPECT_FALSE(explorer->showsNetwork());
    EXPECT_EQ(explorer->pane(0).active().url(), QUrl::fromLocalFile(root + u"/a"_s));
    EXPECT_EQ(view.connector().recents().first(), u"smb://nas/media"_s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(find(view, u"recent:smb://nas/media"_s));
}

TEST_F(NetworkViewTest, TheAddressRowGoesBackRefreshesAndAddsServers)
{
    explorer->setShowsNetwork(true);
    NetworkAddressRow row(*explorer);
    row.show();
    // The handler is still an empty function here, and the click must not try to call it. The
    // count of one below therefore belongs to the second click alone.
    QTest::mouseClick(row.addServerButton(), Qt::LeftButton); // nothing installed: nothing happens
    int asked = 0;
    row.addServer = [&] { ++asked; };
    QTest::mouseClick(row.addServerButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);

    // The name is there so that the refresh has something to throw away: it must empty the list
    // and start a new search.
    NetworkBrowser::shared().update(Service::smb, {u"nas"_s});
    QTest::mouseClick(row.refreshButton(), Qt::LeftButton);
    EXPECT_TRUE(NetworkBrowser::shared().computers().isEmpty());
    EXPECT_TRUE(NetworkBrowser::shared().isSearching());

    QTest::mouseClick(row.backButton(), Qt::LeftButton);
    EXPECT_FALSE(explorer->showsNetwork());
}

} // namespace
