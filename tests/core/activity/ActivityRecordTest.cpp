/*
 * Checks the activity record and the JSON text it is stored as. Most tests start from the fixed
 * record of oneMove(), change some fields, encode it and compare the text, or decode it again and
 * compare the records. The expected texts are written out in full, so a changed key, order or date
 * form shows up as a difference from logs already on disk. Other tests cover a change that takes
 * its size and time from a real file, paths that are not valid UTF-8, and the facts a record
 * derives from its changes.
 */
#include "core/activity/ActivityRecord.h"
#include "core/activity/ActivityRecordJson.h"

#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"

#include "tests/support/ActivityPrinters.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using Change = ActivityRecord::Change;
using Kind = Change::Kind;

// The ids are fixed because they appear literally in the expected JSON, in upper case and without
// braces.
const QUuid runID = QUuid::fromString(u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s);
const QUuid ruleID = QUuid::fromString(u"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"_s);

// UTC time from seconds and milliseconds: at(1704164645, 700) is 1704164645700 ms after the epoch.
QDateTime at(qint64 seconds, int ms = 0)
{
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + ms, Qt::UTC);
}

// The change carries 700 ms that the stored form cannot hold, while the record's own date is a
// whole second. After a round trip only the change's time differs.
ActivityRecord oneMove()
{
    const Change moved(Kind::moved, u"/home/me/a.txt"_s, u"/home/me/Archive/a.txt"_s, std::nullopt, 12,
                       at(1704164645, 700)); // 2024-01-02T03:04:05.7Z
    return ActivityRecord(runID, at(1704164645), ActivityRecord::Origin::files, ruleID, u"Move"_s,
                          ActivityRecord::Trigger::manual, {moved}, 0, {}, std::nullopt, false);
}

// Uses EXPECT because ASSERT cannot return from a function with a result. A failed encoding is
// reported and gives empty bytes.
QByteArray encoded(const ActivityRecord& record)
{
    const auto json = ActivityRecordJson::encode(record);
    EXPECT_TRUE(json.has_value());
    return json.value_or(QByteArray());
}

} // namespace

TEST(ActivityRecordTest, oneMovedFileIsWrittenInSortedKeyOrder)
{
    // Keys are in alphabetical order in the record and inside each change. Values that are not
    // set, such as previousTags or archiveFolder here, have no key at all, whereas an empty
    // failures list is written.
    EXPECT_EQ(encoded(oneMove()),
              R"({"changeCount":1,"changes":[{"from":"/home/me/a.txt","kind":"moved","modified":"2024-01-02T03:04:05Z",)"
              R"("size":12,"to":"/home/me/Archive/a.txt"}],"date":"2024-01-02T03:04:05Z","failures":[],)"
              R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","origin":"files",)"
              R"("originID":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","originName":"Move","skipped":0,)"
              R"("trigger":"manual","undone":false})");

    // The same record with the optional fields filled in, to fix where their keys go and how they
    // are spelled.
    ActivityRecord full = oneMove();
    full.changes = {Change(Kind::tagged, std::nullopt, u"/t"_s, QStringList{u"Red\n6"_s, u"Plain"_s}, std::nullopt,
                           std::nullopt),
                    Change(Kind::moved, u"/a"_s, u"/b/a"_s, std::nullopt, std::nullopt, std::nullopt)};
    // Set on the second change only: the expected text has keptOriginal there and no such key on
    // the first.
    full.changes[1].keptOriginal = true;
    // The count was taken when the record was built with one change; replacing the list does not
    // update it, so it is set by hand.
    full.changeCount = 2;
    full.failedPaths = QStringList{u"/x"_s};
    full.archiveFolder = u"/arch"_s;
    full.failures = {u"It “failed”"_s};
    full.notes = {u"1 items changed while the move ran and stay where they are: a/b.txt"_s};
    full.sideFolders = {u"/target"_s, u"/source"_s};
    full.origin = ActivityRecord::Origin::rule;
    full.trigger = ActivityRecord::Trigger::automatic;
    full.undone = true;
    EXPECT_EQ(encoded(full),
              R"({"archiveFolder":"/arch","changeCount":2,"changes":[{"kind":"tagged","previousTags":["Red\n6","Plain"],)"
              R"("to":"/t"},{"from":"/a","keptOriginal":true,"kind":"moved","to":"/b/a"}],"date":"2024-01-02T03:04:05Z","failedPaths":["/x"],"failures":["It “failed”"],)"
              R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
              R"("notes":["1 items changed while the move ran and stay where they are: a/b.txt"],"origin":"rule",)"
              R"("originID":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","originName":"Move",)"
              R"("sideFolders":["/target","/source"],"skipped":0,"trigger":"automatic","undone":true})");

    // Read back, the record is equal but for the cut second.
    const auto back = ActivityRecordJson::decodeRecord(encoded(oneMove()));
    ASSERT_TRUE(back);
    ActivityRecord expected = oneMove();
    // Encoding cuts the 700 ms, so the expected time is the whole second.
    expected.changes[0].modified = at(1704164645);
    EXPECT_EQ(*back, expected);
    // This record has no change times and a date in whole seconds, so it must come back equal
    // without any adjustment.
    const auto fullBack = ActivityRecordJson::decodeRecord(encoded(full));
    ASSERT_TRUE(fullBack);
    EXPECT_EQ(*fullBack, full);
}

