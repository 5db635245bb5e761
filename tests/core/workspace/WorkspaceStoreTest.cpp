/*
 * Checks the store that keeps workspaces in a JSON file: what it reads, the exact bytes it writes,
 * and how upsert and remove change the list. Each test gets a scratch folder and makes a new store
 * for each call, so results pass through the file rather than through memory. A file that does not
 * decode loads as an empty list, and the next save moves it aside first. Failures to write show up
 * in the return values of save and upsert.
 */
#include "core/workspace/WorkspaceStore.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened reads as empty, so a comparison with expected content fails instead
// of passing unnoticed.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A fatal assertion can be used only in a function returning void, and it leaves just this
// function; the calling test goes on. The bytes are flushed when the QFile is destroyed, so they
// can be read back after the call.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

WorkspaceSnapshot::Tab localTab(const QString& path, const QString& viewMode = u"details"_s)
{
    WorkspaceSnapshot::Tab tab;
    tab.path = path;
    tab.viewMode = viewMode;
    tab.sortKey = u"name"_s;
    tab.sortAscending = true;
    return tab;
}

// Each snapshot gets a new ID unless one is passed, so by default two of them can clash by name
// alone. The fixed UTC time in whole seconds matches the form in the file, which lets a reloaded
// snapshot compare equal.
WorkspaceSnapshot snapshotNamed(const QString& name, QUuid id = QUuid::createUuid())
{
    WorkspaceSnapshot snapshot;
    snapshot.id = id;
    snapshot.name = name;
    snapshot.splitMode = u"horizontal"_s;
    snapshot.panes = {{{localTab(u"/home/a"_s)}, 0}, {{localTab(u"/home/b"_s)}, 0}};
    snapshot.savedAt = QDateTime(QDate(2025, 3, 1), QTime(9, 15), Qt::UTC);
    return snapshot;
}

// The fixture every byte-exact and round-trip case starts from: every server
// kind, a slash in each path, a lower-case id.
const QByteArray fullSnapshotText = R"([{
  "id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "name": "Work", "splitMode": "vertical",
  "showsSidebar": false, "showsInspector": true, "activePane": 1, "savedAt": "2025-03-01T11:15:00+02:00",
  "panes": [
    {"activeTab": 1, "tabs": [
      {"path": "/home/u/Documents", "viewMode": "icons", "sortKey": "size", "sortAscending": false,
       "server": null, "ftp": null, "objectStore": null, "webdav": null},
      {"path": "/home/u", "viewMode": "details", "sortKey": "name", "sortAscending": true,
       "server": {"host": "example.org", "user": "me", "port": 2222, "startPath": "/srv/www"}}]},
    {"activeTab": 0, "tabs": [
      {"path": "/home/u", "viewMode": "columns", "sortKey": "modified", "sortAscending": true,
       "ftp": {"host": "ftp.example.org", "port": 21, "user": "", "security": "plain", "startPath": "/pub",
               "trustsAnyCertificate": false}},
      {"path": "/home/u", "viewMode": "details", "sortKey": "kind", "sortAscending": true,
       "objectStore": {"provider": "custom", "displayName": "Photos", "endpoint": "https://s3.example.org",
                       "region": "eu-1", "bucket": "photos", "accessKeyID": "AKID", "startPrefix": "2024/"}},
      {"path": "/tmp", "viewMode": "details", "sortKey": "added", "sortAscending": true,
       "webdav": {"address": "https://dav.example.org/files", "user": "me", "startPath": "/docs",
                  "trustsAnyCertificate": true}}]}]
}])";

class WorkspaceStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = TestHome::makeScratchFolder(u"store"_s);
        // The subfolder is not created here, so a save to this path also has to make the folder.
        path = folder + u"/VorelRuduzova/workspaces.json"_s;
    }
    // A new store per call means that load() shows what the previous call left in the file.
    WorkspaceStore store() const { return WorkspaceStore(QUrl::fromLocalFile(path)); }
    // QFile does not create missing folders, so the parent is made first. Earlier content is
    // replaced.
    void writeFile(const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path).path());
        writeAll(path, bytes);
    }

    QString folder;
    QString path;
};


