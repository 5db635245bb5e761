/*
 * Checks the text handed to the sftp program: its argument list and the batch lines for transfers,
 * deletes and permissions, along with the helpers for remote paths, names and conflicts. The
 * builders return an optional, where no value means the input was refused and an empty list means
 * there is nothing to do. Quoting and refusal work together: quotes and backslashes can be escaped
 * within a line, but a line break can't, so it rejects the whole batch.
 */
#include "core/remote/RemoteConflicts.h"
#include "core/remote/RemoteName.h"
#include "core/remote/RemotePath.h"
#include "core/remote/SFTPCommands.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(SFTPCommands, ArgumentsEndWithTheDestinationAfterDoubleDash)
{
    // The folder "/srv" doesn't appear among the arguments. BatchMode keeps ssh from asking for a
    // password, which nobody could answer here.
    const SFTPServer server{u"example.org"_s, u"admin"_s, 2222, u"/srv"_s};
    EXPECT_EQ(SFTPCommands::arguments(u"/tmp/b"_s, server),
              (QStringList{u"-b"_s, u"/tmp/b"_s, u"-P"_s, u"2222"_s, u"-o"_s, u"BatchMode=yes"_s, u"-o"_s,
                           u"ConnectTimeout=10"_s, u"-o"_s, u"ServerAliveInterval=15"_s, u"--"_s,
                           u"admin@example.org"_s}));
    const QStringList withOptions =
        *SFTPCommands::arguments(u"/tmp/b"_s, {u"h"_s, {}, 22, {}}, {u"-i"_s, u"/k"_s});
    // The fixed arguments take up the first ten places, so extra options land after them but still
    // before the double dash. Without a user the destination is the bare host.
    EXPECT_EQ(withOptions.mid(10), (QStringList{u"-i"_s, u"/k"_s, u"--"_s, u"h"_s}));
}

TEST(SFTPCommands, ArgumentsRefuseUnsafeLogins)
{
    // A leading hyphen could turn a destination into an option, and blanks or control characters
    // have no place in a login. Hyphens further in are ordinary, as the accepted login at the end
    // shows.
    const SFTPServer refused[] = {
        {u""_s, u"u"_s, 22, {}},
        {u"  "_s, {}, 22, {}},
        {u"-oProxyCommand=touch M"_s, {}, 22, {}},
        {u"host"_s, u"-oProxyCommand=touch M"_s, 22, {}},
        {u"host name"_s, {}, 22, {}},
        {u" host"_s, {}, 22, {}},
        {u"host"_s, u"a b"_s, 22, {}},
        {u"host\n"_s, {}, 22, {}},
        {u"host"_s, u"u\u0001"_s, 22, {}},
        {u"host"_s, u"u\tx"_s, 22, {}},
    };
    for (const SFTPServer& server : refused)
        EXPECT_FALSE(SFTPCommands::arguments(u"/tmp/b"_s, server)) << server.destination().toStdString();
    EXPECT_TRUE(SFTPCommands::arguments(u"/tmp/b"_s, {u"h-1.example"_s, u"ad-min"_s, 22, {}}));
}

TEST(SFTPCommands, Quoting)
{
    struct Case {
        QString path;
        QString quoted;
        QString dotted;
    };
    // Backslash and double quote each get a backslash. The dotted form puts "./" before relative
    // paths, so that "-x" can't be read as an option; absolute paths already start with a slash
    // and stay as they are.
    const Case cases[] = {
        {u"a\\\""_s, u"\"a\\\\\\\"\""_s, u"\"./a\\\\\\\"\""_s},
        {u"/srv/x"_s, u"\"/srv/x\""_s, u"\"/srv/x\""_s},
        {u"-x"_s, u"\"-x\""_s, u"\"./-x\""_s},
        {u"a*b?[c]"_s, u"\"a*b?[c]\""_s, u"\"./a*b?[c]\""_s},
        {u""_s, u"\"\""_s, u"\"./\""_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SFTPCommands::quoted(c.path), c.quoted);
        EXPECT_EQ(SFTPCommands::quotedDotted(c.path), c.dotted);
    }
}

