/*
 * Checks what a tab shows in place of its folder (a server, the network view or a terminal) and
 * what it keeps parked behind that. A test changes the state through the window's calls, or stores
 * a State directly to reach a mix it wants, then reads it back through tabViewStates(), the active
 * accessors, remote() and the tab's title. Switching tabs, pruning closed tabs and retinting
 * happen on a later turn of the event loop, so settle() has to come between such a step and its
 * check. Connections and terminals are compared by identity or value after the window has moved
 * them about, which is why the tests keep their own copies.
 */
#include "WindowFixture.h"

#include "app/terminal/TerminalWarning.h"

#include "core/localization/TextFormat.h"
#include "core/platform/AppNotifications.h"
#include "tests/support/WaitUntil.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

using State = RuduzovaModel::TabViewState;
using Kind = RuduzovaModel::TabContent::Kind;

class TabViewStateTest : public WindowFixture {
protected:
    // Built outside the window, so the window knows nothing of the session until a test hands it
    // over. Each call makes a new session with its own shell, and comparing pointers tells two of
    // them apart.
    std::shared_ptr<TerminalSession> localTerminal() const
    {
        return std::make_shared<TerminalSession>(folder("a"), std::make_shared<FakeShell>());
    }
};

// The State fields stand in this order: server shown, network view on, terminal shown, server
// parked, terminal parked. The checks compare whole values, so a field left over from an earlier
// step fails them as well.
TEST_F(TabViewStateTest, ShowingAServerATerminalOrTheNetworkParksAndSwaps)
{
    const auto window = makeWindow();
    const QUuid tab = window->stateTab();
    // The calls below act on the state tab, while the titles are read from pane 0. This makes sure
    // both mean the same tab.
    ASSERT_EQ(tab, window->pane(0).activeID());
    const RemoteConnection c = sftpConnection();
    const auto t = localTerminal();

    window->setActiveRemote(c);
    EXPECT_EQ(window->tabViewStates().value(tab), (State{c, false, nullptr, std::nullopt, nullptr}));
    EXPECT_EQ(window->pane(0).active().remoteTitle(), c.serverLabel());
    EXPECT_EQ(window->pane(0).active().remoteSymbol(), u"network"_s);

    // A tab showing C with T parked: T and C swap places both ways.
    window->storeTabViewState(tab, State{c, false, nullptr, std::nullopt, t});
    // Trace of the swap: {c, false, null, none, t} becomes {none, false, t, c, null}. The terminal
    // moves from the parked field to the shown one and the server goes the other way, so nothing
    // is lost and the next call can undo it.
    window->setActiveTerminal(t);
    EXPECT_EQ(window->tabViewStates().value(tab), (State{std::nullopt, false, t, c, nullptr}));
    EXPECT_FALSE(window->activeRemote());
    window->setActiveRemote(c);
    EXPECT_EQ(window->tabViewStates().value(tab), (State{c, false, nullptr, std::nullopt, t}));
    EXPECT_FALSE(window->activeTerminal());

    // T is still parked from the swap above, so the expected state also shows that the network
    // view does not keep it for later.
    window->setShowsNetwork(true);
    EXPECT_EQ(window->tabViewStates().value(tab), (State{std::nullopt, true, nullptr, std::nullopt, nullptr}))
        << "the network view drops both parked values";
    EXPECT_EQ(window->pane(0).active().remoteTitle(), u"Network"_s);

    // A new terminal on a server tab with nothing parked forgets the server.
    window->setActiveRemote(c);
    // A second session, not t: finding it in the state proves that the new terminal is shown and
    // not the one parked earlier.
    const auto other = localTerminal();
    window->setActiveTerminal(other);
    EXPECT_EQ(window->tabViewStates().value(tab), (State{std::nullopt, false, other, std::nullopt, nullptr}));
    EXPECT_TRUE(c.browser()->isConnected()) << "nothing is disconnected by showing something else";
}

