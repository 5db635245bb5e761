// Server trees from find output and from sftp listings, and listing dates.
#include "core/sync/RemoteTree.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using FolderComparer::TreeNode;

namespace {

QDateTime remoteTreeUtc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toUTC();
}

// The last field is the date's precision in seconds, which the folder listing test fills with 60
// or 86400. Trees from find output carry 0, since find gives fractions: 1700000000.5 is written
// here as 1700000000500.
TreeNode remoteTreeFile(qint64 size, qint64 milliseconds)
{
    return TreeNode{false, FileStamp{size, QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC)}, 0};
}

// A folder has size 0 whatever its record says, so a find record with 4096 still expects this
// node.
TreeNode remoteTreeFolder(qint64 milliseconds)
{
    return TreeNode{true, FileStamp{0, QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC)}, 0};
}

} // namespace

TEST(RemoteTree, TheListCommandQuotesThePathForTheShell)
{
    // The doubled backslashes leave \t and \0 for find to expand. -path . matches the starting
    // folder alone and prints its device and inode; the branch after -o prints type, size, time
    // and relative path of what lies below. The && keeps find from running in the wrong folder
    // when cd fails.
    EXPECT_EQ(RemoteTree::listCommand(u"/srv/data"_s),
              u"cd -P -- '/srv/data' && find . -path . -printf '.\\t%D\\t%i\\0' -o -printf "
              "'%y\\t%s\\t%T@\\t%P\\0'"_s);
    // Single quotes already make $( ) and backticks inert; a quote in the path would end them. It
    // is written as '\'', which closes the quotes, adds an escaped quote and opens them again.
    EXPECT_EQ(RemoteTree::listCommand(u"/srv/it's $(here) `x`"_s),
              u"cd -P -- '/srv/it'\\''s $(here) `x`' && find . -path . -printf '.\\t%D\\t%i\\0' -o -printf "
              "'%y\\t%s\\t%T@\\t%P\\0'"_s);
    // Same cd and record layout as listCommand, but -maxdepth 0 stops find at the folder itself,
    // so the tree is not walked.
    EXPECT_EQ(RemoteTree::identityCommand(u"/srv/it's"_s),
              u"cd -P -- '/srv/it'\\''s' && find . -maxdepth 0 -printf '.\\t%D\\t%i\\0'"_s);
}

// Only the first record can be the listed folder's own, and it is never an item.
TEST(RemoteTree, TheFolderItselfIsReadFromTheFirstRecordOnly)
{
    struct Case {
        const char* what;
        QString output;
        std::optional<FolderIdentity> folder;
        FolderComparer::Tree tree;
    };
    // \0 is an octal escape, so a digit from 0 to 7 right after it would be swallowed; the records
    // here begin with a letter or a dot. 18446744073709551615 is the largest unsigned 64-bit
    // number and reads, one more does not. A bad field gives no folder at all, not a partly filled
    // one.
    const Case cases[] = {
        {"the folder, then its items", u".\t2049\t131\0f\t1\t1\tx\0"_s, FolderIdentity{2049, 131},
         {{u"x"_s, remoteTreeFile(1, 1000)}}},
        {"the identity command's output alone", u".\t18446744073709551615\t7\0"_s,
         FolderIdentity{18446744073709551615ULL, 7}, {}},
        {"no folder record (an older listing)", u"f\t1\t1\tx\0"_s, std::nullopt, {{u"x"_s, remoteTreeFile(1, 1000)}}},
        {"a folder record after an item", u"f\t1\t1\tx\0.\t1\t2\0"_s, std::nullopt, {{u"x"_s, remoteTreeFile(1, 1000)}}},
        {"numbers that do not read", u".\t-1\t2\0"_s, std::nullopt, {}},
        {"a number beyond 64 bits", u".\t18446744073709551616\t2\0"_s, std::nullopt, {}},
        {"a field too many", u".\t1\t2\t3\0"_s, std::nullopt, {}},
        {"an empty field", u".\t\t2\0"_s, std::nullopt, {}},
        {"nothing", QString(), std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RemoteTree::folderOf(c.output), c.folder);
        EXPECT_EQ(RemoteTree::parse(c.output), c.tree);
    }
}

