/*
 * Runs the terminal code against real child processes on a pseudoterminal: an interactive bash,
 * yes and cat. The bash tests share a fixture that writes a profile, starts a session and waits
 * until the shell has reported its folder. Bytes typed into the process come back through the
 * session as screen text, titles and folder reports, and the tests poll for these because they
 * arrive asynchronously. The later tests drive the shell class directly, to check the limits on
 * queued output and to compare a flooded view with a screen fed in one piece.
 */
#include "app/terminal/GuardedTerminalView.h"
#include "app/terminal/TerminalPanelView.h"
#include "app/terminal/TerminalSession.h"

#include "app/terminal/PtyTerminalShell.h"

#include "app/settings/SettingsView.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Every line of the screen and its scrollback.
QStringList shownLines(const TerminalSession& session)
{
    const TerminalScreen& screen = session.view()->screen();
    QStringList lines;
    // Scrollback lines have negative numbers, the oldest lowest: with 3 of them and 24 rows the
    // loop runs from -3 to 23.
    for (int line = -screen.scrollbackSize(); line < screen.rows(); ++line)
        lines.append(screen.lineText(line));
    return lines;
}

// A local bash that reports its folder at every prompt.
class LocalBashTest : public ::testing::Test {
protected:
    // The order matters: the profile and SHELL must be in place before start(), because bash reads
    // its profile only once, as it starts.
    void SetUp() override
    {
        QFile profile(QDir::homePath() + u"/.bash_profile"_s);
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        // The fixed PS1 makes prompt lines predictable, so a test can look for a whole line such
        // as "$ exit 130".
        profile.write((SettingsView::bashLine() + u"\nPS1='$ '\n"_s).toUtf8());
        profile.close();
        qputenv("SHELL", "/bin/bash");
        // Reports are compared with this path as strings, so links in it are resolved first. The
        // space and the apostrophe in the name make every report and every typed cd depend on
        // correct quoting.
        folder = QFileInfo(TestHome::makeScratchFolder(u"it's here"_s)).canonicalFilePath();
        session = std::make_unique<TerminalSession>(QUrl::fromLocalFile(folder));
        // Keeps each report, repeated ones too. A second report of the same folder shows up here
        // but would not change reportedDirectory().
        session->onReportedDirectory = [this] { reports.append(session->reportedDirectory().value_or(QString())); };
        session->start();
        // The first report comes with the first prompt. Without this wait a test could call
        // follow() before bash is ready for a line.
        VOREL_WAIT_UNTIL(session->reportedDirectory() == folder);
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even after a failed assertion in SetUp, and then there may be
        // no session yet.
        if (session)
            session->endShell();
    }

    // Sends the bytes as they are. The caller adds the carriage return that stands for Enter, or
    // sends a control byte such as 0x04.
    void type(const QByteArray& line) { session->process()->write(line); }

    QString folder;
    std::unique_ptr<TerminalSession> session;
    QStringList reports;
};

TEST_F(LocalBashTest, StartsInItsFolderAndReadsReportsAndTitles)
{
    EXPECT_TRUE(session->state().isRunning());

    session->follow(folder + u"/nowhere"_s); // a cd that fails still ends in a report
    // The request stays open until the shell reports a folder, whichever folder that is; the next
    // steps show a report for another path closing it.
    ASSERT_TRUE(session->requestedDirectory());
    reports.clear();
    // printf turns %% into %, so the terminal receives x%20y and must decode it to "/x y". The
    // prompt that follows reports the real folder again, which is why the wait looks through the
    // collected reports and not at the latest one.
    type("printf '\\e]7;file://h/x%%20y\\a'\r");
    VOREL_WAIT_UNTIL(reports.contains(u"/x y"_s));
    EXPECT_FALSE(session->requestedDirectory());

    type("printf '\\e]2;build here\\a'\r");
    VOREL_WAIT_UNTIL(session->title() == u"build here"_s);
    // An empty title must leave the old one in place. Output is handled in order, so once the
    // marker line is shown the empty title has been handled too. The echoed command does not match
    // early, since the search compares whole lines.
    type("printf '\\e]2;\\a'; echo title-done\r");
    VOREL_WAIT_UNTIL(shownLines(*session).contains(u"title-done"_s));
    EXPECT_EQ(session->title(), u"build here"_s);
}