// Each tab has its own state, and the window's active accessors follow whichever tab is active
// once the queued switch has run.
TEST_F(TabViewStateTest, SwitchingTabsRestoresTheirStates)
{
    const auto window = makeWindow();
    const QUuid first = window->pane(0).activeID();
    const RemoteConnection c = ftpConnection();
    window->setActiveRemote(c);
    // The last argument makes the new tab active at once in the pane, but the window takes over
    // that tab's state only on a later turn. Until settle() runs, activeRemote() still answers for
    // the first tab.
    window->pane(0).addTab(folder("b"), {}, true);
    EXPECT_TRUE(window->activeRemote()) << "the switch waits for a later turn";
    settle();
    EXPECT_FALSE(window->activeRemote());
    EXPECT_FALSE(window->showsNetwork());
    EXPECT_FALSE(window->activeTerminal());

    // The second tab gets a state of its own first, so going back has to restore the server and
    // also take the network view away.
    window->setShowsNetwork(true);
    window->pane(0).setActiveID(first);
    settle();
    EXPECT_EQ(window->activeRemote(), c);
    EXPECT_FALSE(window->showsNetwork());
}

TEST_F(TabViewStateTest, OpenRemoteSplitsASinglePaneAndListsOnce)
{
    const auto window = makeWindow();
    const QUuid left = window->pane(0).activeID();
    // Pane 1 has an active tab even while the window shows a single pane. Its id is taken before
    // the split to show that openRemote() uses that very tab and does not add one.
    const QUuid right = window->pane(1).activeID();
    const RemoteConnection c = sftpConnection();
    window->openRemote(c);
    EXPECT_EQ(window->splitMode(), SplitMode::horizontal);
    EXPECT_EQ(window->activePaneIndex(), 1);
    EXPECT_EQ(window->stateTab(), right);
    EXPECT_EQ(window->remote(1).kind, Kind::remote);
    EXPECT_EQ(window->remote(1).connection, c);
    EXPECT_FALSE(window->tabViewStates().contains(left)) << "the first pane's tab is unchanged";
    // The split is also written to the settings, so a change of mode made by openRemote() is
    // stored like one the user picks.
    EXPECT_EQ(UserDefaults::standard().stringValue(u"ruduzova.splitMode"_s), u"horizontal"_s);

    // Opening the same connection again must leave one entry in the list, not two.
    window->openRemote(c);
    EXPECT_EQ(window->remoteConnections(), QList<RemoteConnection>{c});
    EXPECT_EQ(window->foldedTabs(), QSet<QUuid>{left});

    // Already split: the active pane's tab shows the next server.
    window->setActivePaneIndex(0);
    settle();
    // With the split in place openRemote() no longer moves to pane 1: d lands in pane 0, the
    // active one, and c stays where it was.
    const RemoteConnection d = ftpConnection();
    window->openRemote(d);
    EXPECT_EQ(window->remote(0).connection, d);
    EXPECT_EQ(window->remote(1).connection, c);
}

TEST_F(TabViewStateTest, CloseRemoteClearsItEverywhere)
{
    const auto window = makeWindow();
    const RemoteConnection c = sftpConnection();
    window->openRemote(c);
    const QUuid shown = window->stateTab();
    // The same server is now in two places, shown in pane 1 and about to be parked in pane 0, so
    // closing it has to reach both tabs.
    const QUuid parkedIn = window->pane(0).activeID();
    const auto t = localTerminal();
    window->storeTabViewState(parkedIn, State{std::nullopt, false, t, c, nullptr});
    // The state was stored directly, so the title is brought in line by hand before closeRemote()
    // is tried.
    window->refreshTabTitle(parkedIn);

    window->closeRemote(c);
    EXPECT_FALSE(c.browser()->isConnected());
    EXPECT_TRUE(window->remoteConnections().isEmpty());
    EXPECT_FALSE(window->activeRemote());
    EXPECT_EQ(window->tabViewStates().value(parkedIn), (State{std::nullopt, false, t, std::nullopt, nullptr}))
        << "the other fields stay";
    // State{} is a plain folder tab: nothing shown over the folder and nothing parked.
    EXPECT_EQ(window->tabViewStates().value(shown), State{});
    EXPECT_EQ(window->pane(1).active().remoteTitle(), std::nullopt) << "retitled: the folder name shows";
    EXPECT_EQ(window->pane(0).active().remoteTitle(),
              localizedFormat(u"%@ · Terminal"_s, {t->displayTitle()}));

    // A terminal parked beside the closed server on the state tab is dropped.
    const RemoteConnection d = ftpConnection();
    window->openRemote(d);
    window->storeTabViewState(window->stateTab(), State{d, false, nullptr, std::nullopt, t});
    // Compare with the tab above, where the terminal was the thing shown and stayed. Here it was
    // only parked behind the server, and it goes with the server, so the tab falls back to its
    // folder.
    window->closeRemote(d);
    EXPECT_EQ(window->tabViewStates().value(window->stateTab()), State{});
}

