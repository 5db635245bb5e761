/*
 * Checks how links that ask for a backup become tasks, and how the outcome travels back to the
 * caller as a URL. A query is split by queryItems and turned into a task by parse, which records
 * an acceptable callback as the task's handoff. That record is what replyURL extends with the
 * result, and the tests read the reply through queryItems again, so escaping is checked in both
 * directions. The last test covers the link that hands a folder to the disk analyser.
 */
#include "core/handoff/VorelHandoff.h"

#include "tests/support/QtPrinters.h"
#include "core/platform/AppPaths.h"
#include "core/platform/LocalURL.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The query is placed in a full link, so percent escapes pass through QUrl as they would in a link
// that was opened.
QList<VorelHandoff::QueryItem> itemsOf(const char* query)
{
    return VorelHandoff::queryItems(QUrl(u"vorelexplorer://backup/new?"_s + QString::fromUtf8(query)));
}

// "Backup" is the fallback name, which is why it is expected in the rows whose query gives no
// usable name.
BackupTask parsed(const char* query)
{
    return VorelHandoff::parse(itemsOf(query), u"Backup"_s);
}

// The reply's items as its receiver reads them.
QList<std::pair<QString, QString>> replyItems(const QUrl& url)
{
    QList<std::pair<QString, QString>> items;
    for (const VorelHandoff::QueryItem& item : VorelHandoff::queryItems(url))
        items.append({item.name, item.value.value_or(u"<none>"_s)});
    return items;
}

TEST(VorelHandoffTest, QueryItemsKeepValuelessItemsApart)
{
    // "b" has no equals sign and so no value, while "c=" has an empty one. Splitting comes before
    // decoding, so the %26 in d does not start a new item. Both %2B and a bare + come out as a
    // plus, not as a space.
    const auto items = itemsOf("a=1&b&c=&d=x%20y%26z&e=%2B+");
    EXPECT_EQ(items, (QList<VorelHandoff::QueryItem>{{u"a"_s, u"1"_s},
                                                     {u"b"_s, std::nullopt},
                                                     {u"c"_s, u""_s},
                                                     {u"d"_s, u"x y&z"_s},
                                                     {u"e"_s, u"++"_s}}));
}

TEST(VorelHandoffTest, SourcesNamesAndDestinations)
{
    const QString home = AppPaths::home();
    struct Case {
        const char* name;
        const char* query;
        QStringList sources;
        QString taskName;
        QString destination;
    };
    const QString longName(100, u'n');
    // Sources are compared after tidying, so "~/Documents" and "~/Documents/" count once and
    // "/a/./b/../c" becomes "/a/c". They are not trimmed: "%20/Users" starts with a blank, is
    // therefore not absolute and is dropped. The destination is trimmed, blanks and newline alike.
    const Case cases[] = {
        {"home sources once, in order", "source=~/Documents&source=~/Documents/&source=/Users",
         {home + u"/Documents"_s, u"/Users"_s}, u"Backup"_s, QString()},
        {"untrimmed sources, trimmed destination",
         "source=%20/Users&source=relative&source=&source&source=/a/./b/../c&destination=%20/Volumes/Disk%20%0A",
         {u"/a/c"_s}, u"Backup"_s, u"/Volumes/Disk"_s},
        {"a home destination and a name of blanks", "destination=~/Backups&name=%20%20", {}, u"Backup"_s,
         home + u"/Backups"_s},
        {"a relative destination", "destination=Backups&name=Photos", {}, u"Photos"_s, QString()},
        {"the first name counts even without a value", "name&name=Second", {}, u"Backup"_s, QString()},
    };
    for (const Case& row : cases) {
        const BackupTask task = parsed(row.query);
        EXPECT_EQ(task.sources, row.sources) << row.name;
        EXPECT_EQ(task.name, row.taskName) << row.name;
        EXPECT_EQ(task.destinationPath, row.destination) << row.name;
        // None of these queries has a callback, so there is no handoff. The fields below are ones
        // the queries do not mention, and they must hold their defaults.
        EXPECT_FALSE(task.handoff.has_value()) << row.name;
        EXPECT_FALSE(task.id.isNull()) << row.name;
        EXPECT_EQ(task.retention, BackupTask::Retention{}) << row.name;
        EXPECT_TRUE(task.verifyAfterRun) << row.name;
        EXPECT_EQ(task.schedule, std::nullopt) << row.name;
    }
    // The items are passed to parse directly, without a URL. Of the 100 letters the first 80
    // remain.
    const BackupTask longOne =
        VorelHandoff::parse({{u"name"_s, longName}}, u"Backup"_s);
    EXPECT_EQ(longOne.name, longName.left(80));
}

