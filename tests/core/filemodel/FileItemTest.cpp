/*
 * Checks how one FileItem is built from a URL: its kind, size, type text, dates, tags and whether
 * it can be written. The ranking of kinds is tested on bare flags first and then on real entries
 * in a ScratchFolder. Values that depend on the machine, such as type texts and birth times, are
 * looked up while the test runs. The last tests cover an item that doesn't exist and names that
 * are not UTF-8.
 */
#include "core/filemodel/FileItem.h"
#include "core/filemodel/FinderTags.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"

#include "FileSystemFixture.h"

#include <QMimeDatabase>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Takes the text from the MIME database of the machine, so the expected values follow its language
// and version.
QString comment(const char* mimeType)
{
    return QMimeDatabase().mimeTypeForName(QString::fromLatin1(mimeType)).comment();
}

} // namespace

TEST(ItemKind, RawValues)
{
    for (ItemKind kind : {ItemKind::file, ItemKind::folder, ItemKind::package, ItemKind::application,
                          ItemKind::symlink})
        EXPECT_EQ(itemKindFromString(toString(kind)), kind);
    EXPECT_EQ(toString(ItemKind::application), u"application"_s);
    // Reading a kind is case-sensitive, so "Folder" is no kind while "folder" is.
    EXPECT_EQ(itemKindFromString(u"Folder"), std::nullopt);
    // The flags are ranked from left to right and the first true one decides. With none set the
    // item is a plain file.
    EXPECT_EQ(itemKindFrom(true, true, true, true), ItemKind::symlink);
    EXPECT_EQ(itemKindFrom(false, true, true, true), ItemKind::application);
    EXPECT_EQ(itemKindFrom(false, false, true, true), ItemKind::package);
    EXPECT_EQ(itemKindFrom(false, false, false, true), ItemKind::folder);
    EXPECT_EQ(itemKindFrom(false, false, false, false), ItemKind::file);
}

TEST(FileItem, KindSizeAndTypeByPriority)
{
    ScratchFolder folder(u"kinds"_s);
    ASSERT_TRUE(folder.file("notes.txt"));
    ASSERT_TRUE(folder.file("backup.tar.gz"));
    ASSERT_TRUE(folder.file("README"));
    ASSERT_TRUE(folder.file("Editor.desktop"));
    ASSERT_TRUE(folder.file("plain.app"));
    ASSERT_TRUE(folder.folder("Photos"));
    ASSERT_TRUE(folder.folder("Tool.app"));
    ASSERT_TRUE(folder.folder("Kit.Framework"));
    ASSERT_TRUE(folder.folder("odd.desktop"));
    ASSERT_TRUE(folder.link("Photos link", "Photos"));
    ASSERT_TRUE(folder.link("Tool link.app", "Tool.app"));
    ASSERT_TRUE(folder.link("dangling", "nowhere"));
    // Opening a pipe to read it blocks until something writes, so this test would hang if building
    // an item opened the file.
    ASSERT_TRUE(folder.fifo("pipe"));

    struct Case {
        QByteArray name;
        ItemKind kind;
        std::optional<qint64> size;
        QString type;
    };
    // Suffix and real type must agree. A file named plain.app is no package and a folder named
    // odd.desktop is no application, while Kit.Framework shows that case is ignored. A link stays
    // a link whatever its name or target. Only items of kind file have a size, and the pipe's is
    // 0.
    const Case cases[] = {
        {"notes.txt", ItemKind::file, 8, comment("text/plain")},
        {"backup.tar.gz", ItemKind::file, 8, comment("application/x-compressed-tar")},
        {"README", ItemKind::file, 8, comment("application/octet-stream")}, // by extension only
        {"Editor.desktop", ItemKind::application, {}, comment("application/x-desktop")},
        {"plain.app", ItemKind::file, 8, comment("application/octet-stream")},
        {"Photos", ItemKind::folder, {}, comment("inode/directory")},
        {"Tool.app", ItemKind::package, {}, comment("inode/directory")},
        {"Kit.Framework", ItemKind::package, {}, comment("inode/directory")},
        {"odd.desktop", ItemKind::folder, {}, comment("inode/directory")},
        {"Photos link", ItemKind::symlink, {}, comment("inode/symlink")},
        {"Tool link.app", ItemKind::symlink, {}, comment("inode/symlink")},
        {"dangling", ItemKind::symlink, {}, comment("inode/symlink")},
        {"pipe", ItemKind::file, 0, comment("inode/fifo")},
    };
    for (const Case& c : cases) {
        const FileItem item = FileItem::fromURL(folder.urlOf(c.name), false);
        EXPECT_EQ(item.kind, c.kind) << c.name.constData();
        EXPECT_EQ(item.byteSize, c.size) << c.name.constData();
        EXPECT_EQ(item.typeDescription, c.type) << c.name.constData();
        EXPECT_EQ(item.name, QString::fromUtf8(c.name));
        EXPECT_EQ(item.url, folder.urlOf(c.name));
        EXPECT_EQ(item.cloudState, CloudState::none);
        EXPECT_TRUE(item.modifiedAt.has_value()) << c.name.constData();
    }
}