// A server opened beside a folder that is gone (a home without Downloads):
// after Disconnect the tab shows the nearest folder that is there, never an
// error about a missing file.
TEST_F(TabViewStateTest, DisconnectShowsTheNearestFolderThatIsThere)
{
    // Has to happen before makeWindow(), which opens pane 1 on this folder, so that the pane
    // starts on a folder that is not there.
    ASSERT_TRUE(QDir(root + u"/downloads"_s).removeRecursively());
    const auto window = makeWindow();
    const RemoteConnection c = ftpConnection();
    window->openRemote(c);
    ASSERT_EQ(window->remote(1).connection, c);
    window->closeRemote(c);
    // The pane stood on root/downloads. That is gone, so the search goes up one level and stops at
    // root, which exists.
    EXPECT_EQ(window->pane(1).active().url(), QUrl::fromLocalFile(root));
    EXPECT_EQ(window->pane(0).active().url(), folder("home")) << "the other pane stays";
}

// Tells apart two kinds of connection: one the window opened, which outlives its tab, and one made
// for a copied tab, which belongs to that tab and is disconnected when it is pruned.
TEST_F(TabViewStateTest, DuplicatedServerTabsOwnTheirConnection)
{
    // The copy lists its folder as a new browser does: through sftp, here a
    // double that reports the folder asked for.
    SFTPModel::services().runBatch = [](const SFTPServer&, const QStringList& lines, const CancelToken&) {
        // Takes the folder out of a quoted cd line. For cd "/srv" the first four characters and
        // the closing quote are cut, which leaves /srv. A batch that starts with anything else is
        // answered with the root folder.
        const QString folder = lines.first().startsWith(u"cd "_s) ? lines.first().mid(4).chopped(1) : u"/"_s;
        return std::expected<QString, SFTPError>(u"Remote working directory: "_s + folder + u'\n');
    };
    const auto window = makeWindow();
    const RemoteConnection c = sftpConnection();
    window->openRemote(c);
    settle();
    PaneTabs& right = window->pane(1);
    // In the commander layout the copy stays in the second pane.
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::commander);
    // Passing no folder asks for a copy of the active tab. The layout is changed only around this
    // call and put back before the checks.
    const PaneTabs::Tab copy = right.addTab(std::nullopt, {}, true);
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
    ASSERT_EQ(window->tabOwnedRemotes().size(), 1);
    const RemoteConnection owned = window->tabOwnedRemotes().first();
    // The copy must have a connection object of its own, although the server behind it is the
    // same. Sharing one would let closing the copy disconnect the original.
    EXPECT_NE(owned, c);
    EXPECT_EQ(owned.sftp()->server(), c.sftp()->server());
    // The copy signs in through runBatch in the background, so its state has to be waited for and
    // not read at once.
    VOREL_WAIT_UNTIL(owned.browser()->isConnected());
    EXPECT_EQ(owned.sftp()->path(), c.sftp()->path());
    EXPECT_EQ(window->tabViewStates().value(copy->id()).remote, owned);
    EXPECT_EQ(copy->remoteTitle(), c.serverLabel());
    // Gives the pruning a chance to run while the copy's tab is still open. The connection has to
    // survive it.
    settle();
    EXPECT_TRUE(owned.browser()->isConnected());

    // remove() only takes the tab away. The owned connection ends at the pruning, which settle()
    // lets run.
    ASSERT_TRUE(right.remove(copy->id()));
    settle();
    EXPECT_FALSE(owned.browser()->isConnected()) << "pruned after its tab closed";
    EXPECT_TRUE(window->tabOwnedRemotes().isEmpty());
    EXPECT_TRUE(c.browser()->isConnected());
    EXPECT_FALSE(window->tabViewStates().contains(copy->id()));

    // Closing the tab of a server opened in the window keeps it connected and listed.
    const QUuid serverTab = right.activeID();
    // Gives the pane another tab first, so the server's tab is not the last one when it is
    // removed.
    right.addTab(folder("c"), {}, false);
    ASSERT_TRUE(right.remove(serverTab));
    settle();
    EXPECT_TRUE(c.browser()->isConnected());
    EXPECT_EQ(window->remoteConnections(), QList<RemoteConnection>{c});

    // A duplicated terminal tab lists its folder; a network tab shows the network.
    window->setActivePaneIndex(0);
    settle();
    window->setShowsNetwork(true);
    const PaneTabs::Tab network = window->pane(0).addTab(std::nullopt, {}, false);
    EXPECT_EQ(window->remote(network->id()).kind, Kind::network);
    window->setActiveTerminal(localTerminal());
    const PaneTabs::Tab plain = window->pane(0).addTab(std::nullopt, {}, false);
    EXPECT_TRUE(window->remote(plain->id()).isFolder());
}

