#include "app/terminal/GuardedTerminalView.h"
#include "app/terminal/TerminalHost.h"
#include "app/terminal/TerminalPanelView.h"
#include "app/terminal/TerminalSession.h"
#include "app/terminal/TerminalWarning.h"

#include "core/platform/UserDefaults.h"

#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using TerminalWarning::Choice;

namespace {

// Counts as running until terminate() is called and drops whatever is written to it, so a panel
// sees a live terminal although no process exists.
class StandingShell final : public TerminalShell {
public:
    bool isRunning() const override { return running; }
    void terminate() override { running = false; }
    void write(const QByteArray&) override {}
    // Public so that a test can hand over a shell that has already stopped, which the panel
    // replaces when it is shown.
    bool running = true;
};

// The shell goes in already running: showing a panel starts a new one for a session whose shell is
// stopped, and here that would mean a real connection.
std::shared_ptr<TerminalSession> serverSession(const QString& host, const QString& user)
{
    return std::make_shared<TerminalSession>(SFTPServer{host, user, 22, u"/"_s}, std::nullopt,
                                             std::make_shared<StandingShell>());
}

// The panel shown in a window of its own.
std::unique_ptr<TerminalPanelView> shown(const std::shared_ptr<TerminalSession>& session,
                                         std::function<void()> showFiles = {})
{
    auto panel = std::make_unique<TerminalPanelView>(session, std::move(showFiles));
    panel->resize(700, 300);
    panel->show();
    // The isVisible() checks and the mouse clicks in the tests need a window that is on screen.
    // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    return panel;
}

// Picks a colour from the panel's menu as a user does; returns which items
// showed the check mark.
QList<Choice> pickColor(TerminalPanelView& panel, Choice choice)
{
    QList<Choice> checked;
    const qsizetype index = TerminalWarning::allChoices().indexOf(choice);
    // Queued before the click because the click is expected to stay in the menu's own event loop
    // until an item is chosen, and the timer fires inside that loop. The lambda writes to the
    // local list by reference, so it must run before this function returns.
    QTimer::singleShot(0, [&checked, index] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Without an open menu the list stays empty, and a caller that compares it with the
        // expected check mark fails.
        if (!menu)
            return;
        const QList<QAction*> actions = menu->actions();
        // Menu items are matched to allChoices() by position alone, and an icon counts as the
        // check mark. A separator or an extra item in the menu would shift the match.
        for (qsizetype i = 0; i < actions.size(); ++i)
            if (!actions.at(i)->icon().isNull())
                checked.append(TerminalWarning::allChoices().at(i));
        // One press more than the index: a freshly opened menu has no item highlighted, so the
        // first Down lands on item 0. A choice at index 2 takes three presses.
        for (qsizetype i = 0; i <= index; ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mouseClick(panel.colorMenuButton(), Qt::LeftButton);
    return checked;
}

// Reads the palette, not the painted pixels, so it sees the colour only while the strip is
// coloured through its Window role.
QColor stripColor(const TerminalPanelView& panel)
{
    return panel.strip()->palette().color(QPalette::Window);
}

TEST(TerminalPanelViewTest, WarningStripBadgeAndColourMenu)
{
    auto session = serverSession(u"abc"_s, u"ana"_s);
    auto panel = shown(session);
    EXPECT_EQ(panel->strip()->height(), TerminalPanelView::stripHeight);
    EXPECT_EQ(stripColor(*panel), TerminalWarning::namedColor(TerminalWarning::NamedColor::indigo));
    EXPECT_EQ(panel->badge(), nullptr);

    // The returned list is read before the pick takes effect, so it names the former choice:
    // automatic here, and none at the next pick.
    EXPECT_EQ(pickColor(*panel, Choice::none), QList<Choice>{Choice::automatic});
    EXPECT_EQ(UserDefaults::standard().stringValue(u"terminal.color.ana@abc"_s), u"none"_s);
    EXPECT_EQ(panel->colorVersion(), 1);
    // The strip is not hidden but shrunk to nothing, which is why its height is compared rather
    // than its visibility.
    EXPECT_EQ(panel->strip()->height(), 0);

    EXPECT_EQ(pickColor(*panel, Choice::green), QList<Choice>{Choice::none});
    EXPECT_EQ(stripColor(*panel), TerminalWarning::namedColor(TerminalWarning::NamedColor::green));
    pickColor(*panel, Choice::automatic);
    EXPECT_EQ(stripColor(*panel), TerminalWarning::namedColor(TerminalWarning::NamedColor::indigo));

    auto root = serverSession(u"abc"_s, u"root"_s);
    auto rootPanel = shown(root);
    ASSERT_NE(rootPanel->badge(), nullptr);
    EXPECT_EQ(rootPanel->badge()->text(), u"root"_s);
    EXPECT_TRUE(rootPanel->badge()->isVisible());
    // For root the choice is stored but does not reach the strip: green leaves it red, and the
    // none picked below leaves it at full height, where the same pick brought ana's strip to 0.
    EXPECT_EQ(pickColor(*rootPanel, Choice::green), QList<Choice>{Choice::automatic});
    EXPECT_EQ(stripColor(*rootPanel), TerminalWarning::namedColor(TerminalWarning::NamedColor::red))
        << "root stays red whatever is chosen";
    EXPECT_EQ(pickColor(*rootPanel, Choice::none), QList<Choice>{Choice::green}) << "the check mark follows the choice";
    EXPECT_EQ(rootPanel->strip()->height(), TerminalPanelView::stripHeight);
}

TEST(TerminalPanelViewTest, EndBar)
{
    struct Case {
        const char* name;
        TerminalSession::State state;
        // Empty text stands for a hidden bar; otherwise this is the exact message.
        QString text;
    };
    const Case cases[] = {
        {"running", TerminalSession::State::running(), QString()},
        {"exit code 0", TerminalSession::State::ended(0), u"The session ended."_s},
        {"ended by a signal", TerminalSession::State::ended(), u"The session ended."_s},
        {"exit code 130", TerminalSession::State::ended(130), u"The session ended (exit code 130)."_s},
        {"failed", TerminalSession::State::failed(u"The server address cannot be used for a terminal."_s),
         u"The server address cannot be used for a terminal."_s},
    };
    auto session = serverSession(u"h"_s, u"ana"_s);
    auto panel = shown(session);
    // One panel goes through all the states in turn, so a message left over from the case before
    // would show up. Exit code 0 and an end without a code read alike; only a code such as 130 is
    // named.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session->setState(c.state);
        EXPECT_EQ(panel->endBar()->isVisible(), !c.text.isEmpty());
        EXPECT_EQ(panel->endMessage()->text(), c.text);
    }
}

TEST(TerminalPanelViewTest, ServerFilesOnlyWhenOffered)
{
    auto session = serverSession(u"h"_s, u"ana"_s);
    // This panel is a temporary, gone at the end of the statement; the session lives on and serves
    // the second panel below.
    EXPECT_EQ(shown(session)->serverFilesButton(), nullptr);
    int asked = 0;
    auto panel = shown(session, [&asked] { ++asked; });
    ASSERT_NE(panel->serverFilesButton(), nullptr);
    QTest::mouseClick(panel->serverFilesButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
}

TEST(TerminalPanelViewTest, ASecondHostTakesTheViewOver)
{
    auto session = serverSession(u"h"_s, u"ana"_s);
    // Fed before any panel exists, so finding this line at the end shows that the same view was
    // handed on and not built anew.
    session->view()->feed("kept screen");
    auto first = shown(session);
    EXPECT_EQ(session->view()->parentWidget(), first->host());
    auto second = shown(session);
    EXPECT_EQ(session->view()->parentWidget(), second->host());
    const TerminalShell* process = session->process().get();
    // A Qt parent deletes its children, so the dying host has to let go of the view first;
    // otherwise the session would be left without it.
    second.reset();
    ASSERT_NE(session->view(), nullptr) << "the view outlives its host";
    EXPECT_EQ(session->view()->screen().lineText(0), u"kept screen"_s);
    EXPECT_EQ(session->process().get(), process);
    // The first panel is still visible but no longer holds the view. Hiding and showing it makes
    // it claim the view again.
    first->hide();
    first->show();
    EXPECT_EQ(session->view()->parentWidget(), first->host());
}

TEST(TerminalPanelViewTest, ShowingStartsAndReconnectRestarts)
{
    // A fixed shell keeps the test independent of the login shell and its start-up files.
    qputenv("SHELL", "/bin/sh");
    auto idle = std::make_shared<StandingShell>();
    idle->running = false;
    auto session = std::make_shared<TerminalSession>(QUrl::fromLocalFile(QDir::tempPath()), idle);
    auto panel = shown(session);
    EXPECT_NE(session->process().get(), idle.get()) << "shown: a shell started";
    EXPECT_EQ(panel->location()->text(), QDir::tempPath());
    session->setReportedDirectory(u"/"_s);
    EXPECT_EQ(panel->location()->text(), QDir::tempPath()) << "the header keeps the start folder";

    // This goes to a real shell process, whose end arrives later through the event loop, hence the
    // wait for the bar.
    session->process()->write("exit 3\n");
    VOREL_WAIT_UNTIL(panel->endBar()->isVisible());
    EXPECT_EQ(panel->endMessage()->text(), u"The session ended (exit code 3)."_s);
    const TerminalShell* ended = session->process().get();
    QTest::mouseClick(panel->reconnectButton(), Qt::LeftButton);
    EXPECT_NE(session->process().get(), ended);
    EXPECT_FALSE(panel->endBar()->isVisible());
    // Reconnecting started another real shell, which is ended here so that it does not outlast the
    // test.
    session->endShell();
}

// A folder whose path holds a line break or another control character is
// never typed into the shell: the panel says so under its header, naming the
// part of the path that holds it with its marks, until it is asked to follow
// to a folder it can type.
TEST(TerminalPanelViewTest, TheHeaderSaysWhyTheShellDidNotFollow)
{
    const struct {
        QString folder;
        // The part of the path that holds the line break, with the break drawn as a visible mark.
        // In the second folder that is the middle part, not the last one.
        QString named;
    } folders[] = {
        {u"/srv/two\nlines"_s, u"two⏎lines"_s},
        {u"/srv/two\nlines/sub"_s, u"two⏎lines"_s},
    };
    const std::shared_ptr<TerminalSession> sessions[] = {
        std::make_shared<TerminalSession>(QUrl::fromLocalFile(QDir::tempPath()), std::make_shared<StandingShell>()),
        serverSession(u"h"_s, u"ana"_s),
    };
    for (const std::shared_ptr<TerminalSession>& session : sessions) {
        SCOPED_TRACE(session->isLocal() ? "local" : "server");
        const auto panel = shown(session);
        EXPECT_FALSE(panel->followNote()->isVisible());
        for (const auto& c : folders) {
            SCOPED_TRACE(c.folder.toStdString());
            session->follow(c.folder);
            EXPECT_TRUE(panel->followNote()->isVisible());
            EXPECT_EQ(panel->followNote()->text(),
                      u"The terminal stays here: the name “"_s + c.named
                          + u"” holds a line break or another control character, "
                            u"which can’t be typed into the shell safely."_s);
            EXPECT_EQ(panel->followNote()->toolTip(), c.folder);
            EXPECT_LE(panel->followNote()->geometry().bottom(), panel->height()) << "inside the panel";
            // A folder that can be typed takes the note away, so the next case starts without one.
            // This holds for the server session too, although no prompt has reported there.
            session->follow(u"/srv"_s);
            EXPECT_FALSE(panel->followNote()->isVisible());
        }
        session->endShell();
    }
}

} // namespace
