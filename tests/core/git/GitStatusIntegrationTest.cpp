// Reads the status of real repositories made with the git on this machine.
#include "core/git/GitConfigFingerprint.h"
#include "core/git/GitStatusLoader.h"
#include "core/git/GitStatusParser.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using Code = GitStatus::Code;

#include "GitTestFiles.h"

namespace {

// Runs git in `folder` with a fixed identity (HOME is an empty temporary folder).
QByteArray git(const QString& folder, QStringList arguments, bool mayFail = false)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProgram(u"git"_s);
    // The -c settings must come before the caller's arguments, which start with the subcommand, as
    // git reads them only there. They override the configuration files for this one run and store
    // nothing in the repository.
    process.setArguments(QStringList{u"-c"_s, u"user.name=Vorel Test"_s, u"-c"_s, u"user.email=test@example.com"_s,
                                     u"-c"_s, u"init.defaultBranch=main"_s, u"-c"_s, u"commit.gpgsign=false"_s,
                                     u"-c"_s, u"advice.detachedHead=false"_s}
                         + arguments);
    process.start();
    process.waitForFinished(60000);
    // Callers pass mayFail where a nonzero exit is expected or does not matter, such as the merge
    // that stops on a conflict. The exit then goes unchecked.
    if (!mayFail) {
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << arguments.join(u' ').toStdString() << ": "
                                         << process.readAllStandardError().toStdString();
    }
    // Only standard output is returned, so a warning on standard error cannot mix into the records
    // handed to the parser.
    return process.readAllStandardOutput();
}

// Moves a file's modification time this many seconds ahead of now.
void touchLater(const QString& path, int seconds)
{
    // The first entry leaves the access time alone, the second sets the modification time. git
    // compares that time with the one in its index, and a difference makes it read the file's
    // content again, which is what runs a filter driver.
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

// The first branch is called main through the settings in git(), whatever this machine's default
// is. The tests compare status.branch with that name.
QString newRepository(const QString& name)
{
    const QString root = TestHome::makeScratchFolder(name);
    git(root, {u"init"_s, u"-q"_s});
    return root;
}

// Stages new, changed and deleted files alike, but no ignored ones. git refuses a commit with
// nothing staged and git() then reports a failure, so a caller must change something first; the
// commit loops below write a new number each time for that reason.
void commitAll(const QString& root, const QString& message)
{
    git(root, {u"add"_s, u"-A"_s});
    git(root, {u"commit"_s, u"-q"_s, u"-m"_s, message});
}

// For tests that expect a status. Without one the failure is recorded and an empty status comes
// back, so the test can go on. Tests that expect std::nullopt call GitStatusLoader::load
// themselves.
GitStatus load(const QString& root)
{
    const std::optional<GitStatus> status = GitStatusLoader::load(QUrl::fromLocalFile(root));
    EXPECT_TRUE(status.has_value()) << root.toStdString();
    return status.value_or(GitStatus());
}

// GTEST_SKIP in SetUp keeps the test body from running, so a machine without git reports these
// tests as skipped, not failed.
class GitStatusIntegration : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!GitStatusLoader::isGitPresent())
            GTEST_SKIP() << "git is not installed";
    }
};


