#include "core/remote/CurlFailure.h"
#include "core/remote/ListedNames.h"
#include "core/remote/CurlProgressParser.h"
#include "core/remote/FTPListing.h"
#include "core/remote/SFTPListing.h"

#include "RemotePrinters.h"

#include "core/localization/Localizer.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Kind = RemoteEntry::Kind;

namespace {

RemoteEntry dosItem(const QString& name, Kind kind, qint64 size, const QString& modified)
{
    return RemoteEntry{name, kind, size, modified, {}, {}, {}};
}

} // namespace

TEST(FTPListing, UnixListings)
{
    const QString listing = u"total 12\r\n"
                            "drwxr-xr-x    2 0 0 4096 Jan 02 10:00 .\r\n"
                            "drwxr-xr-x    3 0 0 4096 Jan 02 10:00 ..\r\n"
                            "\r\n"
                            "drwxr-xr-x    2 ftp ftp 4096 Jan 02 10:00  lead and trail \r\n"
                            "-rw-r--r--    1 ftp ftp   12 Mar 3  2023 a;b#c\r"
                            "lrwxrwxrwx    1 ftp ftp    3 Mar 3  2023 l -> a;b#c\n"_s;
    const QList<RemoteEntry> expected{
        {u" lead and trail "_s, Kind::folder, 4096, u"Jan 02 10:00"_s, u"drwxr-xr-x"_s, u"ftp"_s, u"ftp"_s},
        {u"a;b#c"_s, Kind::file, 12, u"Mar 3 2023"_s, u"-rw-r--r--"_s, u"ftp"_s, u"ftp"_s},
        {u"l"_s, Kind::link, 3, u"Mar 3 2023"_s, u"lrwxrwxrwx"_s, u"ftp"_s, u"ftp"_s},
    };
    EXPECT_EQ(FTPListing::parse(listing), expected);
    QString withLineFeeds = listing;
    withLineFeeds.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    EXPECT_EQ(FTPListing::parse(withLineFeeds), expected);
}

TEST(FTPListing, DosListings)
{
    const QString listing = u"01-02-24  10:15AM       <DIR>          .\r\n"
                            "01-02-24  10:15AM       <DIR>          Projects\r\n"
                            "12-31-2023  09:05pm       <dir>          lower case\r\n"
                            "01-02-24  1:05 PM              1234 my report  .txt  \r\n"
                            "01-02-24  1:05 PM  99999999999999999999 huge\r\n"
                            "garbage line\r\n"
                            "01-02-24  10:15XM  5 not a time\r\n"_s;
    const QList<RemoteEntry> expected{
        dosItem(u"Projects"_s, Kind::folder, 0, u"01-02-24 10:15AM"_s),
        dosItem(u"lower case"_s, Kind::folder, 0, u"12-31-2023 09:05pm"_s),
        dosItem(u"my report  .txt  "_s, Kind::file, 1234, u"01-02-24 1:05 PM"_s),
        dosItem(u"huge"_s, Kind::file, 0, u"01-02-24 1:05 PM"_s),
    };
    EXPECT_EQ(FTPListing::parse(listing), expected);
}

TEST(FTPListing, MixedAndEmptyListings)
{
    // A listing with Unix lines is read as a Unix listing only.
    const QString mixed = u"01-02-24  10:15AM       <DIR>          Projects\n"
                          "-rw-r--r-- 1 u g 3 Jan 1 00:00 unix.txt\n"_s;
    ASSERT_EQ(FTPListing::parse(mixed).size(), 1);
    EXPECT_EQ(FTPListing::parse(mixed).front().name, u"unix.txt"_s);
    EXPECT_TRUE(FTPListing::parse(u""_s).isEmpty());
    EXPECT_TRUE(FTPListing::parse(u"\r\n\r\n"_s).isEmpty());
    EXPECT_TRUE(FTPListing::parse(u"550 Failed to open directory.\r\n"_s).isEmpty());
}

