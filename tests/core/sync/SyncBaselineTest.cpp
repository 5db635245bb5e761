/*
 * Follows a sync baseline, the record of files that were alike on both sides, from building
 * through comparing to storing it. build() scans both folders of a task and stamps size and
 * modification time; changed() and the contains checks then answer questions about single paths.
 * The store writes one JSON file per task ID and keeps what a run replaced, so that an undo of
 * that run can put it back. A new store object is made for each call, so its folder is what links
 * one call to the next.
 */
#include "core/sync/SyncBaselineStore.h"

#include "SyncTreeFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Stamp = SyncBaseline::Stamp;

namespace {

// Fixed, so that baselineFile() can spell out the file name the store derives from it.
const QUuid baselineTaskID = QUuid::fromString(u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s);

} // namespace

class SyncBaselineTest : public SyncTreeFixture {
protected:
    SyncTask task() const
    {
        SyncTask task;
        task.id = baselineTaskID;
        task.name = u"Two ways"_s;
        task.sourcePath = QFile::decodeName(path("source"));
        task.targetPath = QFile::decodeName(path("target"));
        task.direction = SyncTask::Direction::twoWay;
        // The blanks around the pattern are deliberate: it must still exclude "scratch.tmp" when
        // the baseline is built.
        task.excludes = {u" *.tmp "_s};
        return task;
    }
    SyncBaselineStore store() const { return SyncBaselineStore(url("state/sync-state")); }
    // The ID in capitals and without braces, where QUuid::toString() gives lower case with braces.
    QByteArray baselineFile() const { return path("state/sync-state/6F9619FF-8B86-D011-B42D-00C04FC964FF.json"); }
};