TEST(ActivityRecordTest, aChangeReadsWhatIsAtItsDestination)
{
    const QByteArray folder = FileOps::encodePath(TestHome::makeScratchFolder(u"change"_s));
    const QByteArray file = folder + "/report.txt";
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "hello", 5), 5);
    // The first entry is the access time, the second the modification time. With 0.9 s on the
    // latter, the expected 03:04:05 shows that the fraction is cut; rounding would give 03:04:06.
    const timespec times[2] = {{1704164645, 0}, {1704164645, 900'000'000}};
    // Set after the write, which would otherwise move the modification time to the present.
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);

    // The constructor with four arguments looks up size and time at the destination, while the one
    // with six takes them as given. The source path here plays no part in the lookup: 5 is the
    // length of "hello" in the destination file.
    const Change ofFile(Kind::copied, LocalURL::fromPath("/src/report.txt"), LocalURL::fromPath(file), std::nullopt);
    EXPECT_EQ(ofFile.from, u"/src/report.txt"_s);
    EXPECT_EQ(ofFile.size, 5);
    ASSERT_TRUE(ofFile.modified);
    EXPECT_EQ(ActivityRecordJson::dateText(*ofFile.modified), u"2024-01-02T03:04:05Z"_s);

    const Change ofFolder(Kind::createdFolder, std::nullopt, LocalURL::fromPath(folder), std::nullopt);
    // The source file still exists, yet size and time stay unset, since without a destination
    // nothing is looked up. A folder and a missing destination give the same result.
    const Change ofNothing(Kind::deleted, LocalURL::fromPath(file), std::nullopt, std::nullopt);
    const Change ofMissing(Kind::moved, LocalURL::fromPath(file), LocalURL::fromPath(folder + "/gone"), std::nullopt);
    for (const Change& change : {ofFolder, ofNothing, ofMissing}) {
        EXPECT_FALSE(change.size);
        EXPECT_FALSE(change.modified);
    }
    ActivityRecord record = oneMove();
    record.changes = {ofFolder, ofNothing};
    const QByteArray json = encoded(record);
    // The path is pasted into the expected JSON as it is, which works only while the scratch
    // folder's name has no character that JSON must escape.
    EXPECT_TRUE(json.contains(QByteArray(R"({"kind":"createdFolder","to":")" + folder + R"("})"))) << json.constData();
    EXPECT_TRUE(json.contains(QByteArray(R"({"from":")" + file + R"(","kind":"deleted"})"))) << json.constData();
}

