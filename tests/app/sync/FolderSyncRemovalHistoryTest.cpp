// The per-task removal history in the user defaults.
#include "app/sync/FolderSync.h"

#include "core/platform/JsonStore.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Records removal counts for one fixed task and reads them back, through FolderSync and straight
// from the user defaults, then plants values of other shapes under the same key. The key ends in
// the task's id in upper case, so both constants have to name the same id. The stored list
// outlives a test, so each test first brings the key into a known state.
const QUuid removalTask = QUuid(u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s);
const QString removalKey = u"sync.removals.E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s;

TEST(FolderSyncRemovalHistory, KeepsTheLastFiveRunsOldestFirst)
{
    UserDefaults::standard().remove(removalKey); // what an earlier repetition of these tests left
    EXPECT_EQ(FolderSync::removalHistory(removalTask), QList<qint64>{});
    // Six counts for five places: the 4 drops out, and the 0 of a run that removed nothing keeps
    // its place.
    const QList<qint64> runs{4, 0, 7, 2, 9, 5};
    for (qint64 count : runs)
        FolderSync::recordRemovals(count, removalTask);
    EXPECT_EQ(FolderSync::removalHistory(removalTask), (QList<qint64>{0, 7, 2, 9, 5}));
    EXPECT_EQ(UserDefaults::standard().intListValue(removalKey), (QList<qint64>{0, 7, 2, 9, 5}));
    EXPECT_EQ(FolderSync::removalHistory(QUuid::createUuid()), QList<qint64>{}) << "another task has its own";
}

TEST(FolderSyncRemovalHistory, ADamagedHistoryReadsAsEmptyAndStartsAgain)
{
    struct Case {
        const char* what;
        QJsonValue stored;
    };
    const Case cases[] = {
        {"a text element", QJsonObject{{u"intList"_s, QJsonArray{3, u"x"_s}}}},
        {"a list of texts", QJsonObject{{u"stringList"_s, QJsonArray{u"3"_s}}}},
        {"a single number", QJsonObject{{u"int"_s, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UserDefaults& defaults = UserDefaults::standard();
        // Loading the whole object and changing one key keeps the other defaults in the file.
        QJsonObject values = JsonStore::load(defaults.filePath()).document.object();
        values.insert(removalKey, c.stored);
        ASSERT_TRUE(JsonStore::save(defaults.filePath(), QJsonDocument(values)).has_value());
        defaults.reload();
        EXPECT_EQ(FolderSync::removalHistory(removalTask), QList<qint64>{});
        FolderSync::recordRemovals(6, removalTask);
        // The 6 stands alone, so nothing readable in the damaged value, such as its 3, is carried
        // over.
        EXPECT_EQ(FolderSync::removalHistory(removalTask), QList<qint64>{6});
    }
}

} // namespace