TEST(RemoteTree, FindRecordsThatCannotBeReadAreLeftOut)
{
    struct Case {
        const char* what;
        QString output;
        FolderComparer::Tree tree;
    };
    // A record is split at its first three tabs, so later tabs stay in the name. Times are floored
    // to the millisecond: 1700000000.1239 ends in .123, and -0.0001 gives -1, not 0. One more than
    // the largest qint64 drops a size, and one second past 1000000000000 drops a time. A path is
    // refused when a component is empty, . or .., while ..x is an ordinary name. A dropped record
    // does not stop the ones after it.
    const Case cases[] = {
        {"file and folder (a folder's size is 0)", u"f\t12\t1700000000.5\td/file\0d\t4096\t1700000000.0000000000\td\0"_s,
         {{u"d/file"_s, remoteTreeFile(12, 1700000000500)}, {u"d"_s, remoteTreeFolder(1700000000000)}}},
        {"links, devices and sockets", u"l\t7\t1\tlink\0c\t0\t1\tdev\0s\t0\t1\tsock\0"_s, {}},
        {"empty or unreadable size", u"f\t\t1\ta\0f\tx\t1\tb\0f\t1.5\t1\tc\0"_s, {}},
        {"unreadable time", u"f\t1\tnot\ta\0f\t1\t\tb\0f\t1\tnan\tc\0f\t1\tinf\td\0"_s, {}},
        {"too few fields or no name", u"f\t1\t2\0f\t1\t2\t\0just text\0"_s, {}},
        {"tabs and line feeds belong to the name", u"f\t3\t1.25\ta\tb\0f\t4\t1\tx\nf\t0\t0\t../escape\0"_s,
         {{u"a\tb"_s, remoteTreeFile(3, 1250)}, {u"x\nf\t0\t0\t../escape"_s, remoteTreeFile(4, 1000)}}},
        {"line feeds no longer end a record", u"f\t3\t1\tfirst\nf\t9\t9\tsecond\0"_s,
         {{u"first\nf\t9\t9\tsecond"_s, remoteTreeFile(3, 1000)}}},
        {"paths that would leave the folder",
         u"f\t1\t1\t..\0f\t1\t1\t../x\0f\t1\t1\ta/../../x\0f\t1\t1\t./x\0f\t1\t1\ta//x\0f\t1\t1\t/x\0"
         "f\t1\t1\tx/\0d\t0\t1\t.\0f\t1\t1\t..x\0"_s,
         {{u"..x"_s, remoteTreeFile(1, 1000)}}},
        {"times before 1970 and beyond the millisecond round down",
         u"f\t1\t-1.5\tneg\0f\t1\t1700000000.1239\tfine\0f\t1\t-0.0001\tjust\0f\t1\t2e3\texp\0"_s,
         {{u"neg"_s, remoteTreeFile(1, -1500)},
          {u"fine"_s, remoteTreeFile(1, 1700000000123)},
          {u"just"_s, remoteTreeFile(1, -1)},
          {u"exp"_s, remoteTreeFile(1, 2000000)}}},
        {"times and sizes at the edges of the range",
         u"f\t999999999999999999\t999999999999.5\ta\0f\t1\t1000000000000\tb\0f\t1\t1000000000001\tc\0"
         "f\t9223372036854775807\t00000000000001.5\td\0f\t9223372036854775808\t1\te\0"_s,
         {{u"a"_s, remoteTreeFile(999999999999999999LL, 999999999999500LL)},
          {u"b"_s, remoteTreeFile(1, 1000000000000000LL)},
          {u"d"_s, remoteTreeFile(9223372036854775807LL, 1500)}}},
        {"the later record for a path wins", u"f\t1\t1\tx\0d\t0\t2\tx\0"_s, {{u"x"_s, remoteTreeFolder(2000)}}},
        {"a last record without its NUL still counts", u"f\t1\t1\tx"_s, {{u"x"_s, remoteTreeFile(1, 1000)}}},
        {"empty records", u"\0\0"_s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RemoteTree::parse(c.output), c.tree);
    }
}

// A large output is read in pieces: every record counts once, and the
// later record for a path still wins.
TEST(RemoteTree, ALargeFindOutputReadsAsASmallOne)
{
    QString output;
    FolderComparer::Tree expected;
    for (int i = 0; i < 6000; ++i) {
        // arg() fills the lowest-numbered marker wherever it occurs, so i is both size and file
        // number: i = 41 gives size 41 and folder 1/file 41. The expected path numbers its markers
        // the other way round.
        output += u"f\t%1\t1700000000.25\tfolder %2/file %1"_s.arg(i).arg(i % 40) + QChar(0);
        expected.insert(u"folder %1/file %2"_s.arg(i % 40).arg(i), remoteTreeFile(i, 1700000000250));
    }
    // Repeats the path of i = 0 at the far end of the output, so the tree stays at 6000 entries
    // with this one replaced.
    output += u"d\t0\t2\tfolder 0/file 0"_s;
    expected.insert(u"folder 0/file 0"_s, remoteTreeFolder(2000));
    EXPECT_EQ(RemoteTree::parse(output), expected);
}

