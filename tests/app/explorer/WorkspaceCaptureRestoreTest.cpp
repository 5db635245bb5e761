/*
 * Checks that a window can be written to a WorkspaceSnapshot and built again from one. Capturing
 * goes through makeSnapshot() or snapshotTabs(), which leave terminal tabs out and write a server
 * tab as its site with the folder it is at. Restoring goes through apply(), which rebuilds tabs,
 * split and active pane and, when told to connect, passes a server to the connect hook once the
 * password it needs has been looked up. The fixture replaces the hook and the keyring, so the
 * tests see what would connect, in which order, and can hold back the answers. Some effects of
 * apply() arrive on later turns, hence settle().
 */
#include "WindowFixture.h"
#include "app/objectstore/ObjectStoreKeychain.h"
#include "app/remote/FTPModel.h"

#include "core/filemodel/FolderSortStore.h"
#include "core/platform/AppPaths.h"
#include "core/workspace/RuduzovaHandoff.h"
#include "tests/support/WaitUntil.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

using State = RuduzovaModel::TabViewState;
using Tab = WorkspaceSnapshot::Tab;

// Adds a keyring held in memory and a connect hook that only records, so restoring server tabs
// starts no sign-in unless a test puts the real hook back.
class WorkspaceCaptureRestoreTest : public WindowFixture {
protected:
    void SetUp() override
    {
        // The base goes first because it makes the folders and resets the window's factories. The
        // hooks are then reset before one of them is replaced, so the rest start from their
        // standard state.
        WindowFixture::SetUp();
        RuduzovaModel::resetWorkspaceRemoteHooks();
        RuduzovaModel::WorkspaceRemoteHooks& hooks = RuduzovaModel::workspaceRemoteHooks();
        hooks.connect = [this](const RemoteConnection& connection) { connected.append(connection); };
        // The keyring, by account; it answers at once unless told to hold its answers.
        const auto answerFor = [this](const QString& account, QObject* receiver, const auto& answer) {
            // The password is looked up when it is asked for, not when the answer is released, so
            // a held answer gives what was saved at that moment.
            const std::optional<QString> saved =
                passwords.contains(account) ? std::optional(passwords.value(account)) : std::nullopt;
            // A held answer may outlive the object that asked for it. The QPointer turns null when
            // that object is destroyed, and the answer is then dropped instead of reaching a dead
            // receiver.
            if (holdsAnswers)
                held.append([receiver = QPointer(receiver), answer, saved] {
                    if (receiver)
                        answer(saved);
                });
            else
                answer(saved);
        };
        // This service passes one argument more than the object store's keyring. It is ignored,
        // and both look up by account alone in the same table.
        RemoteFolderModel::services().readPassword = [answerFor](const QString&, const QString& account,
                                                                 QObject* receiver, const auto& answer) {
            answerFor(account, receiver, answer);
        };
        ObjectStoreKeychain::backend().read = answerFor;
    }
    void TearDown() override
    {
        // The replaced functions capture this fixture, so all of them are taken out before it goes
        // away. The base comes last, in the reverse order of SetUp().
        RuduzovaModel::resetWorkspaceRemoteHooks();
        RemoteFolderModel::resetServices();
        SFTPModel::resetServices();
        ObjectStoreKeychain::resetBackend();
        WindowFixture::TearDown();
    }

    std::shared_ptr<TerminalSession> terminal() const
    {
        return std::make_shared<TerminalSession>(folder("a"), std::make_shared<FakeShell>());
    }

    // The folder is one of those made by the base fixture. Details view and sorting by name are
    // the plain values, so a test changes only the field it is about.
    Tab folderTab(const char* name, const QString& viewMode = u"details"_s) const
    {
        Tab tab;
        tab.path = folder(name).toLocalFile();
        tab.viewMode = viewMode;
        tab.sortKey = u"name"_s;
        return tab;
    }

    // Fills in the rest of a valid snapshot around the parts under test. Split and active pane are
    // taken as given, unchecked, so a test can pass values that apply() has to correct.
    WorkspaceSnapshot snapshot(const QString& split, qint64 activePane, QList<WorkspaceSnapshot::Pane> panes) const
    {
        WorkspaceSnapshot s;
        s.id = QUuid::createUuid();
        s.name = u"w"_s;
        s.splitMode = split;
        s.showsSidebar = true;
        s.activePane = activePane;
        s.panes = std::move(panes);
        s.savedAt = QDateTime::currentDateTimeUtc();
        return s;
    }

