// The git state a pane shows, read from real repositories with the git on
// this machine, and from stand-ins for git that misbehave.
#include "core/git/GitView.h"

#include "core/platform/UserDefaults.h"

#include "tests/support/ProcessGone.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;
using Code = GitStatus::Code;

#include "GitTestFiles.h"

namespace {

// The -c settings stand before the subcommand, so author, branch name and signing do not depend on
// the machine's own git configuration. The assertions only leave this helper: after a failure the
// calling test carries on with its next line.
void runGit(const QString& folder, QStringList arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(u"git"_s, QStringList{u"-c"_s, u"user.name=Vorel Test"_s, u"-c"_s, u"user.email=test@example.com"_s,
                                        u"-c"_s, u"init.defaultBranch=main"_s, u"-c"_s, u"commit.gpgsign=false"_s}
                                + arguments);
    // This is false when git could not be started as well as when it runs past sixty seconds, so
    // the exit code below is read only from a git that finished.
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << arguments.join(u' ').toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
}

// A folder of executables standing in for PATH, holding a "git" with this body.
QString fakeGitFolder(const QByteArray& body)
{
    const QString folder = TestHome::makeScratchFolder(u"fakebin"_s);
    QFile script(folder + u"/git"_s);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + body);
    // Closing flushes the script to disk. It has to happen before git is run, since a file still
    // open for writing may refuse to execute.
    script.close();
    // The owner's execute bit is what lets a search of PATH accept the file as a program.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

} // namespace

TEST(GitViewIntegration, EachListedItemShowsItsCode)
{
    if (!GitView::hasDeveloperTools())
        GTEST_SKIP() << "git is not installed";
    const QString root = TestHome::makeScratchFolder(u"repo"_s);
    runGit(root, {u"init"_s, u"-q"_s});
    // These files form the first commit. The changes made after it give each of them a different
    // state, while clean.txt and tidy/kept.txt are left alone to show that unchanged items get no
    // code.
    write(root + u"/modified.txt"_s, "one\n");
    write(root + u"/deleted.txt"_s, "gone\n");
    write(root + u"/old-name.txt"_s, "moving\n");
    write(root + u"/clean.txt"_s, "clean\n");
    write(root + u"/deep/er/changed.txt"_s, "one\n");
    write(root + u"/tidy/kept.txt"_s, "kept\n");
    runGit(root, {u"add"_s, u"-A"_s});
    runGit(root, {u"commit"_s, u"-q"_s, u"-m"_s, u"first"_s});
    write(root + u"/modified.txt"_s, "two\n");
    // The file is removed behind git's back, so the deletion stays unstaged, whereas the rename
    // and the added file below are staged. The rows thus cover both the index and the working
    // tree.
    ASSERT_TRUE(QFile::remove(root + u"/deleted.txt"_s));
    runGit(root, {u"mv"_s, u"old-name.txt"_s, u"new-name.txt"_s});
    write(root + u"/added.txt"_s, "new\n");
    runGit(root, {u"add"_s, u"added.txt"_s});
    write(root + u"/untracked.txt"_s, "?\n");
    write(root + u"/deep/er/changed.txt"_s, "two\n");
    ASSERT_EQ(::symlink(QFile::encodeName(root).constData(),
                        QFile::encodeName(TestHome::path() + u"/repo-link"_s).constData()), 0);

    const std::optional<GitStatus> status = GitView::load(QUrl::fromLocalFile(root));
    ASSERT_TRUE(status);
    const GitView view{QUrl::fromLocalFile(root), *status};

    struct Row {
        QString path;
        std::optional<Code> code;
    };
    // Labels are looked up by path, so deleted.txt can have a row although it is no longer on
    // disk. The link row names the same file as the first row, yet expects nothing because its
    // spelling does not start at the root that was loaded.
    const Row rows[] = {
        {root + u"/modified.txt"_s, Code::modified},
        {root + u"/deleted.txt"_s, Code::deleted},
        {root + u"/new-name.txt"_s, Code::renamed},
        {root + u"/added.txt"_s, Code::added},
        {root + u"/untracked.txt"_s, Code::untracked},
        {root + u"/clean.txt"_s, std::nullopt},
        {root + u"/deep"_s, Code::modified},          // holds a change two levels down
        {root + u"/deep/er"_s, Code::modified},
        {root + u"/tidy"_s, std::nullopt},
        {root + u"/./deep/../modified.txt"_s, Code::modified}, // compared standardized
        {root, std::nullopt},                          // the root listed in its parent
        {TestHome::path() + u"/repo-link/modified.txt"_s, std::nullopt}, // spelled through a link
        {TestHome::path(), std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(view.statusLabel(FileItem::fromURL(QUrl::fromLocalFile(row.path), false)), row.code)
            << row.path.toStdString();
}

TEST(GitViewIntegration, TheSettingIsOnUnlessStoredFalse)
{
    const QString key = QString::fromLatin1(GitView::showsStatusKey);
    UserDefaults& defaults = UserDefaults::standard();
    // Removing the key first makes the next check see the default and not a value stored earlier.
    // The text "false" further down must then also fall back to that default, on.
    defaults.remove(key);
    EXPECT_TRUE(GitView::showsStatus());
    defaults.setBool(key, false);
    EXPECT_FALSE(GitView::showsStatus());
    defaults.setString(key, u"false"_s);
    EXPECT_TRUE(GitView::showsStatus()) << "text is not a Boolean";
    defaults.setBool(key, true);
    EXPECT_TRUE(GitView::showsStatus());
}

TEST(GitViewIntegration, AGitThatHangsIsCutOff)
{
    // A process of its own (own-process.txt): git is looked up here for the first time.
    const QString started = TestHome::path() + u"/git-started"_s;
    // The shell appends its process id and then becomes sleep through exec, keeping that id, so
    // the recorded number is that of the process that hangs. Sleep is given by its full path
    // because PATH now holds nothing but the fake folder.
    qputenv("PATH", QFile::encodeName(fakeGitFolder("echo $$ >> '" + QFile::encodeName(started)
                                                    + "'\nexec /bin/sleep 600\n")));
    ASSERT_TRUE(GitView::hasDeveloperTools());
    const QString root = TestHome::makeScratchFolder(u"slow"_s);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(GitView::load(QUrl::fromLocalFile(root)));
    // The bound sits half a second under the limit to allow for timer slack. It shows that load
    // really waited and did not give up at once.
    EXPECT_GE(clock.elapsed(), 4500) << "the time limit is five seconds";
    QFile runs(started);
    ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
    // Each run adds one line ending in a newline, so a single run such as "123\n" splits into
    // "123" and an empty piece, two in all. A second run would make three.
    const QList<QByteArray> pids = runs.readAll().split('\n');
    ASSERT_EQ(pids.size(), 2) << "git runs once";
    EXPECT_TRUE(processGone(pid_t(pids[0].toInt()))) << "the hanging git was stopped";
}

TEST(GitViewIntegration, WithoutGitNothingIsStarted)
{
    // PATH is replaced before the first question about git, and by a folder without any programs,
    // so a git installed elsewhere on the machine cannot be found.
    qputenv("PATH", QFile::encodeName(TestHome::makeScratchFolder(u"emptybin"_s)));
    EXPECT_FALSE(GitView::hasDeveloperTools());
    EXPECT_FALSE(GitView::load(QUrl::fromLocalFile(TestHome::path())));
}
