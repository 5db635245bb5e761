// Backup tasks and their store, problems and their texts, progress, the
// manifest and the file list: the stored forms byte for byte.
#include "core/backup/BackupEntry.h"
#include "core/backup/BackupProblem.h"
#include "core/backup/BackupProgress.h"
#include "core/backup/BackupTask.h"
#include "core/backup/BackupTaskStore.h"
#include "core/backup/SnapshotInfo.h"
#include "core/localization/Localizer.h"
#include "core/platform/FileOps.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Every optional field is set and the id is fixed, so the encoded form is the same in each run and
// no key is left out. Tests that need an absent field reset it on a copy.
BackupTask fullTask()
{
    BackupTask task;
    task.id = QUuid(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_s);
    task.name = u"Work"_s;
    task.sources = {u"/home/me/Documents"_s, u"/home/me/Pictures"_s};
    task.destinationPath = u"/media/me/Disk"_s;
    task.excludes = {u"*.tmp"_s};
    task.includesHidden = true;
    // The order is keepLast, daily, weekly, monthly, as the stored form below shows. Four
    // different numbers make a swapped pair visible.
    task.retention = {3, 2, 1, 0};
    // Weekday, hour and minute, in that order.
    task.schedule = Schedule::weekly(2, 21, 30);
    task.verifyAfterRun = false;
    // Zero is a value of its own and differs from an absent one: it is written to the file and has
    // to come back as zero.
    task.alertAfterDays = 0;
    task.handoff = BackupTask::Handoff{u"dunmore"_s, u"r1"_s, u"dunmore://done"_s, true};
    return task;
}

TEST(BackupTaskStore, WritesSortedIndentedJsonAndReadsItBack)
{
    // The exact bytes matter: keys in sorted order at each level, four spaces per indent, the id
    // in upper case without braces, and a newline at the end. The id is given in lower case in
    // fullTask(), so the case comes from the encoder.
    const QByteArray golden = R"([
    {
        "alertAfterDays": 0,
        "destinationPath": "/media/me/Disk",
        "excludes": [
            "*.tmp"
        ],
        "handoff": {
            "app": "dunmore",
            "callback": "dunmore://done",
            "failureSent": true,
            "request": "r1"
        },
        "id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        "includesHidden": true,
        "name": "Work",
        "retention": {
            "daily": 2,
            "keepLast": 3,
            "monthly": 0,
            "weekly": 1
        },
        "schedule": {
            "weekly": {
                "hour": 21,
                "minute": 30,
                "weekday": 2
            }
        },
        "sources": [
            "/home/me/Documents",
            "/home/me/Pictures"
        ],
        "verifyAfterRun": false
    }
]
)";
    EXPECT_EQ(BackupTaskStore::encode({fullTask()}), golden);
    EXPECT_EQ(BackupTaskStore::decode(golden), QList<BackupTask>{fullTask()});

    // Absent optionals leave their keys out altogether instead of writing null, and a task without
    // them has to read back equal. The search covers the whole text, which works because no value
    // in this task contains one of the three key names.
    BackupTask bare = fullTask();
    bare.schedule.reset();
    bare.alertAfterDays.reset();
    bare.handoff.reset();
    const QByteArray written = BackupTaskStore::encode({bare});
    for (const char* key : {"schedule", "alertAfterDays", "handoff"})
        EXPECT_FALSE(written.contains(key)) << key;
    EXPECT_EQ(BackupTaskStore::decode(written), QList<BackupTask>{bare});
}