    // Adds tabs on the folders to pane `index` and returns their ids, the
    // pane's first tab included.
    QList<QUuid> tabsIn(RuduzovaModel& window, int index, std::initializer_list<const char*> folders)
    {
        // A new tab is placed right after the active one, and the active one does not change here.
        // Names therefore come out reversed: passing b, a to a pane on home gives home, a, b.
        for (const char* name : folders)
            window.pane(index).addTab(folder(name), {}, false);
        QList<QUuid> ids;
        for (const PaneTabs::Tab& tab : window.pane(index).tabs())
            ids.append(tab->id());
        return ids;
    }

    // Filled by the connect hook in calling order, so it also shows the order in which tabs
    // connect.
    QList<RemoteConnection> connected;
    QHash<QString, QString> passwords; // by keyring account
    // Has to be set before the call that asks for passwords, since it is read at the moment of
    // asking.
    bool holdsAnswers = false;
    // Answers waiting to be released, oldest first.
    QList<std::function<void()>> held;
};

TEST_F(WorkspaceCaptureRestoreTest, CaptureLeavesTerminalTabsOut)
{
    const auto window = makeWindow();
    const QList<QUuid> ids = tabsIn(*window, 0, {"b", "a"}); // home, a, b
    window->storeTabViewState(ids[1], State{std::nullopt, false, terminal(), std::nullopt, nullptr});

    // The pane has home, a and b, with the terminal in a. The snapshot keeps home and b, and since
    // its active tab a is missing, the index falls to 0.
    window->pane(0).setActiveID(ids[1]);
    WorkspaceSnapshot::Pane pane = window->snapshotTabs(window->pane(0));
    ASSERT_EQ(pane.tabs.size(), 2);
    EXPECT_EQ(pane.tabs[0].path, folder("home").toLocalFile());
    EXPECT_EQ(pane.tabs[1].path, folder("b").toLocalFile());
    EXPECT_EQ(pane.activeTab, 0) << "the active terminal tab was left out";
    // Tab b has index 2 in the pane but 1 in the snapshot, because the terminal tab before it is
    // left out. The index has to count written tabs, not open ones.
    window->pane(0).setActiveID(ids[2]);
    EXPECT_EQ(window->snapshotTabs(window->pane(0)).activeTab, 1);

    // A pane whose only tab shows a terminal is written as its folder.
    const QUuid only = window->pane(1).activeID();
    // Leaving this tab out would write a pane without tabs, so the rule gives way here and the
    // folder under the terminal is written.
    window->storeTabViewState(only, State{std::nullopt, false, terminal(), std::nullopt, nullptr});
    pane = window->snapshotTabs(window->pane(1));
    ASSERT_EQ(pane.tabs.size(), 1);
    EXPECT_EQ(pane.tabs[0].path, folder("downloads").toLocalFile());
    EXPECT_FALSE(pane.tabs[0].isRemote());
}