TEST_F(GitStatusIntegration, ReadsTheChangesOfAWorkingTree)
{
    const QString root = newRepository(u"changes"_s);
    write(root + u"/.gitignore"_s, "build/\n*.log\n");
    // The name with a line break checks that paths arrive raw: without -z git would quote it.
    // keep.txt stays as committed, to show that an unchanged file gets no entry.
    for (const char* name : {"keep.txt", "modify.txt", "delete.txt", "rename-old.txt", "dir/sub/deep.txt",
                             "line\nbreak.txt", "spaced name.txt"})
        write(root + u'/' + QString::fromUtf8(name), "original\n");
    commitAll(root, u"start"_s);

    // The new content is 8 bytes long and the committed one 9, so git sees a change by size even
    // if the times happen to match.
    write(root + u"/modify.txt"_s, "changed\n");
    write(root + u"/dir/sub/deep.txt"_s, "changed\n");
    write(root + u"/line\nbreak.txt"_s, "changed\n");
    write(root + u"/spaced name.txt"_s, "changed\n");
    // Removed from the working tree only, not from the index. This matters because all committed
    // files here have the same bytes: rename-old.txt is the only path missing from the index, so
    // renamed.txt can be paired with nothing else.
    QFile::remove(root + u"/delete.txt"_s);
    git(root, {u"mv"_s, u"rename-old.txt"_s, u"renamed.txt"_s});
    write(root + u"/added.txt"_s, "new\n");
    git(root, {u"add"_s, u"added.txt"_s});
    write(root + u"/untracked file.txt"_s, "loose\n");
    // With untracked files set to normal, git names just the topmost folder that holds nothing
    // tracked: newdir/ and not the path of this file.
    write(root + u"/newdir/inner/x.txt"_s, "loose\n");
    write(root + u"/build/out.o"_s, "ignored\n");
    write(root + u"/app.log"_s, "ignored\n");

    const GitStatus status = load(root);
    EXPECT_EQ(status.branch, u"main"_s);
    EXPECT_EQ(status.ahead, 0);
    EXPECT_EQ(status.behind, 0);
    const QHash<QString, Code> expected{
        {u"modify.txt"_s, Code::modified},       {u"dir/sub/deep.txt"_s, Code::modified},
        {u"line\nbreak.txt"_s, Code::modified},  {u"spaced name.txt"_s, Code::modified},
        {u"delete.txt"_s, Code::deleted},        {u"renamed.txt"_s, Code::renamed},
        {u"added.txt"_s, Code::added},           {u"untracked file.txt"_s, Code::untracked},
        {u"newdir"_s, Code::untracked},
    };
    EXPECT_EQ(status.files, expected);
    // A change marks the folders above it: dir/sub/deep.txt gives dir/sub and dir. newdir is an
    // entry in files itself and is not repeated here.
    EXPECT_EQ(status.changedFolders, (QSet<QString>{u"dir"_s, u"dir/sub"_s}));
    EXPECT_EQ(status.changedFileCount(), expected.size());
    // The second argument says that the path is a folder. dir has no entry of its own and is
    // modified because of what lies below it, while newdir answers with its own entry.
    EXPECT_EQ(status.code(u"dir"_s, true), Code::modified);
    EXPECT_EQ(status.code(u"newdir"_s, true), Code::untracked);
    EXPECT_EQ(status.code(u"keep.txt"_s, false), std::nullopt);

    // Ignored items appear only when asked for; they then mark no folder and are not counted.
    const GitStatus withIgnored = GitStatusParser::parse(
        git(root, {u"-c"_s, u"core.fsmonitor=false"_s, u"status"_s, u"--porcelain=v2"_s, u"-z"_s, u"--branch"_s,
                   u"--untracked-files=normal"_s, u"--ignored"_s}));
    // An ignored folder keeps its trailing slash in the key, unlike the untracked newdir above.
    EXPECT_EQ(withIgnored.files.value(u"build/"_s), Code::ignored);
    EXPECT_EQ(withIgnored.files.value(u"app.log"_s), Code::ignored);
    EXPECT_EQ(withIgnored.changedFolders, status.changedFolders);
    EXPECT_EQ(withIgnored.changedFileCount(), expected.size());
}

TEST_F(GitStatusIntegration, ReadsAMergeConflict)
{
    const QString root = newRepository(u"conflict"_s);
    write(root + u"/shared.txt"_s, "base\n");
    commitAll(root, u"base"_s);
    // topic starts at the base commit, and then both branches change the same line in different
    // ways, so git cannot merge them by itself.
    git(root, {u"checkout"_s, u"-q"_s, u"-b"_s, u"topic"_s});
    write(root + u"/shared.txt"_s, "topic\n");
    commitAll(root, u"topic"_s);
    git(root, {u"checkout"_s, u"-q"_s, u"main"_s});
    write(root + u"/shared.txt"_s, "main\n");
    commitAll(root, u"main"_s);
    git(root, {u"merge"_s, u"-q"_s, u"topic"_s}, true);

    const GitStatus status = load(root);
    EXPECT_EQ(status.branch, u"main"_s);
    EXPECT_EQ(status.files, (QHash<QString, Code>{{u"shared.txt"_s, Code::conflict}}));
}

