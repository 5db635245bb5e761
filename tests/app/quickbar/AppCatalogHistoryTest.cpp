/*
 * Checks how AppCatalog remembers folder visits and ranks folders by them. The history sits in the
 * user defaults under one key and maps a path to two numbers, the visit count and the time of the
 * last visit in seconds since the epoch. Tests either let recordFolderVisit build it or plant it
 * with storeVisits, then read it back through folderVisits, frequentFolders and rankedFolders.
 * Ranking takes the current time as an argument, so its order can be checked against a fixed
 * clock.
 */
#include "app/quickbar/AppCatalog.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"

#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Goes past recordFolderVisit and writes under the key AppCatalog reads, so a test can choose
// counts and times freely.
void storeVisits(const QHash<QString, QList<double>>& history)
{
    QJsonObject stored;
    for (auto it = history.begin(); it != history.end(); ++it) {
        QJsonArray numbers;
        for (const double number : it.value())
            numbers.append(number);
        stored.insert(it.key(), numbers);
    }
    UserDefaults::standard().setDictionary(u"history.folderVisits"_s, stored);
}

QStringList rankedPaths(const QHash<QString, QList<double>>& history, double now)
{
    QStringList paths;
    for (const auto& [path, entry] : AppCatalog::rankedFolders(history, now))
        paths.append(path);
    return paths;
}

} // namespace

TEST(AppCatalogHistoryTest, VisitsAreCountedPerStandardizedFolder)
{
    // The history has to be empty at this point, since the check after the three ignored visits
    // expects nothing stored at all.
    const QString folder = TestHome::makeScratchFolder(u"work"_s);
    AppCatalog::recordFolderVisit(QUrl::fromLocalFile(u"/"_s));
    AppCatalog::recordFolderVisit(QUrl::fromLocalFile(AppPaths::home()));
    AppCatalog::recordFolderVisit(QUrl::fromLocalFile(AppPaths::home() + u"/"_s));
    EXPECT_TRUE(AppCatalog::folderVisits().isEmpty()) << "the root and home folders are never recorded";

    const double before = nowSeconds();
    AppCatalog::recordFolderVisit(QUrl::fromLocalFile(folder));
    EXPECT_TRUE(AppCatalog::frequentFolders(4, {}).isEmpty()) << "one visit is not enough";
    // The trailing slash spells the same folder differently. It must raise the existing count to
    // 2, which is also the count at which frequentFolders begins to list a folder.
    AppCatalog::recordFolderVisit(QUrl::fromLocalFile(folder + u"/"_s));
    const QHash<QString, QList<double>> history = AppCatalog::folderVisits();
    ASSERT_EQ(history.keys(), QStringList{folder});
    EXPECT_EQ(history[folder].size(), 2);
    EXPECT_EQ(history[folder][0], 2);
    EXPECT_GE(history[folder][1], before);
    EXPECT_EQ(AppCatalog::frequentFolders(4, {}), QList<QUrl>{QUrl::fromLocalFile(folder)});
    EXPECT_TRUE(AppCatalog::frequentFolders(4, {folder}).isEmpty()) << "excluded";
}

TEST(AppCatalogHistoryTest, RankingWeighsVisitsByRecency)
{
    // With age counted in weeks plus one as the divisor, a visit loses half its weight after seven
    // days. Three visits from 8 days ago give 3 / 2.14, about 1.4, and fall behind two made now.
    const double now = 1'700'000'000;
    const double day = 86400;
    const QHash<QString, QList<double>> history{
        {u"/twice-now"_s, {2, now}},                  // 2
        {u"/thrice-8-days-ago"_s, {3, now - 8 * day}}, // 3 / (8/7 + 1), about 1.4
        {u"/future"_s, {3, now + 10 * day}},           // counts as now: 3
        {u"/old"_s, {1, now - 30 * day}},              // about 0.19
        {u"/empty"_s, {}},                             // 0
    };
    EXPECT_EQ(rankedPaths(history, now),
              (QStringList{u"/future"_s, u"/twice-now"_s, u"/thrice-8-days-ago"_s, u"/old"_s, u"/empty"_s}));
}

TEST(AppCatalogHistoryTest, TheHistoryIsCutToTheBest200)
{
    const double now = nowSeconds();
    QHash<QString, QList<double>> history;
    for (int i = 0; i < 300; ++i)
        history.insert(u"/srv/folder-%1"_s.arg(i), {5, now});
    storeVisits(history);
    // This visit makes 301 entries, one over what is kept, and the history drops to 200. The new
    // folder has one visit against five for the others at nearly the same time, so it is among
    // those cut.
    AppCatalog::recordFolderVisit(QUrl::fromLocalFile(u"/srv/new"_s));
    const QHash<QString, QList<double>> cut = AppCatalog::folderVisits();
    EXPECT_EQ(cut.size(), 200);
    EXPECT_FALSE(cut.contains(u"/srv/new"_s)) << "the newcomer ranks below every old folder";

    // 300 entries are kept as they are.
    history.remove(u"/srv/folder-0"_s);
    // Now 299 entries are stored and the visit brings them to exactly 300, the largest size that
    // is left alone.
    storeVisits(history);
    AppCatalog::recordFolderVisit(QUrl::fromLocalFile(u"/srv/new"_s));
    EXPECT_EQ(AppCatalog::folderVisits().size(), 300);
}

TEST(AppCatalogHistoryTest, FrequentFoldersSkipDeletedOnes)
{
    const double now = nowSeconds();
    QStringList folders;
    for (const QString& name : {u"a"_s, u"b"_s, u"c"_s})
        folders.append(TestHome::makeScratchFolder(name));
    // Equal times leave the counts 9, 8, 7 and 6 to decide the order. The deleted folder ranks
    // second, so a limit of 2 is met only if missing folders are skipped before the limit is
    // applied.
    storeVisits({{folders[0], {9, now}},
                 {folders[0] + u"-deleted"_s, {8, now}},
                 {folders[1], {7, now}},
                 {folders[2], {6, now}},
                 {u"/srv/once"_s, {1, now}}});
    EXPECT_EQ(AppCatalog::frequentFolders(2, {}),
              (QList<QUrl>{QUrl::fromLocalFile(folders[0]), QUrl::fromLocalFile(folders[1])}));
    EXPECT_EQ(AppCatalog::frequentFolders(4, {}).size(), 3);
    EXPECT_EQ(AppCatalog::folderVisits().size(), 5) << "deleted folders stay in the history";
}

TEST(AppCatalogHistoryTest, AHistoryOfAnotherShapeReadsEmpty)
{
    // One malformed entry discards the whole history: in the first dictionary /a is well formed,
    // yet the bare number under /b makes everything read as empty.
    for (const QJsonObject& stored :
         {QJsonObject{{u"/a"_s, QJsonArray{2, 1.5}}, {u"/b"_s, 3}}, QJsonObject{{u"/a"_s, QJsonArray{2, u"x"_s}}}}) {
        UserDefaults::standard().setDictionary(u"history.folderVisits"_s, stored);
        EXPECT_TRUE(AppCatalog::folderVisits().isEmpty());
    }
    // Recording on top of the unreadable history starts afresh, so only the new folder remains.
    AppCatalog::recordFolderVisit(QUrl::fromLocalFile(u"/srv/x"_s));
    EXPECT_EQ(AppCatalog::folderVisits().keys(), QStringList{u"/srv/x"_s});
}
