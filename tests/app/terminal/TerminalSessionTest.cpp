/*
 * Checks what a terminal session types into its shell and what it learns from the shell's output.
 * The tests call follow() and read the bytes caught by a recording shell, or feed escape sequences
 * to the session's view as if the shell had printed them. A follow depends on earlier events: the
 * last folder report, the last request, typed keys and whether the shell holds the terminal. Tests
 * therefore bring the session into a state first, take a baseline and only then make the call
 * under test. No process is started.
 */
#include "app/terminal/TerminalSession.h"

#include "app/terminal/GuardedTerminalView.h"

#include "core/platform/FileOps.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Keeps each write() as an entry of its own, so the size of the list counts the writes and the
// last entry is the latest one in full.
class RecordingShell final : public TerminalShell {
public:
    bool isRunning() const override { return running; }
    void terminate() override { running = false; }
    void write(const QByteArray& bytes) override { written.append(bytes); }
    bool shellHoldsTerminal() const override { return holdsTerminal; }

    bool running = true;
    // The answer a local session gets when it asks whether the shell, and not a program it runs,
    // has the keyboard.
    bool holdsTerminal = true;
    QList<QByteArray> written;
};

TEST(TerminalSessionTest, FollowTypesAQuotedChangeOfFolder)
{
    auto shell = std::make_shared<RecordingShell>();
    TerminalSession session(QUrl::fromLocalFile(u"/home/ana"_s), shell);
    EXPECT_TRUE(session.state().isRunning());

    session.follow(u"/srv/it's here"_s);
    ASSERT_EQ(shell->written.size(), 1);
    // 0x15 is Control-U, which clears a half-typed line, and "--" keeps a folder name from being
    // read as an option. A single quote cannot stand inside single quotes, so it's becomes
    // 'it'\''s'. The literal is split after \x15 because the c and d of cd would otherwise be read
    // as more hex digits.
    EXPECT_EQ(shell->written.first(), QByteArray("\x15" "cd -- '/srv/it'\\''s here'\r"));
    EXPECT_EQ(session.requestedDirectory(), u"/srv/it's here"_s);

    // A name that is not UTF-8 reaches the shell as its own bytes.
    const QString stray = FileOps::decodePath(QByteArray("/srv/caf\xe9"));
    // The folder asked for before was never reported, yet this one is typed too: a local session
    // goes by the shell's own answer and does not wait for a report.
    session.follow(stray);
    ASSERT_EQ(shell->written.size(), 2);
    EXPECT_EQ(shell->written.last(), QByteArray("\x15" "cd -- '/srv/caf\xe9'\r"));
}

TEST(TerminalSessionTest, FollowTypesNothingWhenItShouldNot)
{
    struct Case {
        const char* name;
        QString path;
        // Brings the session or its shell into the state that should hold the typing back; where
        // it does nothing, the path itself is the reason. Control characters are refused since
        // quoting cannot help: the terminal acts on one like Control-C before the shell reads the
        // line.
        std::function<void(TerminalSession&, RecordingShell&)> prepare;
    };
    const auto nothing = [](TerminalSession&, RecordingShell&) {};
    const Case cases[] = {
        {"empty path", u""_s, nothing},
        {"the reported folder", u"/srv"_s, [](TerminalSession& s, RecordingShell&) { s.setReportedDirectory(u"/srv"_s); }},
        {"the folder asked for last", u"/srv"_s, [](TerminalSession& s, RecordingShell&) { s.follow(u"/srv"_s); }},
        {"a full-screen program", u"/srv"_s, [](TerminalSession& s, RecordingShell&) { s.view()->feed("\x1b[?1049h"); }},
        {"the shell ended", u"/srv"_s, [](TerminalSession&, RecordingShell& shell) { shell.running = false; }},
        {"a line break", u"/srv/x\nrm -rf ~"_s, nothing},
        {"a carriage return", u"/srv/x\rid"_s, nothing},
        {"Control-C", u"/srv/\x03id"_s, nothing},
        {"escape", u"/srv/\x1b[31m"_s, nothing},
        {"DEL", u"/srv/a\x7f"_s, nothing},
        {"a C1 control", u"/srv/a\u009b1m"_s, nothing},
        {"a C1 control as a stray byte", FileOps::decodePath(QByteArray("/srv/a\x9b" "1m")), nothing},
    };
    for (const Case& row : cases) {
        auto shell = std::make_shared<RecordingShell>();
        TerminalSession session(SFTPServer{u"h"_s, u"u"_s, 22, u"/"_s}, std::nullopt, shell);
        row.prepare(session, *shell);
        // Taken after the preparation, which may itself have called follow(), so that only the
        // call below is judged. The earlier request has to stay as it was too.
        const qsizetype before = shell->written.size();
        const std::optional<QString> requested = session.requestedDirectory();
        session.follow(row.path);
        EXPECT_EQ(shell->written.size(), before) << row.name;
        EXPECT_EQ(session.requestedDirectory(), requested) << row.name;
    }

    // Built without a shell, as a session is before a panel shows it.
    TerminalSession unstarted(QUrl::fromLocalFile(u"/tmp"_s));
    EXPECT_TRUE(unstarted.state().isRunning()) << "running until its panel starts it";
    unstarted.follow(u"/srv"_s); // no shell: nothing to type into
    EXPECT_FALSE(unstarted.requestedDirectory());
}

