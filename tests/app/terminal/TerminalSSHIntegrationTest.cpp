// A server terminal on the shared OpenSSH server (tests/servers/sshd), run
// as a throwaway user (ssh takes "~" from passwd): once the browser's batch
// run has signed in with the password, the terminal's ssh rides the shared
// connection and asks nothing.
#include "app/terminal/GuardedTerminalView.h"
#include "app/terminal/TerminalPanelView.h"
#include "app/terminal/TerminalSession.h"

#include "core/ssh/HostKeyCheck.h"
#include "core/ssh/HostKeyPrompt.h"
#include "core/ssh/SFTPRun.h"
#include "core/ssh/SSHConnectionSharing.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/SSHMasterCheck.h"
#include "tests/support/TestServers.h"
#include "tests/support/ThrowawayUser.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString sshdSetting(const char* key)
{
    return TestServers::value(u"sshd"_s, QString::fromLatin1(key)).value_or(QString());
}

QString screenText(const TerminalSession& session)
{
    const TerminalScreen& screen = session.view()->screen();
    QStringList lines;
    for (int line = -screen.scrollbackSize(); line < screen.rows(); ++line)
        lines.append(screen.lineText(line));
    return lines.join(u'\n');
}

// Runs a child test as a throwaway user: ssh takes "~" from passwd.
void runAsThrowawayUser(const QString& child)
{
    VOREL_REQUIRE_SERVER("sshd");
    if (sshdSetting("VOREL_SSHD_PASSWORD_USER").isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: the sshd test server offers no password login (it runs as root only)";
    ThrowawayUser user;
    if (const QString why = user.create(); !why.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();
    const ProcessResult run = user.rerun(child);
    const std::string output = QByteArray(run.standardOutput + run.standardError).toStdString();
    ASSERT_TRUE(run.started) << "runuser could not be started";
    EXPECT_TRUE(QString::fromUtf8(run.standardOutput).contains(u"[  PASSED  ] 1 test"_s)) << output;
    EXPECT_EQ(run.exitCode, 0) << output;
}

SFTPServer passwordServer()
{
    return SFTPServer{u"127.0.0.1"_s, sshdSetting("VOREL_SSHD_PASSWORD_USER"), sshdSetting("VOREL_SSHD_PORT").toInt(),
                      u""_s};
}

// What the browser does when it connects: the host key trusted, then a
// batch run that signs in once and leaves the shared connection open.
void signIn(const SFTPServer& server)
{
    const HostKeyStatus scanned = HostKeyCheck::run(server);
    ASSERT_EQ(scanned.kind, HostKeyStatus::Kind::unknown);
    ASSERT_TRUE(HostKeyPrompt::trustHostKey(scanned.key.line));
    SSHConnectionSharing::passwords().insert(server.displayName(), sshdSetting("VOREL_SSHD_PASSWORD"));
    const std::expected<QString, SFTPError> listed = run(server, {u"pwd"_s});
    ASSERT_TRUE(listed.has_value()) << listed.error().errorOutput.toStdString();
}

// Types a line at the keyboard of the terminal's view.
void typeLine(TerminalSession& session, const QString& line)
{
    QTest::keyClicks(session.view(), line);
    QTest::keyClick(session.view(), Qt::Key_Return);
}

TEST(TerminalSSHAsUser, AServerTerminalUsesTheSignedInConnection)
{
    runAsThrowawayUser(u"TerminalSSHChild.DISABLED_NoSecondSignIn"_s);
}

TEST(TerminalSSHAsUser, FollowTypesOnlyAtTheRemotePrompt)
{
    runAsThrowawayUser(u"TerminalSSHChild.DISABLED_FollowOnlyAtThePrompt"_s);
}

TEST(TerminalSSHChild, DISABLED_NoSecondSignIn)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("VOREL_TEST_HOME_DIR"));
    const SFTPServer server = passwordServer();
    ASSERT_NO_FATAL_FAILURE(signIn(server));

    TerminalSession session(server, u"/tmp"_s);
    session.start();
    ASSERT_TRUE(session.state().isRunning()) << session.state().message.toStdString();
    session.process()->write("echo signed-$((6*7))\r");
    VOREL_WAIT_UNTIL(screenText(session).contains(u"signed-42"_s));
    EXPECT_FALSE(screenText(session).contains(u"password"_s, Qt::CaseInsensitive)) << screenText(session).toStdString();

    session.process()->write("pwd; exit 7\r");
    VOREL_WAIT_UNTIL(!session.state().isRunning());
    EXPECT_EQ(session.state(), TerminalSession::State::ended(7));
    EXPECT_TRUE(screenText(session).contains(u"\n/tmp"_s)) << "opened in the start folder";
    SSHConnectionSharing::stopMaster(server);
}

using SSHMasterCheck::masterAlive;