TEST_F(WorkspaceCaptureRestoreTest, ServerReadersWriteTheSiteAndItsCurrentFolder)
{
    const auto window = makeWindow();
    const QList<QUuid> ids = tabsIn(*window, 0, {"a", "a", "a", "a", "a", "a"});

    auto sftp = std::make_shared<Connected<SFTPModel>>();
    sftp->setServer(sftpServer());
    // The browser has moved away from the site's start path. The record must then carry the folder
    // it is at, /var/www in place of /srv, so that a restored tab opens where the user left off.
    sftp->open(u"/var/www"_s);
    window->storeTabViewState(ids[0], State{RemoteConnection(std::shared_ptr<SFTPModel>(sftp)), false, nullptr, std::nullopt, nullptr});
    SFTPServer expected = sftpServer();
    expected.startPath = u"/var/www"_s;
    EXPECT_EQ(window->sftpServer(ids[0]), expected);
    // The double reports this text back as its path. Since it does not begin at the root it cannot
    // serve as a start path, and /srv from the site is used again.
    sftp->open(u"relative"_s);
    EXPECT_EQ(window->sftpServer(ids[0])->startPath, u"/srv"_s) << "a path not from the root keeps the site's";

    auto blank = std::make_shared<SFTPModel>();
    // Not empty, but nothing is left after trimming, so it must count as having no host.
    blank->setServer(SFTPServer{u" \t "_s, u"u"_s, 22, {}});
    window->storeTabViewState(ids[1], State{RemoteConnection(blank), false, nullptr, std::nullopt, nullptr});
    EXPECT_FALSE(window->sftpServer(ids[1])) << "a host of blanks gives no record";

    // A parked server beside a terminal is written; the tab itself is not
    // (it shows the terminal), but the reader answers for it.
    const RemoteConnection ftp = ftpConnection();
    window->storeTabViewState(ids[2], State{std::nullopt, false, terminal(), ftp, nullptr});
    // The reader also looks at the parked server. That alone does not get the tab into a snapshot.
    EXPECT_EQ(window->ftpServer(ids[2])->host, u"ftp.example"_s);
    EXPECT_FALSE(window->sftpServer(ids[2])) << "another kind answers nothing";

    auto store = std::make_shared<ObjectStoreModel>();
    window->storeTabViewState(ids[3], State{RemoteConnection(store), false, nullptr, std::nullopt, nullptr});
    EXPECT_FALSE(window->objectStoreConfig(ids[3])) << "never connected: no configuration";

    auto dav = std::make_shared<WebDAVModel>();
    dav->setServer(WebDAVServer{u"not a url at all ::"_s, u""_s, u""_s, false});
    window->storeTabViewState(ids[4], State{RemoteConnection(dav), false, nullptr, std::nullopt, nullptr});
    EXPECT_FALSE(window->webdavServer(ids[4])) << "no base URL";

    window->storeTabViewState(ids[5], State{std::nullopt, true, nullptr, std::nullopt, nullptr});
    const WorkspaceSnapshot s = window->makeSnapshot(u"Last Session"_s);
    EXPECT_EQ(s.name, u"Last Session"_s);
    EXPECT_EQ(s.panes.size(), 2);
    const Tab& network = s.panes[0].tabs[5];
    EXPECT_EQ(network.path, folder("a").toLocalFile()) << "the network view is written as its folder";
    EXPECT_FALSE(network.isRemote());
    // The time is cut to whole seconds.
    EXPECT_EQ(s.savedAt.time().msec(), 0);
}

// A copy of a terminal tab that keeps a server parked shows its folder, and
// is written as that folder, not as the parked server.
TEST_F(WorkspaceCaptureRestoreTest, ACopyOfATerminalTabIsWrittenAsTheFolderItShows)
{
    const auto window = makeWindow();
    const QList<QUuid> ids = tabsIn(*window, 0, {"a"}); // home, a
    window->storeTabViewState(ids[1], State{std::nullopt, false, terminal(), ftpConnection(), nullptr});
    window->pane(0).setActiveID(ids[1]);
    // The copy is made from a tab that shows a terminal and has a server parked. It takes over
    // neither, so a later capture must not find the server through it.
    window->pane(0).addTab(std::nullopt, {}, false); // a copy of the active tab, behind it

    const WorkspaceSnapshot::Pane pane = window->snapshotTabs(window->pane(0));
    // The pane holds home, the terminal tab and its copy. Written are home and the copy, which is
    // why the copy is at index 1.
    ASSERT_EQ(pane.tabs.size(), 2) << "the terminal tab is left out, its copy is not";
    EXPECT_EQ(pane.tabs[1].path, folder("a").toLocalFile());
    EXPECT_FALSE(pane.tabs[1].isRemote());
}

