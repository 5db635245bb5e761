#include "filemodel/FolderSortStore.h"

#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString key = QString::fromLatin1(FolderSortStore::settingsKey);

QUrl folder(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

QByteArray stored()
{
    return UserDefaults::standard().dataValue(key).value_or("(no data)");
}

const FileSort modifiedDescending{FileSort::Key::modified, false};

} // namespace

// Each test runs in a process of its own, so the memory is read afresh from
// what the test stored first.

TEST(FolderSortStoreTest, RemembersOnlySortsOtherThanTheDefault)
{
    const QUrl projects = folder(u"/Volumes/Data/Projects"_s);
    EXPECT_EQ(FolderSortStore::sort(projects), FileSort::defaultSort());
    EXPECT_TRUE(FolderSortStore::entries().isEmpty());
    EXPECT_FALSE(UserDefaults::standard().contains(key)) << "reading writes nothing";

    FolderSortStore::setSort(modifiedDescending, projects);
    EXPECT_EQ(FolderSortStore::sort(projects), modifiedDescending);
    EXPECT_EQ(stored(), R"([{"ascending":false,"key":"modified","path":"/Volumes/Data/Projects"}])");

    FolderSortStore::setSort(FileSort::defaultSort(), projects);
    EXPECT_EQ(FolderSortStore::sort(projects), FileSort::defaultSort());
    EXPECT_TRUE(FolderSortStore::entries().isEmpty());
    EXPECT_EQ(stored(), "[]");
}

TEST(FolderSortStoreTest, OneEntryPerFolderNewestLast)
{
    FolderSortStore::setSort(modifiedDescending, folder(u"/a"_s));
    FolderSortStore::setSort({FileSort::Key::size, true}, folder(u"/b"_s));
    FolderSortStore::setSort({FileSort::Key::kind, false}, folder(u"/a"_s));
    const QList<FolderSortStore::Entry> expected{{u"/b"_s, u"size"_s, true}, {u"/a"_s, u"kind"_s, false}};
    EXPECT_EQ(FolderSortStore::entries(), expected);
    EXPECT_EQ(FolderSortStore::decode(stored()), expected);

    // Three spellings of one folder; letter case makes another.
    const QUrl projects = folder(u"/Volumes/Data/Projects"_s);
    FolderSortStore::setSort({FileSort::Key::added, false}, folder(u"/Volumes/Data/Projects/"_s));
    EXPECT_EQ(FolderSortStore::sort(projects), (FileSort{FileSort::Key::added, false}));
    EXPECT_EQ(FolderSortStore::sort(folder(u"/Volumes/Data/x/../Projects"_s)), (FileSort{FileSort::Key::added, false}));
    EXPECT_EQ(FolderSortStore::sort(folder(u"/Volumes/Data/projects"_s)), FileSort::defaultSort());
    FolderSortStore::setSort(modifiedDescending, folder(u"/Volumes/Data/x/../Projects"_s));
    EXPECT_EQ(FolderSortStore::entries().size(), 3);
    EXPECT_EQ(FolderSortStore::entries().last().path, u"/Volumes/Data/Projects"_s);
}

TEST(FolderSortStoreTest, TheThousandAndFirstFolderDropsTheOldest)
{
    for (int i = 0; i < 1001; ++i)
        FolderSortStore::setSort(modifiedDescending, folder(u"/f%1"_s.arg(i)));
    const QList<FolderSortStore::Entry> entries = FolderSortStore::entries();
    ASSERT_EQ(entries.size(), 1000);
    EXPECT_EQ(entries.first().path, u"/f1"_s);
    EXPECT_EQ(entries.last().path, u"/f1000"_s);
    EXPECT_EQ(FolderSortStore::sort(folder(u"/f0"_s)), FileSort::defaultSort());
    EXPECT_EQ(FolderSortStore::decode(stored())->size(), 1000);
}

TEST(FolderSortStoreTest, OneBadElementSpoilsTheWholeStoredList)
{
    UserDefaults::standard().setData(
        key, R"([{"path":"/a","key":"size","ascending":true},{"path":"/b","key":"size"}])");
    EXPECT_EQ(FolderSortStore::sort(folder(u"/a"_s)), FileSort::defaultSort());
    EXPECT_TRUE(FolderSortStore::entries().isEmpty());

    // The next change replaces what could not be read.
    FolderSortStore::setSort(modifiedDescending, folder(u"/c"_s));
    EXPECT_EQ(stored(), R"([{"ascending":false,"key":"modified","path":"/c"}])");
}

TEST(FolderSortStoreTest, AnUnknownKeyGivesTheDefault)
{
    UserDefaults::standard().setData(
        key, R"([{"path":"/a","key":"date","ascending":false},{"path":"/b","key":"size","ascending":false}])");
    EXPECT_EQ(FolderSortStore::sort(folder(u"/a"_s)), FileSort::defaultSort());
    EXPECT_EQ(FolderSortStore::sort(folder(u"/b"_s)), (FileSort{FileSort::Key::size, false}));
    EXPECT_EQ(FolderSortStore::entries().size(), 2);
}

TEST(FolderSortStoreTest, AValueOfAnotherTypeReadsAsEmpty)
{
    UserDefaults::standard().setString(key, uR"([{"path":"/a","key":"size","ascending":true}])"_s);
    EXPECT_EQ(FolderSortStore::sort(folder(u"/a"_s)), FileSort::defaultSort());
}

TEST(FolderSortStoreTest, DecodeRefusesWhatIsNotWhole)
{
    const char* refused[] = {
        "", "{}", "[1]", "[[]]", R"([{"path":"/a","key":"size","ascending":"yes"}])",
        R"([{"path":1,"key":"size","ascending":true}])", R"([{"key":"size","ascending":true}])", "[{}]", "[",
    };
    for (const char* bytes : refused)
        EXPECT_FALSE(FolderSortStore::decode(bytes)) << bytes;
    EXPECT_EQ(FolderSortStore::decode("[]"), QList<FolderSortStore::Entry>());
    // A path opening with U+FEFF reads back as written.
    const QList<FolderSortStore::Entry> odd{{u"\uFEFF/x"_s, u"name"_s, false}};
    EXPECT_EQ(FolderSortStore::decode(FolderSortStore::encode(odd)), odd);
}
