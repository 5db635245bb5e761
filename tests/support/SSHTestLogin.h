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

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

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

// In the parent test: lets `user` sign in to the server as itself by the
// server's client key, with its own home folder as HOME (passwd's: its
// login shell's start-up files and ~/.ssh/rc there are read) and ENV
// naming its ~/.shrc; its login shell is set apart (setLoginShell). why()
// is empty when it worked. The key line goes with this object.
class OwnHomeLogin {
public:
    explicit OwnHomeLogin(const ThrowawayUser& user)
    {
        const QString keys = sshdValue("VOREL_SSHD_OWN_HOME_KEYS");
        if (keys.isEmpty()) {
            why_ = QStringLiteral("the sshd test server lets no throwaway user in as itself (it runs as root only)");
            return;
        }
        QFile key(sshdValue("VOREL_SSHD_KEY") + QStringLiteral(".pub"));
        QFile line(keys + u'/' + user.name());
        if (!key.open(QIODevice::ReadOnly) || !line.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            why_ = QStringLiteral("the key line of the login cannot be written");
            return;
        }
        path_ = line.fileName();
        line.write("environment=\"HISTFILE=/dev/null\",environment=\"ENV=" + QFile::encodeName(user.home())
                   + "/.shrc\" " + key.readAll());
    }
    ~OwnHomeLogin()
    {
        if (!path_.isEmpty())
            QFile::remove(path_);
    }
    OwnHomeLogin(const OwnHomeLogin&) = delete;
    OwnHomeLogin& operator=(const OwnHomeLogin&) = delete;

    const QString& why() const { return why_; }

private:
    QString why_;
    QString path_;
};

// In the child: the server as this process's own user (OwnHomeLogin).
inline SFTPServer ownLoginServer()
{
    const passwd* entry = ::getpwuid(::geteuid());
    return SFTPServer{QStringLiteral("127.0.0.1"), entry ? QString::fromLocal8Bit(entry->pw_name) : QString(),
                      sshdValue("VOREL_SSHD_PORT").toInt(), QString()};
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