TEST_F(TabViewStateTest, WhatAPaneShowsDependsOnTheLayout)
{
    const auto window = makeWindow();
    const QUuid right = window->pane(1).activeID();
    const auto t = localTerminal();
    const RemoteConnection c = ftpConnection();
    // Holds a server and a terminal as shown at the same time. The state is stored directly to
    // find out which of them wins.
    window->storeTabViewState(right, State{c, false, t, std::nullopt, nullptr});
    EXPECT_EQ(window->remote(right).kind, Kind::terminal) << "a terminal comes first";
    window->refreshTabTitle(right);
    EXPECT_EQ(window->pane(1).active().remoteSymbol(), u"terminal"_s);

    // remote() with a tab id answers for that tab whatever is on screen, while remote() with a
    // pane index answers for what the pane shows. With a single pane, index 1 is therefore a
    // folder although its tab holds a terminal.
    EXPECT_TRUE(window->remote(1).isFolder()) << "pane 1 of a single pane";
    window->setSplitMode(SplitMode::horizontal);
    EXPECT_EQ(window->remote(1).kind, Kind::terminal);
    // In these two layouts the pane reports its folder. The tab's state is not cleared, only
    // passed over.
    for (RuduzovaLayout layout : {RuduzovaLayout::commander, RuduzovaLayout::dos}) {
        RuduzovaPreferences::shared().setLayout(layout);
        EXPECT_TRUE(window->remote(1).isFolder()) << toString(layout).toStdString();
        EXPECT_FALSE(window->anyPaneShowsRemote());
    }
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
    EXPECT_FALSE(window->anyPaneShowsRemote()) << "a server behind a terminal is not shown";
    // An id no tab has must give a folder, not fail.
    EXPECT_TRUE(window->remote(QUuid::createUuid()).isFolder());
}

