/*
 * Checks that an icon holder shows the picture of the item it was given last, using pictures saved
 * as real files. Answers come later through the event loop or at once from the shared cache. A
 * counter in the callback tells the two apart, since an answer given at once does not raise it.
 */
#include "app/filelist/ThumbnailIcon.h"

#include "app/filelist/Thumbnails.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString solidPicture(const QString& folder, const QString& name, const QColor& color, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    const QString path = folder + u'/' + name;
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// The mask drops the alpha byte, so plain blue compares as 0x0000FF.
QRgb middle(const QImage& image)
{
    return image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF;
}

TEST(ThumbnailIconTest, OnlyTheAnswerForTheLastItemShowsAndFoldersAskForNothing)
{
    const QString folder = TestHome::makeScratchFolder(u"pictures"_s);
    const FileItem red = FileItem::fromURL(QUrl::fromLocalFile(solidPicture(folder, u"red.png"_s, Qt::red, QSize(4000, 3000))), false);
    const FileItem blue = FileItem::fromURL(QUrl::fromLocalFile(solidPicture(folder, u"blue.png"_s, Qt::blue, QSize(40, 30))), false);
    int changes = 0;
    ThumbnailIcon picture(56, [&] { ++changes; });

    // The item is swapped while its (slow, large) picture is being made: its
    // answer comes after the new item's and is dropped.
    picture.show(red);
    EXPECT_FALSE(picture.thumbnail()) << "the icon first";
    EXPECT_FALSE(picture.icon().isNull());
    picture.show(blue);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture.thumbnail().has_value(); }, vorelWaitMilliseconds(5000)));
    const QString redKey = Thumbnails::cacheKey(red, 56);
    // Red's answer must have arrived before the check below, or the test could pass merely because
    // it was still on its way. The short wait lets calls already queued run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Thumbnails::shared().isWaiting(redKey); }, vorelWaitMilliseconds(5000)));
    QTest::qWait(20);
    ASSERT_TRUE(picture.thumbnail());
    EXPECT_EQ(middle(*picture.thumbnail()), 0x0000FFu);
    EXPECT_GE(changes, 1);

    // Shown again (say with other tags): the icon, then the cached picture at once.
    picture.show(red);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture.thumbnail().has_value(); }, vorelWaitMilliseconds(5000)));
    FileItem retagged = blue;
    retagged.tags = {FinderTag{u"Work"_s, FinderTag::Color::none}};
    // Only the tags differ from blue. The key is made of path, modification time and size, so the
    // picture made earlier is found again. The count is taken after red's answer, which may have
    // raised it.
    const int before = changes;
    picture.show(retagged);
    ASSERT_TRUE(picture.thumbnail()) << "from the cache, inside show()";
    EXPECT_EQ(middle(*picture.thumbnail()), 0x0000FFu);
    EXPECT_EQ(changes, before) << "nothing to announce for an answer given at once";

    // A folder keeps its icon and asks for nothing.
    const FileItem sub = FileItem::fromURL(QUrl::fromLocalFile(folder), false);
    picture.show(sub);
    EXPECT_FALSE(picture.thumbnail());
    EXPECT_FALSE(Thumbnails::shared().isWaiting(Thumbnails::cacheKey(sub, 56)));
    EXPECT_GT(ThumbnailIcon::screenScale(), 0);
}

} // namespace
