// A host key the user accepted that cannot be saved: the sentence says why.
// ssh's "~" is the passwd home, so the cases run as a throwaway user whose
// home is a test folder, and permissions stop them as they stop a user (the
// parent test, root, reruns the DISABLED_ child as that user:
// tests/support/ThrowawayUser.h).
#include "core/ssh/HostKeyPrompt.h"
#include "core/ssh/SSHHome.h"

#include "tests/support/TestHome.h"
#include "tests/support/ThrowawayUser.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QString keyLine = u"[127.0.0.1]:2222 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl"_s;

void setMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
}

} // namespace

TEST(HostKeySaveAsUser, AKeyThatCannotBeSavedSaysWhy)
{
    ThrowawayUser user;
    if (const QString why = user.create(); !why.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();
    ThrowawayUser::takeChildResult(user.rerun(u"HostKeySave.DISABLED_AKeyThatCannotBeSavedSaysWhy"_s));
}

TEST(HostKeySave, DISABLED_AKeyThatCannotBeSavedSaysWhy)
{
    // Only where ssh's home is the test's own.
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("VOREL_TEST_HOME_DIR"));
    ASSERT_NE(::geteuid(), 0u);
    const QString home = SSHHome::folder();
    ASSERT_EQ(home, TestHome::path());
    const QString ssh = home + u"/.ssh"_s;
    const QString knownHosts = ssh + u"/known_hosts"_s;
    const QString notSaved = u"The key could not be saved in ~/.ssh/known_hosts. "_s;

    struct Case {
        const char* name;
        std::function<void()> set;  // after ~/.ssh is made empty, 0700
        std::function<void()> undo; // what lets the folders be emptied again
        QString why;
    };
    const QList<Case> cases{
        {"~/.ssh is missing and the home takes no new folder",
         [&] {
             ASSERT_TRUE(QDir(ssh).removeRecursively());
             setMode(home, 0555);
         },
         [&] { setMode(home, 0755); },
         u"You don’t have permission to add, rename or delete items in the folder “%1”."_s.arg(home)},
        {"~/.ssh takes no new file", [&] { setMode(ssh, 0500); }, [&] { setMode(ssh, 0700); },
         u"You don’t have permission to add, rename or delete items in the folder “%1”."_s.arg(ssh)},
        {"known_hosts may not be written",
         [&] {
             writeFile(knownHosts, "other.example ssh-ed25519 AAAA\n");
             setMode(knownHosts, 0400);
         },
         [] {},
         u"The file “%1” couldn’t be opened because you don’t have permission to view it."_s.arg(knownHosts)},
        {"~/.ssh is a file",
         [&] {
             ASSERT_TRUE(QDir(ssh).removeRecursively());
             writeFile(ssh, "not a folder");
         },
         [&] { QFile::remove(ssh); },
         u"The item “%1” couldn’t be reached because part of its path isn’t a folder."_s.arg(knownHosts)},
        {"the disk is full", [&] { ASSERT_TRUE(QFile::link(u"/dev/full"_s, knownHosts)); }, [] {},
         u"The file “%1” couldn’t be saved because there isn’t enough space on the volume."_s.arg(knownHosts)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(ssh); // a file left by a case before
        QDir(ssh).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(ssh));
        setMode(ssh, 0700);
        c.set();
        const std::expected<void, QString> saved = HostKeyPrompt::trustHostKey(keyLine);
        c.undo();
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error(), notSaved + c.why);
    }

    // Put right, the key is saved.
    QDir(ssh).removeRecursively();
    ASSERT_TRUE(HostKeyPrompt::trustHostKey(keyLine).has_value());
    QFile file(knownHosts);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), keyLine.toUtf8() + '\n');
}