// A name is one item in the listed folder: what a server sends as "..",
// with a "/" or with NUL would make an action on it reach another item.
TEST(FTPListing, NamesThatAreNotOneItemAreLeftOut)
{
    const QString unixLine = u"-rw-r--r-- 1 u g 3 Jan 1 00:00 "_s;
    const QString dosLine = u"01-02-24  10:15AM       <DIR>          "_s;
    struct Case {
        const char* what;
        QString listing;
    };
    const QList<Case> cases{
        {"sftp style, slash", unixLine + u"../../etc/passwd"_s},
        {"sftp style, NUL", unixLine + u"a"_s + QChar(0) + u"b"_s},
        {"sftp style, link to a path", u"lrwxrwxrwx 1 u g 3 Jan 1 00:00 x/y -> z"_s},
        {"dos, dot-dot", dosLine + u".."_s},
        {"dos, slash", dosLine + u"up/down"_s},
    };
    for (const Case& c : cases) {
        const bool dos = c.listing.startsWith(u'0');
        const QString listing = c.listing + u"\r\n"_s + (dos ? dosLine : unixLine) + u"kept\r\n"_s;
        const QList<RemoteEntry> ftp = FTPListing::parse(listing);
        ASSERT_EQ(ftp.size(), 1) << c.what;
        EXPECT_EQ(ftp[0].name, u"kept"_s) << c.what;
        if (!dos) {
            QString lines = listing;
            lines.remove(u'\r');
            const QList<RemoteEntry> sftp = SFTPListing::entries(lines);
            ASSERT_EQ(sftp.size(), 1) << c.what;
            EXPECT_EQ(sftp[0].name, u"kept"_s) << c.what;
            const QString output = u"sftp> ls -la\n"_s + lines;
            EXPECT_EQ(SFTPListing::parseBatchOutput(output).value(0), sftp) << c.what;
        }
    }
}

// A name a listing cannot carry exactly is left out, never shown as another
// name: bytes that are not UTF-8, and a name holding a line break, whose
// line ends early and goes on as a line that is no entry. What was left out
// is named as far as the lines show it.
TEST(FTPListing, NamesTheListingCannotCarryExactlyAreLeftOut)
{
    const QByteArray line = "-rw-r--r-- 1 u g 3 Jan 1 00:00 ";
    struct Case {
        const char* what;
        QByteArray listing;
        QStringList names;
        QStringList leftOut{};
    };
    const QList<Case> cases{
        {"a name that is not UTF-8", line + "caf\xe9.txt\r\n" + line + "kept\r\n", {u"kept"_s}, {u"caf\uFFFD.txt"_s}},
        {"UTF-8 names stay", line + "caf\xc3\xa9.txt\r\n" + line + "kept\r\n", {u"café.txt"_s, u"kept"_s}},
        {"a name with a line feed", line + "report\nnew\r\n" + line + "kept\r\n", {u"kept"_s}, {u"report↵new"_s}},
        {"a name with two", line + "a\nb\nc\r\n" + line + "kept\r\n", {u"kept"_s}, {u"a↵b↵c"_s}},
        {"a name with a carriage return, last", line + "kept\r\n" + line + "x\rnew\r\n", {u"kept"_s},
         {u"x↵new"_s}},
        {"the total line before the entries", "total 8\r\n" + line + "kept\r\n", {u"kept"_s}},
    };
    for (const Case& c : cases) {
        QStringList ftp;
        for (const RemoteEntry& entry : FTPListing::parse(QByteArrayView(c.listing)))
            ftp.append(entry.name);
        EXPECT_EQ(ftp, c.names) << c.what;
        const FTPListing::Listing read = FTPListing::read(QByteArrayView(c.listing));
        QStringList named;
        for (const RemoteEntry& entry : read.entries)
            named.append(entry.name);
        EXPECT_EQ(named, c.names) << c.what;
        EXPECT_EQ(read.leftOut, c.leftOut) << c.what;
        // sftp prints such bytes escaped; a line feed it prints as it is.
        QByteArray lines = c.listing;
        lines.replace("\r\n", "\n");
        if (!ListedNames::isExactUTF8(lines) || lines.contains('\r'))
            continue;
        QStringList sftp;
        for (const RemoteEntry& entry : SFTPListing::entries(QString::fromUtf8(lines)))
            sftp.append(entry.name);
        EXPECT_EQ(sftp, c.names) << c.what;
    }
}