TEST_F(WorkspaceStoreTest, FilesThatDoNotDecodeReadAsEmpty)
{
    EXPECT_TRUE(store().load().isEmpty()) << "missing file";

    const QByteArray validTab = R"({"path": "/a", "viewMode": "details", "sortKey": "name", "sortAscending": true})";
    // Builds one snapshot from three variable parts. The savedAt part carries its key and trailing
    // comma, so passing an empty one leaves the key out and the JSON stays well formed.
    const auto snapshotWith = [&](const QByteArray& savedAt, const QByteArray& tab, const QByteArray& activeTab) -> QByteArray {
        return R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "n", "splitMode": "single",
                   "showsSidebar": true, "showsInspector": false, "activePane": 0, )"
               + savedAt + R"("panes": [{"activeTab": )" + activeTab + R"(, "tabs": [)" + tab + "]}]}";
    };
    // The unchanged template has to decode first. Otherwise the cases below could fail to load
    // because of a slip in the template instead of the defect they name.
    const QByteArray good = snapshotWith(R"("savedAt": "2025-03-01T09:15:00Z", )", validTab, "0");
    const auto decodedGood = WorkspaceStore::decode("[" + good + "]");
    ASSERT_TRUE(decodedGood) << good.toStdString();
    ASSERT_EQ(decodedGood->size(), 1);

    // Most cases spoil one detail of the good snapshot. Decoding is all or nothing: a single bad
    // entry makes the whole file read as empty, even next to a valid one. Numbers are not
    // converted either, so "0" as a string and 0.5 are both refused for activeTab.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty file", ""},
        {"an object, not an array", "{}"},
        {"not JSON", "[{"},
        {"one valid, one invalid snapshot", "[" + good + ", {\"id\": 1}]"},
        {"no savedAt", "[" + snapshotWith("", validTab, "0") + "]"},
        {"savedAt without a time", "[" + snapshotWith(R"("savedAt": "2025-03-01", )", validTab, "0") + "]"},
        {"savedAt without a zone", "[" + snapshotWith(R"("savedAt": "2025-03-01T09:15:00", )", validTab, "0") + "]"},
        {"tab without sortAscending",
         "[" + snapshotWith(R"("savedAt": "2025-03-01T09:15:00Z", )",
                            R"({"path": "/a", "viewMode": "details", "sortKey": "name"})", "0") + "]"},
        {"activeTab as a string", "[" + snapshotWith(R"("savedAt": "2025-03-01T09:15:00Z", )", validTab, "\"0\"") + "]"},
        {"activeTab as a fraction", "[" + snapshotWith(R"("savedAt": "2025-03-01T09:15:00Z", )", validTab, "0.5") + "]"},
        {"ftp security unknown",
         "[" + snapshotWith(R"("savedAt": "2025-03-01T09:15:00Z", )",
                            R"({"path": "/a", "viewMode": "details", "sortKey": "name", "sortAscending": true,
                                "ftp": {"host": "h", "port": 21, "user": "", "security": "tls", "startPath": "",
                                        "trustsAnyCertificate": false}})", "0") + "]"},
        {"sftp server without a port",
         "[" + snapshotWith(R"("savedAt": "2025-03-01T09:15:00Z", )",
                            R"({"path": "/a", "viewMode": "details", "sortKey": "name", "sortAscending": true,
                                "server": {"host": "h", "user": "", "startPath": ""}})", "0") + "]"},
    };
    for (const auto& c : cases) {
        writeFile(c.bytes);
        EXPECT_TRUE(store().load().isEmpty()) << c.what;
    }
    // A proper empty array gives the same result as a broken file, so the list from load() alone
    // cannot tell the two apart.
    writeFile("[]");
    EXPECT_TRUE(store().load().isEmpty());
}

