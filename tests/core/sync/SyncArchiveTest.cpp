/*
 * Exercises the parts of SyncEngine that archive, plan and name items: the moves into a run's
 * archive folder, the copy plans grouped by parent folder, and the names given to conflicting
 * files. The archive tests share one fixed run folder, so items planted there beforehand collide
 * with what is moved in. Where files are moved or planned, the tests work on a real tree and check
 * the returned result as well as what is on disk afterwards.
 */
#include "core/sync/SyncEngine.h"

#include "SyncTreeFixture.h"
#include "tests/support/ScratchMount.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace Qt::StringLiterals;

class SyncArchiveTest : public SyncTreeFixture {
protected:
    // ArchiveFolderIsNamedByTheLocalRunDate ties this literal to what the engine makes of a date:
    // 09:07:03 becomes "090703". The archive tests spell the same folder out as relative paths, so
    // both have to change together.
    QUrl run = url("target/.vorel-sync-archive/2024-03-05 090703");

    SyncEngine::ArchiveResult archive(const QStringList& paths) const
    {
        // Paths are relative to the target root and keep their subfolders in the archive:
        // "docs/a.txt" goes to "docs/a.txt" below the run folder.
        return SyncEngine::moveToArchive(paths, url("target"), run);
    }
    QByteArray contents(const QByteArray& relative) const { return TestFiles::readFile(QFile::decodeName(path(relative))); }
    void write(const QByteArray& relative, const QByteArray& data) const
    {
        // Brings the missing parent folders into being; the write after it then sets the content.
        file(relative);
        TestFiles::writeFile(path(relative), data);
    }
};

TEST_F(SyncArchiveTest, ArchiveFolderIsNamedByTheLocalRunDate)
{
    const QDateTime date(QDate(2024, 3, 5), QTime(9, 7, 3)); // local time
    EXPECT_EQ(SyncEngine::archiveFolder(url("target"), date), run);
    // Working out the name must not make the folder.
    EXPECT_FALSE(TestFiles::exists(path("target/.vorel-sync-archive")));
}

TEST_F(SyncArchiveTest, TakenNamesGetTheFirstFreeNumber)
{
    write("target/docs/a.txt", "first");
    write("target/Makefile", "make");
    write("target/.env", "env");
    write("target/.vorel-sync-archive/2024-03-05 090703/docs/a.txt", "planted");
    write("target/.vorel-sync-archive/2024-03-05 090703/Makefile", "planted");
    // A check that follows links would take this name as free, and the move would then replace the
    // link.
    link("nowhere", "target/.vorel-sync-archive/2024-03-05 090703/.env"); // a dangling link takes the name

    SyncEngine::ArchiveResult result = archive({u"docs/a.txt"_s, u"Makefile"_s, u".env"_s});
    EXPECT_TRUE(result.failures.isEmpty());
    // Numbers start at 2 and go before the extension. "Makefile" has none, and the leading dot of
    // ".env" does not start one, so both get the number at the end. The moves come in the order
    // the paths were given.
    EXPECT_EQ(result.moves, (QList<SyncEngine::ArchiveMove>{
                                {url("target/docs/a.txt"), url("target/.vorel-sync-archive/2024-03-05 090703/docs/a 2.txt")},
                                {url("target/Makefile"), url("target/.vorel-sync-archive/2024-03-05 090703/Makefile 2")},
                                {url("target/.env"), url("target/.vorel-sync-archive/2024-03-05 090703/.env 2")},
                            }));
    EXPECT_EQ(contents("target/.vorel-sync-archive/2024-03-05 090703/docs/a.txt"), "planted");
    EXPECT_EQ(contents("target/.vorel-sync-archive/2024-03-05 090703/docs/a 2.txt"), "first");
    EXPECT_EQ(contents("target/.vorel-sync-archive/2024-03-05 090703/Makefile"), "planted");
    EXPECT_FALSE(TestFiles::exists(path("target/docs/a.txt")));

    // The same path archived again in the same run: "a.txt" and "a 2.txt" are both taken by now,
    // so the next free number is 3 and the earlier copies keep their content.
    write("target/docs/a.txt", "second");
    result = archive({u"docs/a.txt"_s});
    ASSERT_EQ(result.moves.size(), 1);
    EXPECT_EQ(result.moves[0].to, url("target/.vorel-sync-archive/2024-03-05 090703/docs/a 3.txt"));
    EXPECT_EQ(contents("target/.vorel-sync-archive/2024-03-05 090703/docs/a 3.txt"), "second");
    EXPECT_EQ(contents("target/.vorel-sync-archive/2024-03-05 090703/docs/a 2.txt"), "first");
}

