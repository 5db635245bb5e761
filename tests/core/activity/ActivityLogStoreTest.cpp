/*
 * Checks a log that keeps each activity record as one line of JSON in a file and moves long change
 * lists into side files of their own. The tests put records in through append() and rewrite(), or
 * write raw bytes by hand, then compare the file byte for byte with encoded lines and the result
 * of load() with the records. The fixture's store() builds a new store on each call, so what is
 * read back has to come from the disk. Pruning is tested against a fixed time passed in by the
 * caller, which makes the age limits exact to the second.
 */
#include "core/activity/ActivityLogStore.h"
#include "core/activity/ActivityRecordJson.h"

#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"

#include "tests/support/ActivityPrinters.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/TreeCompare.h"

#include <QDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using Change = ActivityRecord::Change;

// In whole seconds, because the stored dates carry no fraction and a record with one would not
// compare equal after loading.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);

// Makes a record with the given number of moves, f0, f1 and so on, the index serving as size. The
// ids are random, so two records made with the same arguments still differ.
ActivityRecord run(qint64 changes, const QDateTime& date = now)
{
    QList<Change> list;
    for (qint64 i = 0; i < changes; ++i)
        list.append(Change(Change::Kind::moved, u"/src/f%1"_s.arg(i), u"/dst/f%1"_s.arg(i), std::nullopt, i,
                           date));
    return ActivityRecord(QUuid::createUuid(), date, ActivityRecord::Origin::files, QUuid::createUuid(), u"Move"_s,
                          ActivityRecord::Trigger::manual, list, 0, {}, std::nullopt, false);
}

QByteArray readAll(const QString& path)
{
    return TreeCompare::contents(FileOps::encodePath(path));
}

// Replaces the contents of a file but does not create its folder, so callers make that first. It
// returns void because the ASSERT macros require it.
void writeAll(const QString& path, const QByteArray& bytes)
{
    const QByteArray p = FileOps::encodePath(path);
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

bool exists(const QString& path)
{
    // lstat() does not follow links, so a dangling link counts as present. Any error counts as
    // absent.
    struct stat st {};
    return ::lstat(FileOps::encodePath(path).constData(), &st) == 0;
}

// The encoded line includes its line feed, so chopped(1) in the tests removes just that. A record
// that cannot be encoded gives empty bytes.
QByteArray line(const ActivityRecord& record)
{
    return ActivityLogStore::encodeLine(record).value_or(QByteArray());
}

class ActivityLogStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the path of the last folder is set here. Tests that write the log by hand must
        // create it, while append() is expected to do so itself.
        folder_ = TestHome::makeScratchFolder(u"log"_s) + u"/VorelRuduzova"_s;
        path_ = folder_ + u"/activity-log.jsonl"_s;
    }

    ActivityLogStore store() const { return ActivityLogStore(QUrl::fromLocalFile(path_)); }

    QString folder_;
    QString path_;
};


TEST_F(ActivityLogStoreTest, appendingCreatesTheFolderAndTheFileWithOneLine)
{
    const ActivityRecord first = run(1);
    ASSERT_TRUE(store().append(first));
    EXPECT_EQ(readAll(path_), line(first));
    // The comparison above uses the store's own encoder for both sides; this pins the line ending
    // independently.
    EXPECT_TRUE(line(first).endsWith("}\n"));
    const ActivityRecord second = run(2);
    ASSERT_TRUE(store().append(second));
    EXPECT_EQ(readAll(path_), line(first) + line(second));
    EXPECT_EQ(store().load(), (QList<ActivityRecord>{first, second}));
}

TEST_F(ActivityLogStoreTest, aLastLineWithoutItsLineFeedGetsOneBeforeTheNextAppend)
{
    const ActivityRecord first = run(1);
    const ActivityRecord second = run(1);
    QDir().mkpath(folder_);
    // Such a log has a complete record but no line feed. Appending directly would join two objects
    // on one line, and neither could be read.
    writeAll(path_, line(first).chopped(1));
    ASSERT_TRUE(store().append(second));
    EXPECT_EQ(readAll(path_), line(first) + line(second));
    EXPECT_EQ(store().load(), (QList<ActivityRecord>{first, second}));
}

