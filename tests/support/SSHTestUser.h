#pragma once
// Tests that run ssh and sftp against the shared sshd (tests/servers/sshd)
// as a throwaway user: ssh takes "~" from passwd, so the parent test (root)
// makes a user whose home is the test folder, puts the server's client key
// in its ~/.ssh and reruns one DISABLED_ child test of the same executable
// as that user (ThrowawayUser.h). The child reaches the server as the user
// running sshd, with the key.

#include "core/remote/SFTPServer.h"
#include "core/ssh/HostKeyCheck.h"
#include "core/ssh/HostKeyPrompt.h"

#include "tests/support/TestServers.h"
#include "tests/support/ThrowawayUser.h"

#include <QString>

#include <gtest/gtest.h>

namespace SSHTestUser {

inline QString sshdValue(const char* key)
{
    return TestServers::value(QStringLiteral("sshd"), QString::fromLatin1(key)).value_or(QString());
}

// The server as the user of the key login.
inline SFTPServer keyServer()
{
    return SFTPServer{QStringLiteral("127.0.0.1"), sshdValue("VOREL_SSHD_USER"), sshdValue("VOREL_SSHD_PORT").toInt(),
                      QString()};
}

inline bool isRunningAsChild()
{
    return !qEnvironmentVariableIsEmpty("VOREL_TEST_HOME_DIR");
}

// The child side: the user's known_hosts learns the server's key.
inline void trustServerKey(const SFTPServer& server)
{
    const HostKeyStatus scanned = HostKeyCheck::run(server);
    ASSERT_EQ(scanned.kind, HostKeyStatus::Kind::unknown);
    ASSERT_TRUE(HostKeyPrompt::trustHostKey(scanned.key.line));
}

// The parent side: runs the child test as the user and expects it to pass.
inline void runAsUser(const QString& childTest, ThrowawayUser& user, const QHash<QString, QString>& environment = {})
{
    const ProcessResult child = user.rerun(childTest, environment);
    const std::string output = QByteArray(child.standardOutput + child.standardError).toStdString();
    ASSERT_TRUE(child.started) << "runuser could not be started";
    EXPECT_TRUE(QString::fromUtf8(child.standardOutput).contains(QStringLiteral("[  PASSED  ] 1 test"))) << output;
    EXPECT_EQ(child.exitCode, 0) << output;
}

} // namespace SSHTestUser

// In a parent test: skips without sshd or without the rights to make a user.
#define VOREL_MAKE_SSH_TEST_USER(user)                                                                  \
    VOREL_REQUIRE_SERVER("sshd");                                                                       \
    ThrowawayUser user;                                                                                 \
    if (const QString why = user.create(); !why.isEmpty())                                              \
        GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();                                        \
    ASSERT_TRUE(user.copyIn(SSHTestUser::sshdValue("VOREL_SSHD_KEY"), QStringLiteral(".ssh/id_ed25519"), 0600))