// A name with a line break goes on in lines of its own, and one of them may
// read as the entry of another item; so may a line of a link's target. The
// folder's bare names (NLST) tell such lines apart: a line of a name stands
// there whole, and an entry's name stands there. They make up no entry, the
// item they go on is left out and named, and a real item they copy keeps
// its own facts, also when a file is named exactly like its line. A name
// two entries show is left out, each entry, as it is without the bare names,
// and named apart from the names no line could carry.
TEST(FTPListing, LinesOfANameWithALineBreakMakeUpNoEntries)
{
    const auto line = [](qint64 size, const QByteArray& name) -> QByteArray {
        return "-rw-r--r--    1 999      0 " + QByteArray::number(size) + " Dec 15 08:30 " + name + "\r\n";
    };
    const auto link = [](const QByteArray& nameAndTarget) -> QByteArray {
        return "lrwxrwxrwx    1 999      0 1 Dec 15 08:30 " + nameAndTarget + "\r\n";
    };
    const QByteArray fake = "-rw-r--r--    1 0 0 5 Jan  1 00:00 planted.txt";
    // report.txt's line, and a file named like it.
    const QByteArray report = "-rw-r--r--    1 999      0 27 Dec 15 08:30 report.txt";
    const QString named = u"zz↵"_s + QString::fromUtf8(fake);
    struct Case {
        const char* what;
        QByteArray listing;
        std::optional<QByteArray> names;
        QList<std::pair<QString, qint64>> entries;
        QStringList leftOut;
        QStringList shownTwice{};
    };
    const QList<Case> cases{
        {"a made-up entry",
         line(4, "real.txt") + line(1, "zz\n" + fake),
         "real.txt\r\nzz\n" + fake + "\r\n",
         {{u"real.txt"_s, 4}},
         {named}},
        {"a made-up entry of a real item's name",
         line(7, "planted.txt") + line(4, "real.txt") + line(1, "zz\n" + fake),
         "planted.txt\r\nreal.txt\r\nzz\n" + fake + "\r\n",
         {{u"planted.txt"_s, 7}, {u"real.txt"_s, 4}},
         {named}},
        {"a name broken by CR LF",
         line(1, "crlf\r\n" + fake) + line(4, "real.txt"),
         "crlf\r\n" + fake + "\r\nreal.txt\r\n",
         {{u"real.txt"_s, 4}},
         {u"crlf↵"_s + QString::fromUtf8(fake)}},
        {"a name that is a whole listing line stays",
         line(3, fake),
         fake + "\r\n",
         {{QString::fromUtf8(fake), 3}},
         {}},
        {"a line of a link's target",
         link("lnk -> t\n" + fake) + line(4, "real.txt"),
         "lnk\r\nreal.txt\r\n",
         {{u"real.txt"_s, 4}},
         {u"lnk -> t↵"_s + QString::fromUtf8(fake)}},
        {"an entry of a name the folder does not hold",
         line(4, "real.txt") + line(9, "ghost.txt"),
         "real.txt\r\n",
         {{u"real.txt"_s, 4}},
         {}},
        {"a name that is another item's line",
         line(3, report) + report + "\r\n",
         report + "\r\nreport.txt\r\n",
         {{QString::fromUtf8(report), 3}, {u"report.txt"_s, 27}},
         {}},
        {"both: a real line hidden, a forged one of its name",
         line(3, report) + link("lnk -> t\n-rw-r--r--    1 0 0 3 Jan  1  2001 report.txt") + report + "\r\n",
         report + "\r\nlnk\r\nreport.txt\r\n",
         {{QString::fromUtf8(report), 3}, {u"lnk"_s, 1}},
         {},
         {u"report.txt"_s}},
        {"without the bare names, a name listed twice",
         line(7, "planted.txt") + line(4, "real.txt") + line(1, "zz\n" + fake),
         std::nullopt,
         {{u"real.txt"_s, 4}, {u"zz"_s, 1}},
         {},
         {u"planted.txt"_s}},
    };
    for (const Case& c : cases) {
        const FTPListing::Listing read = c.names ? FTPListing::read(QByteArrayView(c.listing), QByteArrayView(*c.names))
                                                 : FTPListing::read(QByteArrayView(c.listing));
        QList<std::pair<QString, qint64>> entries;
        for (const RemoteEntry& entry : read.entries)
            entries.append({entry.name, entry.size});
        EXPECT_EQ(entries, c.entries) << c.what;
        EXPECT_EQ(read.leftOut, c.leftOut) << c.what;
        EXPECT_EQ(read.shownTwice, c.shownTwice) << c.what;
    }
}

