/*
 * Checks the per-folder sort memory, which is kept as one JSON array under a single preferences
 * key. Tests either go in through setSort or write that key directly, then read back through sort,
 * entries or the raw array. Entries are matched by standardized path, their order runs from oldest
 * to newest, and a folder without an entry gets the default sort.
 */
#include "core/filemodel/FolderSortStore.h"

#include "core/platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QUrl folder(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// Reads the preference past the store itself, so a test can tell what was saved from what the
// store reports. A missing value, or JSON that is not an array, gives an empty array.
QJsonArray storedArray()
{
    const std::optional<QByteArray> data = UserDefaults::standard().dataValue(u"ruduzova.folderSorts"_s);
    return data ? QJsonDocument::fromJson(*data).array() : QJsonArray();
}

} // namespace

TEST(FolderSortStoreTest, RemembersSortsByStandardizedPathAndForgetsTheDefault)
{
    EXPECT_EQ(FolderSortStore::sort(folder(u"/Volumes/Data/Projects"_s)), FileSort::defaultSort());
    const FileSort byDate{FileSort::Key::modified, false};
    FolderSortStore::setSort(byDate, folder(u"/Volumes/Data/Projects"_s));
    for (const QString& spelling : {u"/Volumes/Data/Projects/"_s, u"/Volumes/Data/x/../Projects"_s})
        EXPECT_EQ(FolderSortStore::sort(folder(spelling)), byDate) << spelling.toStdString();
    EXPECT_EQ(FolderSortStore::sort(folder(u"/volumes/data/projects"_s)), FileSort::defaultSort()) << "case counts";
    ASSERT_EQ(storedArray().size(), 1);
    EXPECT_EQ(storedArray().at(0).toObject(),
              (QJsonObject{{u"path"_s, u"/Volumes/Data/Projects"_s}, {u"key"_s, u"modified"_s}, {u"ascending"_s, false}}));

    // The list is now Projects, /b. Changing Projects next gives /b, Projects, so its place
    // reflects the latest change and not the first.
    FolderSortStore::setSort({FileSort::Key::size, true}, folder(u"/b"_s));
    FolderSortStore::setSort({FileSort::Key::kind, true}, folder(u"/Volumes/Data/Projects"_s));
    EXPECT_EQ(FolderSortStore::entries().last().path, u"/Volumes/Data/Projects"_s) << "a changed entry moves to the end";
    // Setting the default removes the entry instead of saving it, and the trailing slash still
    // finds the entry written without one. Only /b is left.
    FolderSortStore::setSort(FileSort::defaultSort(), folder(u"/Volumes/Data/Projects/"_s));
    ASSERT_EQ(FolderSortStore::entries().size(), 1);
    EXPECT_EQ(FolderSortStore::entries().first().path, u"/b"_s);
    EXPECT_EQ(storedArray().size(), 1) << "written through at once";
}

TEST(FolderSortStoreTest, KeepsTheNewestThousand)
{
    // Fills the store to its limit with /f0 to /f999. Adding /f1000 would make 1001 entries, so
    // the one at the front, /f0, has to go.
    QList<FolderSortStore::Entry> stored;
    for (int i = 0; i < 1000; ++i)
        stored.append({u"/f%1"_s.arg(i), u"size"_s, false});
    UserDefaults::standard().setData(u"ruduzova.folderSorts"_s, FolderSortStore::encode(stored));
    FolderSortStore::setSort({FileSort::Key::size, false}, folder(u"/f1000"_s));
    EXPECT_EQ(FolderSortStore::entries().size(), 1000);
    EXPECT_EQ(FolderSortStore::sort(folder(u"/f0"_s)), FileSort::defaultSort()) << "the oldest went";
    EXPECT_EQ(FolderSortStore::sort(folder(u"/f1000"_s)), (FileSort{FileSort::Key::size, false}));
}

TEST(FolderSortStoreTest, DecodingIsAllOrNothing)
{
    EXPECT_EQ(FolderSortStore::decode(R"([{"path":"/a","key":"size","ascending":false}])"),
              (QList<FolderSortStore::Entry>{{u"/a"_s, u"size"_s, false}}));
    // The first case holds a good element followed by one without "ascending", and the good one
    // must not be returned alone. In the last case "ascending" is a string where a boolean is
    // needed.
    for (const QByteArray& bad : {QByteArray(R"([{"path":"/a","key":"size","ascending":false},{"path":"/b","key":"name"}])"),
                                  QByteArray(R"({"path":"/a"})"), QByteArray("not json"), QByteArray(R"([1])"),
                                  QByteArray(R"([{"path":"/a","key":"size","ascending":"yes"}])")})
        EXPECT_FALSE(FolderSortStore::decode(bad)) << bad.toStdString();
    // The key is carried as plain text: "date" survives the round trip although sort does not
    // recognize it, so decoding must not reject keys it does not know.
    const QList<FolderSortStore::Entry> entries{{u"/x"_s, u"date"_s, true}, {u"/y"_s, u"kind"_s, false}};
    EXPECT_EQ(FolderSortStore::decode(FolderSortStore::encode(entries)), entries);
}

TEST(FolderSortStoreTest, AnEntryWithAnUnknownKeyGivesTheDefault)
{
    // Both entries name /a. The search stops at the first, whose key is unknown, and does not go
    // on to the usable second one.
    UserDefaults::standard().setData(
        u"ruduzova.folderSorts"_s,
        R"([{"path":"/a","key":"date","ascending":false},{"path":"/a","key":"size","ascending":false}])");
    EXPECT_EQ(FolderSortStore::sort(folder(u"/a"_s)), FileSort::defaultSort()) << "the first entry decides";
}

TEST(FolderSortStoreTest, AStoreWithOneBadElementIsIgnoredWhole)
{
    UserDefaults::standard().setData(
        u"ruduzova.folderSorts"_s,
        R"([{"path":"/a","key":"size","ascending":false},{"path":"/b","key":"size"}])");
    EXPECT_EQ(FolderSortStore::sort(folder(u"/a"_s)), FileSort::defaultSort());
    EXPECT_TRUE(FolderSortStore::entries().isEmpty());
}

TEST(FolderSortStoreTest, APathOpeningWithAByteOrderMarkReadsBackAsWritten)
{
    // The path starts with U+FEFF, which a text decoder may strip as a byte order mark. Losing it
    // would turn this path into a different one.
    const QList<FolderSortStore::Entry> odd{{u"\uFEFF/x"_s, u"name"_s, false}};
    EXPECT_EQ(FolderSortStore::decode(FolderSortStore::encode(odd)), odd);
}

TEST(FolderSortStoreTest, AStoredValueOfAnotherTypeReadsAsEmpty)
{
    // The text is valid for the store, but it is saved as a string and not as data, so the type
    // alone makes it count as absent.
    UserDefaults::standard().setString(u"ruduzova.folderSorts"_s, uR"([{"path":"/a","key":"size","ascending":true}])"_s);
    EXPECT_EQ(FolderSortStore::sort(folder(u"/a"_s)), FileSort::defaultSort());
}