// Sends one window through capture and restore with each kind of server in it, then captures the
// restored window again. Which tabs connect depends on the site: SFTP and anonymous FTP need no
// saved password here, while WebDAV and the object store find theirs and the FTP site with a user
// does not.
TEST_F(WorkspaceCaptureRestoreTest, ServerAndTerminalTabsRoundTripWithTheConnectRules)
{
    const auto source = makeWindow();
    const QList<QUuid> left = tabsIn(*source, 0, {"c", "b", "a"}); // home, a, b, c
    const QList<QUuid> right = tabsIn(*source, 1, {"b", "a"});     // downloads, a, b

    // Left: home (SFTP), a (FTP with a user), b (terminal), c (object store).
    auto sftp = std::make_shared<SFTPModel>();
    // A plain model that is not connected and has listed nothing, so the site's own start path is
    // what gets written.
    sftp->setServer(sftpServer());
    source->storeTabViewState(left[0], State{RemoteConnection(sftp), false, nullptr, std::nullopt, nullptr});
    auto ftpUser = std::make_shared<FTPModel>();
    ftpUser->setServer(FTPServer(u"ftp.user"_s, std::nullopt, u"bo"_s, FTPServer::Security::explicitTLS, u"/in"_s, false));
    source->storeTabViewState(left[1], State{RemoteConnection(ftpUser), false, nullptr, std::nullopt, nullptr});
    source->storeTabViewState(left[2], State{std::nullopt, false, terminal(), std::nullopt, nullptr});
    auto store = std::make_shared<ObjectStoreModel>();
    store->setConfig(ObjectStoreConfig::custom(QUrl(u"https://s3.example"_s), u"r"_s, u"photos"_s, u"AK"_s, u"2024/"_s));
    source->storeTabViewState(left[3], State{RemoteConnection(store), false, nullptr, std::nullopt, nullptr});
    // Index 3 in the pane. With the terminal tab in b left out it becomes 2 in the snapshot.
    source->pane(0).setActiveID(left[3]);
    // Right: downloads, a (anonymous FTP, active), b (WebDAV with a saved password).
    auto anonymous = std::make_shared<FTPModel>();
    anonymous->setServer(FTPServer(u"ftp.anon"_s, std::nullopt, u""_s, FTPServer::Security::plain, u"/pub"_s, false));
    source->storeTabViewState(right[1], State{RemoteConnection(anonymous), false, nullptr, std::nullopt, nullptr});
    auto dav = std::make_shared<WebDAVModel>();
    dav->setServer(WebDAVServer{u"https://dav.example"_s, u"me"_s, u"/docs"_s, false});
    source->storeTabViewState(right[2], State{RemoteConnection(dav), false, nullptr, std::nullopt, nullptr});
    source->pane(1).setActiveID(right[1]);
    // Lets the queued tab switches finish first. A tab brings its own layout along when it becomes
    // active, so a split set before that could be replaced again.
    settle();
    source->setSplitMode(SplitMode::horizontal);
    source->setActivePaneIndex(1);
    settle();
    ASSERT_EQ(source->splitMode(), SplitMode::horizontal);

    const WorkspaceSnapshot s = source->makeSnapshot(u"servers"_s);
    EXPECT_EQ(s.activePane, 1);
    ASSERT_EQ(s.panes[0].tabs.size(), 3) << "the terminal tab is left out";
    EXPECT_EQ(s.panes[0].activeTab, 2);
    EXPECT_TRUE(s.panes[0].tabs[0].server);
    EXPECT_TRUE(s.panes[0].tabs[1].ftp);
    EXPECT_EQ(s.panes[0].tabs[2].objectStore->startPrefix, u"2024/"_s) << "a store never shown keeps its prefix";
    ASSERT_EQ(s.panes[1].tabs.size(), 3);
    EXPECT_EQ(s.panes[1].activeTab, 1);
    EXPECT_EQ(s.panes[1].tabs[2].webdav->startPath, u"/docs"_s);

    // Passwords are saved for the WebDAV site and the object store only. The FTP site with a user
    // is left without one on purpose.
    passwords.insert(WebDAVModel::keychainAccount(dav->server()), u"secret"_s);
    passwords.insert(ObjectStoreKeychain::account(*store->config()), u"key"_s);
    const auto target = makeWindow();
    // Gives the window a search context, so that the check below shows apply() clearing it.
    target->setSearchContext(RuduzovaHandoff{});
    target->apply(s, true);

    ASSERT_EQ(target->pane(0).tabs().size(), 3);
    ASSERT_EQ(target->pane(1).tabs().size(), 3);
    EXPECT_EQ(target->pane(0).activeID(), target->pane(0).tabs()[2]->id());
    EXPECT_EQ(target->pane(1).activeID(), target->pane(1).tabs()[1]->id());
    EXPECT_EQ(target->activePaneIndex(), 1);
    EXPECT_FALSE(target->searchContext());

    QStringList connectedKinds;
    for (const RemoteConnection& c : connected)
        connectedKinds << (c.sftp() ? u"sftp"_s : c.ftp() ? u"ftp:"_s + c.ftp()->server().host
                                              : c.webdav() ? u"webdav"_s : u"objectStore"_s);
    // The order is pane by pane and tab by tab: SFTP and the object store on the left, then the
    // anonymous FTP site and WebDAV on the right. The waiting FTP site would have been second.
    EXPECT_EQ(connectedKinds, (QStringList{u"sftp"_s, u"objectStore"_s, u"ftp:ftp.anon"_s, u"webdav"_s}))
        << "an FTP site with a user and no saved password waits";
    // Three on the left and two on the right. The FTP site that did not connect is counted too,
    // because its tab owns the connection either way.
    EXPECT_EQ(target->tabOwnedRemotes().size(), 5);
    EXPECT_EQ(target->pane(1).tabs()[1]->remoteTitle(), u"ftp.anon"_s) << "restored server tabs are retitled";

    // Captured again, the restored window gives the same tabs.
    settle();
    const WorkspaceSnapshot again = target->makeSnapshot(u"servers"_s);
    // Comparing whole panes shows that nothing is lost or added on the way, even for servers that
    // were only recorded and not really connected.
    EXPECT_EQ(again.panes, s.panes);
    EXPECT_EQ(again.splitMode, u"horizontal"_s);
    EXPECT_EQ(again.activePane, 1);

    // Without connect nothing connects.
    connected.clear();
    makeWindow()->apply(s, false);
    EXPECT_TRUE(connected.isEmpty());
}

