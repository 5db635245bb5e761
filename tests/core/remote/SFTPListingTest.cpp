#include "core/remote/SFTPListing.h"

#include "RemotePrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Kind = RemoteEntry::Kind;

TEST(SFTPListing, ListingLines)
{
    struct Case {
        QString line;
        std::optional<RemoteEntry> expected;
    };
    const Case cases[] = {
        {u"drwxr-xr-x    5 admin    staff         160 Mar  3 10:15 My Folder"_s,
         RemoteEntry{u"My Folder"_s, Kind::folder, 160, u"Mar 3 10:15"_s, u"drwxr-xr-x"_s, u"admin"_s, u"staff"_s}},
        // sftp prints no target after a link's name: " -> " belongs to the name.
        {u"lrwxrwxrwx    1 root     root            9 Jan 10  2023 docs -> /var/docs"_s,
         RemoteEntry{u"docs -> /var/docs"_s, Kind::link, 9, u"Jan 10 2023"_s, u"lrwxrwxrwx"_s, u"root"_s, u"root"_s}},
        {u"lrwxrwxrwx 1 u g 3 Jan 1 00:00  -> x"_s,
         RemoteEntry{u" -> x"_s, Kind::link, 3, u"Jan 1 00:00"_s, u"lrwxrwxrwx"_s, u"u"_s, u"g"_s}},
        {u"-rw-r--r--    1 u g 3 Jan 1 00:00 a -> b"_s,
         RemoteEntry{u"a -> b"_s, Kind::file, 3, u"Jan 1 00:00"_s, u"-rw-r--r--"_s, u"u"_s, u"g"_s}},
        // The first space after the time is the separator; the rest belongs to the name.
        {u"-rw-r--r--    1 u g 3 Jan 1 00:00   two lead "_s,
         RemoteEntry{u"  two lead "_s, Kind::file, 3, u"Jan 1 00:00"_s, u"-rw-r--r--"_s, u"u"_s, u"g"_s}},
        // Tabs are ordinary characters of a field or the name.
        {u"-rw-r--r-- 1 u g 3 Jan 1 00:00 tab\there"_s,
         RemoteEntry{u"tab\there"_s, Kind::file, 3, u"Jan 1 00:00"_s, u"-rw-r--r--"_s, u"u"_s, u"g"_s}},
        {u"crw-rw-rw- 1 0 0 0 Jan 1 00:00 null"_s,
         RemoteEntry{u"null"_s, Kind::file, 0, u"Jan 1 00:00"_s, u"crw-rw-rw-"_s, u"0"_s, u"0"_s}},
        {u"-rw------- 1 u g 9223372036854775807 Jan 1 00:00 huge"_s,
         RemoteEntry{u"huge"_s, Kind::file, 9223372036854775807LL, u"Jan 1 00:00"_s, u"-rw-------"_s, u"u"_s, u"g"_s}},
        {u"-rw------- 1 u g 999999999999999999 Jan 1 00:00 big"_s,
         RemoteEntry{u"big"_s, Kind::file, 999999999999999999LL, u"Jan 1 00:00"_s, u"-rw-------"_s, u"u"_s, u"g"_s}},
        {u"-rw-r--r-- 1 u g 1.2K Jan 1 00:00 x"_s, std::nullopt},
        {u"-rw-r--r-- 1 u g 9223372036854775808 Jan 1 00:00 x"_s, std::nullopt},
        {u"total 12"_s, std::nullopt},
        {u"sftp> ls -la /srv"_s, std::nullopt},
        {u"Can't ls: \"/nope\" not found"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"-rw-r--r-- 1 u g 3 Jan 1 00:00"_s, std::nullopt},
        {u"-rw-r--r-- 1 u g 3 Jan 1 00:00 "_s, std::nullopt},
        {u"-rw-r--r-- 1 u g 3 Jan 1"_s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SFTPListing::entry(c.line), c.expected) << c.line.toStdString();
}

TEST(SFTPListing, FolderListingKeepsOrderAndFindsTheFolderItself)
{
    // A line that is no entry before the first entry is passed over (one
    // right after an entry ends a name that holds a line break).
    const QString listing = u"garbage\n"
                            "\n"
                            "drwxr-x---    3 admin    staff        4096 Mar  3 10:15 .\n"
                            "drwxr-xr-x   20 root     root         4096 Mar  1 09:00 ..\n"
                            "-rw-r--r--    1 admin    staff          12 Mar  3 10:14 b.txt\n"
                            "drwxr-xr-x    2 admin    staff        4096 Mar  3 10:15 a\n"_s;
    const QList<RemoteEntry> all = SFTPListing::allEntries(listing);
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[0].name, u"."_s);
    EXPECT_EQ(all[1].name, u".."_s);

    const QList<RemoteEntry> visible = SFTPListing::entries(listing);
    ASSERT_EQ(visible.size(), 2);
    EXPECT_EQ(visible[0].name, u"b.txt"_s);
    EXPECT_EQ(visible[1].name, u"a"_s);

    const std::optional<RemoteEntry> self = SFTPListing::firstEntry(listing);
    ASSERT_TRUE(self);
    EXPECT_EQ(self->permissions, u"drwxr-x---"_s);
    EXPECT_EQ(self->owner, u"admin"_s);

    EXPECT_FALSE(SFTPListing::firstEntry(u"-rw-r--r-- 1 u g 3 Jan 1 00:00 file\n"_s));

    // Read once, the same folder entry; sftp would print "a" before
    // "b.txt", so both names wait for the server to confirm them.
    const SFTPListing::Folder folder = SFTPListing::folder(listing);
    EXPECT_EQ(folder.self, self);
    EXPECT_TRUE(folder.entries.isEmpty());
    EXPECT_EQ(folder.unconfirmed, (QStringList{u"b.txt"_s, u"a"_s}));
    const SFTPListing::Folder sorted = SFTPListing::folder(u"drwxr-x---    3 admin    staff        4096 Mar  3 10:15 .\n"
                                                           "drwxr-xr-x    2 admin    staff        4096 Mar  3 10:15 a\n"
                                                           "-rw-r--r--    1 admin    staff          12 Mar  3 10:14 b.txt\n"_s);
    EXPECT_EQ(sorted.self, self);
    EXPECT_EQ(sorted.entries, (QList<RemoteEntry>{visible[1], visible[0]}));
    EXPECT_TRUE(sorted.unconfirmed.isEmpty());
}

