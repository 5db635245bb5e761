/*
 * Checks the terminal drawer, whose shell belongs to the window and not to a tab, and the terminal
 * tabs that such a shell can become. The window gets its sessions from the fixture's factories, so
 * each one runs a FakeShell and the tests read what was typed into it, count how often it was
 * ended or let it exit. Following a folder means that followFolderInDrawer() types a cd line,
 * provided the drawer is visible, the setting allows it and the shell is on the same machine as
 * the pane. A drawer shell that is replaced ends at once, while the shell of a closed tab ends at
 * the pruning, after settle().
 */
#include "WindowFixture.h"

using namespace Qt::StringLiterals;

namespace {

using State = RuduzovaModel::TabViewState;

class TerminalDrawerTest : public WindowFixture {};

TEST_F(TerminalDrawerTest, ToggleOpensALocalShellAndReusesIt)
{
    const auto window = makeWindow();
    window->toggleDrawer();
    ASSERT_TRUE(window->showsDrawer());
    const auto session = window->drawerSession();
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->isLocal());
    // The new shell starts in the folder of the active pane.
    EXPECT_EQ(session->localFolder(), folder("home"));
    EXPECT_TRUE(window->terminalSessions().isEmpty()) << "the drawer's terminal belongs to no tab";

    window->toggleDrawer();
    EXPECT_FALSE(window->showsDrawer());
    EXPECT_TRUE(shellOf(session)->running) << "hiding keeps the shell";
    // The active folder changes while the drawer is hidden. Showing it again still has to bring
    // back the same session, not start one for folder b.
    window->pane(0).addTab(folder("b"), {}, true);
    settle();
    window->toggleDrawer();
    EXPECT_TRUE(window->showsDrawer());
    EXPECT_EQ(window->drawerSession(), session);
    EXPECT_EQ(beeps, 0);
}

// Each row brings the active pane to something for which no drawer terminal can be started. The
// toggle must then sound once and leave the drawer closed, without a half-made session behind it.
TEST_F(TerminalDrawerTest, PanesWithoutATerminalBeep)
{
    struct Case {
        const char* name;
        std::function<void(RuduzovaModel&)> show;
    };
    const Case cases[] = {
        {"an FTP server", [](RuduzovaModel& w) { w.openRemote(ftpConnection()); }},
        {"the network view", [](RuduzovaModel& w) { w.setShowsNetwork(true); }},
        {"a terminal tab", [this](RuduzovaModel& w) { w.openBuiltInTerminal(folder("a")); }},
    };
    for (const Case& row : cases) {
        const auto window = makeWindow();
        row.show(*window);
        settle();
        // The counter belongs to the fixture and runs on through the rows, so each row is measured
        // against its own starting value.
        const int before = beeps;
        window->toggleDrawer();
        EXPECT_EQ(beeps, before + 1) << row.name;
        EXPECT_FALSE(window->showsDrawer()) << row.name;
        EXPECT_FALSE(window->drawerSession()) << row.name;
    }
}

TEST_F(TerminalDrawerTest, UseThisPanesTerminalEndsTheOldShell)
{
    const auto window = makeWindow();
    window->toggleDrawer();
    // Keeps the session alive after the window has let go of it, so that its shell can still be
    // asked how it ended.
    const auto local = window->drawerSession();
    EXPECT_TRUE(window->drawerMatchesActivePane());

    const RemoteConnection c = sftpConnection();
    // This splits the window and makes the server's pane active. The local shell in the drawer
    // then no longer fits the active pane.
    window->openRemote(c);
    EXPECT_FALSE(window->drawerMatchesActivePane());
    window->restartDrawerTerminal();
    EXPECT_EQ(shellOf(local)->terminations, 1);
    const auto ssh = window->drawerSession();
    ASSERT_TRUE(ssh);
    EXPECT_EQ(ssh->server(), c.sftp()->server());
    EXPECT_EQ(ssh->startPath(), u"/srv"_s);
    EXPECT_TRUE(window->showsDrawer());
    EXPECT_TRUE(window->drawerMatchesActivePane());

    // Another server of the same host but another port does not match.
    SFTPServer moved = c.sftp()->server();
    // Only the browser's server changes, from port 22 to 2222. The running session keeps the
    // server it was started with, so the two differ.
    moved.port = 2222;
    c.sftp()->setServer(moved);
    EXPECT_FALSE(window->drawerMatchesActivePane());

    // Restarting where no terminal can be had closes the drawer after the sound.
    window->setShowsNetwork(true);
    // The old shell is ended although no new one can follow it: one beep, no drawer, and one
    // termination for the SSH session.
    window->restartDrawerTerminal();
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(window->showsDrawer());
    EXPECT_FALSE(window->drawerSession());
    EXPECT_EQ(shellOf(ssh)->terminations, 1);
}