// Values that a snapshot may hold but the window cannot use must end in a usable default, without
// disturbing the other fields.
TEST_F(WorkspaceCaptureRestoreTest, SplitViewModeAndSortFallBackAsTheyShould)
{
    // Each row gives the stored split and active pane, then the mode and pane expected. A single
    // pane turns index 1 into 0. The split names are matched with their case, so Vertical is
    // unknown and becomes single. Index 7 in a split window ends on pane 1.
    const struct {
        QString split;
        qint64 activePane;
        SplitMode mode;
        int pane;
    } splits[] = {
        {u"single"_s, 1, SplitMode::single, 0},
        {u"horizontal"_s, 1, SplitMode::horizontal, 1},
        {u"Vertical"_s, 1, SplitMode::single, 0},
        {u"vertical"_s, 7, SplitMode::vertical, 1},
    };
    for (const auto& c : splits) {
        const auto window = makeWindow();
        window->apply(snapshot(c.split, c.activePane, {{{folderTab("a")}, 0}, {{folderTab("b")}, 0}}), false);
        settle();
        EXPECT_EQ(window->splitMode(), c.mode) << c.split.toStdString();
        EXPECT_EQ(window->activePaneIndex(), c.pane) << c.split.toStdString();
        // The mode used is saved, not the text from the snapshot: the row with the unknown name
        // stores the name of the single mode.
        EXPECT_EQ(UserDefaults::standard().stringValue(QString::fromLatin1(RuduzovaModel::splitModeKey)),
                  toString(c.mode));
    }

    // Neither the view mode nor the sort key of this tab is known. The view falls back to details,
    // and the sort stays as the pane set it.
    Tab unknownSort = folderTab("a", u"list"_s);
    unknownSort.sortKey = u"colour"_s;
    Tab bySize = folderTab("b", u"columns"_s);
    bySize.sortKey = u"size"_s;
    bySize.sortAscending = false;
    const auto window = makeWindow();
    const WorkspaceSnapshot::Pane third{{folderTab("c")}, 0};
    // Three faults in one snapshot: an active tab of 9 where there are two tabs, an unknown view
    // and sort, and one pane too many. The tab by size beside them is valid and must keep its
    // settings.
    window->apply(snapshot(u"horizontal"_s, 0, {{{unknownSort, bySize}, 9}, {{folderTab("c")}, 0}, third}), false);
    const PaneModel& first = *window->pane(0).tabs()[0];
    const PaneModel& second = *window->pane(0).tabs()[1];
    EXPECT_EQ(first.viewMode(), FileViewMode::details);
    EXPECT_EQ(first.sort(), FileSort::defaultSort()) << "the sort the new pane chose";
    EXPECT_EQ(second.viewMode(), FileViewMode::columns);
    EXPECT_EQ(second.sort(), (FileSort{FileSort::Key::size, false}));
    // The restored order belongs to the tab alone. Writing it to the store would change how the
    // folder opens everywhere else.
    EXPECT_EQ(FolderSortStore::sort(folder("b")), FileSort::defaultSort()) << "the folder's sort is not remembered";
    EXPECT_EQ(window->pane(0).activeID(), first.id()) << "activeTab 9 of two tabs";
    EXPECT_EQ(window->pane(1).tabs().size(), 1) << "a third pane is ignored";
}