TEST(BackupTaskStore, ReadsWholeFilesOrNothing)
{
    const QByteArray good = BackupTaskStore::encode({fullTask()});
    QByteArray withoutExcludes = good;
    // The text has to match the encoder's spacing exactly, since replace() changes nothing when it
    // finds no match. The task would then keep its excludes, load as one task and fail the row
    // that expects none.
    withoutExcludes.replace("\"excludes\": [\n            \"*.tmp\"\n        ],", "");
    QByteArray nullOptionals = good;
    nullOptionals.replace("\"alertAfterDays\": 0", "\"alertAfterDays\": null");
    struct Case {
        const char* name;
        std::optional<QByteArray> bytes; // absent: no file at all
        qsizetype tasks = 0;
    };
    // One task that cannot be read makes the whole file count as unreadable. A required key may
    // not be missing, 1 is not accepted for a boolean, nor 3.5 for a whole number. Null for an
    // optional means absent, and unknown keys are ignored.
    const Case cases[] = {
        {"no file", std::nullopt, 0},
        {"empty file", QByteArray(""), 0},
        {"empty array", QByteArray("[]"), 0},
        {"one task", good, 1},
        {"a required key missing", withoutExcludes, 0},
        {"a null optional", nullOptionals, 1},
        {"a wrong type", QByteArray(good).replace("\"includesHidden\": true", "\"includesHidden\": 1"), 0},
        {"a fraction", QByteArray(good).replace("\"keepLast\": 3", "\"keepLast\": 3.5"), 0},
        {"unknown keys", QByteArray(good).replace("\"name\"", "\"extra\": [1], \"name\""), 1},
        {"not an array", QByteArray("{}"), 0},
        {"not JSON", QByteArray("[{"), 0},
    };
    for (const Case& test : cases) {
        // Each row gets a folder of its own, so the row without a file cannot find one written by
        // another row.
        const QString folder = TestHome::makeScratchFolder(QString::fromLatin1(test.name));
        const QString path = folder + u"/backup-tasks.json"_s;
        if (test.bytes)
            TestFiles::writeFile(QFile::encodeName(path), *test.bytes);
        // load() gives an empty list for a missing file and for a damaged one alike, so only the
        // number of tasks can be compared here.
        EXPECT_EQ(BackupTaskStore(QUrl::fromLocalFile(path)).load().size(), test.tasks) << test.name;
    }
    const auto readBack = BackupTaskStore::decode(nullOptionals);
    ASSERT_TRUE(readBack);
    EXPECT_FALSE(readBack->first().alertAfterDays);
    // Without a stored value this task is taken to alert after 7 days, while an explicit 0 stays 0
    // and does not fall back to that default.
    EXPECT_EQ(readBack->first().alertDays(), 7);
    EXPECT_EQ(fullTask().alertDays(), 0);
}

TEST(BackupTaskStore, SavesIntoNewFolderAndSetsDamagedFileAside)
{
    const QString folder = TestHome::makeScratchFolder(u"store"_s);
    // The inner folder does not exist yet, so the first save has to create it.
    const QString path = folder + u"/VorelRuduzova/backup-tasks.json"_s;
    const BackupTaskStore store{QUrl::fromLocalFile(path)};
    ASSERT_TRUE(store.save({fullTask()}));
    EXPECT_EQ(store.load(), QList<BackupTask>{fullTask()});

    // This is valid JSON but not a task, so it loads as an empty list. Saving that list over it
    // would lose what the user had, which is why save() has to move the old file aside first, even
    // when the new list is empty.
    TestFiles::writeFile(QFile::encodeName(path), "[{\"damaged\": true}]");
    EXPECT_TRUE(store.load().isEmpty());
    ASSERT_TRUE(store.save({}));
    // The end of the name varies, so the file is found by a pattern. Exactly one may exist, and
    // its bytes must be unchanged.
    const QStringList aside = QDir(folder + u"/VorelRuduzova"_s).entryList({u"backup-tasks.json.unreadable-*"_s});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(TestFiles::readFile(folder + u"/VorelRuduzova/"_s + aside.first()), QByteArray("[{\"damaged\": true}]"));
}

TEST(BackupTask, NewTaskDefaults)
{
    // The lookup is shared by the whole process, so it is reset right after the task is made;
    // otherwise tests that run later and compare English texts could see it. The name is
    // translated once, at creation, and keeps "Sicherung" after the reset.
    Localizer::setLookup([](const QString& key) { return key == u"Backup"_s ? u"Sicherung"_s : key; });
    const BackupTask task = BackupTask::makeNew();
    Localizer::setLookup(nullptr);
    EXPECT_EQ(task.name, u"Sicherung"_s);
    EXPECT_FALSE(task.id.isNull());
    EXPECT_EQ(task.retention, (BackupTask::Retention{10, 7, 4, 12}));
    EXPECT_TRUE(task.verifyAfterRun);
    // For alertAfterDays this tests whether a value is present, not what it is: a stored 0 would
    // count as set and fail the check.
    EXPECT_FALSE(task.schedule || task.alertAfterDays || task.handoff || task.includesHidden);
}