TEST(VorelHandoffTest, NamesAndReasonsAreCutAtWholeCharacters)
{
    const QString flag = u"\U0001F1E9\U0001F1EA"_s;    // one flag: four UTF-16 units
    const QString accent = u"e\u0301"_s;                // e and a combining accent
    // The flag is the 80th character but takes units 80 to 83. A cut at 80 UTF-16 units would
    // leave half a surrogate pair; counted in whole characters, the flag stays and only the "b"
    // goes.
    EXPECT_EQ(VorelHandoff::leadingCharacters(QString(79, u'a') + flag + u"b"_s, 80), QString(79, u'a') + flag);
    // Here a cut at 80 units would keep the "e" and lose its accent.
    EXPECT_EQ(VorelHandoff::leadingCharacters(QString(79, u'a') + accent + u"b"_s, 80), QString(79, u'a') + accent);
    EXPECT_EQ(VorelHandoff::leadingCharacters(u"short"_s, 80), u"short"_s);
}

TEST(VorelHandoffTest, CallbacksAndTheirRecord)
{
    struct Case {
        const char* name;
        const char* query;
        std::optional<BackupTask::Handoff> handoff;
    };
    // The first handoff field is the "from" value. Without one, or with a valueless first "from",
    // the callback's scheme takes its place; "from=" counts as given and stays empty. The later
    // "from=dunmore" is not consulted. The callback text keeps its capitals, and the request is
    // trimmed, from " r1 " to "r1".
    const Case cases[] = {
        {"a scheme outside the list", "callback=https://example.com/done&from=dunmore", std::nullopt},
        {"no callback", "from=dunmore", std::nullopt},
        {"capitals are accepted, the scheme names the caller", "callback=DUNMORE://done?x=1",
         BackupTask::Handoff{u"DUNMORE"_s, QString(), u"DUNMORE://done?x=1"_s, false}},
        {"an empty from", "callback=quorvane://backup&from=&request=%20r1%20",
         BackupTask::Handoff{QString(), u"r1"_s, u"quorvane://backup"_s, false}},
        {"a valueless from", "callback=quorvane://backup&from&from=dunmore",
         BackupTask::Handoff{u"quorvane"_s, QString(), u"quorvane://backup"_s, false}},
        {"the other sibling that takes replies", "callback=quorvane://backup-done&from=quorvane&request=q1",
         BackupTask::Handoff{u"quorvane"_s, u"q1"_s, u"quorvane://backup-done"_s, false}},
        {"a sibling that takes no replies", "callback=brelwick://backup-done&from=brelwick", std::nullopt},
    };
    for (const Case& row : cases) {
        const std::optional<BackupTask::Handoff> handoff = parsed(row.query).handoff;
        EXPECT_EQ(handoff, row.handoff) << row.name;
        if (handoff) { // every accepted caller is answered on its own scheme
            // QUrl puts schemes in lower case, so DUNMORE matches on both sides. A refused reply
            // becomes an empty URL, whose scheme differs, and the row fails.
            EXPECT_EQ(VorelHandoff::replyURL(*handoff, false, std::nullopt, 0, false, u"r"_s).value_or(QUrl()).scheme(),
                      QUrl(handoff->callback).scheme())
                << row.name;
        }
    }
}