TEST_F(WorkspaceCaptureRestoreTest, ARestoredLayoutHoldsAfterLaterLoopTurns)
{
    const auto window = makeWindow();
    WorkspaceSnapshot s = snapshot(u"vertical"_s, 1, {{{folderTab("a"), folderTab("b")}, 1}, {{folderTab("c")}, 0}});
    s.showsSidebar = false;
    s.showsInspector = true;
    window->apply(s, false);
    settle();
    // Gives short timers time to fire as well, since a late reaction could still put back the
    // layout the window had before.
    QTest::qWait(50);
    settle();
    EXPECT_EQ(window->splitMode(), SplitMode::vertical);
    EXPECT_FALSE(window->showsSidebar());
    EXPECT_TRUE(window->showsInspector());
    EXPECT_EQ(window->activePaneIndex(), 1);
    // The layout is tied to the active tab of pane 0, also while pane 1 is the active pane.
    EXPECT_EQ(window->layoutTab(), window->pane(0).activeID());

    // Leaving the restored tab and coming back brings its layout back.
    const QUuid restored = window->pane(0).activeID();
    // Tab a has no split of its own, so the window goes to a single pane. Activating the restored
    // tab again must bring back both the split and the active pane.
    window->pane(0).setActiveID(window->pane(0).tabs()[0]->id());
    settle();
    EXPECT_EQ(window->splitMode(), SplitMode::single);
    window->pane(0).setActiveID(restored);
    settle();
    EXPECT_EQ(window->splitMode(), SplitMode::vertical);
    EXPECT_EQ(window->activePaneIndex(), 1);
}

// Only the tabs on screen list their folders at once; a tab behind them
// keeps its place, folder and view and lists (and follows) its folder when it
// first shows, with what the folder holds by then.
TEST_F(WorkspaceCaptureRestoreTest, TabsBehindTheActiveOnesListTheirFolderWhenFirstShown)
{
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement.
    for (const char* name : {"a/one.txt", "b/two.txt", "c/three.txt"})
        ASSERT_TRUE(QFile(root + u'/' + QLatin1String(name)).open(QIODevice::WriteOnly));
    const auto window = makeWindow();
    window->apply(snapshot(u"horizontal"_s, 0,
                           {{{folderTab("a"), folderTab("b"), folderTab("c", u"icons"_s)}, 1}, {{folderTab("c")}, 0}}),
                  false);
    // Waits for the two tabs on screen only. Waiting for the others would run into the timeout,
    // since they do not list until shown.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !window->pane(0).active().items().isEmpty() && !window->pane(1).active().items().isEmpty(); },
        vorelWaitMilliseconds(5000)));
    const QList<PaneTabs::Tab> tabs = window->pane(0).tabs();
    ASSERT_EQ(tabs.size(), 3);
    EXPECT_EQ(window->pane(0).activeID(), tabs[1]->id());
    const auto names = [](const PaneModel& pane) {
        QStringList listed;
        for (const FileItem& item : pane.items())
            listed.append(item.name);
        return listed;
    };
    EXPECT_EQ(names(*tabs[1]), QStringList{u"two.txt"_s});
    EXPECT_EQ(names(window->pane(1).active()), QStringList{u"three.txt"_s}) << "the other pane's tab is on screen";
    // The tabs on either side of the active one. Asleep, they hold a folder and a view but no
    // items.
    for (int behind : {0, 2}) {
        EXPECT_TRUE(tabs[behind]->isAsleep()) << behind;
        EXPECT_TRUE(tabs[behind]->items().isEmpty()) << behind;
    }
    EXPECT_EQ(tabs[2]->url(), folder("c"));
    EXPECT_EQ(tabs[2]->viewMode(), FileViewMode::icons);

    // Created after the restore but before the tab is first shown. Finding it in the list proves
    // that the folder is read at that moment and not taken from an earlier listing.
    ASSERT_TRUE(QFile(root + u"/c/later.txt"_s).open(QIODevice::WriteOnly));
    window->pane(0).setActiveID(tabs[2]->id());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tabs[2]->isLoading() && !tabs[2]->items().isEmpty(); }, vorelWaitMilliseconds(5000)));
    EXPECT_FALSE(tabs[2]->isAsleep());
    EXPECT_EQ(names(*tabs[2]), (QStringList{u"later.txt"_s, u"three.txt"_s}));
    EXPECT_TRUE(tabs[0]->isAsleep()) << "a tab never shown stays asleep";

    // Shown, it follows its folder as any tab does.
    ASSERT_TRUE(QFile(root + u"/c/newest.txt"_s).open(QIODevice::WriteOnly));
    // The third file can only arrive because the folder is being watched: nothing navigates or
    // reloads after it was created.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tabs[2]->items().size() == 3; }, vorelWaitMilliseconds(5000))) << names(*tabs[2]).join(u", ").toStdString();
}