TEST_F(GitStatusIntegration, ReadsADetachedHead)
{
    const QString root = newRepository(u"detached"_s);
    write(root + u"/a.txt"_s, "a\n");
    commitAll(root, u"one"_s);
    write(root + u"/a.txt"_s, "b\n");
    commitAll(root, u"two"_s);
    // HEAD~1 exists only because of the second commit. HEAD then points at a commit and not at a
    // branch, which the status shows as no branch name.
    git(root, {u"checkout"_s, u"-q"_s, u"--detach"_s, u"HEAD~1"_s});

    const GitStatus status = load(root);
    EXPECT_EQ(status.branch, std::nullopt);
    EXPECT_TRUE(status.files.isEmpty());
}

TEST_F(GitStatusIntegration, CountsCommitsAheadAndBehindALocalUpstream)
{
    const QString top = TestHome::makeScratchFolder(u"upstream"_s);
    // Bare, because git by default refuses a push into the branch that a normal repository has
    // checked out.
    git(top, {u"init"_s, u"-q"_s, u"--bare"_s, u"upstream.git"_s});
    git(top, {u"clone"_s, u"-q"_s, u"upstream.git"_s, u"mine"_s}, true);
    git(top, {u"clone"_s, u"-q"_s, u"upstream.git"_s, u"theirs"_s}, true);
    const QString mine = top + u"/mine"_s;
    const QString theirs = top + u"/theirs"_s;

    write(mine + u"/base.txt"_s, "base\n");
    commitAll(mine, u"base"_s);
    // -u records origin/main as the upstream of main. Without an upstream git prints no ahead and
    // behind counts.
    git(mine, {u"push"_s, u"-q"_s, u"-u"_s, u"origin"_s, u"main"_s});
    // Both clones must share the base commit, so that the counts cover only what each side adds
    // after it.
    git(theirs, {u"pull"_s, u"-q"_s, u"origin"_s, u"main"_s});
    for (int i = 0; i < 2; ++i) {
        write(theirs + u"/theirs.txt"_s, QByteArray::number(i));
        commitAll(theirs, u"theirs"_s);
    }
    git(theirs, {u"push"_s, u"-q"_s, u"origin"_s, u"main"_s});
    for (int i = 0; i < 3; ++i) {
        write(mine + u"/mine.txt"_s, QByteArray::number(i));
        commitAll(mine, u"mine"_s);
    }
    // Moves origin/main to the two commits pushed from theirs, without merging them. Before the
    // fetch, mine knows only its own push and would count 3 ahead and 0 behind.
    git(mine, {u"fetch"_s, u"-q"_s});

    const GitStatus status = load(mine);
    EXPECT_EQ(status.branch, u"main"_s);
    EXPECT_EQ(status.ahead, 3);
    EXPECT_EQ(status.behind, 2);
    EXPECT_TRUE(status.files.isEmpty());
}

TEST_F(GitStatusIntegration, NeverRunsTheRepositorysFsmonitorCommand)
{
    const QString root = newRepository(u"fsmonitor"_s);
    write(root + u"/a.txt"_s, "a\n");
    commitAll(root, u"one"_s);
    // The marker lies outside the repository, or it would show up as an untracked file in the
    // status compared below.
    const QString marker = TestHome::makeScratchFolder(u"marker"_s) + u"/hook-ran"_s;
    // git adds arguments of its own to this command. The # turns them into a shell comment, so
    // touch makes the marker and nothing else.
    git(root, {u"config"_s, u"core.fsmonitor"_s, u"touch '"_s + marker + u"' #"_s});
    write(root + u"/a.txt"_s, "changed\n");

    // A plain status runs the command: the repository is set up to catch it.
    git(root, {u"status"_s, u"--porcelain=v2"_s}, true);
    ASSERT_TRUE(QFile::exists(marker)) << "this git does not run the fsmonitor command; the check below proves nothing";
    // Once this is gone, a marker can only come from the load below.
    ASSERT_TRUE(QFile::remove(marker));

    const GitStatus status = load(root);
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(status.files, (QHash<QString, Code>{{u"a.txt"_s, Code::modified}}));
}