TEST(FileItem, DatesTagsAndWritability)
{
    ScratchFolder folder(u"facts"_s);
    ASSERT_TRUE(folder.file("report.pdf"));
    // The 500 milliseconds show that the date keeps fractions of a second.
    const QDateTime modified(QDate(2021, 5, 6), QTime(7, 8, 9, 500), Qt::UTC);
    ASSERT_TRUE(folder.setModified("report.pdf", modified));
    const QUrl url = folder.urlOf("report.pdf");
    ASSERT_TRUE(FinderTags::write({{u"Work"_s, FinderTag::Color::red}}, url).has_value());

    const FileItem item = FileItem::fromURL(url, true);
    EXPECT_EQ(item.modifiedAt, modified);
    // The added date is the birth time where the file system keeps one.
    const auto status = FileStat::of(folder.pathOf("report.pdf"));
    ASSERT_TRUE(status.has_value());
    // Only the presence of a date is compared, as not every file system records a birth time.
    EXPECT_EQ(item.addedAt.has_value(), status->born.has_value());
    EXPECT_EQ(item.tags, (QList<FinderTag>{{u"Work"_s, FinderTag::Color::red}}));
    EXPECT_TRUE(item.isWritable);
    EXPECT_TRUE(FileItem::fromURL(url, false).tags.isEmpty());

    {
        // The file is unwritable only inside this block; the check after it relies on the
        // destructor having restored it.
        UnwritableFile locked(folder.pathOf("report.pdf"));
        EXPECT_FALSE(FileItem::fromURL(url, false).isWritable);
    }
    EXPECT_TRUE(FileItem::fromURL(url, false).isWritable);
}

TEST(FileItem, UnreadableItemTakesTheFallbacks)
{
    ScratchFolder folder(u"missing"_s);
    const QUrl url = folder.urlOf("gone.txt");
    const FileItem item = FileItem::fromURL(url, true);
    // A missing file gives an item and not an error: the name comes from the URL, the kind falls
    // back to file, and size, dates and tags stay empty.
    EXPECT_EQ(item, (FileItem{url, u"gone.txt"_s, ItemKind::file, {}, {}, {}, {}, CloudState::none, {}, true}));

    // Equal items hash equal; any field makes them differ.
    FileItem other = item;
    EXPECT_EQ(qHash(other), qHash(item));
    // One added tag is enough to make the copy unequal, although both keep the same URL and so the
    // same id().
    other.tags.append({u"x"_s, FinderTag::Color::none});
    EXPECT_NE(other, item);
    EXPECT_EQ(item.id(), url);
}

TEST(FileItem, NamesThatAreNotUtf8KeepTheirBytes)
{
    ScratchFolder folder(u"bytes"_s);
    // Neither e9 before a blank nor ff is valid UTF-8, so the name can't pass through a QString
    // and come back unchanged.
    const QByteArray name = "caf\xe9 \xff.txt";
    ASSERT_TRUE(folder.file(name, "12345"));
    const QUrl url = LocalURL::fromPath(folder.pathOf(name));
    EXPECT_EQ(LocalURL::path(url), folder.pathOf(name));

    const FileItem item = FileItem::fromURL(url, false);
    // Finding all 5 bytes proves that the URL still leads to the right file.
    EXPECT_EQ(item.byteSize, 5);
    EXPECT_EQ(item.url, url);
    // Only the readable start is compared, because decoding replaces the invalid bytes.
    EXPECT_TRUE(item.name.startsWith(u"caf"_s));

    // A UTF-8 path gives the same URL as the usual constructor.
    EXPECT_EQ(LocalURL::fromPath(folder.pathOf("é #?%.txt")), folder.urlOf("é #?%.txt"));
    // Unescaped, # and ? would end the path part of a URL and % would start an escape, so this
    // name shows that they are encoded and decoded again.
    EXPECT_EQ(LocalURL::path(folder.urlOf("é #?%.txt")), folder.pathOf("é #?%.txt"));
}
