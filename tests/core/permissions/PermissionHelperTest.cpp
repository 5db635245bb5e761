// The administrator helper, run as root the way pkexec runs it: it changes
// the items it is given, stops at the first failure, and never acts through
// a symbolic link that replaced an item after the unprivileged walk.
#include "core/permissions/Permissions.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Joined to the path by the preprocessor's literal concatenation, so VOREL_BINARY_DIR has to be
// defined as a string literal.
const QString permHelperPath = QStringLiteral(VOREL_BINARY_DIR "/app/vorel-permissions-helper");

struct HelperRun {
    // Stays -1 when the helper times out, cannot start or crashes, and so differs from the 0, 1
    // and 2 the tests expect.
    int exitCode = -1;
    QString errorText;
};

HelperRun runPermHelper(const QStringList& arguments)
{
    QProcess process;
    process.start(permHelperPath, arguments);
    if (!process.waitForFinished(30000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardError())};
}

struct ItemState {
    mode_t mode = 0;
    gid_t gid = 0;
    // Lets a single EXPECT_EQ compare mode and group together.
    bool operator==(const ItemState&) const = default;
};

ItemState helperStateOf(const QString& path)
{
    // lstat describes a link itself rather than its target, so a path that was swapped for a link
    // cannot pass for the file behind it.
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return {mode_t(-1), gid_t(-1)};
    // Drops the file type but keeps setuid, setgid and the sticky bit along with the nine
    // permission bits.
    return {status.st_mode & 07777, status.st_gid};
}

void helperMakeFile(const QString& path, mode_t mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Set explicitly because the mode given at creation depends on the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

} // namespace

// Provides a world-writable folder for the items and a root-owned file that must stay untouched. A
// skip or fatal failure in SetUp keeps the test body from running.
class PermissionHelper : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "SKIPPED LOUDLY: the helper's checks need root, as pkexec runs it";
        ASSERT_TRUE(QFile::exists(permHelperPath)) << permHelperPath.toStdString();
        // A folder that anyone may write, as /tmp is.
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        helperMakeFile(victim, 0600);
    }

    // Must stay declared before victim, whose initialiser reads it.
    QString root = TestHome::makeScratchFolder(u"perm-helper"_s);
    QString shared = TestHome::makeScratchFolder(u"perm-helper/shared"_s);
    // A root-owned file elsewhere that a swapped link aims at.
    QString victim = root + u"/victim"_s;
};

TEST_F(PermissionHelper, ChangesGroupAndModeInOrder)
{
    const QString a = shared + u"/-a file"_s;
    const QString b = shared + u"/b"_s;
    helperMakeFile(a, 0644);
    helperMakeFile(b, 0644);
    // The setuid bit makes the order visible: on Linux a change of group clears it on an
    // executable file, so a chmod done first would end as 0750 instead of 04750.
    const PermissionChange change{04750, u"65534"_s, std::nullopt};
    const auto arguments = Permissions::helperArguments(
        Permissions::permissionCommands({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}, change));
    // Both items travel in one argument list and are handled by a single run of the helper.
    ASSERT_TRUE(arguments);
    const HelperRun run = runPermHelper(*arguments);
    EXPECT_EQ(run.exitCode, 0) << run.errorText.toStdString();
    for (const QString& path : {a, b})
        EXPECT_EQ(helperStateOf(path), (ItemState{04750, 65534})) << path.toStdString();
}

TEST_F(PermissionHelper, LeavesAloneWhatWasSwappedForALink)
{
    const QString target = shared + u"/report"_s;
    const QString folder = shared + u"/folder"_s;
    helperMakeFile(target, 0644);
    QDir().mkpath(folder);
    helperMakeFile(folder + u"/inside"_s, 0644);
    // The unprivileged walk saw plain items...
    const QList<QUrl> targets = Permissions::permissionTargets(
        {QUrl::fromLocalFile(target), QUrl::fromLocalFile(folder)}, PermissionRecursion::all);
    // The file, the folder and the file inside it. The last path is the subtle one, because after
    // the swap it leads through a link in the middle and not at its end.
    ASSERT_EQ(targets.size(), 3);
    // ...then another user swapped them: the file for a link to the victim,
    // the folder for a link to the victim's folder.
    ASSERT_EQ(::unlink(QFile::encodeName(target).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(target).constData()), 0);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // Shares its name with the file in the swapped folder, so the old path shared/folder/inside
    // now resolves to this real file. Without it the helper could fail simply because nothing was
    // there.
    const QString victimInside = root + u"/inside"_s;
    helperMakeFile(victimInside, 0600);
    ASSERT_EQ(::symlink(QFile::encodeName(root).constData(), QFile::encodeName(folder).constData()), 0);

    const ItemState before = helperStateOf(victim);
    const ItemState rootBefore = helperStateOf(root);
    // Each target and each kind of change gets its own run, since the helper stops at the first
    // failure and one refusal would hide the rest.
    for (const QUrl& url : targets) {
        SCOPED_TRACE(url.toLocalFile().toStdString());
        for (const PermissionChange& change :
             {PermissionChange{0777, std::nullopt, std::nullopt}, PermissionChange{std::nullopt, u"65534"_s, std::nullopt}}) {
            const HelperRun run = runPermHelper(*Permissions::helperArguments(
                Permissions::permissionCommands({url}, change)));
            // Refusing is not enough: the run has to end with 1 and name the path, so the caller
            // can tell which item was left alone.
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(run.errorText.contains(url.toLocalFile())) << run.errorText.toStdString();
        }
    }
    EXPECT_EQ(helperStateOf(victim), before);
    EXPECT_EQ(helperStateOf(victimInside), (ItemState{0600, 0}));
    EXPECT_EQ(helperStateOf(root), rootBefore);
}

TEST_F(PermissionHelper, GroupIsDataAndTheFirstFailureStops)
{
    const QString a = shared + u"/a"_s;
    const QString b = shared + u"/b"_s;
    helperMakeFile(a, 0644);
    helperMakeFile(b, 0644);
    struct Case {
        const char* what;
        QStringList arguments;
        int exitCode;
        QString message;
    };
    // Exit code 1 means a command failed on its item, 2 that the command line itself was not
    // understood. In the first two rows a valid chmod for b follows the failing command, so a
    // helper that went on would leave b at 0777.
    const Case cases[] = {
        {"a group that looks like an option", {u"chgrp"_s, u"-R"_s, a, u"chmod"_s, u"777"_s, b}, 1,
         a + u": unknown group"_s},
        {"a bad mode stops before the next item", {u"chmod"_s, u"8777"_s, a, u"chmod"_s, u"777"_s, b}, 1,
         a + u": not an octal mode"_s},
        {"a relative path", {u"chmod"_s, u"777"_s, u"a"_s}, 1, u"a: not an absolute path"_s},
        {"an unknown verb", {u"rm"_s, u"-rf"_s, a}, 2, u"unknown command: rm"_s},
        {"an incomplete command", {u"chmod"_s, u"777"_s}, 2, u"usage:"_s},
        {"nothing", {}, 2, u"usage:"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HelperRun run = runPermHelper(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.errorText.startsWith(c.message)) << run.errorText.toStdString();
        // The files are not recreated between cases, because no case may change them; group 0 is
        // what they get from being created by root.
        EXPECT_EQ(helperStateOf(a), (ItemState{0644, 0}));
        EXPECT_EQ(helperStateOf(b), (ItemState{0644, 0}));
    }
}