// An unpacked folder may bring a .git whose filter drivers run a command when
// status reads a file's content: none of them may run.
TEST_F(GitStatusIntegration, NeverRunsTheRepositorysFilterDrivers)
{
    const QString root = newRepository(u"filters"_s);
    write(root + u"/a.txt"_s, "a\n");
    write(root + u"/b.dat"_s, "b\n");
    commitAll(root, u"one"_s);
    const QString markers = TestHome::makeScratchFolder(u"marker"_s);
    write(root + u"/.gitattributes"_s, "*.txt filter=evil\n*.dat filter=odd.name\n");
    // cat passes the content through unchanged, so a.txt still equals its committed version after
    // the filter.
    git(root, {u"config"_s, u"filter.evil.clean"_s, u"touch '"_s + markers + u"/clean' && cat"_s});
    // A required driver that yields nothing is an error for git, so switching off the command
    // alone would not be enough.
    git(root, {u"config"_s, u"filter.evil.required"_s, u"true"_s});
    // The driver's name has a dot in it, so it must be read up to the last dot of the key:
    // odd.name, not odd.
    git(root, {u"config"_s, u"filter.odd.name.process"_s, u"touch '"_s + markers + u"/process'"_s});
    // Same bytes, new time: git must read the files again to know (and again
    // after the plain run below refreshed the index).
    for (const QString& name : {u"a.txt"_s, u"b.dat"_s})
        touchLater(root + u'/' + name, 60);
    write(root + u"/c.txt"_s, "new\n");

    // A plain status runs the drivers: the repository is set up to catch them.
    git(root, {u"status"_s, u"--porcelain=v2"_s}, true);
    ASSERT_TRUE(QFile::exists(markers + u"/clean"_s)) << "this git does not run the clean filter; the check proves nothing";
    ASSERT_TRUE(QFile::exists(markers + u"/process"_s)) << "this git does not run the filter process";
    ASSERT_TRUE(QFile::remove(markers + u"/clean"_s));
    ASSERT_TRUE(QFile::remove(markers + u"/process"_s));
    // The plain run may have stored the times set 60 seconds ahead. With 120 they differ from the
    // index again, so a load that left the drivers on would run them.
    for (const QString& name : {u"a.txt"_s, u"b.dat"_s})
        touchLater(root + u'/' + name, 120);

    const GitStatus status = load(root);
    EXPECT_FALSE(QFile::exists(markers + u"/clean"_s));
    EXPECT_FALSE(QFile::exists(markers + u"/process"_s));
    EXPECT_EQ(status.files,
              (QHash<QString, Code>{{u".gitattributes"_s, Code::untracked}, {u"c.txt"_s, Code::untracked}}));
}

// Wall-clock time, because it is compared with the times of files.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// atNs stands for the moment the fingerprint is taken, so a test can act as if time had passed
// without waiting.
GitConfigFingerprint fingerprintOf(const QString& root, qint64 atNs)
{
    return GitConfigFingerprint::of(root, GitStatusLoader::gitProgram(), atNs);
}

