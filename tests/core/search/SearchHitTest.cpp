/*
 * Checks what SearchHit::fromFileURL reads from real entries in a scratch folder. The first test
 * runs one table over a file, a folder, an .app folder, a symlink and a missing name, then
 * compares whole hits. The second takes all access from the parent folder and looks up a file
 * inside it, directly or, when run as root, in a forked child that first gives up its privileges.
 */
#include "core/search/SearchHit.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

TEST(SearchHit, FromFileURL)
{
    const QString folder = TestHome::makeScratchFolder(u"hits"_s);
    QFile file(folder + u"/notes.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();
    ASSERT_TRUE(QDir(folder).mkdir(u"Sub"_s));
    // Both entries are plain empty folders, so the .app ending alone has to make this one a
    // package.
    ASSERT_TRUE(QDir(folder).mkdir(u"Tool.app"_s));
    // The target is relative and resolves to Sub beside the link. The hit must describe the link
    // itself, not the folder behind it.
    ASSERT_EQ(::symlink("Sub", QFile::encodeName(folder + u"/link"_s).constData()), 0);

    struct Case {
        QString name;
        ItemKind kind;
        std::optional<qint64> size;
        IndexStatus status;
    };
    const Case cases[] = {
        {u"notes.txt"_s, ItemKind::file, 5, IndexStatus::current},
        {u"Sub"_s, ItemKind::folder, {}, IndexStatus::current},
        {u"Tool.app"_s, ItemKind::package, {}, IndexStatus::current},
        {u"link"_s, ItemKind::symlink, {}, IndexStatus::current},
        {u"gone.txt"_s, ItemKind::file, {}, IndexStatus::stale},
    };
    for (const Case& c : cases) {
        const QUrl url = QUrl::fromLocalFile(folder + u'/' + c.name);
        const SearchHit hit = SearchHit::fromFileURL(url);
        EXPECT_EQ(hit.stableID, folder + u'/' + c.name);
        EXPECT_EQ(hit.id(), hit.stableID);
        EXPECT_EQ(hit.fileURL, url);
        EXPECT_EQ(hit.displayName, c.name);
        EXPECT_EQ(hit.kind, c.kind) << c.name.toStdString();
        EXPECT_EQ(hit.byteSize, c.size) << c.name.toStdString();
        EXPECT_EQ(hit.modifiedAt.has_value(), c.status == IndexStatus::current);
        EXPECT_EQ(hit.indexStatus, c.status) << c.name.toStdString();
        EXPECT_EQ(hit.folderPath(), folder);
    }

    SearchHit other = SearchHit::fromFileURL(QUrl::fromLocalFile(folder + u"/notes.txt"_s));
    // The file holds five bytes, so 6 makes the two hits differ in one field. Equality sees it,
    // while id() stays the same because it is the path.
    other.byteSize = 6;
    EXPECT_NE(other, SearchHit::fromFileURL(QUrl::fromLocalFile(folder + u"/notes.txt"_s)));
    EXPECT_EQ(other.id(), SearchHit::fromFileURL(QUrl::fromLocalFile(folder + u"/notes.txt"_s)).id());
}

TEST(SearchHit, UnreadablePathIsInaccessible)
{
    const QString folder = TestHome::makeScratchFolder(u"locked"_s);
    QFile file(folder + u"/inside.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Mode 0 goes on the folder, not the file: without search permission on the folder, even
    // asking for the file's attributes fails.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0), 0);
    const QUrl url = QUrl::fromLocalFile(folder + u"/inside.txt"_s);

    const auto isInaccessible = [](const SearchHit& hit) {
        return hit.indexStatus == IndexStatus::inaccessible && hit.kind == ItemKind::file && !hit.byteSize
               && !hit.modifiedAt;
    };
    if (::geteuid() != 0) {
        const SearchHit hit = SearchHit::fromFileURL(url);
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        // Checked only after the mode is restored, so a failure does not leave a locked folder
        // behind.
        EXPECT_TRUE(isInaccessible(hit));
        return;
    }
    // Root reads every folder: ask as an unprivileged user in a child process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because a process that has given up root can no longer change it.
        // Exit code 2 tells a failed switch from a wrong hit, which gives 1, and _exit skips the
        // exit handlers copied from the parent.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(isInaccessible(SearchHit::fromFileURL(url)) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // The exit code means something only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