TEST(SFTPCommands, Batches)
{
    struct Case {
        const char* what;
        std::optional<QStringList> lines;
        std::optional<QStringList> expected;
    };
    // Folders are removed deepest first because rmdir needs them empty. Depth counts real
    // components: /a/b/c has three, while /a/b, /x//y/ and /a/d have two each and keep their given
    // order. The mode 493 is octal 755, and 0104755 loses its file type bits to become 4755. The
    // group is set first because changing it can clear the set-ID bits that chmod sets.
    const Case cases[] = {
        {"download from a folder with a slash",
         SFTPCommands::downloadBatch({u"x"_s}, u"/srv/"_s, u"/home/u/Down loads"_s),
         QStringList{u"lcd \"/home/u/Down loads\""_s, u"get -r -p \"/srv/x\""_s}},
        {"download from the empty folder",
         SFTPCommands::downloadBatch({u"x"_s, u"-y"_s}, u""_s, u"rel"_s),
         QStringList{u"lcd \"rel\""_s, u"get -r -p \"./x\""_s, u"get -r -p \"./-y\""_s}},
        {"download of nothing", SFTPCommands::downloadBatch({}, u"/srv"_s, u"/l"_s), QStringList{u"lcd \"/l\""_s}},
        {"plain upload",
         SFTPCommands::putBatch({u"/l/a"_s, u"b"_s}, u"srv"_s),
         QStringList{u"cd \"./srv\""_s, u"put -r -p \"/l/a\""_s, u"put -r -p \"./b\""_s}},
        {"delete: files first, folders deepest first, ties in given order",
         SFTPCommands::deleteBatch({u"/a/f"_s}, {u"/a"_s, u"/a/b/c"_s, u"/a/b"_s, u"/x//y/"_s, u"/a/d"_s}),
         QStringList{u"rm \"/a/f\""_s, u"rmdir \"/a/b/c\""_s, u"rmdir \"/a/b\""_s, u"rmdir \"/x//y/\""_s,
                     u"rmdir \"/a/d\""_s, u"rmdir \"/a\""_s}},
        {"delete of nothing", SFTPCommands::deleteBatch({}, {}), QStringList{}},
        {"group before mode",
         SFTPCommands::permissionLines({u"/p"_s, u"/q"_s}, 493, u"20"_s),
         QStringList{u"chgrp 20 \"/p\""_s, u"chmod 755 \"/p\""_s, u"chgrp 20 \"/q\""_s, u"chmod 755 \"/q\""_s}},
        {"mode cut to twelve bits", SFTPCommands::permissionLines({u"/p"_s}, 0104755, std::nullopt),
         QStringList{u"chmod 4755 \"/p\""_s}},
        {"small mode padded", SFTPCommands::permissionLines({u"/p"_s}, 7, std::nullopt),
         QStringList{u"chmod 007 \"/p\""_s}},
        {"neither", SFTPCommands::permissionLines({u"/p"_s}, std::nullopt, std::nullopt), QStringList{}},
        {"no paths", SFTPCommands::permissionLines({}, 0644, u"1"_s), QStringList{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.lines, c.expected) << c.what;
}

TEST(SFTPCommands, BatchesRefuseLineBreaksAndNul)
{
    // Each batch line is one sftp command, and one that starts with "!" runs in the local shell,
    // so a break inside a name would add a command. One bad name refuses the batch even if good
    // ones precede it.
    const QString bad[] = {u"x\n!touch M"_s, u"x\r"_s, u"x"_s + QChar(u'\0') + u"y"_s};
    for (const QString& b : bad) {
        EXPECT_FALSE(SFTPCommands::downloadBatch({u"ok"_s, b}, u"/srv"_s, u"/l"_s));
        EXPECT_FALSE(SFTPCommands::downloadBatch({u"ok"_s}, b, u"/l"_s));
        EXPECT_FALSE(SFTPCommands::downloadBatch({u"ok"_s}, u"/srv"_s, b));
        EXPECT_FALSE(SFTPCommands::putBatch({b}, u"/srv"_s));
        EXPECT_FALSE(SFTPCommands::putBatch({u"/ok"_s}, b));
        EXPECT_FALSE(SFTPCommands::deleteBatch({b}, {}));
        EXPECT_FALSE(SFTPCommands::deleteBatch({}, {u"/ok"_s, b}));
        EXPECT_FALSE(SFTPCommands::permissionLines({b}, 0644, std::nullopt));
    }
    // Only a numeric group ID in ASCII digits is accepted. The last entry is an Arabic-Indic one,
    // which Unicode counts as a digit but sftp's chgrp wouldn't read as a number.
    const QString groups[] = {u"staff"_s, u""_s, u"1 2"_s, u"-1"_s, u"1;rm x"_s, u"\u0661"_s};
    for (const QString& group : groups)
        EXPECT_FALSE(SFTPCommands::permissionLines({u"/p"_s}, std::nullopt, group)) << group.toStdString();
}

TEST(RemotePath, JoinAndParent)
{
    EXPECT_EQ(RemotePath::join(u""_s, u"x"_s), u"x"_s);
    EXPECT_EQ(RemotePath::join(u"/srv"_s, u"x"_s), u"/srv/x"_s);
    EXPECT_EQ(RemotePath::join(u"/srv/"_s, u"x"_s), u"/srv/x"_s);
    EXPECT_EQ(RemotePath::join(u"/"_s, u"x"_s), u"/x"_s);

    // The root is its own parent, so going up stops there. A trailing slash is ignored, and a
    // relative path with one component has the empty path as parent, which join turns back into a
    // plain name.
    const std::pair<QString, QString> parents[] = {
        {u"/"_s, u"/"_s}, {u"/a"_s, u"/"_s}, {u"/a/b/"_s, u"/a"_s}, {u"/a/b"_s, u"/a"_s},
        {u"a"_s, u""_s},  {u"a/"_s, u""_s},  {u"a/b"_s, u"a"_s},    {u""_s, u""_s},
    };
    for (const auto& [path, parent] : parents)
        EXPECT_EQ(RemotePath::parent(path), parent) << path.toStdString();
}

TEST(RemoteName, Validation)
{
    // Spaces and tabs around a name are trimmed first, so " . " is refused as ".". Line breaks
    // aren't trimmed but refused, even at the end. Three dots are an ordinary name.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {u"  notes  "_s, u"notes"_s}, {u"\tx y\t"_s, u"x y"_s}, {u"   "_s, std::nullopt}, {u"a/b"_s, std::nullopt},
        {u".."_s, std::nullopt},      {u" . "_s, std::nullopt}, {u"x\n"_s, std::nullopt}, {u"x\ry"_s, std::nullopt},
        {u"..."_s, u"..."_s},         {u"a"_s + QChar(0) + u"b"_s, std::nullopt},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(RemoteName::validated(name), expected) << name.toStdString();
}

TEST(RemoteConflicts, ExistingNamesInListOrder)
{
    // Order and repeats come from the first list, so "b" is reported twice. Case counts: "A"
    // doesn't clash with "a".
    EXPECT_EQ(RemoteConflicts::existing({u"b"_s, u"a"_s, u"c"_s, u"b"_s}, {u"a"_s, u"b"_s}),
              (QStringList{u"b"_s, u"a"_s, u"b"_s}));
    EXPECT_EQ(RemoteConflicts::existing({u"A"_s}, {u"a"_s}), QStringList());
}