// sftp prints a folder's names once each and sorted; a name with a line
// break goes on in lines of its own that may read as entries. From the entry
// before the first sign of one, nothing is taken as proof: those names wait
// to be confirmed, a name shared with an earlier entry included.
TEST(SFTPListing, AFolderListingLeavesWhatALineBreakMayHaveMadeUpToBeConfirmed)
{
    const auto line = [](const QString& name) -> QString {
        return u"-rw-r--r--    ? u        g               5 Jan  1 00:00 "_s + name + u'\n';
    };
    const QString dots = u"drwxr-xr-x    ? u        g            4096 Jan  1 00:00 .\n"
                         "drwxr-xr-x    ? u        g            4096 Jan  1 00:00 ..\n"_s;
    struct Case {
        const char* what;
        QString listing;
        QStringList entries;
        QStringList unconfirmed;
    };
    const Case cases[] = {
        {"in order", dots + line(u"a"_s) + line(u"b"_s), {u"a"_s, u"b"_s}, {}},
        {"a fake line out of order", dots + line(u"real.txt"_s) + line(u"zz"_s) + line(u"planted.txt"_s),
         {u"real.txt"_s}, {u"zz"_s, u"planted.txt"_s}},
        {"a fake line shares a real name",
         dots + line(u"planted.txt"_s) + line(u"real.txt"_s) + line(u"zz"_s) + line(u"planted.txt"_s),
         {u"real.txt"_s}, {u"zz"_s, u"planted.txt"_s}},
        {"an entry after a line that is no entry", dots + line(u"aa"_s) + u"broken\n"_s + line(u"ghost.txt"_s) +
             line(u"real.txt"_s),
         {}, {u"aa"_s, u"ghost.txt"_s, u"real.txt"_s}},
        // "x\n" prints as "x" and an empty line.
        {"a name that ends in a line break", dots + line(u"a"_s) + line(u"x"_s) + u"\n"_s + line(u"z"_s),
         {u"a"_s}, {u"x"_s, u"z"_s}},
        {"the last name ends in a line break", dots + line(u"a"_s) + line(u"x"_s) + u"\n"_s, {u"a"_s}, {u"x"_s}},
        {"a name with a blank line in it", dots + line(u"a"_s) + u"  \n"_s + line(u"b"_s), {}, {u"a"_s, u"b"_s}},
        {"code point order: U+FFFD before U+1F600", dots + line(u"x\uFFFD"_s) + line(u"x\U0001F600"_s),
         {u"x\uFFFD"_s, u"x\U0001F600"_s}, {}},
        {"names that are not one item's are never asked for", dots + line(u"b"_s) + line(u"a/b"_s) + line(u".."_s),
         {}, {u"b"_s}},
    };
    for (const Case& c : cases) {
        const SFTPListing::Folder folder = SFTPListing::folder(c.listing);
        QStringList entries;
        for (const RemoteEntry& e : folder.entries)
            entries.append(e.name);
        EXPECT_EQ(entries, c.entries) << c.what;
        EXPECT_EQ(folder.unconfirmed, c.unconfirmed) << c.what;
        EXPECT_TRUE(folder.self) << c.what;
    }
}

