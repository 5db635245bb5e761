/*
 * Lists real folders with DirectoryListing::contents and checks which entries appear, in what
 * order and with what fields. Each test fills a ScratchFolder first; the two flags of contents()
 * then ask for hidden entries and for tags. FileItem::fromURL is the yardstick for entries on
 * disk: a listing must give the same item that the URL alone gives. Cloud placeholders are the
 * exception, because the URL of such an item names a file that isn't there.
 */
#include "core/filemodel/DirectoryListing.h"
#include "core/filemodel/FinderTags.h"
#include "core/platform/LocalURL.h"

#include "FileSystemFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>

using namespace Qt::StringLiterals;

namespace {

// The pointer leads into the list and is valid only as long as that list is. Callers use it
// without a null check, so they must ask only for names that the folder holds.
const FileItem* find(const QList<FileItem>& items, const QString& name)
{
    for (const FileItem& item : items) {
        if (item.name == name)
            return &item;
    }
    return nullptr;
}

} // namespace

// Case is ignored and digits compare as numbers, so A comes before b and a9 before a10.
TEST(DirectoryListing, FoldersFirstThenNamesInStandardOrder)
{
    ScratchFolder folder(u"order"_s);
    for (const char* name : {"b", "A", "a10", "a9"})
        ASSERT_TRUE(folder.file(name));
    ASSERT_TRUE(folder.folder("z"));
    ASSERT_TRUE(folder.folder("Tool.app"));
    ASSERT_TRUE(folder.link("c link", "z"));

    const auto listed = DirectoryListing::contents(folder.url(), false, false);
    ASSERT_TRUE(listed.has_value());
    // Packages and links to folders sort with the files.
    EXPECT_EQ(names(*listed), (QStringList{u"z"_s, u"A"_s, u"a9"_s, u"a10"_s, u"b"_s, u"c link"_s, u"Tool.app"_s}));
    EXPECT_EQ(find(*listed, u"z"_s)->url, folder.urlOf("z"));
    EXPECT_EQ(find(*listed, u"c link"_s)->kind, ItemKind::symlink);
    EXPECT_EQ(find(*listed, u"Tool.app"_s)->kind, ItemKind::package);
    // The fixture writes 8 bytes when no contents are given, which the size checks in these tests
    // count on.
    EXPECT_EQ(find(*listed, u"A"_s)->byteSize, 8);
    // A listed item is the item its URL builds.
    for (const FileItem& item : *listed)
        EXPECT_EQ(item, FileItem::fromURL(item.url, false)) << item.name.toStdString();
}

TEST(DirectoryListing, HiddenEntries)
{
    ScratchFolder folder(u"hidden"_s);
    ASSERT_TRUE(folder.file(".DS_Store"));
    ASSERT_TRUE(folder.file("secret"));
    ASSERT_TRUE(folder.folder("private"));
    ASSERT_TRUE(folder.file("visible"));
    // Each line of a .hidden file names an entry to hide, whether file or folder. The empty line
    // and the name without a file must do no harm.
    ASSERT_TRUE(folder.file(".hidden", "secret\nprivate\n\nnot-there\n"));

    struct Case {
        bool includeHidden;
        QStringList expected;
    };
    // The folder "private" still comes first among the hidden entries, and .hidden itself shows up
    // as a dot-name.
    const Case cases[] = {
        {false, {u"visible"_s}},
        {true, {u"private"_s, u".DS_Store"_s, u".hidden"_s, u"secret"_s, u"visible"_s}},
    };
    for (const Case& c : cases) {
        const auto listed = DirectoryListing::contents(folder.url(), c.includeHidden, false);
        ASSERT_TRUE(listed.has_value());
        EXPECT_EQ(names(*listed), c.expected) << c.includeHidden;
    }
}

