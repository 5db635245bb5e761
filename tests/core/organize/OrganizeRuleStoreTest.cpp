/*
 * Drives the rule store through real files in scratch folders and compares the bytes on disk as
 * well as the rules that come back. The order of calls is migrateVersion1, load, save: migration
 * copies an old file aside, loading converts old keys in memory, and saving rewrites the file in
 * the present form. A second load after a save must equal the rules that were saved. Contents that
 * cannot be read in full give no rules, and the next save must keep them under another name in the
 * same folder.
 */
#include "core/organize/OrganizeRuleStore.h"

#include "tests/support/TestFiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace TestFiles;
using Field = RuleCondition::Field;

namespace {

// Has its criteria as top-level keys and no "schema" key. Loading turns the two extensions into
// one condition with the text "pdf, txt" and the 7 days into a second one.
const QByteArray firstVersionFile = R"([
  {"id": "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", "name": "Old PDFs", "isEnabled": true,
   "sourcePath": "/home/u/Downloads", "extensions": ["pdf", "txt"], "nameContains": "",
   "olderThanDays": 7, "action": "move", "destinationPath": "/home/u/Old"}
]
)";

// Counts hidden files too, so a temporary file left behind under a dotted name changes the count.
// Sorting by name puts the rule file before any file whose name merely extends it.
QStringList leftovers(const QByteArray& folder)
{
    return QDir(QString::fromLocal8Bit(folder)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

TEST(OrganizeRuleStoreTest, firstVersionFileIsCopiedOnceAndRewritten)
{
    const QByteArray folder = scratch("store-v1");
    const OrganizeRuleStore store(QString::fromLocal8Bit(folder + "/VorelRuduzova/organize-rules.json"));
    EXPECT_TRUE(store.load().isEmpty());
    store.migrateVersion1(); // no file: nothing happens
    EXPECT_FALSE(QFile::exists(store.backupPath()));

    ASSERT_TRUE(QDir().mkpath(QFileInfo(store.path()).path()));
    writeFile(QFile::encodeName(store.path()), firstVersionFile);
    store.migrateVersion1();
    EXPECT_TRUE(store.backupPath().endsWith(u"/organize-rules.v1-backup.json"_s));
    EXPECT_EQ(readFile(store.backupPath()), firstVersionFile);

    const QList<OrganizeRule> rules = store.load();
    ASSERT_EQ(rules.size(), 1);
    ASSERT_EQ(rules[0].conditions.size(), 2);
    EXPECT_EQ(rules[0].conditions[0].text, u"pdf, txt"_s);
    EXPECT_EQ(rules[0].conditions[1].field, Field::modifiedOlderThan);
    EXPECT_EQ(readFile(store.path()), firstVersionFile); // loading never writes

    ASSERT_TRUE(store.save(rules));
    const QByteArray saved = readFile(store.path());
    EXPECT_TRUE(saved.contains("\"schema\": 2")) << saved.constData();
    EXPECT_FALSE(saved.contains("olderThanDays"));
    // The conditions made from old keys must keep the ids they were saved with, or this comparison
    // fails.
    EXPECT_EQ(store.load(), rules);

    // A second first-version file never replaces the earlier copy.
    writeFile(QFile::encodeName(store.path()), firstVersionFile + " ");
    // The added space leaves the JSON valid but changes its bytes, so an overwritten backup would
    // differ from firstVersionFile below.
    store.migrateVersion1();
    EXPECT_EQ(readFile(store.backupPath()), firstVersionFile);
}

TEST(OrganizeRuleStoreTest, filesThatAreNotRules)
{
    const QByteArray goodRule = R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n","sourcePath":"/s"})";
    // "rules" is the count load returns; "setAsideAtSave" says whether save must keep the previous
    // contents in a second file.
    struct Case {
        const char* what;
        QByteArray contents;
        qsizetype rules;
        bool setAsideAtSave;
        bool backup;
    };
    // One bad rule makes the whole file count as unreadable: the third row holds a good rule and
    // one without a source, yet loads 0 rules, not 1. Returning the good one alone would let the
    // next save drop the other.
    const Case cases[] = {
        {"an empty array", "[]", 0, false, false},
        {"one rule", "[" + goodRule + "]", 1, false, false},
        {"one rule without a source", "[" + goodRule + R"(,{"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"x"}])", 0, true, false},
        {"truncated", "[" + goodRule.left(30), 0, true, false},
        {"an object", "{}", 0, true, false},
        {"not UTF-8 with the old key", "[\"extensions\", \"\xff\"]", 0, true, false},
        {"an offset date", R"([{"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n","sourcePath":"/s","automaticSince":"2024-01-02T05:04:05+02:00"}])", 1, false, false},
    };
    for (const Case& c : cases) {
        const QByteArray folder = scratch("store-files");
        const OrganizeRuleStore store(QString::fromLocal8Bit(folder + "/organize-rules.json"));
        writeFile(folder + "/organize-rules.json", c.contents);
        store.migrateVersion1();
        EXPECT_EQ(QFile::exists(store.backupPath()), c.backup) << c.what;
        const QList<OrganizeRule> rules = store.load();
        EXPECT_EQ(rules.size(), c.rules) << c.what;
        EXPECT_EQ(readFile(store.path()), c.contents) << c.what;
        ASSERT_TRUE(store.save(rules)) << c.what;
        const QStringList files = leftovers(folder);
        EXPECT_EQ(files.size(), c.setAsideAtSave ? 2 : 1) << c.what;
        // A failed EXPECT does not end the test, so the size is checked again before files[1] is
        // read.
        if (c.setAsideAtSave && files.size() == 2) {
            EXPECT_TRUE(files[1].startsWith(u"organize-rules.json.unreadable-"_s)) << c.what;
            EXPECT_EQ(readFile(QString::fromLocal8Bit(folder) + u'/' + files[1]), c.contents) << c.what;
        }
    }
    // Index 6 is the "offset date" row, so a row inserted before it shifts this. 05:04:05 at
    // +02:00 is 03:04:05 UTC.
    const QByteArray folder = scratch("store-date");
    writeFile(folder + "/organize-rules.json", cases[6].contents);
    const QList<OrganizeRule> dated = OrganizeRuleStore(QString::fromLocal8Bit(folder + "/organize-rules.json")).load();
    ASSERT_EQ(dated.size(), 1);
    EXPECT_EQ(dated[0].automaticSince, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
}

TEST(OrganizeRuleStoreTest, savedFileIsSortedAndIndented)
{
    const QByteArray folder = scratch("store-format");
    const OrganizeRuleStore store(QString::fromLocal8Bit(folder + "/new/organize-rules.json"));
    OrganizeRule rule;
    rule.id = QUuid(u"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"_s);
    rule.name = u"n"_s;
    rule.sourcePath = u"/s"_s;
    ASSERT_TRUE(store.save({rule}));
    const QList<QByteArray> lines = readFile(store.path()).split('\n');
    QList<QByteArray> keys;
    // Eight spaces are two levels of indentation, array and rule, so lines nested deeper are
    // skipped. Splitting at the quotes puts the key at index 1.
    for (const QByteArray& line : lines)
        if (line.startsWith("        \""))
            keys.append(line.trimmed().split('"').value(1));
    QList<QByteArray> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys, sorted);
    // An empty key list would count as sorted, so one known key has to be present.
    EXPECT_TRUE(keys.contains("schema"));

    // A folder in the way of the file: the error comes back.
    const OrganizeRuleStore blocked(QString::fromLocal8Bit(folder + "/new/organize-rules.json/inside.json"));
    EXPECT_FALSE(blocked.save({rule}));
}

TEST(OrganizeRuleStoreTest, anActionWordOfALaterVersionIsWrittenBackAsRead)
{
    const QByteArray folder = scratch("store-action");
    const OrganizeRuleStore store(QString::fromLocal8Bit(folder + "/organize-rules.json"));
    writeFile(folder + "/organize-rules.json",
              R"([{"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","name":"n","sourcePath":"/s","action":"archive",)"
              R"("destinationPath":"/d","isEnabled":true}])");
    const QList<OrganizeRule> rules = store.load();
    ASSERT_EQ(rules.size(), 1);
    // The file says true; the unknown action word is what switches the rule off.
    EXPECT_FALSE(rules[0].isEnabled);
    ASSERT_TRUE(store.save(rules));
    EXPECT_TRUE(readFile(store.path()).contains("\"action\": \"archive\"")) << readFile(store.path()).constData();
    EXPECT_EQ(store.load(), rules);
}

} // namespace