TEST_F(ActivityLogStoreTest, aLogThatCannotBeOpenedIsLeftAlone)
{
    // A folder in the log's place: opening it for writing fails with EISDIR.
    QDir().mkpath(path_);
    writeAll(path_ + u"/inside"_s, "kept");
    const auto appended = store().append(run(1));
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error().code, EISDIR);
    EXPECT_EQ(readAll(path_ + u"/inside"_s), "kept");

    // A file in the folder's place: the folder cannot be made.
    const QString blocked = TestHome::makeScratchFolder(u"blocked"_s) + u"/file"_s;
    writeAll(blocked, "x");
    const ActivityLogStore under(QUrl::fromLocalFile(blocked + u"/activity-log.jsonl"_s));
    EXPECT_FALSE(under.append(run(1)));
    // rewrite() must report the same failure as append() and leave the blocking file as it was.
    EXPECT_FALSE(under.rewrite({run(1)}));
    EXPECT_EQ(readAll(blocked), "x");
}

TEST_F(ActivityLogStoreTest, longChangeListsGoToASideFile)
{
    // The limit lies between these two: 2000 changes stay in the line, 2001 go to a side file
    // named after the record's id in upper case.
    const ActivityRecord inlined = run(2000);
    const ActivityRecord spilled = run(2001);
    ASSERT_TRUE(store().append(inlined));
    ASSERT_TRUE(store().append(spilled));
    const QString sideFile = folder_ + u"/activity/"_s + spilled.id.toString(QUuid::WithoutBraces).toUpper() + u".json"_s;
    EXPECT_EQ(store().sideFilePath(spilled.id), sideFile);
    EXPECT_FALSE(exists(store().sideFilePath(inlined.id)));
    EXPECT_EQ(readAll(sideFile), ActivityRecordJson::encode(spilled.changes).value());

    const QList<ActivityRecord> loaded = store().load();
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0], inlined);
    // load() does not fetch the side file. The list is empty while changeCount still says 2001,
    // and changes() gets the entries on request.
    EXPECT_TRUE(loaded[1].changes.isEmpty());
    EXPECT_EQ(loaded[1].changeCount, 2001);
    const QList<QByteArray> lines = readAll(path_).split('\n');
    EXPECT_TRUE(lines[1].startsWith(R"({"changeCount":2001,"changes":[],"date")")) << lines[1].left(80).constData();

    EXPECT_EQ(store().changes(loaded[0]), inlined.changes);
    EXPECT_EQ(store().changes(loaded[1]), spilled.changes);
    ASSERT_EQ(::unlink(FileOps::encodePath(sideFile).constData()), 0);
    // A missing side file gives an empty list. So does one with a single unknown kind, as written
    // below: the valid first entry is not returned alone.
    EXPECT_TRUE(store().changes(loaded[1]).isEmpty());
    writeAll(sideFile, R"([{"kind":"moved"},{"kind":"cloud"}])");
    EXPECT_TRUE(store().changes(loaded[1]).isEmpty());
}

TEST_F(ActivityLogStoreTest, loadingSkipsWhatIsNotARecord)
{
    const ActivityRecord a = run(1);
    const ActivityRecord b = run(3);
    QDir().mkpath(folder_);
    // In order: a good record, a blank line, text that is no JSON, an object that is no record,
    // and a good record without its line feed. Only the two records are loaded.
    writeAll(path_, line(a) + "\n\nnot json at all\n" + R"({"origin":"cloud"})" + "\n" + line(b).chopped(1));
    EXPECT_EQ(store().load(), (QList<ActivityRecord>{a, b}));

    // The byte 0xFF never occurs in UTF-8. Unlike a bad line, it makes the whole load come back
    // empty, although the lines around it are good.
    writeAll(path_, line(a) + "\xff\n" + line(b));
    EXPECT_TRUE(store().load().isEmpty());
    EXPECT_TRUE(ActivityLogStore(QUrl::fromLocalFile(folder_ + u"/missing.jsonl"_s)).load().isEmpty());
}

