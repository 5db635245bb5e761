// A server terminal on the shared OpenSSH server (tests/servers/sshd), run
// as a throwaway user (ssh takes "~" from passwd): once the browser's batch
// run has signed in with the password, the terminal's ssh rides the shared
// connection and asks nothing.
#include "app/terminal/GuardedTerminalView.h"
#include "app/terminal/TerminalSession.h"

#include "core/ssh/HostKeyCheck.h"
#include "core/ssh/HostKeyPrompt.h"
#include "core/ssh/SFTPRun.h"
#include "core/ssh/SSHConnectionSharing.h"

#include "tests/support/TestServers.h"
#include "tests/support/ThrowawayUser.h"
#include "tests/support/WaitUntil.h"

#include <QFileInfo>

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

TEST(TerminalSSHAsUser, AServerTerminalUsesTheSignedInConnection)
{
    VOREL_REQUIRE_SERVER("sshd");
    if (sshdSetting("VOREL_SSHD_PASSWORD_USER").isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: the sshd test server offers no password login (it runs as root only)";
    ThrowawayUser user;
    if (const QString why = user.create(); !why.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();
    const ProcessResult child = user.rerun(u"TerminalSSHChild.DISABLED_NoSecondSignIn"_s);
    const std::string output = QByteArray(child.standardOutput + child.standardError).toStdString();
    ASSERT_TRUE(child.started) << "runuser could not be started";
    EXPECT_TRUE(QString::fromUtf8(child.standardOutput).contains(u"[  PASSED  ] 1 test"_s)) << output;
    EXPECT_EQ(child.exitCode, 0) << output;
}

TEST(TerminalSSHChild, DISABLED_NoSecondSignIn)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("VOREL_TEST_HOME_DIR"));
    const SFTPServer server{u"127.0.0.1"_s, sshdSetting("VOREL_SSHD_PASSWORD_USER"),
                            sshdSetting("VOREL_SSHD_PORT").toInt(), u""_s};
    const HostKeyStatus scanned = HostKeyCheck::run(server);
    ASSERT_EQ(scanned.kind, HostKeyStatus::Kind::unknown);
    ASSERT_TRUE(HostKeyPrompt::trustHostKey(scanned.key.line));

    // What the browser does when it connects: a batch run that signs in once.
    SSHConnectionSharing::passwords().insert(server.displayName(), sshdSetting("VOREL_SSHD_PASSWORD"));
    const std::expected<QString, SFTPError> listed = run(server, {u"pwd"_s});
    ASSERT_TRUE(listed.has_value()) << listed.error().errorOutput.toStdString();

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

} // namespace