TEST(SyncBaseline, ChangedAndContains)
{
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const SyncBaseline baseline{{{u"docs/a.txt"_s, Stamp{10, base}}, {u"docs"_s, Stamp{1, base}}}, base};
    struct Case {
        const char* what;
        QString path;
        std::optional<FileStamp> current;
        bool changed;
    };
    // Times may differ by up to 2 s either way, the limit included: 2000 ms is unchanged, 2001 ms
    // is changed. Size has no such margin. A path missing now, or never stamped, counts as
    // changed.
    const Case cases[] = {
        {"same", u"docs/a.txt"_s, FileStamp{10, base}, false},
        {"2.0 s later", u"docs/a.txt"_s, FileStamp{10, base.addMSecs(2000)}, false},
        {"2.0 s earlier", u"docs/a.txt"_s, FileStamp{10, base.addMSecs(-2000)}, false},
        {"2.001 s later", u"docs/a.txt"_s, FileStamp{10, base.addMSecs(2001)}, true},
        {"other size", u"docs/a.txt"_s, FileStamp{11, base}, true},
        {"no current file", u"docs/a.txt"_s, std::nullopt, true},
        {"not stamped", u"docs/b.txt"_s, FileStamp{10, base}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(baseline.changed(c.path, c.current), c.changed) << c.what;
    EXPECT_TRUE(SyncBaseline{}.changed(u"docs/a.txt"_s, FileStamp{10, base}));

    EXPECT_TRUE(baseline.contains(u"docs/a.txt"_s));
    // contains() wants the exact path; the start of a stamped name is not enough.
    EXPECT_FALSE(baseline.contains(u"docs/a"_s));
    EXPECT_TRUE(baseline.containsItems(u"docs"_s));
    EXPECT_FALSE(baseline.containsItems(u"doc"_s));
    const SyncBaseline others{{{u"docs2/a.txt"_s, Stamp{1, base}}, {u"docs"_s, Stamp{1, base}}}, base};
    // "docs2/a.txt" starts with "docs" but not with "docs/", and the stamp of "docs" itself is not
    // an item inside it.
    EXPECT_FALSE(others.containsItems(u"docs"_s));
}

TEST_F(SyncBaselineTest, BuildKeepsTheFilesThatAreTheSameOnBothSides)
{
    // Both sides get the same sizes and times, so whatever is missing from the result was left out
    // by a rule: "scratch.tmp" by the task's pattern, ".DS_Store" without any pattern.
    for (const QByteArray side : {"source", "target"}) {
        file(side + "/a", 3, 1);
        file(side + "/docs/b", 4, 2);
        file(side + "/Tool.app/Contents/x", 1);
        file(side + "/scratch.tmp", 1);
        file(side + "/caf\xff", 2, 3);
        file(side + "/.DS_Store", 1);
    }
    // Set after the contents are written, as making them changes the date of the folder.
    date("source/Tool.app", 5);
    date("target/Tool.app", 5);
    // Same time but 5 against 6 bytes, and below it a file on one side only: neither may get into
    // the baseline.
    file("source/differs", 5, 0);
    file("target/differs", 6, 0);
    file("source/only-here");

    const std::optional<SyncBaseline> baseline = SyncBaseline::build(task(), [] { return false; });
    ASSERT_TRUE(baseline);
    // "Tool.app" is stamped as a single item with size 0 and its own date; the file inside it gets
    // no entry.
    EXPECT_EQ(baseline->files, (QHash<QString, Stamp>{{u"a"_s, Stamp{3, at(1)}},
                                                      {u"docs/b"_s, Stamp{4, at(2)}},
                                                      {u"Tool.app"_s, Stamp{0, at(5)}},
                                                      {FileOps::decodePath("caf\xff"), Stamp{2, at(3)}}}));
    EXPECT_LE(qAbs(baseline->date.secsTo(QDateTime::currentDateTimeUtc())), 60);

    // The scans ask the cancellation test at their 512th item.
    for (int i = 0; i < 512; ++i)
        file("target/many/f" + QByteArray::number(i));
    // Only the target holds that many items, and too few for a second question. The one yes makes
    // build() return nothing instead of a partial baseline.
    int asked = 0;
    EXPECT_EQ(SyncBaseline::build(task(), [&] { return ++asked == 1; }), std::nullopt);
    EXPECT_EQ(asked, 1);

    // Saved and loaded, the name that is not UTF-8 keeps its bytes.
    ASSERT_TRUE(store().save(*baseline, baselineTaskID));
    const std::optional<SyncBaseline> loaded = store().load(baselineTaskID);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, *baseline);
    EXPECT_TRUE(loaded->contains(FileOps::decodePath("caf\xff")));
}

TEST_F(SyncBaselineTest, StoreFiles)
{
    EXPECT_EQ(store().load(baselineTaskID), std::nullopt); // no file
    store().remove(baselineTaskID);                        // nothing to remove: no failure

    // Times are stored as seconds in a double. The fractions .25 and .5 have exact binary forms,
    // so the values come back equal after loading.
    const SyncBaseline baseline{{{u"docs/a.txt"_s, Stamp{12, QDateTime::fromMSecsSinceEpoch(1'700'000'000'250, Qt::UTC)}}},
                                QDateTime::fromMSecsSinceEpoch(1'700'000'100'500, Qt::UTC)};
    ASSERT_TRUE(store().save(baseline, baselineTaskID)); // makes the missing folder
    EXPECT_EQ(store().load(baselineTaskID), baseline);
    const QByteArray text = TestFiles::readFile(QFile::decodeName(baselineFile()));
    EXPECT_FALSE(text.contains('\n')) << "compact";
    const QJsonObject object = QJsonDocument::fromJson(text).object();
    EXPECT_DOUBLE_EQ(object.value(u"date"_s).toDouble(), 1'700'000'100.5);
    EXPECT_DOUBLE_EQ(object.value(u"files"_s).toObject().value(u"docs/a.txt"_s).toObject().value(u"modified"_s).toDouble(),
                     1'700'000'000.25);

    // One bad part makes the whole file count as no baseline: a missing key, an entry without a
    // date, a size that is not a whole number, a date as text, or a list where an object belongs.
    const QByteArray damaged[] = {
        "garbage",
        R"({"files": {}})",
        R"({"date": 1})",
        R"({"files": {"a": {"size": 1}}, "date": 1})",
        R"({"files": {"a": {"size": 1.5, "modified": 2}}, "date": 1})",
        R"({"files": {"a": {"size": 1, "modified": "yesterday"}}, "date": 1})",
        R"({"files": [], "date": 1})",
        "[]",
    };
    for (const QByteArray& bytes : damaged) {
        TestFiles::writeFile(baselineFile(), bytes);
        EXPECT_EQ(store().load(baselineTaskID), std::nullopt) << bytes.constData();
    }
    // Unknown keys are ignored, both in an entry and at the top level.
    TestFiles::writeFile(baselineFile(), R"({"files": {"a": {"size": 1, "modified": 2, "x": 0}}, "date": 3, "y": []})");
    EXPECT_EQ(store().load(baselineTaskID),
              (SyncBaseline{{{u"a"_s, Stamp{1, QDateTime::fromSecsSinceEpoch(2, Qt::UTC)}}},
                            QDateTime::fromSecsSinceEpoch(3, Qt::UTC)}));

    store().remove(baselineTaskID);
    EXPECT_FALSE(TestFiles::exists(baselineFile()));
}

// The baseline a run replaced is kept for that run's undo: the undo puts it
// back (none when there was none), while an undo of any run but the last one
// to save deletes the task's baseline, as does an edit of the task's folders.
TEST_F(SyncBaselineTest, AnUndoPutsBackTheBaselineFromBeforeItsRun)
{
    // The baselines differ in size or path, so a comparison can tell which of them came back.
    const auto stamped = [](const char* path, qint64 size) {
        const QDateTime when = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        return SyncBaseline{{{QString::fromLatin1(path), Stamp{size, when}}}, when};
    };
    const SyncBaseline earlier = stamped("a.txt", 1);
    const SyncBaseline ran = stamped("a.txt", 2);
    const SyncBaseline later = stamped("b.txt", 3);
    const QUuid run = QUuid::createUuid();
    struct Case {
        const char* what = nullptr;
        bool hadOne = true;
        // What happens between the run's save and its undo.
        std::function<void()> after{};
        std::optional<SyncBaseline> back{};
    };
    // A retry saves under the same run ID, and what is kept must stay the baseline from before the
    // first save: "earlier", not "ran". A save under another ID ends this run's claim, so its undo
    // leaves no baseline at all.
    const Case cases[] = {
        {"its run saved last", true, [] {}, earlier},
        {"no baseline before it", false, [] {}, std::nullopt},
        {"its run saved again (a retry)", true, [&] { ASSERT_TRUE(store().save(later, baselineTaskID, run)); }, earlier},
        {"a later run saved since", true,
         [&] { ASSERT_TRUE(store().save(later, baselineTaskID, QUuid::createUuid())); }, std::nullopt},
        {"the task's folders were edited since", true,
         [&] {
             store().remove(baselineTaskID);
             // Saved without a run ID, so this baseline does not belong to the run being undone.
             ASSERT_TRUE(store().save(later, baselineTaskID));
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left; otherwise the case without an earlier baseline would
        // start with one.
        store().remove(baselineTaskID);
        if (c.hadOne) {
            ASSERT_TRUE(store().save(earlier, baselineTaskID));
        }
        // The run ID makes the store keep the baseline this save replaces, for putBackBefore() to
        // find.
        ASSERT_TRUE(store().save(ran, baselineTaskID, run));
        EXPECT_EQ(store().load(baselineTaskID), ran);
        c.after();
        store().putBackBefore(baselineTaskID, run);
        EXPECT_EQ(store().load(baselineTaskID), c.back);
    }
}