TEST(BackupProblem, Messages)
{
    using Kind = BackupProblem::Kind;
    // The texts are expected in English, so no lookup may be set. Sizes use decimal units with one
    // decimal, the needed amount first: 2,500,000 bytes read "2.5 MB". When the file system's name
    // is unknown, the whole bracketed part is dropped instead of showing an empty name.
    const struct {
        BackupProblem problem;
        QString text;
    } cases[] = {
        {BackupProblem::withPath(Kind::sourceMissing, u"/a"_s), u"\u201C/a\u201D is not there. Is its disk connected?"_s},
        {BackupProblem::withPath(Kind::sourceEmpty, u"/a"_s),
         u"\u201C/a\u201D is empty, so nothing was backed up. If its disk is not connected, connect it and run again."_s},
        {BackupProblem::withPath(Kind::nested, u"/a"_s),
         u"The backup cannot go inside \u201C/a\u201D, or that folder inside the backup."_s},
        {BackupProblem::notEnoughSpace(2'500'000, 1'000'000),
         u"Not enough space on the backup disk: 2.5 MB needed, 1.0 MB free."_s},
        {BackupProblem::of(Kind::noSources), u"Add at least one folder to back up."_s},
        {BackupProblem::of(Kind::noDestination), u"Choose a backup disk."_s},
        {BackupProblem::of(Kind::destinationMissing), u"The backup disk is not there. Is it connected?"_s},
        {BackupProblem::of(Kind::destinationReadOnly), u"The backup disk cannot be written to."_s},
        {BackupProblem::cannotLink(u"vfat"_s),
         u"This backup disk cannot hold links (its file system is vfat), which snapshots need. Format it with a "
         u"Linux file system such as ext4 to back up to it."_s},
        {BackupProblem::cannotLink(QString()),
         u"This backup disk cannot hold links, which snapshots need. Format it with a Linux file system such as ext4 "
         u"to back up to it."_s},
        {BackupProblem::withPath(Kind::sharedFolder, u"/d/Vorel Backups/A-B"_s),
         u"Another backup keeps its snapshots in \u201C/d/Vorel Backups/A-B\u201D. Give this backup another name."_s},
    };
    for (const auto& test : cases)
        EXPECT_EQ(test.problem.message(), test.text);
}

TEST(BackupProgress, Fraction)
{
    // While copying, the second pair decides: 300 of 200 gives 1.0, capped, although the first
    // pair is only 1 of 4. In the verifying row the second pair is zero, and the first gives 3 / 2
    // = 1.5 without a cap. With all totals zero the result is 0.0, not a division by zero.
    const struct {
        BackupProgress progress;
        double fraction = 0;
    } cases[] = {
        {{BackupProgress::Phase::copying, 1, 4, 50, 200, std::nullopt}, 0.25},
        {{BackupProgress::Phase::copying, 1, 4, 300, 200, std::nullopt}, 1.0},
        {{BackupProgress::Phase::verifying, 3, 2, 0, 0, std::nullopt}, 1.5},
        {{BackupProgress::Phase::scanning, 0, 0, 0, 0, std::nullopt}, 0.0},
    };
    for (const auto& test : cases)
        EXPECT_DOUBLE_EQ(test.progress.fraction(), test.fraction);
}