TEST_F(WorkspaceCaptureRestoreTest, MissingFoldersGoHomeAndServerTabsKeepTheirSite)
{
    const auto window = makeWindow();
    Tab gone = folderTab("a");
    gone.path = root + u"/gone"_s;
    Tab goneServer = gone;
    goneServer.server = sftpServer();
    // Pane 0 has nothing but the missing folder and ends with one tab on home. In pane 1 the plain
    // tab is gone and the server tab remains. It stands on home as well, because its site is worth
    // keeping even when the local folder under it is not there.
    window->apply(snapshot(u"horizontal"_s, 0, {{{gone}, 0}, {{gone, goneServer}, 1}}), false);
    ASSERT_EQ(window->pane(0).tabs().size(), 1);
    EXPECT_EQ(window->pane(0).active().url(), QUrl::fromLocalFile(AppPaths::home()));
    ASSERT_EQ(window->pane(1).tabs().size(), 1);
    EXPECT_EQ(window->pane(1).active().url(), QUrl::fromLocalFile(AppPaths::home()));
    EXPECT_EQ(window->sftpServer(window->pane(1).activeID())->host, sftpServer().host);
}

// A keyring that is slow to answer holds nothing up: the restored server
// tabs are there at once, busy, and each connects once its password or
// secret came (a site with a user whose keyring has none waits in its form).
TEST_F(WorkspaceCaptureRestoreTest, RestoredServerTabsConnectWhenTheKeyringAnswers)
{
    // Four sites that all ask the keyring. No password is saved for ftp.none, so its answer will
    // be empty.
    const FTPServer ftpSite(u"ftp.saved"_s, std::nullopt, u"bo"_s, FTPServer::Security::explicitTLS, u"/in"_s, false);
    const FTPServer ftpNone(u"ftp.none"_s, std::nullopt, u"bo"_s, FTPServer::Security::explicitTLS, u"/"_s, false);
    const WebDAVServer davSite{u"https://dav.example"_s, u"me"_s, u"/docs"_s, false};
    const ObjectStoreConfig bucket =
        ObjectStoreConfig::custom(QUrl(u"https://s3.example"_s), u"r"_s, u"photos"_s, u"AK"_s, u""_s);
    passwords.insert(FTPModel::keychainAccount(ftpSite), u"pw"_s);
    passwords.insert(WebDAVModel::keychainAccount(davSite), u"secret"_s);
    passwords.insert(ObjectStoreKeychain::account(bucket), u"key"_s);
    Tab ftpTab = folderTab("a");
    ftpTab.ftp = ftpSite;
    Tab noneTab = folderTab("a");
    noneTab.ftp = ftpNone;
    Tab davTab = folderTab("b");
    davTab.webdav = davSite;
    Tab bucketTab = folderTab("c");
    bucketTab.objectStore = bucket;

    // Set before apply(), which asks for the passwords while it builds the tabs.
    holdsAnswers = true;
    const auto window = makeWindow();
    window->apply(snapshot(u"single"_s, 0, {{{ftpTab, noneTab, davTab, bucketTab}, 0}}), true);
    ASSERT_EQ(window->pane(0).tabs().size(), 4);
    EXPECT_TRUE(connected.isEmpty()) << "nothing connects before the keyring answered";
    // One question for each tab, including the one whose answer will be empty: that no password
    // exists is only known once the keyring has answered.
    ASSERT_EQ(held.size(), 4);
    // Plain pointers are enough, as the window's tab states keep the models alive until the end of
    // the test.
    QList<RemoteBrowserModel*> models;
    for (const PaneTabs::Tab& tab : window->pane(0).tabs()) {
        const std::optional<RemoteConnection> remote = window->tabViewStates().value(tab->id()).remote;
        ASSERT_TRUE(remote);
        models.append(remote->browser());
    }
    for (RemoteBrowserModel* model : models)
        EXPECT_TRUE(model->isBusy());

    // The const view keeps the loop from detaching the list. Answers are released in the order
    // they were asked for, which fixes the order expected below.
    for (const std::function<void()>& answer : std::as_const(held))
        answer();
    QStringList connectedKinds;
    for (const RemoteConnection& c : connected)
        connectedKinds << (c.ftp() ? c.ftp()->server().host + u'/' + c.ftp()->password()
                           : c.webdav() ? c.webdav()->server().address + u'/' + c.webdav()->password()
                                        : c.objectStore()->form().bucket + u'/' + c.objectStore()->form().secret);
    // The password or secret is already in the model when the hook is called; a hook called
    // earlier would have recorded an empty one. The site without a password is absent.
    EXPECT_EQ(connectedKinds, (QStringList{u"ftp.saved/pw"_s, u"https://dav.example/secret"_s, u"photos/key"_s}));
    // Holds for ftp.none too. It did not connect, but it must stop being busy, or its form could
    // not be used.
    for (RemoteBrowserModel* model : models)
        EXPECT_FALSE(model->isBusy());
}