TEST(DirectoryListing, CloudPlaceholdersFold)
{
    const QDateTime placeholderDate(QDate(2022, 3, 4), QTime(5, 6, 7), Qt::UTC);
    struct Case {
        const char* what;
        QList<QByteArray> files;
        bool includeHidden;
        QStringList expected;
    };
    // A placeholder is a dot, the real name and ".icloud", so ".report.pdf.icloud" stands for
    // report.pdf. Taking both ends off "....icloud" leaves "..", off "...icloud" leaves ".", and
    // off "..icloud" nothing. When the real file exists too, the two become one entry.
    const Case cases[] = {
        {"placeholder alone", {".report.pdf.icloud"}, false, {u"report.pdf"_s}},
        {"placeholder with hidden items", {".report.pdf.icloud"}, true, {u"report.pdf"_s}},
        {"too short to be a placeholder", {".icloud", "..icloud"}, false, {}},
        {"short names are ordinary dot-names", {".icloud", "..icloud"}, true, {u"..icloud"_s, u".icloud"_s}},
        {"local file wins", {"report.pdf", ".report.pdf.icloud", ".other.icloud"}, false,
         {u"other"_s, u"report.pdf"_s}},
        // A placeholder for "..", "." or "" would stand for the parent or the
        // folder itself: those are plain dot-files.
        {"dot names are never placeholders", {"....icloud", "...icloud", "..icloud"}, true,
         {u"....icloud"_s, u"...icloud"_s, u"..icloud"_s}},
        {"dot names stay hidden", {"....icloud", "...icloud"}, false, {}},
    };
    for (const Case& c : cases) {
        ScratchFolder folder(u"cloud"_s);
        for (const QByteArray& name : c.files) {
            ASSERT_TRUE(folder.file(name));
            // A fixed date lets the test see that a folded item takes over the date of its
            // placeholder.
            ASSERT_TRUE(folder.setModified(name, placeholderDate));
        }
        const auto listed = DirectoryListing::contents(folder.url(), c.includeHidden, true);
        ASSERT_TRUE(listed.has_value()) << c.what;
        EXPECT_EQ(names(*listed), c.expected) << c.what;

        for (const FileItem& item : *listed) {
            // A listed name that was also created is an entry on disk; any other was made from a
            // placeholder.
            const bool local = c.files.contains(QFile::encodeName(item.name));
            if (local) {
                EXPECT_EQ(item.cloudState, CloudState::none) << c.what;
                EXPECT_EQ(item.byteSize, 8) << c.what;
                continue;
            }
            // The item has the real name and its URL but no size, although the placeholder itself
            // has 8 bytes.
            const FileItem expected{folder.urlOf(QFile::encodeName(item.name)), item.name, ItemKind::file, {},
                                    placeholderDate, {}, {}, CloudState::cloudOnly, {}, true};
            EXPECT_EQ(item, expected) << c.what;
        }
    }
}

TEST(DirectoryListing, ReadsTagsOnlyWhenAsked)
{
    ScratchFolder folder(u"tagged"_s);
    ASSERT_TRUE(folder.file("tagged.txt"));
    ASSERT_TRUE(folder.link("link", "tagged.txt"));
    const QList<FinderTag> tags = {{u"Work"_s, FinderTag::Color::none}, {u"Urgent"_s, FinderTag::Color::red}};
    ASSERT_TRUE(FinderTags::write(tags, folder.urlOf("tagged.txt")).has_value());

    const auto withTags = DirectoryListing::contents(folder.url(), false, true);
    ASSERT_TRUE(withTags.has_value());
    EXPECT_EQ(find(*withTags, u"tagged.txt"_s)->tags, tags);
    // The link's target has tags, so an empty list shows that tags are not read through a link.
    EXPECT_TRUE(find(*withTags, u"link"_s)->tags.isEmpty());

    const auto withoutTags = DirectoryListing::contents(folder.url(), false, false);
    ASSERT_TRUE(withoutTags.has_value());
    EXPECT_TRUE(find(*withoutTags, u"tagged.txt"_s)->tags.isEmpty());
}

TEST(DirectoryListing, NamesThatAreNotUtf8)
{
    ScratchFolder folder(u"bytes"_s);
    // Both decode to the same text; both must be listed and reachable.
    ASSERT_TRUE(folder.file("name\xff", "1"));
    ASSERT_TRUE(folder.file("name\xfe", "22"));
    // Folds to the single byte ff, so the placeholder's ends must come off the raw bytes and not
    // the decoded text.
    ASSERT_TRUE(folder.file(".\xff.icloud"));

    const auto listed = DirectoryListing::contents(folder.url(), false, false);
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 3);
    QList<QByteArray> paths;
    for (const FileItem& item : *listed)
        paths.append(LocalURL::path(item.url));
    // The names decode to the same text, so the listing can't tell them apart by order. Sorting
    // the paths by bytes gives a fixed order to compare.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (QList<QByteArray>{folder.pathOf("name\xfe"), folder.pathOf("name\xff"), folder.pathOf("\xff")}));
    for (const FileItem& item : *listed) {
        // The sizes 1 and 2 prove that each URL reaches its own file. The placeholder is left out,
        // having no file behind its URL.
        if (item.cloudState == CloudState::none) {
            EXPECT_EQ(FileItem::fromURL(item.url, false).byteSize, item.byteSize);
        }
    }
}