TEST(ActivityRecordTest, aNameKeepsItsBytesThroughTheLine)
{
    // Not UTF-8, a mark Qt's reader would drop, controls, quotes, a slash and non-ASCII.
    const QStringList paths{
        FileOps::decodePath("/home/me/caf\xE9/\xFF\xFE.txt"),
        u"/home/me/"_s + QChar(0xFEFF) + u"bom"_s,
        u"/tab\there/new\nline/\u0001/\"q\"\\"_s,
        u"/Users/me/Ünïcödé 😀/a.txt"_s,
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        ActivityRecord record = oneMove();
        // The path is used as source, destination and archive folder, so each of these fields has
        // to carry it through.
        record.changes = {Change(Kind::renamed, path, path, std::nullopt, std::nullopt, std::nullopt)};
        record.archiveFolder = path;
        const QByteArray json = encoded(record);
        // The log holds one record per line and has to be valid UTF-8 as a whole, so odd bytes and
        // line feeds in a name may appear only as escapes.
        EXPECT_TRUE(QByteArrayView(json).isValidUtf8());
        EXPECT_FALSE(json.contains('\n'));
        const auto back = ActivityRecordJson::decodeRecord(json);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->changes[0].from, path);
        EXPECT_EQ(back->archiveFolder, path);
        // Compares the bytes that would go to the file system, which is what decides whether the
        // same file is found again.
        EXPECT_EQ(FileOps::encodePath(*back->changes[0].to), FileOps::encodePath(path));
    }
    ActivityRecord record = oneMove();
    record.archiveFolder = paths[0];
    EXPECT_TRUE(encoded(record).contains(R"("archiveFolder":"/home/me/caf\udce9/\udcff\udcfe.txt")"));
}