TEST_F(LocalBashTest, FollowTypesOnlyAtThePrompt)
{
    const QString sub = folder + u"/sub dir"_s;
    ASSERT_TRUE(QDir().mkpath(sub));
    session->follow(sub);
    VOREL_WAIT_UNTIL(session->reportedDirectory() == sub);

    // A program that reads the keyboard: the line would land in the file.
    type("cat > f\r");
    // cat has to be the foreground program before follow() is called, or the shell would still be
    // at its prompt and the cd would be typed.
    VOREL_WAIT_UNTIL(!session->process()->shellHoldsTerminal());
    session->follow(folder);
    EXPECT_FALSE(session->requestedDirectory());
    // Nothing has been typed into cat, so this byte at the start of a line means end of input and
    // is not stored. The file therefore stays at 0 bytes unless follow() wrote something.
    type("\x04"); // end of input: cat ends
    VOREL_WAIT_UNTIL(session->process()->shellHoldsTerminal());
    EXPECT_TRUE(QFileInfo::exists(sub + u"/f"_s));
    EXPECT_EQ(QFileInfo(sub + u"/f"_s).size(), 0);

    // A full-screen program shown: nothing is sent.
    type("printf '\\e[?1049h'\r");
    VOREL_WAIT_UNTIL(session->showsAlternateScreen());
    // printf has finished and the shell is in front again, so the alternate screen is the only
    // reason left for follow() to hold back.
    VOREL_WAIT_UNTIL(session->process()->shellHoldsTerminal());
    session->follow(folder);
    EXPECT_FALSE(session->requestedDirectory());
    type("printf '\\e[?1049l'\r");
    VOREL_WAIT_UNTIL(!session->showsAlternateScreen());

    // Back on the normal screen, follow() works again, which shows that the two refusals were not
    // lasting.
    session->follow(folder);
    VOREL_WAIT_UNTIL(session->reportedDirectory() == folder);
}

TEST_F(LocalBashTest, ResizeReachesTheProgram)
{
    const QSize cell = session->view()->cellSize();
    session->view()->show();
    // The size is given in whole cells: with cells of 8 by 16 pixels this would be 400 by 192, for
    // 50 columns and 12 rows.
    session->view()->resize(cell.width() * 50, cell.height() * 12);
    // Typing waits for the new size, since stty reads it from the pseudoterminal at the moment it
    // runs. It prints rows first, then columns.
    VOREL_WAIT_UNTIL(session->windowSize().rows == 12 && session->windowSize().columns == 50);
    type("stty size\r");
    VOREL_WAIT_UNTIL(shownLines(*session).contains(u"12 50"_s));
}

TEST_F(LocalBashTest, EndAndReconnect)
{
    // The code 130 is chosen by the command itself, so the state and the text below must carry it
    // through unchanged.
    type("exit 130\r");
    VOREL_WAIT_UNTIL(!session->state().isRunning());
    EXPECT_EQ(session->state(), TerminalSession::State::ended(130));
    EXPECT_EQ(TerminalPanelView::endText(*session), u"The session ended (exit code 130)."_s);

    const TerminalShell* first = session->process().get();
    session->start();
    EXPECT_TRUE(session->state().isRunning());
    EXPECT_NE(session->process().get(), first) << "a new shell";
    EXPECT_FALSE(shownLines(*session).contains(u"$ exit 130"_s)) << "the screen starts empty";
    // The first shell reported the same folder, so only a list emptied here proves that the new
    // shell has reported as well.
    reports.clear();
    VOREL_WAIT_UNTIL(reports.contains(folder));
}