TEST_F(TerminalDrawerTest, TheDrawerFollowsTheFocusedPane)
{
    const auto window = makeWindow();
    window->toggleDrawer();
    const auto shell = shellOf(window->drawerSession());

    window->pane(0).active().navigate(folder("a"));
    window->followFolderInDrawer();
    // The first byte is Ctrl-U, which clears whatever stands on the shell's input line, and the
    // final carriage return runs the command. The two dashes keep a folder name that starts with a
    // dash from being read as an option. The literal is split in two because the c of cd is a hex
    // digit and would otherwise become part of the \x15 escape.
    EXPECT_EQ(shell->written, QByteArray("\x15" "cd -- '") + (root + u"/a'\r"_s).toUtf8());

    shell->written.clear();
    UserDefaults::standard().setBool(u"drawer.followsFolder"_s, false);
    window->pane(0).active().navigate(folder("b"));
    window->followFolderInDrawer();
    EXPECT_TRUE(shell->written.isEmpty()) << "the setting is off";
    UserDefaults::standard().setString(u"drawer.followsFolder"_s, u"no"_s);
    // No new navigation is needed here: the pane is still at folder b, which was held back while
    // the setting was off.
    window->followFolderInDrawer();
    EXPECT_FALSE(shell->written.isEmpty()) << "not a Boolean counts as on";

    // Folders whose names hold a line break or ^C are never typed.
    for (const QString& name : {u"x\nrm -rf ~"_s, u"y\u0003id"_s}) {
        // The shell is otherwise ready to follow, as the call before the loop showed, so an empty
        // record is due to the name alone.
        shell->written.clear();
        ASSERT_TRUE(QDir(root).mkdir(name));
        window->pane(0).active().navigate(QUrl::fromLocalFile(root + u'/' + name));
        window->followFolderInDrawer();
        EXPECT_TRUE(shell->written.isEmpty()) << name.toStdString();
    }

    shell->written.clear();
    window->toggleDrawer();
    window->pane(0).active().navigate(folder("c"));
    window->followFolderInDrawer();
    EXPECT_TRUE(shell->written.isEmpty()) << "the drawer is hidden";
}

TEST_F(TerminalDrawerTest, AnSSHDrawerFollowsOnlyTheSameServer)
{
    const auto window = makeWindow();
    const RemoteConnection c = sftpConnection();
    window->openRemote(c);
    window->toggleDrawer();
    const auto shell = shellOf(window->drawerSession());
    window->drawerSession()->setReportedDirectory(u"/srv"_s); // the remote shell waits at its prompt
    c.sftp()->open(u"/srv/www"_s);
    window->followFolderInDrawer();
    EXPECT_EQ(shell->written, QByteArray("\x15" "cd -- '/srv/www'\r"));

    shell->written.clear();
    // The shell is reported as waiting again in its new folder, so a pending command cannot be the
    // reason why nothing is typed below.
    window->drawerSession()->setReportedDirectory(u"/srv/www"_s);
    // Host, user and port stay the same and only the start path changes, from /srv to /. The
    // comparison covers the whole record, so that is enough to stop the drawer from following.
    SFTPServer other = c.sftp()->server();
    other.startPath = u"/"_s;
    c.sftp()->setServer(other);
    c.sftp()->open(u"/tmp"_s);
    window->followFolderInDrawer();
    EXPECT_TRUE(shell->written.isEmpty()) << "another start path is another server";
}

// The session object itself moves from the drawer to a tab, without a restart, so it must be the
// same pointer afterwards and must not have been terminated.
TEST_F(TerminalDrawerTest, MoveToTabHandsTheShellToANewTab)
{
    struct Case {
        const char* name;
        bool ssh;
    };
    for (const Case& row : {Case{"local shell", false}, Case{"ssh shell", true}}) {
        const auto window = makeWindow();
        // The drawer opened below for the local row starts in this folder, which later tells the
        // shell's folder from the pane's.
        window->pane(0).active().navigate(folder("a"));
        if (row.ssh) {
            const RemoteConnection c = sftpConnection();
            window->openRemote(c);
        }
        window->toggleDrawer();
        const auto session = window->drawerSession();
        ASSERT_TRUE(session) << row.name;
        if (row.ssh) {
            // Opening the server made pane 1 active. Going back to pane 0 makes the new tab appear
            // there, as in the local row.
            window->setActivePaneIndex(0);
            settle();
        }
        // Moves the pane away from where the shell started. The local row then expects a, the
        // shell's own folder, and the SSH row expects b, because a remote shell has no local
        // folder to offer.
        window->pane(0).active().navigate(folder("b"));

        window->moveDrawerToTab();
        EXPECT_FALSE(window->showsDrawer()) << row.name;
        EXPECT_FALSE(window->drawerSession()) << row.name;
        const PaneTabs::Tab tab = window->pane(0).activeTab();
        EXPECT_EQ(tab->url(), folder(row.ssh ? "b" : "a")) << row.name << ": the pane's folder, else the shell's";
        EXPECT_EQ(window->tabViewStates().value(tab->id()), (State{std::nullopt, false, session, std::nullopt, nullptr}));
        EXPECT_EQ(window->activeTerminal(), session) << row.name << ": shown at once";
        EXPECT_EQ(window->terminalSessions(), QList<std::shared_ptr<TerminalSession>>{session});
        EXPECT_EQ(tab->remoteSymbol(), u"terminal"_s);
        EXPECT_EQ(shellOf(session)->terminations, 0) << row.name;

        // The drawer is empty after the move, so the next toggle has to start another session and
        // not show the one that is now in the tab.
        window->toggleDrawer();
        settle();
        EXPECT_NE(window->drawerSession(), session) << row.name << ": a new terminal";
    }
    const auto window = makeWindow();
    // With nothing in the drawer the call must not add an empty tab.
    window->moveDrawerToTab();
    EXPECT_EQ(window->pane(0).tabs().size(), 1);
}