TEST(SnapshotInfo, ManifestForm)
{
    SnapshotInfo info;
    info.started = QDateTime(QDate(2026, 3, 1), QTime(10, 0, 5), QTimeZone::utc());
    info.finished = QDateTime(QDate(2026, 3, 1), QTime(10, 2, 0), QTimeZone::utc());
    // Each pair is the folder's name inside the snapshot and the path it came from. Two sources
    // called "Docs" need different names there, so the second is "Docs 2".
    info.sources = {{u"Docs"_s, u"/home/me/Docs"_s}, {u"Docs 2"_s, u"/mnt/Docs"_s}};
    info.fileCount = 3;
    info.bytesWritten = 1024;
    info.linkedFiles = 1;
    info.usesHardLinks = true;
    info.previous = u"2026-02-28 100000"_s;
    info.failedFiles = 0;
    info.changedDuringBackup = 1;
    // The times are UTC in whole seconds with a "Z". The "pinned" key is written although it was
    // not set above, because false is stored too.
    const QByteArray golden = R"({
    "bytesWritten": 1024,
    "changedDuringBackup": 1,
    "failedFiles": 0,
    "fileCount": 3,
    "finished": "2026-03-01T10:02:00Z",
    "linkedFiles": 1,
    "pinned": false,
    "previous": "2026-02-28 100000",
    "sources": {
        "Docs": "/home/me/Docs",
        "Docs 2": "/mnt/Docs"
    },
    "started": "2026-03-01T10:00:05Z",
    "usesHardLinks": true
}
)";
    EXPECT_EQ(info.encode(), golden);
    EXPECT_EQ(SnapshotInfo::decode(golden), info);

    SnapshotInfo first = info;
    // A snapshot without a predecessor has no "previous" key at all. "pinned", by contrast, is
    // required: taking it out leaves valid JSON, yet decoding gives nothing.
    first.previous.reset();
    EXPECT_FALSE(first.encode().contains("previous"));
    EXPECT_EQ(SnapshotInfo::decode(first.encode()), first);
    EXPECT_FALSE(SnapshotInfo::decode(QByteArray(golden).replace("\"pinned\": false,", "")));
}

TEST(BackupEntry, LineForm)
{
    const QString sha = u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s;
    const QString oddName = u"Docs/caf"_s + FileOps::decodePath("\xe9") + u".txt"_s;
    // A line is compact JSON with sorted keys. Whole seconds are written without a decimal point,
    // and half a second as ".5". "linkTarget" appears only for a link, whose checksum is empty and
    // whose size is 0.
    const struct {
        BackupEntry entry;
        QByteArray line;
    } cases[] = {
        {{u"Docs/a/b.txt"_s, 12, 1700000000.5, sha, std::nullopt},
         "{\"modified\":1700000000.5,\"path\":\"Docs/a/b.txt\",\"sha256\":\"" + sha.toLatin1() + "\",\"size\":12}"},
        {{u"Docs/link"_s, 0, 1700000000, QString(), u"../x \"q\""_s},
         R"({"linkTarget":"../x \"q\"","modified":1700000000,"path":"Docs/link","sha256":"","size":0})"},
        {{oddName, 1, 0, sha, std::nullopt},
         "{\"modified\":0,\"path\":\"Docs/caf\\udce9.txt\",\"sha256\":\"" + sha.toLatin1() + "\",\"size\":1}"},
    };
    QList<BackupEntry> all;
    for (const auto& test : cases) {
        EXPECT_EQ(test.entry.encodeLine(), test.line);
        EXPECT_EQ(BackupEntry::decodeLine(test.line), test.entry);
        all.append(test.entry);
    }
    // Comparing decoded strings is not enough for a restore: the file name has to come back as the
    // same bytes.
    EXPECT_EQ(FileOps::encodePath(BackupEntry::decodeLine(cases[2].line)->path), QByteArray("Docs/caf\xe9.txt"));

    QByteArray list = BackupEntry::encodeList(all);
    EXPECT_TRUE(list.endsWith('\n'));
    EXPECT_EQ(BackupEntry::decodeList(list), all);
    EXPECT_EQ(BackupEntry::encodeList({}), QByteArray());
    const qsizetype firstEnd = list.indexOf('\n');
    // The insertion point is the start of the second line, so a record lacking its other keys and
    // an empty line stand between good ones. Both are skipped and the entries around them kept,
    // unlike the task store, where one bad task drops the whole file.
    list.insert(firstEnd + 1, "{\"path\":\"broken\"}\n\n");
    EXPECT_EQ(BackupEntry::decodeList(list), all);
}

} // namespace