TEST(CurlProgressParser, LastPercentage)
{
    struct Case {
        QString text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {u"##                12.5%\r#########        47,5%"_s, 0.475},
        {u"\r######################################################################## 100.0%\n"_s, 1.0},
        {u"  0.0%"_s, 0.0},
        {u"7%"_s, 0.07},
        {u"1234%"_s, 1.0}, // read as 234 per cent, clamped
        {u"no numbers here"_s, std::nullopt},
        {u"50 %"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> got = CurlProgressParser::percent(c.text);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text.toStdString();
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.expected) << c.text.toStdString();
        }
    }
}

TEST(CurlFailure, Messages)
{
    const QString certificate = u"The secure connection failed: the server's certificate is not trusted. "
                                "If this is your own NAS, you can choose to trust it."_s;
    struct Case {
        int status;
        QString standardError;
        QString expected;
    };
    const Case cases[] = {
        {6, u"curl: (6) Could not resolve host: x"_s, u"The server name could not be found."_s},
        {7, {}, u"Could not connect to the server."_s},
        {9, {}, u"The server refused to open that folder."_s},
        {28, {}, u"The server did not answer in time."_s},
        {35, {}, certificate},
        {60, {}, certificate},
        {64, {}, u"The server does not offer an encrypted connection (FTPS)."_s},
        {67, {}, u"The user name or password was not accepted."_s},
        {78, {}, u"The server would not send the file: it is no longer there, or this account may not read it."_s},
        {25, u"curl: (25) Failed FTP upload: 550\n"_s,
         u"The server would not store the file: this account may not write there, or it refuses the name or is full."_s},
        // An upload file gone before curl reached it.
        {26, u"curl: Can't open '/tmp/gone'!\ncurl: (26) Failed to open/read local data from file/application\n"_s,
         u"The file could not be read on this computer: it is no longer there, or may not be read."_s},
        // A full local disk during a download.
        {23, u"curl: (23) Failure writing output to destination\n"_s,
         u"The file could not be saved on this computer: its disk is full or may not be written."_s},
        {1, {}, u"curl stopped with error 1."_s},
        {1, u"curl: (1) Protocol \"x\" not supported\n"_s, u"curl: (1) Protocol \"x\" not supported"_s},
        {3, u" \n\t"_s, u"curl stopped with error 3."_s},
        // A connection that broke off mid-request, whatever curl said.
        {55, u"curl: (55) Failed sending data to the peer\n"_s, u"The connection to the server was lost."_s},
        {56, {}, u"The connection to the server was lost."_s},
        {18, {}, u"The connection to the server was lost."_s},
        // The progress bar on the same stream is never shown as the reason.
        {4, u"\r#=#=#  \r##O#-#   \r  1.4%"_s, u"curl stopped with error 4."_s},
        {4, u"\r######  12.0%\rcurl: (4) A feature is not built in\n"_s, u"curl: (4) A feature is not built in"_s},
        // No list of trusted certificates: the message names the file and the package.
        {77, u"curl: (77) error setting certificate file: /nowhere/ca-certificates.crt\n"_s,
         u"The list of trusted certificates /nowhere/ca-certificates.crt is missing, so no secure connection can be "
         "checked. Install the package ca-certificates."_s},
        // One that is there but unusable keeps curl's own words.
        {77, u"curl: (77) error setting certificate file: " VOREL_SOURCE_DIR "/README.md"_s,
         u"curl: (77) error setting certificate file: " VOREL_SOURCE_DIR "/README.md"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CurlFailure::message(c.status, c.standardError), c.expected) << c.status;
}

TEST(CurlFailure, FixedTextsAndFormatPassThroughTheLookup)
{
    Localizer::setLookup([](const QString& key) {
        if (key == u"curl stopped with error %ld.")
            return u"curl a échoué (%ld)."_s;
        // A plural variant this language does not give is no text of its own.
        if (key.contains(u'#'))
            return key;
        return QString(u"«"_s + key + u"»"_s);
    });
    EXPECT_EQ(CurlFailure::message(7, {}), u"«Could not connect to the server.»"_s);
    EXPECT_EQ(CurlFailure::message(3, {}), u"curl a échoué (3)."_s);
    // curl's own words are shown as they came.
    EXPECT_EQ(CurlFailure::message(3, u"curl: (3) bad"_s), u"curl: (3) bad"_s);
    Localizer::setLookup(nullptr);
}