TEST_F(TabViewStateTest, UploadsAndDownloadsGoThroughTheFolderPane)
{
    // Created before the window, so the first listing of the home folder already holds it.
    QFile file(root + u"/home/up.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    auto window = makeWindow();
    PaneModel& left = window->pane(0).active();
    // The file is selected only after the first listing has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !left.isLoading(); }, vorelWaitMilliseconds(10000)));
    left.setSelection({QUrl::fromLocalFile(root + u"/home/up.txt"_s)});

    const RemoteConnection c = sftpConnection();
    window->openRemote(c);
    // Stays usable after the window is destroyed further down, because c still holds the model.
    RemoteBrowserModel* browser = c.browser();
    EXPECT_TRUE(window->canUploadSelection(c));
    EXPECT_EQ(browser->destinationFolder(), folder("home"));
    EXPECT_EQ(browser->uploadSources(), QList<QUrl>{QUrl::fromLocalFile(root + u"/home/up.txt"_s)});
    EXPECT_FALSE(browser->isOutOfSight(folder("home")));
    EXPECT_EQ(browser->downloadPlace(folder("home")), u"home"_s) << "a folder a pane shows goes by its name";

    const RemoteConnection d = ftpConnection();
    // Puts d over the folder pane. Both panes then show servers, so no folder pane is left to
    // upload from, and the browser of c has to fall back for its download folder.
    window->setActivePaneIndex(0);
    settle();
    window->openRemote(d);
    EXPECT_FALSE(window->canUploadSelection(c)) << "the other pane shows another server";
    EXPECT_TRUE(browser->uploadSources().isEmpty());
    EXPECT_EQ(browser->destinationFolder(), folder("home")) << "the active pane's tab under the server";
    EXPECT_TRUE(browser->isOutOfSight(folder("home"))) << "no pane shows the folder behind a server";
    EXPECT_EQ(browser->downloadPlace(folder("home")), root + u"/home"_s) << "a folder no pane shows goes by its path";

    // A single pane has no other pane beside the server to take a selection from.
    window->setSplitMode(SplitMode::single);
    EXPECT_FALSE(window->canUploadSelection(d)) << "one pane";
    // From here on the model lives without its window, and what it used to ask the window must
    // have an answer of its own.
    window.reset();
    EXPECT_EQ(browser->destinationFolder(), std::nullopt);
    EXPECT_FALSE(browser->isOutOfSight(folder("home"))) << "no window says";
    EXPECT_TRUE(browser->uploadSources().isEmpty());
}

TEST_F(TabViewStateTest, ParkedServerComesBackAndFollowsTheShell)
{
    const auto window = makeWindow();
    const RemoteConnection c = sftpConnection();
    window->openRemote(c);
    const QUuid tab = window->stateTab();
    // Naming the connection puts the terminal into the tab that shows it and parks the server
    // there.
    window->openTerminal(c.sftp()->server(), u"/srv"_s, c);
    ASSERT_TRUE(window->hasParkedRemote(tab));
    const auto terminal = window->activeTerminal();
    ASSERT_TRUE(terminal);
    // The folder reported by the shell is where the browser goes when it comes back: it was at
    // /srv and reopens at /srv/logs.
    terminal->setReportedDirectory(u"/srv/logs"_s);

    window->showParkedRemote(tab);
    EXPECT_EQ(window->tabViewStates().value(tab), (State{c, false, nullptr, std::nullopt, terminal}));
    EXPECT_EQ(window->activeRemote(), c);
    EXPECT_EQ(c.sftp()->path(), u"/srv/logs"_s);
    EXPECT_EQ(window->pane(1).active().remoteTitle(), c.serverLabel());

    window->showParkedRemote(tab); // nothing parked beside a terminal any more
    EXPECT_EQ(window->activeRemote(), c);
    // An unknown tab only has to be tolerated, so no check follows.
    window->showParkedRemote(QUuid::createUuid());
}

TEST_F(TabViewStateTest, TerminalColourRetitlesEveryStatedTab)
{
    const auto window = makeWindow();
    const RemoteConnection c = sftpConnection();
    window->openRemote(c);
    window->openTerminal(c.sftp()->server(), std::nullopt, c);
    // The standard tint is the server's warning colour.
    const std::optional<QColor> warning = TerminalWarning::color(c.sftp()->server());
    // Without this, a missing warning colour and a missing tint would compare equal and the next
    // check would pass for nothing.
    ASSERT_TRUE(warning);
    EXPECT_EQ(window->pane(1).active().remoteTint(), warning);

    // Changing the factory alone repaints nothing. The posted notification makes the window ask
    // for the tint again, and the fixture's TearDown puts the factory back.
    RuduzovaModel::factory().serverTint = [](const SFTPServer&) { return std::optional<QColor>(Qt::red); };
    AppNotifications::shared().postTerminalColorChanged();
    EXPECT_EQ(window->pane(1).active().remoteTint(), warning) << "on a later turn";
    settle();
    EXPECT_EQ(window->pane(1).active().remoteTint(), QColor(Qt::red));
}

} // namespace