// Each name asked for on its own: a file answers with its one line, a folder
// with its contents ("<path>/." among them), a name not there with an error.
TEST(SFTPListing, ConfirmedNamesComeFromTheirOwnAnswers)
{
    const QStringList names{u"file.txt"_s, u"sub"_s, u"gone"_s, u"two lines"_s, u"q\"*"_s};
    const QStringList lines = SFTPListing::confirmLines(u"/srv/t"_s, names + QStringList{u"bad\nname"_s});
    EXPECT_EQ(lines, (QStringList{u"-ls -la \"/srv/t/file.txt\""_s, u"-ls -la \"/srv/t/sub\""_s,
                                  u"-ls -la \"/srv/t/gone\""_s, u"-ls -la \"/srv/t/two lines\""_s,
                                  u"-ls -la \"/srv/t/q\\\"*\""_s}));
    const QString output =
        u"sftp> -ls -la \"/srv/t/file.txt\"\r\n"
        "-rw-r--r--    ? u        g               3 Jan  1 00:00 /srv/t/file.txt\r\n"
        "sftp> -ls -la \"/srv/t/sub\"\n"
        "-rw-r--r--    ? u        g               9 Jan  1 00:00 /srv/t/sub/!\n"
        "-rw-r--r--    ? u        g               1 Jan  1 00:00 /srv/t/gone\n"
        "drwxr-xr-x    ? u        g            4096 Jan  1 00:00 /srv/t/sub/.\n"
        "drwxr-xr-x    ? u        g            4096 Jan  1 00:00 /srv/t/sub/..\n"
        "sftp> -ls -la \"/srv/t/gone\"\n"
        "Can't ls: \"/srv/t/gone\" not found\n"
        "sftp> -ls -la \"/srv/t/two lines\"\n"
        "-rw-r--r--    ? u        g               1 Jan  1 00:00 /srv/t/two lines\n"
        "-rw-r--r--    ? u        g               1 Jan  1 00:00 /srv/t/two lines\n"
        "sftp> -ls -la \"/srv/t/q\\\"*\"\n"
        "-rw-r--r--    ? u        g               7 Jan  1 00:00 /srv/t/q\"*\n"_s;
    QList<std::pair<QString, Kind>> found;
    for (const RemoteEntry& e : SFTPListing::confirmed(output, u"/srv/t"_s, names))
        found.append({e.name, e.kind});
    EXPECT_EQ(found, (QList<std::pair<QString, Kind>>{
                         {u"file.txt"_s, Kind::file}, {u"sub"_s, Kind::folder}, {u"q\"*"_s, Kind::file}}));
}