TEST(DirectoryListing, LargeFolderIsBuiltWhole)
{
    ScratchFolder folder(u"large"_s);
    for (int i = 0; i < 5000; ++i)
        ASSERT_TRUE(folder.file("file " + QByteArray::number(i) + ".txt"));
    ASSERT_TRUE(folder.folder("sub"));

    const auto listed = DirectoryListing::contents(folder.url(), false, false);
    ASSERT_TRUE(listed.has_value());
    // 5000 files and one folder. The folder takes index 0, so file n is at index n + 1.
    ASSERT_EQ(listed->size(), 5001);
    EXPECT_EQ(listed->first().name, u"sub"_s);
    EXPECT_EQ((*listed)[1].name, u"file 0.txt"_s);
    EXPECT_EQ((*listed)[10].name, u"file 9.txt"_s);
    EXPECT_EQ((*listed)[11].name, u"file 10.txt"_s);
    EXPECT_TRUE(std::is_sorted(listed->begin(), listed->end(), DirectoryListing::listingOrder));
}

// A folder large enough to be built and sorted on several threads lists
// exactly what building each entry alone and sorting them stably by the
// listing order gives: every field, and the order of names the order counts
// as equal (case, leading zeros) as the folder gave them.
TEST(DirectoryListing, ALargeListingIsExactlyTheOneByOneListing)
{
    ScratchFolder folder(u"exact"_s);
    // The first three forms give names that the order counts as equal, such as "Name 7.txt", "name
    // 7.txt" and "NAME 07.txt". The others bring in bytes that aren't UTF-8, characters with a
    // meaning in URLs, and names that must be left out.
    const QByteArray forms[] = {"Name %1.txt", "name %1.txt", "NAME 0%1.txt", "caf\xc3\xa9 %1", "bad-\xff %1",
                                "100% %1", "#%1?", "\xe2\x80\x9cq\xe2\x80\x9d %1.tar.gz", ".hidden %1"};
    for (int i = 0; i < 400; ++i) {
        for (const QByteArray& form : forms)
            ASSERT_TRUE(folder.file(QByteArray(form).replace("%1", QByteArray::number(i))));
        if (i % 40 == 0) {
            ASSERT_TRUE(folder.folder("Folder " + QByteArray::number(i)));
        }
    }
    // A single tagged file among thousands shows whether tags stay with their own entry.
    ASSERT_TRUE(FinderTags::write({{u"Red"_s, FinderTag::Color::red}}, folder.urlOf("name 7.txt")).has_value());

    QList<FileItem> expected;
    // Read with readdir to get the folder's own order, which decides between equal names. Nothing
    // may change the folder between this and the listing below, or that order could differ.
    DIR* dir = ::opendir(folder.path().constData());
    ASSERT_NE(dir, nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // Drops the .hidden files and also "." and "..", which readdir returns.
        if (!name.startsWith('.'))
            expected.append(FileItem::fromURL(LocalURL::child(folder.path(), name), true));
    }
    ::closedir(dir);
    // Only a stable sort keeps equal names in folder order; std::sort could swap them and the
    // comparison would fail at random.
    std::stable_sort(expected.begin(), expected.end(), DirectoryListing::listingOrder);

    const auto listed = DirectoryListing::contents(folder.url(), false, true);
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), expected.size());
    // Stops at the first difference, since one shifted entry would make those after it fail too.
    // The URL is printed because it shows bytes that a decoded name loses.
    for (qsizetype i = 0; i < expected.size(); ++i)
        ASSERT_EQ((*listed)[i], expected[i]) << i << " " << (*listed)[i].url.toString().toStdString();
}

TEST(DirectoryListing, UnreadableFoldersFail)
{
    ScratchFolder folder(u"errors"_s);
    ASSERT_TRUE(folder.file("plain"));
    ASSERT_TRUE(folder.folder("empty"));

    // An empty folder succeeds with an empty list, which callers can tell apart from a failure.
    const auto empty = DirectoryListing::contents(folder.urlOf("empty"), true, true);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());

    struct Case {
        QUrl url;
        int code;
    };
    // A URL that is not a local file is reported like a missing folder, with ENOENT.
    const Case cases[] = {
        {folder.urlOf("missing"), ENOENT},
        {folder.urlOf("plain"), ENOTDIR},
        {QUrl(u"https://example.org/"_s), ENOENT},
    };
    for (const Case& c : cases) {
        const auto listed = DirectoryListing::contents(c.url, false, false);
        ASSERT_FALSE(listed.has_value()) << c.url.toString().toStdString();
        EXPECT_EQ(listed.error().domain, ErrorDomain::Posix);
        EXPECT_EQ(listed.error().code, c.code);
    }
}