TEST(TerminalSSHAsUser, TheSharedConnectionLastsAsLongAsItsLastUser)
{
    runAsThrowawayUser(u"TerminalSSHChild.DISABLED_MasterLifetime"_s);
}

TEST(TerminalSSHAsUser, TheServerShellSpeaksUTF8)
{
    runAsThrowawayUser(u"TerminalSSHChild.DISABLED_UTF8"_s);
}

// A pane's hold goes while a terminal still rides the connection: the
// terminal goes on; when the terminal ends too, the master goes at once.
TEST(TerminalSSHChild, DISABLED_MasterLifetime)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("VOREL_TEST_HOME_DIR"));
    const SFTPServer server = passwordServer();
    ASSERT_NO_FATAL_FAILURE(signIn(server));
    auto pane = std::make_unique<SSHConnectionSharing::MasterHold>(server);
    ASSERT_TRUE(masterAlive(server));

    TerminalSession session(server, u"/tmp"_s);
    session.start();
    ASSERT_TRUE(session.state().isRunning()) << session.state().message.toStdString();
    session.process()->write("echo first-$((6*7))\r");
    VOREL_WAIT_UNTIL(screenText(session).contains(u"first-42"_s));

    pane.reset();
    QTest::qWait(500);
    EXPECT_TRUE(masterAlive(server)) << "the terminal still uses it";
    session.process()->write("echo second-$((6*7))\r");
    VOREL_WAIT_UNTIL(screenText(session).contains(u"second-42"_s) || !session.state().isRunning());
    EXPECT_TRUE(session.state().isRunning()) << screenText(session).toStdString();

    session.process()->write("exit\r");
    VOREL_WAIT_UNTIL(!session.state().isRunning());
    VOREL_WAIT_UNTIL(!masterAlive(server));
    EXPECT_EQ(SSHConnectionSharing::holdCount(server), 0);
}

// The test server sets no locale and takes none from ssh: the shell still
// gets the terminal's UTF-8 locale, and typed accented letters arrive.
TEST(TerminalSSHChild, DISABLED_UTF8)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("VOREL_TEST_HOME_DIR"));
    const SFTPServer server = passwordServer();
    ASSERT_NO_FATAL_FAILURE(signIn(server));
    // A connected pane holds the signed-in connection, as in the window:
    // without it the first terminal's end would take the connection along
    // and the second would be asked for the password.
    auto pane = std::make_unique<SSHConnectionSharing::MasterHold>(server);
    for (const QString& startPath : {u"/tmp"_s, QString()}) {
        SCOPED_TRACE(startPath.toStdString());
        TerminalSession session(server, startPath);
        session.start();
        ASSERT_TRUE(session.state().isRunning()) << session.state().message.toStdString();
        QTest::keyClicks(session.view(), u"echo \"cm=$(locale charmap)\" ["_s);
        for (const QString& letter : {u"é"_s, u"-"_s, u"ö"_s})
            QTest::sendKeyEvent(QTest::Click, session.view(), Qt::Key_unknown, letter, Qt::NoModifier);
        typeLine(session, u"]"_s);
        // Waited for without failing, so that a wrong answer shows the screen.
        (void)QTest::qWaitFor([&] { return screenText(session).contains(u"cm=UTF-8 [é-ö]"_s) || !session.state().isRunning(); },
                        vorelWaitMilliseconds(10000));
        EXPECT_TRUE(screenText(session).contains(u"cm=UTF-8 [é-ö]"_s)) << screenText(session).toStdString();
        session.process()->write("exit\r");
        VOREL_WAIT_UNTIL(!session.state().isRunning());
    }
    pane.reset();
}

TEST(TerminalSSHAsUser, AnAccountWithoutAShellIsToldSo)
{
    runAsThrowawayUser(u"TerminalSSHChild.DISABLED_NoShell"_s);
}

