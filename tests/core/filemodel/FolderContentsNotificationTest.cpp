/*
 * Exercises how folder URLs are reduced to one standard path and what announcing changed folders
 * does. An announcement first drops the sizes saved for the folders around each changed one, then
 * emits a single signal carrying two path lists, the folders and the items. The size cache and the
 * signal's sender are shared by the whole process, so the tests reach them through their shared
 * accessors.
 */
#include "core/filemodel/FolderContentsNotification.h"

#include "core/filemodel/StandardizedURL.h"
#include "core/foldersize/FolderSizeCache.h"
#include "core/platform/AppNotifications.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(StandardizedURLTest, ResolvesDotsAndSlashesButNotCase)
{
    const struct {
        QString given;
        QString standardized;
    } cases[] = {
        {u"/a/b/"_s, u"/a/b"_s},         {u"/a//b"_s, u"/a/b"_s},   {u"/a/./b"_s, u"/a/b"_s},
        {u"/a/x/../b"_s, u"/a/b"_s},     {u"/"_s, u"/"_s},          {u"/.."_s, u"/"_s},
        {u"/../a"_s, u"/a"_s},           {u"/A/b"_s, u"/A/b"_s},
        {u"/a/."_s, u"/a"_s},            {u"/a/b/.."_s, u"/a"_s},   {u"//a"_s, u"/a"_s},
        // Names that only start or end with dots are names.
        {u"/.a/..b/c./.../d"_s, u"/.a/..b/c./.../d"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StandardizedURL::path(QUrl::fromLocalFile(c.given)), c.standardized) << c.given.toStdString();
    // A URL that is not a local file has no path here and gives an empty string.
    EXPECT_EQ(StandardizedURL::path(QUrl(u"https://host/a/"_s)), QString());
}

TEST(FolderContentsNotificationTest, PostsEachStandardizedFolderOnceAndTheItemsInOrder)
{
    QSignalSpy spy(&AppNotifications::shared(), &AppNotifications::folderContentsChanged);
    notifyFolderContentsChanged({QUrl::fromLocalFile(u"/data/F/"_s), QUrl::fromLocalFile(u"/data/x/../F"_s),
                                 QUrl::fromLocalFile(u"/data/G"_s)},
                                {QUrl::fromLocalFile(u"/data/F/b"_s), QUrl::fromLocalFile(u"/data/F/./a"_s)});
    ASSERT_EQ(spy.count(), 1);
    // The folders are sorted before comparing because their order is left open. The items are
    // compared as posted, so b must stay ahead of a.
    QStringList paths = spy.at(0).at(0).toStringList();
    paths.sort();
    EXPECT_EQ(paths, (QStringList{u"/data/F"_s, u"/data/G"_s}));
    EXPECT_EQ(spy.at(0).at(1).toStringList(), (QStringList{u"/data/F/b"_s, u"/data/F/a"_s}));
}

TEST(FolderContentsNotificationTest, DropsSavedSizesAroundTheFoldersBeforePosting)
{
    FolderSizeStore& store = FolderSizeCache::shared().store();
    store.setSize(FolderSize{100, 2, 0}, u"/data/F"_s);
    store.setSize(FolderSize{50, 1, 0}, u"/data/F/sub"_s);
    store.setSize(FolderSize{500, 9, 0}, u"/data"_s);
    store.setSize(FolderSize{7, 1, 0}, u"/other"_s);

    // Set from inside the signal handler, because a check made after the call could not tell
    // whether the size went before or after posting.
    bool sizeGoneWhenPosted = false;
    // Serves as the connection's context: when it is destroyed, the lambda holding references to
    // these locals is disconnected.
    QObject receiver;
    QObject::connect(&AppNotifications::shared(), &AppNotifications::folderContentsChanged, &receiver,
                     [&] { sizeGoneWhenPosted = !store.size(u"/data/F"_s).has_value(); });
    notifyFolderContentsChanged({QUrl::fromLocalFile(u"/data/F/"_s)}, {});

    EXPECT_TRUE(sizeGoneWhenPosted);
    EXPECT_FALSE(store.size(u"/data/F/sub"_s));
    EXPECT_FALSE(store.size(u"/data"_s)) << "a folder that holds a changed folder changed too";
    EXPECT_EQ(store.size(u"/other"_s), (FolderSize{7, 1, 0}));
}
