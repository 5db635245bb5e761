#pragma once
// Logins to the shared test sshd (tests/servers/sshd) as the ssh client
// layer makes them. ssh reads "~" from passwd, so a test runs its client side
// as a throwaway user whose home is a test folder: the parent test (root)
// makes the user with the server's client key (VOREL_MAKE_SSH_USER) and
// reruns one DISABLED_ child test of the same executable as that user
// (runAsThrowawayUser); the child trusts the server's key first.

#include "core/remote/SFTPServer.h"
#include "core/ssh/HostKeyCheck.h"
#include "core/ssh/HostKeyPrompt.h"

#include "tests/support/TestServers.h"
#include "tests/support/ThrowawayUser.h"

#include <QString>

#include <gtest/gtest.h>

namespace SSHTestLogin {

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

// In the child: saves the server's scanned key as trusted.
inline void trustServerKey(const SFTPServer& server)
{
    const HostKeyStatus scanned = HostKeyCheck::run(server);
    ASSERT_EQ(scanned.kind, HostKeyStatus::Kind::unknown);
    ASSERT_TRUE(HostKeyPrompt::trustHostKey(scanned.key.line));
}

inline bool isRunningAsChild()
{
    return !qEnvironmentVariableIsEmpty("VOREL_TEST_HOME_DIR");
}

// The parent side: runs the child test as the user and passes on its result.
inline void runAsThrowawayUser(const QString& childTest, ThrowawayUser& user,
                               const QHash<QString, QString>& environment = {})
{
    const ProcessResult child = user.rerun(childTest, environment);
    const std::string output = QByteArray(child.standardOutput + child.standardError).toStdString();
    ASSERT_TRUE(child.started) << "runuser could not be started";
    EXPECT_TRUE(QString::fromUtf8(child.standardOutput).contains(QStringLiteral("[  PASSED  ] 1 test"))) << output;
    EXPECT_EQ(child.exitCode, 0) << output;
}

} // namespace SSHTestLogin

// In the parent test: skips without the server or without root, else makes
// `user` with the server's client key as its own.
#define VOREL_MAKE_SSH_USER(user)                                                                                   \
    VOREL_REQUIRE_SERVER("sshd");                                                                                   \
    ThrowawayUser user;                                                                                             \
    if (const QString why = user.create(); !why.isEmpty())                                                          \
        GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();                                                    \
    ASSERT_TRUE(user.copyIn(SSHTestLogin::sshdValue("VOREL_SSHD_KEY"), QStringLiteral(".ssh/id_ed25519"), 0600))