// The standard hook: connecting a restored FTP tab runs the model's own
// connect (a plain site asks first).
TEST_F(WorkspaceCaptureRestoreTest, StandardHookConnectsThroughTheModel)
{
    // SetUp() put the recording hook in place. This brings back the standard one, which is the
    // subject here.
    RuduzovaModel::resetWorkspaceRemoteHooks();
    const FTPServer server(u"ftp.saved"_s, std::nullopt, u"bo"_s, FTPServer::Security::plain, u"/in"_s, false);
    const RuduzovaModel::WorkspaceRemoteHooks& hooks = RuduzovaModel::workspaceRemoteHooks();

    auto model = std::make_shared<FTPModel>();
    model->setServer(server);
    QStringList asked;
    // Takes the place of the dialog, so the test does not stop for an answer, and keeps the text
    // that would have been shown.
    model->alertPresenter = [&asked](const Alert& alert) {
        asked.append(alert.message);
        return 1;
    };
    hooks.connect(RemoteConnection(model));
    // The question comes from the model's own connect, so seeing it once shows that the hook got
    // there.
    EXPECT_EQ(asked, QStringList{u"Connect without encryption?"_s});
}

// A restored SFTP tab whose saved port no longer answers signs in on
// another one: its tab and the pane's header (both show the tab's title)
// then name the port it is connected on, as its address row does.
TEST_F(WorkspaceCaptureRestoreTest, ARestoredServerTabIsTitledByTheServerItSignedInTo)
{
    // The services below cover what a sign-in asks for: a known host key, no saved password, no
    // identity, and a batch that reports /srv. With them connect() succeeds without a network, and
    // TearDown() puts the real ones back.
    SFTPModel::services().checkHostKey = [](const SFTPServer&) { return HostKeyStatus{HostKeyStatus::Kind::known, {}}; };
    SFTPModel::services().readPassword = [](const QString&, QObject*, const SFTPModel::SecretAnswer& answer) {
        answer(std::nullopt);
    };
    SFTPModel::services().lookUpIdentity = [](const SFTPServer&) { return std::optional<RemoteIdentity>(); };
    SFTPModel::services().runBatch = [](const SFTPServer&, const QStringList&, const CancelToken&) {
        return std::expected<QString, SFTPError>(u"sftp> pwd\nRemote working directory: /srv\n"_s);
    };
    SFTPServer saved = sftpServer();
    saved.port = 2222;
    Tab serverTab = folderTab("a");
    serverTab.server = saved;
    const auto window = makeWindow();
    // Restored without connecting, so the title can first be checked with the saved port and the
    // sign-in is left to the test.
    window->apply(snapshot(u"single"_s, 0, {{{serverTab}, 0}}), false);
    const PaneTabs::Tab tab = window->pane(0).tabs().value(0);
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->remoteTitle(), u"ana@files.example:2222"_s);

    const std::optional<RemoteConnection> remote = window->tabViewStates().value(tab->id()).remote;
    ASSERT_TRUE(remote && remote->sftp());
    SFTPServer moved = saved;
    // Setting the server before connect() plays a sign-in that ends on a port other than the saved
    // one, 2200 in place of 2222.
    moved.port = 2200;
    remote->sftp()->setServer(moved); // as its form writes it
    remote->sftp()->connect();
    // The sign-in runs in the background, so the title is read only once the model says it is
    // connected.
    VOREL_WAIT_UNTIL(remote->browser()->isConnected(), 10000);
    // The test does not refresh the title itself. The window has to notice the new server and
    // retitle the tab.
    EXPECT_EQ(tab->remoteTitle(), u"ana@files.example:2200"_s);
    remote->disconnect();
}

} // namespace