TEST(TerminalShellTest, LocalShellAndEnvironment)
{
    struct Case {
        const char* name;
        QStringList environment;
        QString shell;
    };
    // An empty expected shell means that the fallback applies. Its path depends on the account
    // running the test, so only its being executable is checked.
    const Case cases[] = {
        {"an executable SHELL", {u"SHELL=/bin/sh"_s}, u"/bin/sh"_s},
        {"a SHELL that is no file", {u"SHELL=/nonexistent/zsh"_s}, QString()},
        {"a SHELL that is not executable", {u"SHELL=/etc/passwd"_s}, QString()},
        {"no SHELL", {}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shell = TerminalSession::localShellPath(c.environment);
        if (!c.shell.isEmpty()) {
            EXPECT_EQ(shell, c.shell);
        } else {
            // The passwd shell when executable, else /bin/sh.
            EXPECT_TRUE(QFileInfo(shell).isExecutable()) << shell.toStdString();
            EXPECT_NE(shell, u"/nonexistent/zsh"_s);
        }
    }

    const QStringList app{u"LANG=de_DE.UTF-8"_s, u"LC_CTYPE=de_DE.UTF-8"_s, u"SSH_AUTH_SOCK=/run/agent"_s,
                          u"HOME=/home/ana"_s, u"SECRET_TOKEN=x"_s, u"TERM=dumb"_s};
    // The environment for ssh is a selection: locale, agent socket and home pass through, TERM is
    // replaced, and a variable like SECRET_TOKEN is left out.
    const QStringList ssh = TerminalSession::sshEnvironment(app);
    for (const QString& expected : {u"TERM=xterm-256color"_s, u"COLORTERM=truecolor"_s, u"LANG=de_DE.UTF-8"_s,
                                    u"LC_CTYPE=de_DE.UTF-8"_s, u"SSH_AUTH_SOCK=/run/agent"_s, u"HOME=/home/ana"_s})
        EXPECT_TRUE(ssh.contains(expected)) << expected.toStdString();
    EXPECT_FALSE(ssh.contains(u"SECRET_TOKEN=x"_s));
    EXPECT_TRUE(TerminalSession::sshEnvironment({}).contains(u"LANG=C.UTF-8"_s));
    // The terminal speaks UTF-8 whatever locale the application runs in.
    for (const QStringList& notUTF8 :
         {QStringList{u"LANG=POSIX"_s}, QStringList{u"LANG=de_DE.UTF-8"_s, u"LC_ALL=C"_s}}) {
        // LC_ALL overrides LANG, so the second list really means the C locale although its LANG
        // names UTF-8. Both lists must end up with a UTF-8 character type.
        const QStringList given = TerminalSession::sshEnvironment(notUTF8);
        EXPECT_TRUE(given.contains(u"LC_CTYPE=C.UTF-8"_s)) << given.join(u' ').toStdString();
        EXPECT_FALSE(given.contains(u"LANG=POSIX"_s));
    }
    EXPECT_EQ(TerminalSession::sshLocale(app), u"de_DE.UTF-8"_s);

    // Unlike the one for ssh, this environment keeps what the application has and changes only
    // single entries: TERM describes this terminal and PWD names the start folder.
    const QStringList local = TerminalSession::localEnvironment(app, u"/srv/x"_s);
    EXPECT_TRUE(local.contains(u"TERM=xterm-256color"_s));
    EXPECT_FALSE(local.contains(u"TERM=dumb"_s));
    EXPECT_TRUE(local.contains(u"PWD=/srv/x"_s));
    EXPECT_TRUE(local.contains(u"SECRET_TOKEN=x"_s)) << "a local shell has the user's environment";
}

TEST(TerminalShellTest, EndlessOutputWaitsForTheScreen)
{
    PtyTerminalShell shell;
    QByteArray seen;
    // The outer optional tells whether the end was announced, the inner one holds the exit code,
    // which can be absent.
    std::optional<std::optional<int>> ended;
    PtyTerminalShell::Events events;
    // Keeps at most 16 bytes of each piece, enough for the check of the beginning, so that endless
    // output does not pile up here.
    events.output = [&seen](const QByteArray& bytes) { seen.append(bytes.left(16)); };
    events.ended = [&ended](std::optional<int> code) { ended = code; };
    PtyProcess::Spec spec;
    spec.program = u"/usr/bin/yes"_s;
    spec.environment = {u"LANG=C"_s};
    shell.start(spec, std::move(events));

    // The main thread takes nothing: the reader fills the queue and stops.
    const QDeadlineTimer deadline(10000);
    // Yielding lets the reader thread run but not the event loop, so nothing leaves the queue. The
    // deadline turns a reader that never fills it into a failure instead of a hang.
    while (shell.queuedBytes() < PtyTerminalShell::maxQueuedBytes && !deadline.hasExpired())
        std::this_thread::yield();
    ASSERT_GE(shell.queuedBytes(), PtyTerminalShell::maxQueuedBytes);
    const qint64 bound = PtyTerminalShell::maxQueuedBytes + 65536; // at most one read past the limit
    // Gives a reader that ignored the limit time to go past it before the size is checked.
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    EXPECT_LE(shell.queuedBytes(), bound);

    // Only now are events handled and the output delivered. The terminal turns the newline from
    // yes into a carriage return and a line feed.
    VOREL_WAIT_UNTIL(seen.startsWith("y\r\ny"));
    shell.terminate();
    VOREL_WAIT_UNTIL(ended.has_value());
    EXPECT_FALSE(shell.isRunning());

    // A shell let go while its reader waits ends at once (no deadlock).
    auto waiting = std::make_unique<PtyTerminalShell>();
    waiting->start(spec, {});
    const QDeadlineTimer full(10000);
    while (waiting->queuedBytes() < PtyTerminalShell::maxQueuedBytes && !full.hasExpired())
        std::this_thread::yield();
    ASSERT_GE(waiting->queuedBytes(), PtyTerminalShell::maxQueuedBytes);
    // A destructor that waited for the reader without waking it would hang the test here.
    waiting.reset();
}

// A program that writes without end, on a screen of a drawer's size: between
// two turns of the event loop the screen is given at most
// maxBytesPerTurn bytes, so the window's own events come between (one
// queued call that queues itself again runs once a turn).
TEST(TerminalShellTest, AFloodReachesTheScreenInSlicesBetweenTurns)
{
    TerminalScreen screen(12, 80);
    PtyTerminalShell shell;
    qint64 total = 0;
    qint64 sinceTurn = 0;
    qint64 mostInATurn = 0;
    int turns = 0;
    std::optional<std::optional<int>> ended;
    // Once the bound is checked, what is still queued is only drained: the
    // end is told after the last output, and a screen fed it would only
    // slow that down.
    bool feeding = true;
    PtyTerminalShell::Events events;
    events.output = [&](const QByteArray& bytes) {
        if (feeding)
            screen.feed(bytes);
        total += bytes.size();
        sinceTurn += bytes.size();
    };
    events.ended = [&ended](std::optional<int> code) { ended = code; };
    PtyProcess::Spec spec;
    spec.program = u"/usr/bin/yes"_s;
    spec.environment = {u"LANG=C"_s};
    // The program's terminal and the screen must agree on their size.
    spec.rows = screen.rows();
    spec.columns = screen.columns();
    shell.start(spec, std::move(events));

    QObject turnContext;
    bool counting = true;
    // Closes the count of one turn and opens the next: two pieces of 4096 bytes since the last
    // call make 8192, kept if it is the highest so far. The call queues itself again until
    // counting is false, so at most one call is left over, and it does not renew itself.
    std::function<void()> turn = [&] {
        mostInATurn = std::max(mostInATurn, sinceTurn);
        sinceTurn = 0;
        ++turns;
        if (counting)
            QMetaObject::invokeMethod(&turnContext, turn, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&turnContext, turn, Qt::QueuedConnection);

    const qint64 flood = 512 * 1024;
    VOREL_WAIT_UNTIL(total >= flood, 60000);
    counting = false;
    EXPECT_LE(mostInATurn, PtyTerminalShell::maxBytesPerTurn) << "after " << turns << " turns";
    // If the queue could hold no more than one turn's share, the bound above would say little
    // about slicing.
    EXPECT_GT(PtyTerminalShell::maxQueuedBytes, PtyTerminalShell::maxBytesPerTurn);
    // The last row may be empty or hold a cut-off line, since pieces can end at any byte. The row
    // above it is complete.
    EXPECT_EQ(screen.lineText(screen.rows() - 2), u"y"_s);

    feeding = false;
    shell.terminate();
    VOREL_WAIT_UNTIL(ended.has_value());
}

// Output in many colours and scripts, cut wherever the pieces and turns
// fall, leaves the view (screen, scrollback, cursor) as the same bytes fed
// in one piece leave a screen of the same size.
TEST(TerminalShellTest, AFloodEndsOnTheScreenOfTheWholeOutput)
{
    QByteArray text;
    // Builds about 3 MiB, with the line number picking colours and extras, so neighbouring lines
    // differ and a lost or doubled piece shows. For n = 300 the colours are 300 % 256 = 44 and 300
    // % 200 = 100.
    for (int n = 0; text.size() < 3 * 1024 * 1024; ++n) {
        text += "line " + QByteArray::number(n) + " \x1b[3" + QByteArray::number(n % 8) + "mred?\x1b[0m ";
        text += "\x1b[38;5;" + QByteArray::number(n % 256) + ";48;2;1;2;" + QByteArray::number(n % 200) + "m";
        // Two-, three- and four-byte characters, wide ones and a combining accent: a piece that
        // ends inside any of them must be joined with the next.
        text += "gr\xc3\xbc\xc3\x9f \xe6\xbc\xa2\xe5\xad\x97 \xf0\x9f\x98\x80 e\xcc\x81\x1b[m";
        if (n % 3 == 0)
            text += "\x1b[1;4mx\x1b[" + QByteArray::number(n % 40) + "b\x1b[22;24m";
        if (n % 7 == 0)
            text += "\tcut\x1b[K here\x1b[5D<>";
        if (n % 11 == 0)
            text += QByteArray(n % 170, 'w'); // wraps on some lines
        if (n % 997 == 0)
            text += "\x1b]2;title " + QByteArray::number(n) + "\x07";
        text += '\n';
    }
    const QString path = TestHome::makeScratchFolder(u"flood"_s) + u"/text"_s;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    TerminalView view;
    view.resize(view.cellSize().width() * 90, view.cellSize().height() * 20);
    view.show();
    // The child's terminal and the reference both take their size from the view, because another
    // width would wrap lines elsewhere.
    ASSERT_EQ(view.rows(), 20);
    PtyTerminalShell shell;
    bool ended = false;
    PtyTerminalShell::Events events;
    events.output = [&view](const QByteArray& bytes) { view.feed(bytes); };
    events.ended = [&ended](std::optional<int>) { ended = true; };
    PtyProcess::Spec spec;
    spec.program = u"/bin/cat"_s;
    spec.arguments = {path};
    spec.environment = {u"LANG=C.UTF-8"_s};
    spec.rows = view.rows();
    spec.columns = view.columns();
    shell.start(spec, std::move(events));
    // The end is announced after the last output, so the view is complete once this holds.
    VOREL_WAIT_UNTIL(ended, 120000);

    // The terminal turns each line feed into a carriage return and a line feed.
    TerminalScreen reference(view.rows(), view.columns());
    // replace() changes the array it is called on, hence the copy.
    reference.feed(QByteArray(text).replace("\n", "\r\n"));
    const TerminalScreen& shown = view.screen();
    // Stops the test on a difference, because the loop below uses the same line numbers for both
    // screens.
    ASSERT_EQ(shown.scrollbackSize(), reference.scrollbackSize());
    EXPECT_EQ(shown.cursor(), reference.cursor());
    EXPECT_EQ(shown.title(), reference.title());
    int differing = 0;
    for (int line = -reference.scrollbackSize(); line < reference.rows(); ++line) {
        for (int column = 0; column < reference.columns(); ++column) {
            if (shown.cell(line, column) == reference.cell(line, column))
                continue;
            // One shifted line can make thousands of cells differ, so only the first three are
            // described and the rest are counted.
            if (++differing <= 3)
                ADD_FAILURE() << "line " << line << " column " << column << ": "
                              << shown.lineText(line).toStdString() << " | " << reference.lineText(line).toStdString();
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST(TerminalShellTest, AStartThatFailsSaysWhy)
{
    TerminalSession session(QUrl::fromLocalFile(u"/nonexistent/folder"_s));
    session.start();
    // The failure may arrive after start() has returned, so it is waited for. Its message is the
    // system's own text for a missing folder.
    VOREL_WAIT_UNTIL(session.state().kind == TerminalSession::State::Kind::failed);
    EXPECT_EQ(session.state().message, QString::fromLocal8Bit(strerror(ENOENT)));
}

TEST(TerminalShellTest, AnUnusableServerAddressFails)
{
    // ssh would read a host that begins with a dash as an option. The session must refuse it
    // within start() itself, before a process object exists.
    TerminalSession session(SFTPServer{u"-oProxyCommand=x"_s, u""_s, 22, u""_s}, std::nullopt);
    session.start();
    EXPECT_EQ(session.state(), TerminalSession::State::failed(u"The server address cannot be used for a terminal."_s));
    EXPECT_FALSE(session.process());
}

} // namespace