TEST_F(WorkspaceStoreTest, ReadsEveryRecordAndWritesTheGoldenFileByteForByte)
{
    writeFile(fullSnapshotText);
    const QList<WorkspaceSnapshot> loaded = store().load();
    ASSERT_EQ(loaded.size(), 1);
    const WorkspaceSnapshot& s = loaded.first();
    // The file has this ID in lower case. QUuid compares by value, so the case of the letters does
    // not matter here.
    EXPECT_EQ(s.id, QUuid::fromString(u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s));
    // 11:15 at two hours ahead of UTC is 09:15 UTC.
    EXPECT_EQ(s.savedAt, QDateTime(QDate(2025, 3, 1), QTime(9, 15), Qt::UTC)) << "+02:00 read as UTC";
    ASSERT_EQ(s.panes.size(), 2);
    const WorkspaceSnapshot::Tab& local = s.panes[0].tabs[0];
    EXPECT_FALSE(local.isRemote()) << "null server keys read as absent";
    // This tab has a server key and no keys for the other kinds, while the first tab lists them as
    // null. Both forms are accepted.
    EXPECT_EQ(s.panes[0].tabs[1].server->port, 2222);
    EXPECT_EQ(s.panes[1].tabs[0].ftp->security, FTPServer::Security::plain);
    EXPECT_EQ(s.panes[1].tabs[1].objectStore->endpoint, QUrl(u"https://s3.example.org"_s));
    EXPECT_TRUE(s.panes[1].tabs[2].webdav->trustsAnyCertificate);

    // Saves what was loaded over the same file, so the comparison covers the way from the input
    // text through the records to the written text.
    ASSERT_TRUE(store().save(loaded));
    const QByteArray written = readAll(path);
    // The source folder comes in as a macro set by the build, so the test can run from any working
    // directory. If the golden file could not be read, its empty content would not equal the
    // written bytes.
    const QByteArray golden = readAll(QStringLiteral(VOREL_SOURCE_DIR "/tests/core/workspace/fixtures/workspaces.json"));
    EXPECT_EQ(written, golden) << written.toStdString();
    EXPECT_TRUE(written.contains("\"2025-03-01T09:15:00Z\"")) << "the offset is written back as Z";
    EXPECT_TRUE(written.contains("\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"")) << "the id is written upper-case";
    // Slashes are written as \/ although the input has them plain. This is part of the byte-exact
    // form.
    EXPECT_TRUE(written.contains(R"("\/home\/u\/Documents")"));
    // A server kind that a tab does not have is left out, even where the input had it as null.
    EXPECT_FALSE(written.contains("null"));
    EXPECT_EQ(store().load(), loaded) << "reads back equal";
}

TEST_F(WorkspaceStoreTest, TextsOutsideTheKnownValuesReadUnchanged)
{
    // The store keeps texts and indexes it does not know, such as the view mode "list" or an
    // active pane of 7 with two panes. Putting them right is the job of sanitized(), not of
    // loading.
    WorkspaceSnapshot s = snapshotNamed(u"odd"_s);
    s.splitMode = u"Vertical"_s;
    s.panes[0].tabs[0].viewMode = u"list"_s;
    s.panes[0].tabs[0].sortKey = u"colour"_s;
    s.activePane = 7;
    s.panes[1].activeTab = -1;
    ASSERT_TRUE(store().save({s}));
    EXPECT_EQ(store().load(), QList<WorkspaceSnapshot>{s});
}

TEST_F(WorkspaceStoreTest, UpsertReplacesByNameOrIdAndSortsByName)
{
    // Gives "Workspace 10" a known ID, so that later upserts can reach it under a different name.
    const QUuid keptID = QUuid::createUuid();
    ASSERT_TRUE(store().save({snapshotNamed(u"work"_s), snapshotNamed(u"Workspace 10"_s, keptID),
                              snapshotNamed(u"photos"_s)}));

    auto list = store().upsert(snapshotNamed(u"Workspace 2"_s));
    ASSERT_TRUE(list);
    QStringList names;
    for (const auto& s : *list)
        names << s.name;
    // Sorting ignores case and compares digits as numbers: "work" comes before "Workspace 2", and
    // 2 before 10. A plain text order would put 10 first.
    EXPECT_EQ(names, (QStringList{u"photos"_s, u"work"_s, u"Workspace 2"_s, u"Workspace 10"_s}));

    list = store().upsert(snapshotNamed(u"Work"_s));
    ASSERT_TRUE(list);
    // Names are matched without regard to case, so the entry is replaced and the count stays at 4.
    // The new spelling is the one kept.
    EXPECT_EQ(list->size(), 4) << "Work replaces work";
    EXPECT_EQ(list->at(1).name, u"Work"_s);

    // No entry has this name, but the ID belongs to "Workspace 10", which is replaced. The list is
    // sorted again, so the entry moves up between photos and Work.
    list = store().upsert(snapshotNamed(u"Renamed"_s, keptID));
    ASSERT_TRUE(list);
    names.clear();
    for (const auto& s : *list)
        names << s.name;
    EXPECT_EQ(names, (QStringList{u"photos"_s, u"Renamed"_s, u"Work"_s, u"Workspace 2"_s})) << "same id replaced";
    EXPECT_EQ(store().load(), *list) << "the file holds the returned list";

    // One upsert may drop two entries: one by name, another by id.
    list = store().upsert(snapshotNamed(u"PHOTOS"_s, keptID));
    ASSERT_TRUE(list);
    // Four entries, minus "photos" by name and "Renamed" by ID, plus the new one: 4 - 2 + 1 = 3.
    EXPECT_EQ(list->size(), 3);
}

TEST_F(WorkspaceStoreTest, DeleteKeepsTheOrderAndWritesEvenWithoutAMatch)
{
    // Removing an unknown ID from a missing file still succeeds: the result is an empty list, not
    // a missing value.
    const auto removed = store().remove(QUuid::createUuid());
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->isEmpty());
    EXPECT_EQ(readAll(path).trimmed(), "[\n]") << "a missing file is created with an empty array";

    // The order b, a, c is deliberately unsorted. Neither save nor remove sorts, in contrast to
    // upsert, so b and c stay in this order.
    const WorkspaceSnapshot b = snapshotNamed(u"b"_s), a = snapshotNamed(u"a"_s), c = snapshotNamed(u"c"_s);
    ASSERT_TRUE(store().save({b, a, c}));
    const auto left = store().remove(a.id);
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, (QList<WorkspaceSnapshot>{b, c}));
    EXPECT_EQ(store().load(), *left);
}