TEST(TerminalSessionTest, FollowWaitsForTheShellToHoldTheTerminal)
{
    struct Case {
        const char* name;
        bool local;
        // Matters to local sessions only. It is false in all the ssh cases, including those where
        // the cd is typed, which shows that the token report decides there.
        bool holdsTerminal;
        std::function<void(TerminalSession&)> prepare;
        bool typed;
    };
    const auto nothing = [](TerminalSession&) {};
    const auto reportWith = [](TerminalSession& s, const QString& path, const QString& token) {
        s.view()->feed("\x1b]7;file://h" + path.toUtf8() + "#" + token.toUtf8() + "\x07");
    };
    const auto reported = [&](TerminalSession& s) { reportWith(s, u"/home/u"_s, s.reportToken()); };
    // A local shell is asked; of an ssh session only the remote shell's
    // prompt tells that it waits there, by a folder report that carries the
    // session's token: one printed by a program cannot.
    const Case cases[] = {
        {"local shell at its prompt", true, true, nothing, true},
        {"local shell running a program", true, false, nothing, false},
        {"ssh session that never reported", false, false, nothing, false},
        {"ssh session after a report", false, false, reported, true},
        {"ssh session, a report, then a typed Return", false, false,
         [&](TerminalSession& s) {
             reported(s);
             QTest::keyClicks(s.view(), u"cat > file"_s);
             // Return may have started a program, so the earlier report no longer shows that the
             // prompt is waiting.
             QTest::keyClick(s.view(), Qt::Key_Return);
         },
         false},
        {"ssh session, a report, then keys without a Return", false, false,
         [&](TerminalSession& s) {
             reported(s);
             // Without a Return the shell is still at its prompt; the Control-U sent ahead of the
             // cd clears these letters.
             QTest::keyClicks(s.view(), u"ls -l"_s);
         },
         true},
        {"ssh session, a report, then a follow", false, false,
         [&](TerminalSession& s) {
             reported(s);
             // The cd typed here uses up the report: until the next prompt reports, the shell may
             // still be busy, so a second follow types nothing.
             s.follow(u"/elsewhere"_s);
         },
         false},
        {"ssh session, a follow, then its report", false, false,
         [&](TerminalSession& s) {
             reported(s);
             s.follow(u"/elsewhere"_s);
             // The new prompt's report makes the session ready again.
             reportWith(s, u"/elsewhere"_s, s.reportToken());
         },
         true},
        {"ssh session, a report without the token", false, false,
         [](TerminalSession& s) { s.view()->feed("\x1b]7;file://h/home/u\x07"); }, false},
        {"ssh session, a report with another token", false, false,
         [&](TerminalSession& s) { reportWith(s, u"/home/u"_s, u"0123456789abcdef0123456789abcdef"_s); }, false},
        {"ssh session, a Return, then a file shown by cat holds a report", false, false,
         [&](TerminalSession& s) {
             reported(s);
             QTest::keyClicks(s.view(), u"cat notes; cat > file"_s);
             QTest::keyClick(s.view(), Qt::Key_Return);
             // Printed output without the token, as a file's contents would be. It must neither
             // mark the prompt as waiting nor change the reported folder, which is why the loop
             // looks for /var.
             s.view()->feed("\x1b]7;file://h/var\x07");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto shell = std::make_shared<RecordingShell>();
        shell->holdsTerminal = c.holdsTerminal;
        std::unique_ptr<TerminalSession> session =
            c.local ? std::make_unique<TerminalSession>(QUrl::fromLocalFile(u"/tmp"_s), shell)
                    : std::make_unique<TerminalSession>(SFTPServer{u"h"_s, u"u"_s, 22, u"/"_s}, std::nullopt, shell);
        c.prepare(*session);
        // Some preparations already typed a cd to /elsewhere, so the count starts after them.
        const qsizetype before = shell->written.size();
        session->follow(u"/srv"_s);
        EXPECT_EQ(shell->written.size(), before + (c.typed ? 1 : 0));
        if (c.typed) {
            EXPECT_EQ(shell->written.last(), QByteArray("\x15" "cd -- '/srv'\r"));
        }
        // Compared with /srv rather than with no request at all, because a refused follow may
        // leave the earlier request for /elsewhere in place.
        EXPECT_EQ(session->requestedDirectory() == u"/srv"_s, c.typed);
        EXPECT_NE(session->reportedDirectory(), u"/var"_s) << "a printed report moved the shell's folder";
    }
    TerminalSession first(SFTPServer{u"h"_s, u"u"_s, 22, u"/"_s}, std::nullopt);
    TerminalSession second(SFTPServer{u"h"_s, u"u"_s, 22, u"/"_s}, std::nullopt);
    // The token exists before any shell is started, and it differs even between two sessions to
    // the same server and user, so one session's report does not pass in another.
    EXPECT_EQ(first.reportToken().size(), 32);
    EXPECT_NE(first.reportToken(), second.reportToken());
}

TEST(TerminalSessionTest, FolderReportsAndTitles)
{
    struct Case {
        const char* name;
        QString report;
        // No value means that the report held no usable folder.
        std::optional<QString> folder;
    };
    const Case cases[] = {
        {"an escaped blank", u"file://h/x%20y"_s, u"/x y"_s},
        {"no host", u"file:///srv/www"_s, u"/srv/www"_s},
        {"no URL", u"::not a url"_s, std::nullopt},
        {"no path", u"file://h"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto shell = std::make_shared<RecordingShell>();
        TerminalSession session(QUrl::fromLocalFile(u"/tmp"_s), shell);
        // Set first so that an unusable report can be seen to clear the known folder: the result
        // has to be empty, not /before.
        session.setReportedDirectory(u"/before"_s);
        session.follow(u"/elsewhere"_s);
        ASSERT_TRUE(session.requestedDirectory());
        // No token is sent, and the local session still takes the report, unlike an ssh session.
        // The blank arrives as %20, so x%20y is read back as "x y".
        session.view()->feed("\x1b]7;" + c.report.toUtf8() + "\x07");
        EXPECT_EQ(session.reportedDirectory(), c.folder);
        // The pending request goes with any of these reports, even an unusable one or one that
        // names another folder than /elsewhere.
        EXPECT_FALSE(session.requestedDirectory());
    }

    TerminalSession session(QUrl::fromLocalFile(u"/home/ana/Projects"_s), std::make_shared<RecordingShell>());
    EXPECT_EQ(session.title(), u"Projects"_s);
    // OSC 2 sets the window title; it replaces the name taken from the start folder.
    session.view()->feed("\x1b]2;vim notes\x07");
    EXPECT_EQ(session.title(), u"vim notes"_s);
    session.view()->feed("\x1b]2;\x07");
    EXPECT_EQ(session.title(), u"vim notes"_s) << "an empty title changes nothing";
}

TEST(TerminalSessionTest, TitlesAndKinds)
{
    TerminalSession local(QUrl::fromLocalFile(u"/home/ana/Projects"_s));
    EXPECT_TRUE(local.isLocal());
    EXPECT_EQ(local.displayTitle(), u"Projects"_s);
    int reports = 0;
    local.onReportedDirectory = [&] { ++reports; };
    local.setReportedDirectory(u"/"_s);
    // The title moves from the start folder to the reported one. The root has no last part to
    // show, so it appears as "/".
    EXPECT_EQ(local.displayTitle(), u"/"_s);
    local.setReportedDirectory(u"/"_s);
    EXPECT_EQ(reports, 2) << "every report is told, also one that changes nothing";

    TerminalSession remote(SFTPServer{u"files.example"_s, u"ana"_s, 2222, u"/srv"_s}, u"/srv/www"_s);
    EXPECT_FALSE(remote.isLocal());
    // The title comes from user, host and port, not from a folder as it does for a local session.
    EXPECT_EQ(remote.displayTitle(), u"ana@files.example:2222"_s);
    // The start folder given to the session wins over the server's own /srv.
    EXPECT_EQ(remote.startPath(), u"/srv/www"_s);

    auto shell = std::make_shared<RecordingShell>();
    TerminalSession ended(QUrl::fromLocalFile(u"/tmp"_s), shell);
    ended.endShell();
    // The test keeps its own pointer to the shell, so it can see that endShell() reached
    // terminate().
    EXPECT_FALSE(shell->running);
}

} // namespace