TEST(ActivityRecordTest, readingFollowsTheStoredForm)
{
    const QByteArray good = encoded(oneMove());
    // Edits a copy of the good line. The check matters because a pattern that no longer occurs
    // would leave the line unchanged, and a case could pass or fail for the wrong reason.
    // replace() changes every occurrence, and the plain auto return type copies the result out of
    // the local variable.
    const auto replaced = [&](const char* from, const char* to) {
        QByteArray line = good;
        EXPECT_TRUE(line.contains(from)) << from;
        return line.replace(from, to);
    };
    struct Case {
        const char* name;
        QByteArray line;
        bool loads;
    };
    // Each case differs from the good line in one respect. Required keys must be present with the
    // right type, and neither null nor "0" for a number will do. Optional keys may be null, which
    // reads as absent, but a wrong type still fails. Unknown keys are ignored. Names of kinds,
    // origins and triggers are case-sensitive, ids are not, and a date must be a real day in whole
    // seconds ending in Z.
    const Case cases[] = {
        {"as written", good, true},
        {"no skipped", replaced(R"("skipped":0,)", ""), false},
        {"undone null", replaced(R"("undone":false)", R"("undone":null)"), false},
        {"origin cloud", replaced(R"("origin":"files")", R"("origin":"cloud")"), false},
        {"trigger unknown", replaced(R"("trigger":"manual")", R"("trigger":"Manual")"), false},
        {"no changes key", replaced(R"("changes":[)", R"("other":[)"), false},
        {"no failures", replaced(R"("failures":[],)", ""), false},
        {"id null", replaced(R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")", R"("id":null)"), false},
        {"id lower case", replaced("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), true},
        {"id in braces", replaced("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"), false},
        {"date with a fraction", replaced(R"("date":"2024-01-02T03:04:05Z")", R"("date":"2024-01-02T03:04:05.5Z")"), false},
        {"date with an offset", replaced(R"("date":"2024-01-02T03:04:05Z")", R"("date":"2024-01-02T03:04:05+01:00")"), false},
        {"date 31 February", replaced(R"("date":"2024-01-02T03:04:05Z")", R"("date":"2024-02-31T03:04:05Z")"), false},
        {"skipped as text", replaced(R"("skipped":0)", R"("skipped":"0")"), false},
        {"change without kind", replaced(R"("kind":"moved",)", ""), false},
        {"change kind unknown", replaced(R"("kind":"moved")", R"("kind":"zipped")"), false},
        {"change size as text", replaced(R"("size":12)", R"("size":"12")"), false},
        {"change fields null", replaced(R"("size":12)", R"("size":null,"previousTags":null)"), true},
        {"failedPaths and archiveFolder null", replaced(R"("failures")", R"("failedPaths":null,"archiveFolder":null,"failures")"), true},
        {"notes null", replaced(R"("origin")", R"("notes":null,"origin")"), true},
        {"keptOriginal false", replaced(R"("kind":"moved")", R"("keptOriginal":false,"kind":"moved")"), true},
        {"keptOriginal as text", replaced(R"("kind":"moved")", R"("keptOriginal":"yes","kind":"moved")"), false},
        {"notes as text", replaced(R"("origin")", R"("notes":"kept","origin")"), false},
        {"unknown keys", replaced(R"("skipped":0)", R"("skipped":0,"extra":{"a":[1,2]})"), true},
        {"not an object", "[1,2]", false},
        {"cut short", good.left(good.size() - 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ActivityRecordJson::decodeRecord(c.line).has_value(), c.loads) << c.line.constData();
    }

    // The kind is the only key a change must have; everything else stays unset.
    const auto bare = ActivityRecordJson::decodeChanges(R"([{"kind":"snapshot"},{"kind":"remote","from":"/a"}])");
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, (QList<Change>{Change(Kind::snapshot, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
                                    Change(Kind::remote, u"/a"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt)}));
    // One unknown kind rejects the whole list, so a caller never gets part of it.
    EXPECT_FALSE(ActivityRecordJson::decodeChanges(R"([{"kind":"snapshot"},{"kind":"cloud"}])"));

    const auto lean = ActivityRecordJson::decodeRecord(good);
    ASSERT_TRUE(lean);
    // Keys missing from the line leave the optional fields unset, while notes and sideFolders
    // become empty lists.
    EXPECT_FALSE(lean->failedPaths);
    EXPECT_FALSE(lean->archiveFolder);
    EXPECT_TRUE(lean->notes.isEmpty());
    EXPECT_TRUE(lean->sideFolders.isEmpty());
}

TEST(ActivityRecordTest, storedStringsAndDerivedFacts)
{
    for (const auto kind : {Kind::moved, Kind::copied, Kind::trashed, Kind::renamed, Kind::tagged, Kind::archived,
                            Kind::createdFolder, Kind::snapshot, Kind::remote, Kind::deleted})
        EXPECT_EQ(changeKindFromString(toString(kind)), kind);
    // The round trip above would also pass with any other consistent spelling, so the stored words
    // are checked literally as well.
    EXPECT_EQ(toString(Kind::createdFolder), u"createdFolder"_s);
    EXPECT_EQ(toString(ActivityRecord::Origin::deploy), u"deploy"_s);
    EXPECT_EQ(activityOriginFromString(u"cloud"), std::nullopt);
    EXPECT_EQ(activityTriggerFromString(u"automatic"), ActivityRecord::Trigger::automatic);

    // Three changes: a moved file, a created folder and a deletion. The folder is left out of
    // destinationPaths() although it has a destination, and the deletion has none, so one path
    // remains.
    ActivityRecord record = oneMove();
    record.changes.append(Change(Kind::createdFolder, std::nullopt, u"/home/me/Archive"_s, std::nullopt,
                                 std::nullopt, std::nullopt));
    record.changes.append(Change(Kind::deleted, u"/gone"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(record.destinationPaths(), QSet<QString>{u"/home/me/Archive/a.txt"_s});

    // The constructor takes the count from the list it is given, hence 3.
    const ActivityRecord three(runID, at(0), ActivityRecord::Origin::sync, ruleID, u"Sync"_s,
                               ActivityRecord::Trigger::manual, record.changes, 0, {}, std::nullopt, false);
    EXPECT_EQ(three.changeCount, 3);
    EXPECT_FALSE(encoded(three).contains("failedPaths"));
    EXPECT_TRUE(three.canUndo());
    ActivityRecord undone = three;
    undone.undone = true;
    // The three changes are still in the list and only the count is 0, so canUndo() goes by the
    // count. That matters for a record loaded with its changes in a side file: its list is empty
    // while its count is not.
    ActivityRecord empty = three;
    empty.changeCount = 0;
    EXPECT_FALSE(undone.canUndo());
    EXPECT_FALSE(empty.canUndo());
}