TEST(RemoteTree, ListingDatesWithATimeOrAYear)
{
    const QTimeZone utc = QTimeZone::utc();
    struct Case {
        const char* what;
        QString text;
        const char* now;
        QTimeZone zone;
        // The instant and its precision in seconds: 60 for a text with a time, 86400 for one with
        // a year.
        std::optional<RemoteTree::ListingDate> date;
    };
    // A text with a time lacks the year, so now decides it. Dec 31 read on 2024-01-01 would lie
    // almost a year ahead and goes to 2023, while Jun 10 12:00 read 23 hours earlier stays in
    // 2024. A text with a year means midnight in the given zone: 5 March at UTC+1 is 23:00 UTC on
    // the 4th.
    const Case cases[] = {
        {"late December read early in January: the year before", u"Dec 31 23:59"_s, "2024-01-01T00:10:00Z", utc,
         RemoteTree::ListingDate{remoteTreeUtc("2023-12-31T23:59:00Z"), 60}},
        {"early January read on 31 December stays in the past", u"Jan  2 10:00"_s, "2024-12-31T12:00:00Z", utc,
         RemoteTree::ListingDate{remoteTreeUtc("2024-01-02T10:00:00Z"), 60}},
        {"up to a day ahead stays in this year", u"Jun 10 12:00"_s, "2024-06-09T13:00:00Z", utc,
         RemoteTree::ListingDate{remoteTreeUtc("2024-06-10T12:00:00Z"), 60}},
        {"with a year: midnight, day precision", u"Mar  5  2021"_s, "2024-06-09T13:00:00Z", utc,
         RemoteTree::ListingDate{remoteTreeUtc("2021-03-05T00:00:00Z"), 86400}},
        {"read in the given zone", u"Mar  5  2021"_s, "2024-06-09T13:00:00Z", QTimeZone(3600),
         RemoteTree::ListingDate{remoteTreeUtc("2021-03-04T23:00:00Z"), 86400}},
        {"seconds", u"Mar  5 10:00:30"_s, "2024-06-09T13:00:00Z", utc, std::nullopt},
        {"lower-case month", u"jan  5  2021"_s, "2024-06-09T13:00:00Z", utc, std::nullopt},
        {"another layout", u"2021-03-05 10:00"_s, "2024-06-09T13:00:00Z", utc, std::nullopt},
        {"a day the month lacks", u"Feb 30  2021"_s, "2024-06-09T13:00:00Z", utc, std::nullopt},
        {"an hour the day lacks", u"Mar  5 25:00"_s, "2024-06-09T13:00:00Z", utc, std::nullopt},
        {"a time without minutes", u"Mar  5 10:"_s, "2024-06-09T13:00:00Z", utc, std::nullopt},
        {"a signed day", u"Mar -5  2021"_s, "2024-06-09T13:00:00Z", utc, std::nullopt},
        {"two pieces", u"Mar  5"_s, "2024-06-09T13:00:00Z", utc, std::nullopt},
        {"empty", u""_s, "2024-06-09T13:00:00Z", utc, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RemoteTree::parseListingDate(c.text, remoteTreeUtc(c.now), c.zone), c.date);
    }
}

TEST(RemoteTree, FolderListingsBecomeOneTreeWithoutLinks)
{
    using Kind = RemoteEntry::Kind;
    const QDateTime now = remoteTreeUtc("2024-06-09T13:00:00Z");
    const auto entry = [](const QString& name, Kind kind, qint64 size, const QString& modified) {
        RemoteEntry made;
        made.name = name;
        made.kind = kind;
        made.size = size;
        made.modified = modified;
        return made;
    };
    // Listings pair by position with the folder paths given to tree(), so the second and the
    // fourth both belong to d. Links are left out, and so are names that are not one plain path
    // component: .., ., a/b and the empty name.
    const QList<QList<RemoteEntry>> listings{
        {entry(u"a"_s, Kind::file, 5, u"Jun  2 10:00"_s), entry(u"d"_s, Kind::folder, 4096, u"Mar  5  2021"_s),
         entry(u"l"_s, Kind::link, 9, u"Jun  2 10:00"_s)},
        {entry(u"x y"_s, Kind::file, 7, u"sometime"_s)},
        {},
        {entry(u".."_s, Kind::folder, 1, u"Jun  2 10:00"_s), entry(u"."_s, Kind::folder, 1, u"Jun  2 10:00"_s),
         entry(u"a/b"_s, Kind::file, 1, u"Jun  2 10:00"_s), entry(u""_s, Kind::file, 1, u"Jun  2 10:00"_s)},
        {entry(u"in"_s, Kind::file, 1, u"Jun  2 10:00"_s)},
        {entry(u"never"_s, Kind::file, 1, u"Jun  2 10:00"_s)}, // no folder for this listing
    };
    // tree() is given no zone, so the expected dates are read in the system's zone and the test
    // holds wherever it runs.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const auto read = [&](const QString& text) { return *RemoteTree::parseListingDate(text, now, zone); };
    // An unreadable date does not drop its entry: "sometime" becomes distantPast() with day
    // precision.
    const FolderComparer::Tree expected{
        {u"a"_s, TreeNode{false, FileStamp{5, read(u"Jun  2 10:00"_s).date}, 60}},
        {u"d"_s, TreeNode{true, FileStamp{0, read(u"Mar  5  2021"_s).date}, 86400}},
        {u"d/x y"_s, TreeNode{false, FileStamp{7, FileStamp::distantPast()}, 86400}},
    };
    // The fifth listing's entries lie in a folder that would leave the root.
    EXPECT_EQ(RemoteTree::tree(listings, {u""_s, u"d"_s, u"empty"_s, u"d"_s, u"../up"_s}, now), expected);
    // Fewer listings than folders is accepted too; the root without a listing adds nothing.
    EXPECT_TRUE(RemoteTree::tree({}, {u""_s}, now).isEmpty());
}