TEST_F(WorkspaceStoreTest, AFileThatDoesNotReadIsSetAsideBeforeASave)
{
    // Valid JSON with one bad snapshot: loading gives nothing, and the next
    // save must not erase the good entry with it.
    QByteArray bytes = fullSnapshotText;
    // Takes off the closing bracket of the array, so that a second entry without its required
    // fields can be added.
    bytes.chop(1);
    bytes += ", {\"name\": \"broken\"}]";
    writeFile(bytes);
    ASSERT_TRUE(store().load().isEmpty());

    ASSERT_TRUE(store().upsert(snapshotNamed(u"new"_s)));
    // The upsert started from an empty list, since the old file did not decode, so the new file
    // holds the new entry alone.
    EXPECT_EQ(store().load().size(), 1);
    // The end of the name varies, so the file is found by a pattern. There must be exactly one,
    // holding the old bytes unchanged, the good entry included.
    const QStringList aside = QDir(QFileInfo(path).path()).entryList({u"workspaces.json.unreadable-*"_s}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(QFileInfo(path).path() + u'/' + aside.first()), bytes);

    // A file that reads is replaced in place, with nothing set aside.
    ASSERT_TRUE(store().upsert(snapshotNamed(u"other"_s)));
    // The two files are workspaces.json and the one set aside earlier; a second one set aside
    // would make three.
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files).size(), 2);
}

TEST_F(WorkspaceStoreTest, SaveReportsAFolderThatCannotBeMade)
{
    // A plain file stands where the folder would have to be, so the folder cannot be created. This
    // fails for a privileged user too, unlike a folder without write permission.
    writeAll(folder + u"/blocker"_s, "file");
    const WorkspaceStore blocked(QUrl::fromLocalFile(folder + u"/blocker/workspaces.json"_s));
    EXPECT_FALSE(blocked.save({snapshotNamed(u"x"_s)}));
    // upsert gives no list when the save fails, so a caller cannot take the change as stored.
    EXPECT_FALSE(blocked.upsert(snapshotNamed(u"x"_s)));
    // The file in the way must be left as it was, not replaced by a folder.
    EXPECT_EQ(readAll(folder + u"/blocker"_s), "file");
}

} // namespace