// The filter drivers found for a repository are reused while its
// configuration stays the same: every change that can bring a driver must
// show, and the everyday work of git in the repository must not.
TEST_F(GitStatusIntegration, TheConfigurationFingerprintSeesEveryPlaceADriverCanComeFrom)
{
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    const QString xdg = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    // With an empty HOME the rows below would write to /.gitconfig at the top of the file system.
    ASSERT_FALSE(home.isEmpty());
    // make is applied between two fingerprints, and changes says whether they must differ. undo
    // may be null for a change inside the repository, since each row makes its own. Rows that
    // write to the home folder or the environment need it, or the change would leak into later
    // rows and tests.
    const struct {
        const char* change;
        std::function<void(const QString& root)> make;
        std::function<void(const QString& root)> undo;
        bool changes;
    } cases[] = {
        {"a status run", [](const QString& root) { git(root, {u"status"_s}); }, nullptr, false},
        {"a commit", [](const QString& root) {
             // A commit writes objects, references and the index below .git, but no configuration.
             write(root + u"/b.txt"_s, "b\n");
             commitAll(root, u"two"_s);
         }, nullptr, false},
        {"a driver in the repository's file",
         [](const QString& root) { git(root, {u"config"_s, u"filter.x.clean"_s, u"cat"_s}); }, nullptr, true},
        {"the user's file",
         [&](const QString&) { write(home + u"/.gitconfig"_s, "[filter \"x\"]\n\tclean = cat\n"); },
         [&](const QString&) { QFile::remove(home + u"/.gitconfig"_s); }, true},
        {"the user's file under the configuration folder",
         [&](const QString&) { write((xdg.isEmpty() ? home + u"/.config"_s : xdg) + u"/git/config"_s, "\n"); },
         [&](const QString&) { QFile::remove((xdg.isEmpty() ? home + u"/.config"_s : xdg) + u"/git/config"_s); },
         true},
        {"a worktree file", [](const QString& root) { write(root + u"/.git/config.worktree"_s, "\n"); }, nullptr,
         true},
        {"a shared repository folder", [](const QString& root) { write(root + u"/.git/commondir"_s, "..\n"); },
         nullptr, true},
        {"settings in the environment",
         [](const QString&) { qputenv("GIT_CONFIG_PARAMETERS", "'filter.x.clean'='cat'"); },
         [](const QString&) { qunsetenv("GIT_CONFIG_PARAMETERS"); }, true},
        {"another user file named in the environment",
         [&](const QString&) { qputenv("GIT_CONFIG_GLOBAL", QFile::encodeName(home + u"/other"_s)); },
         [](const QString&) { qunsetenv("GIT_CONFIG_GLOBAL"); }, true},
        {".git replaced", [](const QString& root) {
             // The new .git is a different folder at the same path; making .git/x creates it as
             // the parent.
             ASSERT_TRUE(QDir(root + u"/.git"_s).rename(root + u"/.git"_s, root + u"/.git-old"_s));
             ASSERT_TRUE(QDir(root).mkpath(root + u"/.git/x"_s));
             write(root + u"/.git/config"_s, "");
         }, nullptr, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.change);
        const QString root = newRepository(u"fingerprint"_s);
        write(root + u"/a.txt"_s, "a\n");
        commitAll(root, u"one"_s);
        // As if taken well after the files were written: settled.
        const qint64 later = nowNs() + 60'000'000'000;
        // Both fingerprints use the same moment, 60 seconds ahead, so a difference can come only
        // from the change and not from the time passed in.
        const GitConfigFingerprint before = fingerprintOf(root, later);
        EXPECT_TRUE(before.settled);
        EXPECT_FALSE(fingerprintOf(root, nowNs()).settled) << "files changed just now may change again unseen";
        row.make(root);
        // Taken while the change still stands. undo follows at once, before the check, so the next
        // row starts from the usual surroundings.
        const GitConfigFingerprint after = fingerprintOf(root, later);
        if (row.undo)
            row.undo(root);
        EXPECT_EQ(before != after, row.changes);
    }
}

// Once the drivers are known and kept, a driver added afterwards is still
// switched off.
TEST_F(GitStatusIntegration, ADriverAddedAfterALoadIsSwitchedOffToo)
{
    const QString root = newRepository(u"later-driver"_s);
    write(root + u"/a.txt"_s, "a\n");
    commitAll(root, u"one"_s);
    // The first load keeps what it found only once the files it fingerprints
    // are old enough not to change unseen.
    VOREL_WAIT_UNTIL(fingerprintOf(root, nowNs()).settled, 15000);
    EXPECT_TRUE(load(root).files.isEmpty());
    EXPECT_TRUE(load(root).files.isEmpty());

    // The driver comes only after both loads, so the names kept by then cannot include evil. The
    // last load must notice the changed configuration and look again.
    const QString markers = TestHome::makeScratchFolder(u"marker"_s);
    write(root + u"/.gitattributes"_s, "*.txt filter=evil\n");
    git(root, {u"config"_s, u"filter.evil.clean"_s, u"touch '"_s + markers + u"/clean' && cat"_s});
    touchLater(root + u"/a.txt"_s, 60);
    git(root, {u"status"_s, u"--porcelain=v2"_s}, true);
    ASSERT_TRUE(QFile::exists(markers + u"/clean"_s)) << "this git does not run the clean filter; the check proves nothing";
    ASSERT_TRUE(QFile::remove(markers + u"/clean"_s));
    touchLater(root + u"/a.txt"_s, 120);
    // Old enough again that only the comparison with the kept fingerprint
    // can tell.
    VOREL_WAIT_UNTIL(fingerprintOf(root, nowNs()).settled, 15000);

    const GitStatus status = load(root);
    EXPECT_FALSE(QFile::exists(markers + u"/clean"_s));
    EXPECT_EQ(status.files, (QHash<QString, Code>{{u".gitattributes"_s, Code::untracked}}));
}