// A name the server did not confirm is named whole: its first line, then
// the lines after it up to the next confirmed entry that sorts after it.
TEST(SFTPListing, WhatTheServerDidNotConfirmIsNamedWhole)
{
    const auto line = [](const QString& name) -> QString {
        return u"-rw-r--r--    ? u        g               5 Jan  1 00:00 "_s + name;
    };
    const QString dots = u"sftp> ls -la\n"
                         "drwxr-xr-x    ? u        g            4096 Jan  1 00:00 .\n"
                         "drwxr-xr-x    ? u        g            4096 Jan  1 00:00 ..\n"_s;
    const auto listing = [&](const QStringList& lines) -> QString { return dots + lines.join(u'\n') + u'\n'; };
    const auto entry = [](const QString& name) {
        RemoteEntry made;
        made.name = name;
        return made;
    };
    struct Case {
        const char* what;
        QString listing;
        QStringList confirmed;
        QStringList whole;
    };
    const Case cases[] = {
        {"a fake line out of order", listing({line(u"real.txt"_s), line(u"zz"_s), line(u"planted.txt"_s)}), {},
         {u"zz\n"_s + line(u"planted.txt"_s)}},
        {"a fake line shares a real name",
         listing({line(u"planted.txt"_s), line(u"real.txt"_s), line(u"zz"_s), line(u"planted.txt"_s)}),
         {u"planted.txt"_s}, {u"zz\n"_s + line(u"planted.txt"_s)}},
        {"an entry after a line that is no entry",
         listing({line(u"aa"_s), u"broken"_s, line(u"ghost.txt"_s), line(u"real.txt"_s)}), {u"real.txt"_s},
         {u"aa\nbroken\n"_s + line(u"ghost.txt"_s)}},
        {"a name ending in a line break, the only sign of it", listing({line(u"a"_s), line(u"x"_s), u""_s, line(u"z"_s)}),
         {u"z"_s}, {u"x\n"_s}},
        {"two names with a real one between, the last ending in an empty line",
         listing({line(u"aa"_s), u"x"_s, line(u"b.txt"_s), line(u"cc"_s), u""_s}), {u"b.txt"_s},
         {u"aa\nx"_s, u"cc\n"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SFTPListing::Folder folder = SFTPListing::folder(c.listing);
        QList<RemoteEntry> confirmed;
        for (const QString& name : c.confirmed)
            confirmed.append(entry(name));
        EXPECT_EQ(SFTPListing::unconfirmedWhole(c.listing, folder.unconfirmed, confirmed), c.whole);
    }
}

// A large listing is read in pieces: a name holding a line break drops its
// entry wherever the pieces meet, as in a small one.
TEST(SFTPListing, NamesWithLineBreaksGoInALargeListing)
{
    // The rest of each name: text, or nothing (the name ends in its break).
    for (const QString& rest : {u"after the break"_s, QString()})
        for (const int plainFirst : {0, 1}) {
            QString listing;
            for (int i = 0; i < plainFirst; ++i)
                listing += u"-rw-r--r-- 1 u g 3 Jan 1 00:00 plain\n"_s;
            for (int i = 0; i < 4000; ++i)
                listing += u"-rw-r--r-- 1 u g 3 Jan 1 00:00 name %1 broken\n"_s.arg(i) + rest + u'\n';
            QStringList names;
            for (const RemoteEntry& e : SFTPListing::allEntries(listing))
                names.append(e.name);
            EXPECT_EQ(names, plainFirst ? QStringList{u"plain"_s} : QStringList{}) << plainFirst << rest.toStdString();
        }
}

// An action on an entry reaches the item of its name: two entries under one
// name would let the delete of one remove the other.
TEST(SFTPListing, NoTwoEntriesShareAName)
{
    const QString file = u"-rw-r--r-- 1 u g 6 Jan 1 00:00 "_s;
    const QString link = u"lrwxrwxrwx 1 u g 3 Jan 1 00:00 "_s;
    struct Case {
        const char* what;
        QString listing;
        QList<std::pair<QString, Kind>> expected;
    };
    const Case cases[] = {
        {"a link whose name holds an arrow keeps it", file + u"report.pdf\n"_s + link + u"report.pdf -> old\n"_s,
         {{u"report.pdf"_s, Kind::file}, {u"report.pdf -> old"_s, Kind::link}}},
        {"a link printed with its target onto a file's name goes",
         file + u"report.pdf -> old\n"_s + link + u"report.pdf -> old\n"_s, {{u"report.pdf -> old"_s, Kind::file}}},
        {"a name two files show goes", file + u"twice\n"_s + file + u"twice\n"_s + file + u"once\n"_s,
         {{u"once"_s, Kind::file}}},
        {"a name two links show goes", link + u"l\n"_s + link + u"l\n"_s, {}},
    };
    for (const Case& c : cases) {
        QList<std::pair<QString, Kind>> listed;
        for (const RemoteEntry& e : SFTPListing::entries(c.listing))
            listed.append({e.name, e.kind});
        EXPECT_EQ(listed, c.expected) << c.what;
        QList<std::pair<QString, Kind>> inBatch;
        for (const RemoteEntry& e : SFTPListing::parseBatchOutput(QString(u"sftp> ls -la\n"_s + c.listing)).value(0))
            inBatch.append({e.name, e.kind});
        EXPECT_EQ(inBatch, c.expected) << c.what;
    }
}

// sftp prints a byte that is not UTF-8, or a character that does not print,
// as "\ooo", and a backslash as itself: a name showing such an escape could
// be either of two files, and is left out rather than shown as the wrong one.
// Curl's FTP listing prints names as they are, and keeps them.
TEST(SFTPListing, NamesSftpEscapedAreLeftOut)
{
    struct Case {
        QString name;
        bool kept;
    };
    const Case cases[] = {
        {u"a\\377\\376name"_s, false}, // bytes FF FE, or that text
        {u"esc\\033name"_s, false},
        {u"del\\177x"_s, false},
        {u"c1\\302\\205"_s, false},
        {u"back\\slash"_s, true},
        {u"\\101 is A, never escaped"_s, true},
        {u"tab\\011 printed as a tab"_s, true},
        {u"x\\400 is no byte"_s, true},
        {u"ends in \\03"_s, true},
        {u"ünïcödé"_s, true},
    };
    for (const Case& c : cases) {
        const QString listing = u"-rw-r--r-- 1 u g 3 Jan 1 00:00 "_s + c.name + u"\n"_s;
        EXPECT_EQ(SFTPListing::entries(listing).size(), c.kept ? 1 : 0) << c.name.toStdString();
        EXPECT_EQ(SFTPListing::rawEntries(listing).size(), 1) << c.name.toStdString();
    }
}

TEST(SFTPListing, BatchOutputGivesOneListPerLs)
{
    struct Case {
        QString output;
        QList<QStringList> names;
    };
    const QString fileA = u"-rw-r--r-- 1 u g 1 Jan 1 00:00 one\n"_s;
    const QString fileB = u"-rw-r--r-- 1 u g 1 Jan 1 00:00 two\n"_s;
    const Case cases[] = {
        {u""_s, {}},
        {u"sftp> cd /a\n"_s + fileA, {}},
        {fileA + u"sftp> ls -la \"/a\"\n"_s + fileA + fileB + u"sftp> cd /b\nsftp> ls -la \"/b\"\n"_s,
         {{u"one"_s, u"two"_s}, {}}},
        // Another command's echo ends a block: what it printed (a "pwd"'s
        // folder, say) is no entry; "." and ".." are dropped.
        {u"sftp> ls -la\n-rw-r--r-- 1 u g 1 Jan 1 00:00 .\n"_s + fileA + u"sftp> pwd\n"_s + fileB,
         {{u"one"_s}}},
        {u"sftp> ls \"/missing\"\nCan't ls: \"/missing\" not found\nsftp> ls\n"_s + fileB, {{}, {u"two"_s}}},
        // An empty line goes on with the name before it ("one\n").
        {u"sftp> ls\n"_s + fileA + u"\n"_s + fileB + u"sftp> ls\n"_s + fileB + u"\n"_s, {{u"two"_s}, {}}},
    };
    for (const Case& c : cases) {
        QList<QStringList> names;
        for (const QList<RemoteEntry>& list : SFTPListing::parseBatchOutput(c.output)) {
            names.append(QStringList());
            for (const RemoteEntry& e : list)
                names.last().append(e.name);
        }
        EXPECT_EQ(names, c.names) << c.output.toStdString();
    }
}