TEST(VorelHandoffTest, RepliesFollowTheCallbacksOwnItems)
{
    // Both the token and the request contain an ampersand. If either were written back unescaped,
    // the reply would read as more items than were sent.
    const BackupTask::Handoff handoff{u"dunmore"_s, u"r 1&x=2"_s, u"dunmore://backup-done?token=a%26b&v=1"_s, false};
    const std::optional<QUrl> ok =
        VorelHandoff::replyURL(handoff, true, u"2024-01-02 030405"_s, 12, true, u"ignored"_s);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->scheme(), u"dunmore"_s);
    EXPECT_EQ(ok->host(), u"backup-done"_s);
    EXPECT_EQ(replyItems(*ok), (QList<std::pair<QString, QString>>{{u"token"_s, u"a&b"_s},
                                                                  {u"v"_s, u"1"_s},
                                                                  {u"request"_s, u"r 1&x=2"_s},
                                                                  {u"status"_s, u"ok"_s},
                                                                  {u"snapshot"_s, u"2024-01-02 030405"_s},
                                                                  {u"files"_s, u"12"_s},
                                                                  {u"verified"_s, u"1"_s}}));

    // mid(2) leaves out the callback's own token and v. Without a snapshot its item is absent
    // altogether, not sent empty, while files and verified are still reported.
    const auto noSnapshot = VorelHandoff::replyURL(handoff, true, std::nullopt, 0, false, std::nullopt);
    EXPECT_EQ(replyItems(*noSnapshot).mid(2), (QList<std::pair<QString, QString>>{{u"request"_s, u"r 1&x=2"_s},
                                                                                  {u"status"_s, u"ok"_s},
                                                                                  {u"files"_s, u"0"_s},
                                                                                  {u"verified"_s, u"0"_s}}));

    // A handoff without a request still yields a request item, with an empty value. On failure the
    // snapshot, file count and verified flag passed in are left out, and a reason is sent even
    // when none was given.
    const BackupTask::Handoff plain{u"x"_s, QString(), u"quorvane://done"_s, false};
    const auto failed = VorelHandoff::replyURL(plain, false, u"s"_s, 3, true, std::nullopt);
    EXPECT_EQ(replyItems(*failed), (QList<std::pair<QString, QString>>{
                                       {u"request"_s, u""_s}, {u"status"_s, u"failed"_s}, {u"reason"_s, u""_s}}));
    // The reason is cut to 200 characters, so a long error text cannot swell the URL.
    const auto cut = VorelHandoff::replyURL(plain, false, std::nullopt, 0, false, QString(300, u'r'));
    EXPECT_EQ(replyItems(*cut).last().second, QString(200, u'r'));

    // replyURL judges the callback itself and does not rely on parse having done so: these
    // handoffs are built by hand and must still get no reply.
    for (const char* callback : {"not a url", "https://example.com/", "", "dunmore", "brelwick://done"})
        EXPECT_EQ(VorelHandoff::replyURL({u"x"_s, {}, QString::fromUtf8(callback), false}, true, {}, 1, true, {}),
                  std::nullopt)
            << callback;
}

TEST(VorelHandoffTest, DiskAnalyserURL)
{
    // The folder's trailing slash is dropped and the blank becomes %20, while the slashes within
    // the path stay as they are.
    EXPECT_EQ(VorelHandoff::diskAnalyserURL(QUrl::fromLocalFile(u"/Users/Shared/Music Files/"_s))->toString(
                  QUrl::FullyEncoded),
              u"dunmore://analyze?path=/Users/Shared/Music%20Files&from=vorelexplorer"_s);
    // In a query, & would end the item and # would start the fragment. Reading the whole path back
    // from the first item shows that they were escaped.
    const auto odd = VorelHandoff::diskAnalyserURL(QUrl::fromLocalFile(u"/tmp/a&b=c#d"_s));
    EXPECT_EQ(replyItems(*odd).first().second, u"/tmp/a&b=c#d"_s);
    EXPECT_EQ(VorelHandoff::diskAnalyserURL(QUrl(u"https://example.com/"_s)), std::nullopt);
    // A folder whose name is not UTF-8 goes as its own bytes.
    EXPECT_EQ(VorelHandoff::diskAnalyserURL(LocalURL::fromPath("/tmp/bad\xff" "dir\nx"))->toEncoded(),
              "dunmore://analyze?path=/tmp/bad%FFdir%0Ax&from=vorelexplorer");
}

} // namespace