TEST_F(SyncArchiveTest, FoldersMoveWholeAndFailuresAreReportedPerItem)
{
    file("target/photos/one.jpg");
    file("target/photos/2024/two.jpg");
    file("target/kept");
    // The missing item comes first, which shows that a failure does not stop the items after it.
    const SyncEngine::ArchiveResult result = archive({u"gone/missing.txt"_s, u"photos"_s, u"kept"_s});
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_EQ(result.failures[0].relativePath, u"gone/missing.txt"_s);
    EXPECT_EQ(result.failures[0].error.code, ENOENT);
    // The folder made on the way stays.
    EXPECT_TRUE(TestFiles::exists(path("target/.vorel-sync-archive/2024-03-05 090703/gone")));
    // "photos" counts as one move although it holds two files.
    EXPECT_EQ(result.moves.size(), 2);
    EXPECT_TRUE(TestFiles::exists(path("target/.vorel-sync-archive/2024-03-05 090703/photos/2024/two.jpg")));
    EXPECT_TRUE(TestFiles::exists(path("target/.vorel-sync-archive/2024-03-05 090703/kept")));
}

// An item on another volume than the archive is not copied across: it fails.
TEST_F(SyncArchiveTest, AnItemOnAnotherVolumeFails)
{
    // The mount point lies below the target, so the relative path looks ordinary while the rename
    // has to cross file systems.
    folder("target/volume");
    ScratchMount mount(path("target/volume"), "1m");
    if (!mount.mounted())
        GTEST_SKIP() << qPrintable(mount.reason());
    // Written only after mounting: a file made earlier would be on the target's own volume, hidden
    // under the mount.
    file("target/volume/file");
    const SyncEngine::ArchiveResult result = archive({u"volume/file"_s});
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_EQ(result.failures[0].error.code, EXDEV);
    EXPECT_TRUE(TestFiles::exists(path("target/volume/file")));
}

TEST_F(SyncArchiveTest, CopyPlansPerParentFolderNeverReplace)
{
    for (const QByteArray name : {"b/x", "a/y", "z", "a/c", "a.txt", "A.txt"})
        write("source/" + name, "new " + name);
    // Gives "a/y" something to collide with and makes "target/a", while "target/b" is still
    // missing.
    write("target/a/y", "old");

    EXPECT_TRUE(SyncEngine::transferPlans({}, url("source"), url("target")).isEmpty());
    const QList<TransferPlan> plans =
        SyncEngine::transferPlans({u"b/x"_s, u"a/y"_s, u"z"_s, u"a/c"_s, u"a.txt"_s, u"A.txt"_s}, url("source"), url("target"));
    ASSERT_EQ(plans.size(), 3);
    // Plans are ordered by folder, the top level first, although "b/x" was given first.
    EXPECT_EQ(plans[0].destinationFolder, url("target"));
    EXPECT_EQ(plans[1].destinationFolder, url("target/a"));
    EXPECT_EQ(plans[2].destinationFolder, url("target/b"));
    EXPECT_TRUE(TestFiles::exists(path("target/b"))); // made for the plan

    // The top level: "A.txt" before "a.txt" in byte order; both are copied.
    ASSERT_EQ(plans[0].items.size(), 3);
    EXPECT_EQ(plans[0].items[0].source, url("source/A.txt"));
    EXPECT_EQ(plans[0].items[1].source, url("source/a.txt"));
    EXPECT_EQ(plans[0].items[2].destination, url("target/z"));
    for (const TransferItem& item : plans[0].items)
        EXPECT_FALSE(item.isSkipped()) << qPrintable(item.source.toLocalFile());

    ASSERT_EQ(plans[1].items.size(), 2);
    EXPECT_EQ(plans[1].items[0].source, url("source/a/c"));
    EXPECT_FALSE(plans[1].items[0].isSkipped());
    EXPECT_EQ(plans[1].items[1].source, url("source/a/y"));
    // A taken destination stays in the plan as a skipped item, so the old file is not replaced and
    // the conflict can still be seen.
    EXPECT_EQ(plans[1].items[1].conflict, TransferItem::Conflict::existingItem);
    EXPECT_TRUE(plans[1].items[1].isSkipped());

    // Top-level items go under the empty key. Within a group the given order stays, "a/y" before
    // "a/c", whereas the plan above lists "a/c" first.
    const QHash<QString, QStringList> groups = SyncEngine::groupByFolder({u"b/x"_s, u"a/y"_s, u"z"_s, u"a/c"_s});
    EXPECT_EQ(groups, (QHash<QString, QStringList>{{QString(), {u"z"_s}}, {u"a"_s, {u"a/y"_s, u"a/c"_s}}, {u"b"_s, {u"b/x"_s}}}));
}

TEST(SyncEngine, ConflictNames)
{
    // The 59 seconds are dropped, not rounded: 14:07:59 gives "1407". The text goes before the
    // last extension only, so "archive.tar.gz" keeps just ".gz" behind it.
    const QDateTime date(QDate(2024, 3, 5), QTime(14, 7, 59)); // local time
    const std::pair<QString, QString> cases[] = {
        {u"notes.txt"_s, u"notes (conflict 2024-03-05 1407).txt"_s},
        {u"archive.tar.gz"_s, u"archive.tar (conflict 2024-03-05 1407).gz"_s},
        {u"README"_s, u"README (conflict 2024-03-05 1407)"_s},
        {u".env"_s, u".env (conflict 2024-03-05 1407)"_s},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(SyncEngine::conflictName(name, date), expected);
}