TEST_F(ActivityLogStoreTest, pruningDropsByAgeThenByCount)
{
    ActivityLogStore small = store();
    small.maxAge = 100;
    // Ages are in seconds: 101 is over the limit of 100 and goes, exactly 100 stays, and a date in
    // the future stays too. The dropped record has 2001 changes so that the removal of its side
    // file can be seen.
    const ActivityRecord old = run(2001, now.addSecs(-101));
    const ActivityRecord edge = run(1, now.addSecs(-100));
    const ActivityRecord future = run(1, now.addSecs(50));
    ASSERT_TRUE(small.append(old));
    ASSERT_TRUE(small.append(edge));
    ASSERT_TRUE(small.append(future));
    ASSERT_TRUE(exists(small.sideFilePath(old.id)));

    const QList<ActivityRecord> kept = small.prune(now);
    EXPECT_EQ(kept.size(), 2);
    EXPECT_EQ(kept, (QList<ActivityRecord>{edge, future}));
    EXPECT_EQ(small.load(), kept);
    EXPECT_FALSE(exists(small.sideFilePath(old.id)));
    EXPECT_EQ(readAll(path_), line(edge) + line(future));

    // Five records kept to three: the first two lines go.
    QList<ActivityRecord> five;
    for (int i = 0; i < 5; ++i)
        five.append(run(1));
    ASSERT_TRUE(small.rewrite(five));
    small.maxRecords = 3;
    EXPECT_EQ(small.prune(now), five.mid(2));
    EXPECT_EQ(readAll(path_).count('\n'), 3);
}

TEST_F(ActivityLogStoreTest, pruningTheDefaultsKeepsNinetyDaysAndTheLast5000)
{
    // 90 days of 86400 seconds are 7776000. Of the 5002 records, age removes one and leaves 5001,
    // then the count removes the first of those.
    const ActivityRecord exactly = run(1, now.addSecs(-7776000));
    const ActivityRecord older = run(1, now.addSecs(-7776001));
    QList<ActivityRecord> records{older, exactly};
    for (int i = 0; i < 5000; ++i)
        records.append(run(0));
    ASSERT_TRUE(store().rewrite(records));
    const QList<ActivityRecord> kept = store().prune(now);
    ASSERT_EQ(kept.size(), 5000);
    EXPECT_EQ(kept.first(), records.at(2)); // the too old one by age, the exactly old one by count
    EXPECT_EQ(readAll(path_).count('\n'), 5000);
    // With only two records the count limit plays no part, which shows that the age of exactly 90
    // days is kept.
    const QList<ActivityRecord> withExact{exactly, run(1)};
    ASSERT_TRUE(store().rewrite(withExact));
    EXPECT_EQ(store().prune(now), withExact);
}

TEST_F(ActivityLogStoreTest, pruningThatDropsNothingWritesNothing)
{
    QDir().mkpath(folder_);
    // The garbage line and the missing line feed serve as markers: writing the log anew from the
    // two loaded records would lose the one and add the other.
    const QByteArray text = line(run(1)) + "garbage\n" + line(run(2)).chopped(1);
    writeAll(path_, text);
    EXPECT_EQ(store().prune(now).size(), 2);
    EXPECT_EQ(readAll(path_), text);
}

TEST_F(ActivityLogStoreTest, rewritingReplacesTheWholeLog)
{
    const ActivityRecord big = run(2001);
    ASSERT_TRUE(store().append(run(1)));
    ASSERT_TRUE(store().rewrite({big}));
    EXPECT_TRUE(exists(store().sideFilePath(big.id)));
    EXPECT_EQ(store().load().size(), 1);

    // An empty list leaves an empty file in place. Side files are untouched by rewrite(), whereas
    // prune() deletes those of the records it drops.
    ASSERT_TRUE(store().rewrite({}));
    EXPECT_TRUE(exists(path_));
    EXPECT_EQ(readAll(path_), QByteArray());
    EXPECT_TRUE(exists(store().sideFilePath(big.id)));

    ActivityRecord broken = run(1);
    // A record without a valid date cannot be encoded. One such record fails the whole rewrite, so
    // the good one before it is not written either and the old log remains.
    broken.date = QDateTime();
    ASSERT_TRUE(store().append(run(1)));
    const QByteArray before = readAll(path_);
    EXPECT_FALSE(store().rewrite({run(1), broken}));
    EXPECT_FALSE(store().append(broken));
    EXPECT_EQ(readAll(path_), before);
}

} // namespace