TEST_F(TerminalDrawerTest, TerminalTabsEndTheirShellAtThePruningAfterClosing)
{
    const auto window = makeWindow();
    window->openBuiltInTerminal(folder("a"));
    // The shared pointer keeps the tab readable after it has been removed from the pane.
    const PaneTabs::Tab tab = window->pane(0).activeTab();
    const auto session = window->activeTerminal();
    ASSERT_TRUE(session);
    EXPECT_EQ(tab->url(), folder("a"));
    EXPECT_EQ(tab->remoteTitle(), u"a · Terminal"_s);
    // The title uses the last part of the reported path, so root/c gives c although the shell was
    // started in a.
    session->setReportedDirectory(root + u"/c"_s);
    EXPECT_EQ(tab->remoteTitle(), u"c · Terminal"_s) << "the title follows the shell";

    ASSERT_TRUE(window->pane(0).remove(tab->id()));
    EXPECT_EQ(shellOf(session)->terminations, 0) << "not before the pruning";
    settle();
    EXPECT_EQ(shellOf(session)->terminations, 1);
    EXPECT_TRUE(window->terminalSessions().isEmpty());
}

TEST_F(TerminalDrawerTest, SSHShellsOfAServerTabAreReusedWhileTheyRun)
{
    const auto window = makeWindow();
    const RemoteConnection c = sftpConnection();
    window->openRemote(c);
    const QUuid tab = window->stateTab();

    // The terminal covers the server in its own tab: the session is shown and c is parked.
    // showParkedRemote() turns this round, and the shell goes on running in the parked field,
    // where the next openTerminal() finds it.
    window->openTerminal(c.sftp()->server(), u"/srv"_s, c);
    const auto first = window->activeTerminal();
    ASSERT_TRUE(first);
    EXPECT_EQ(window->tabViewStates().value(tab), (State{std::nullopt, false, first, c, nullptr}));
    EXPECT_EQ(window->pane(1).active().remoteSymbol(), u"terminal"_s);
    window->showParkedRemote(tab);

    first->setReportedDirectory(u"/srv"_s); // the remote shell waits at its prompt
    window->openTerminal(c.sftp()->server(), u"/srv/www"_s, c);
    EXPECT_EQ(window->activeTerminal(), first) << "reused while it runs";
    EXPECT_EQ(shellOf(first)->written, QByteArray("\x15" "cd -- '/srv/www'\r")) << "followed to the browser's folder";
    window->showParkedRemote(tab);

    // Plays a shell that exits by itself: the process no longer runs and the session has ended
    // with code 0. Since terminate() is not called, the count below stays at zero.
    shellOf(first)->running = false;
    first->setState(TerminalSession::State::ended(0));
    window->openTerminal(c.sftp()->server(), u"/srv"_s, c);
    const auto second = window->activeTerminal();
    EXPECT_NE(second, first);
    EXPECT_EQ(shellOf(first)->terminations, 0) << "an ended shell is not ended again";
    EXPECT_EQ(window->terminalSessions(), QList<std::shared_ptr<TerminalSession>>{second});

    // A shell parked in a server tab ends when that tab closes.
    window->showParkedRemote(tab);
    // Another tab is there before the server's tab closes, and the parked shell has to go with the
    // closed one.
    window->pane(1).addTab(folder("c"), {}, false);
    ASSERT_TRUE(window->pane(1).remove(tab));
    settle();
    EXPECT_EQ(shellOf(second)->terminations, 1);
    EXPECT_TRUE(window->terminalSessions().isEmpty());

    // The connection is new and in no tab, so there is no place for a terminal and no session may
    // be left in the list.
    window->openTerminal(c.sftp()->server(), std::nullopt, ftpConnection());
    EXPECT_TRUE(window->terminalSessions().isEmpty()) << "no tab shows that connection";
}

} // namespace