// How a server terminal's end reads in its end bar, both with status 1: a
// shell that ended so, and an account the server allows only sftp
// ("ForceCommand internal-sftp"), where ssh said no more than that its
// shared connection closed.
TEST(TerminalSSHChild, DISABLED_NoShell)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("VOREL_TEST_HOME_DIR"));
    if (sshdSetting("VOREL_SSHD_SFTP_ONLY_USER").isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: the sshd test server offers no sftp-only login (it runs as root only)";
    struct Case {
        const char* what;
        QString user;
        QByteArray typed; // once the shell answers
        TerminalSession::State state;
        QString told;
    };
    const QList<Case> cases{
        {"a shell that ends with status 1", sshdSetting("VOREL_SSHD_PASSWORD_USER"), "exit 1\r",
         TerminalSession::State::ended(1), u"The session ended (exit code 1)."_s},
        {"an account allowed only sftp", sshdSetting("VOREL_SSHD_SFTP_ONLY_USER"), {},
         TerminalSession::State::failed(u"The server offers no shell for this account."_s),
         u"The server offers no shell for this account."_s},
    };
    bool trusted = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SFTPServer server = passwordServer();
        server.user = c.user;
        if (!trusted) {
            ASSERT_NO_FATAL_FAILURE(signIn(server));
        }
        trusted = true;
        SSHConnectionSharing::passwords().insert(server.displayName(), sshdSetting("VOREL_SSHD_PASSWORD"));
        const std::expected<QString, SFTPError> listed = run(server, {u"pwd"_s});
        ASSERT_TRUE(listed.has_value()) << listed.error().errorOutput.toStdString();
        TerminalSession session(server, u"/tmp"_s);
        session.start();
        if (!c.typed.isEmpty()) {
            session.process()->write("echo up-$((6*7))\r");
            VOREL_WAIT_UNTIL(screenText(session).contains(u"up-42"_s)) << screenText(session).toStdString();
            session.process()->write(c.typed);
        }
        VOREL_WAIT_UNTIL(!session.state().isRunning());
        EXPECT_EQ(session.state(), c.state) << screenText(session).toStdString();
        EXPECT_EQ(TerminalPanelView::endText(session), c.told);
        SSHConnectionSharing::stopMaster(server);
    }
}

// Changing the pane's folder types a cd only while the server's shell waits
// at its prompt: never into a program it runs (here `cat > file`, which would
// write the line into the file).
TEST(TerminalSSHChild, DISABLED_FollowOnlyAtThePrompt)
{
    const QString home = qEnvironmentVariable("VOREL_TEST_HOME_DIR");
    ASSERT_FALSE(home.isEmpty());
    const SFTPServer server = passwordServer();
    ASSERT_NO_FATAL_FAILURE(signIn(server));
    // A folder the server's user may write into, and we may read and clean.
    const QString shared = home + u"/shared"_s;
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_TRUE(QFile::setPermissions(shared, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                                  QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    const QString typedFile = shared + u"/typed.txt"_s;

    TerminalSession session(server, shared);
    int reports = 0;
    session.onReportedDirectory = [&reports] { ++reports; };
    session.start();
    ASSERT_TRUE(session.state().isRunning()) << session.state().message.toStdString();

    session.follow(u"/"_s);
    EXPECT_FALSE(session.requestedDirectory()) << "the shell has not reported yet";

    // The server's shell reports its folder with every prompt, with the
    // session's token.
    typeLine(session,
             u"PS1=\"$(printf '\\033]7;file://h')\"'$PWD'\"#$VOREL_TERMINAL_TOKEN$(printf '\\007')\"'$ '"_s);
    VOREL_WAIT_UNTIL(session.reportedDirectory() == shared);

    // At the prompt: followed.
    session.follow(u"/"_s);
    EXPECT_EQ(session.requestedDirectory(), u"/"_s);
    VOREL_WAIT_UNTIL(session.reportedDirectory() == u"/"_s);

    // A program reads the keyboard: nothing is typed.
    typeLine(session, u"cat > "_s + typedFile);
    VOREL_WAIT_UNTIL(QFileInfo::exists(typedFile));
    const int before = reports;
    session.follow(shared);
    EXPECT_FALSE(session.requestedDirectory());
    QTest::keyClick(session.view(), Qt::Key_D, Qt::ControlModifier); // ends cat
    VOREL_WAIT_UNTIL(reports > before);
    QFile written(typedFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray()) << "nothing reached the program";
    EXPECT_EQ(session.reportedDirectory(), u"/"_s);

    // Back at the prompt: followed again.
    session.follow(shared);
    VOREL_WAIT_UNTIL(session.reportedDirectory() == shared);

    // A file shown with cat holds a folder report, then a program reads the
    // keyboard: the printed report is not the prompt's, so nothing is typed.
    const QString fake = shared + u"/report.txt"_s;
    QFile report(fake);
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.write("\x1b]7;file://h/var\x07shown-report\n");
    report.close();
    QFile::remove(typedFile);
    typeLine(session, u"cat report.txt; cat > "_s + typedFile);
    VOREL_WAIT_UNTIL(QFileInfo::exists(typedFile) && screenText(session).contains(u"shown-report"_s));
    const int beforeFake = reports;
    session.follow(u"/"_s);
    EXPECT_FALSE(session.requestedDirectory());
    QTest::keyClick(session.view(), Qt::Key_D, Qt::ControlModifier);
    VOREL_WAIT_UNTIL(reports > beforeFake);
    QFile typedAfterFake(typedFile);
    ASSERT_TRUE(typedAfterFake.open(QIODevice::ReadOnly));
    EXPECT_EQ(typedAfterFake.readAll(), QByteArray()) << "the printed report let a cd into the program";
    EXPECT_EQ(session.reportedDirectory(), shared);

    session.process()->write("exit\r");
    VOREL_WAIT_UNTIL(!session.state().isRunning());
    SSHConnectionSharing::stopMaster(server);
}

} // namespace