// git looks no further up than the root it is given: a broken repository
// inside another one has no status, rather than the outer one's.
TEST_F(GitStatusIntegration, GivesNoStatusForABrokenRepositoryInsideAnother)
{
    const QString outer = newRepository(u"outer"_s);
    write(outer + u"/inner/file.txt"_s, "loose\n");
    // An empty .git folder is enough for repositoryRoot, but git does not accept it as a
    // repository and would go on to search the folders above.
    ASSERT_TRUE(QDir().mkpath(outer + u"/inner/.git"_s));
    // Also when the root is reached through a link from elsewhere.
    const QString link = TestHome::makeScratchFolder(u"links"_s) + u"/inner"_s;
    // By name the link's parent is the links folder, but its real parent is still outer. A limit
    // taken from the name alone would not stop git there.
    ASSERT_TRUE(QFile::link(outer + u"/inner"_s, link));
    for (const QString& root : QStringList{outer + u"/inner"_s, link}) {
        ASSERT_TRUE(GitStatusParser::repositoryRoot(QUrl::fromLocalFile(root)) == QUrl::fromLocalFile(root));
        EXPECT_EQ(GitStatusLoader::load(QUrl::fromLocalFile(root)), std::nullopt) << root.toStdString();
    }
    // The outer repository does have a status, so the missing ones above are not due to a fault in
    // it.
    EXPECT_EQ(load(outer).files, (QHash<QString, Code>{{u"inner"_s, Code::untracked}}));
}

TEST_F(GitStatusIntegration, IgnoresTheRepositoryNamedInTheEnvironment)
{
    const QString shown = newRepository(u"shown"_s);
    write(shown + u"/shown.txt"_s, "loose\n");
    const QString other = newRepository(u"other"_s);
    write(other + u"/other.txt"_s, "loose\n");

    // Set only after both repositories exist, because git init obeys these variables too. If the
    // load followed them, it would list other.txt in place of shown.txt.
    qputenv("GIT_DIR", QFile::encodeName(other + u"/.git"_s));
    qputenv("GIT_WORK_TREE", QFile::encodeName(other));
    qputenv("GIT_INDEX_FILE", QFile::encodeName(other + u"/.git/index"_s));
    const GitStatus status = load(shown);
    // Cleared before the check, as the variables belong to the whole process and would redirect
    // the git runs of later tests.
    qunsetenv("GIT_DIR");
    qunsetenv("GIT_WORK_TREE");
    qunsetenv("GIT_INDEX_FILE");
    EXPECT_EQ(status.files, (QHash<QString, Code>{{u"shown.txt"_s, Code::untracked}}));
}

TEST_F(GitStatusIntegration, GivesNoStatusOutsideARepository)
{
    const QString plain = TestHome::makeScratchFolder(u"plain"_s);
    // A missing status is not the same as an empty one: a repository without changes gives a
    // GitStatus with no files, while a plain or missing folder gives std::nullopt.
    EXPECT_EQ(GitStatusLoader::load(QUrl::fromLocalFile(plain)), std::nullopt);
    EXPECT_EQ(GitStatusLoader::load(QUrl::fromLocalFile(plain + u"/missing"_s)), std::nullopt);
}

} // namespace
