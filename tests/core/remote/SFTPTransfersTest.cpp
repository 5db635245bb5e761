/*
 * Checks both directions of sftp transfers without a server: the batch lines made for uploads, and
 * the progress and listings read back from output. The local side is real files in a temporary
 * folder, while the server side is a map of entries served by a fake lister. Stamps and tokens are
 * passed in, so whole batches can be compared as text. The last tests cover a lister built on a
 * fake command runner and the names given to kept and conflicting items.
 */
#include "core/remote/RemoteReplace.h"
#include "core/remote/SFTPProgressParser.h"
#include "core/remote/SFTPProgressTally.h"
#include "core/platform/FileOps.h"
#include "core/remote/SFTPTransfers.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Gives T1, T2 and so on. The counter sits behind a shared pointer, so copies of the returned
// function go on counting together, and each call of countingTokens() starts again at T1.
SFTPTransfers::TokenGenerator countingTokens()
{
    auto next = std::make_shared<int>(0);
    return [next]() -> QString { return u"T"_s + QString::number(++*next); };
}

} // namespace

TEST(SFTPProgressParser, Lines)
{
    struct Case {
        QString line;
        std::optional<SFTPProgressLine> expected;
    };
    // Units are powers of 1024: 4.5GB is 4.5 * 1024^3 = 4831838208. A percentage over 100 is cut
    // to 100, but one of four digits makes the line no progress line, as do an unknown unit, a
    // missing speed or time, and an echoed command. 8388608TB is 2^23 * 2^40 = 2^63, one more than
    // a qint64 holds, while 8388607.5TB is 2^39 bytes below that and still fits.
    const Case cases[] = {
        {u"photo.jpg      45%  1234KB   1.2MB/s   00:03 ETA"_s, SFTPProgressLine{u"photo.jpg"_s, 45, 1234 * 1024}},
        {u"big.iso   100%  4.5GB  80.0MB/s   01:02"_s, SFTPProgressLine{u"big.iso"_s, 100, 4831838208}},
        {u"x   12%  300  10.0KB/s   00:10 ETA"_s, SFTPProgressLine{u"x"_s, 12, 300}},
        {u"\r  two words.txt   3%  7B  7.0B/s  --:-- ETA  \r\n"_s, SFTPProgressLine{u"two words.txt"_s, 3, 7}},
        {u"big   1%  1.5TB  1.0GB/s  99:00:00 ETA"_s, SFTPProgressLine{u"big"_s, 1, 1649267441664}},
        {u"over   250%  1KB  1.0KB/s  00:01"_s, SFTPProgressLine{u"over"_s, 100, 1024}},
        {u"sftp> put -p a.txt   10%  1KB  1.0KB/s  00:01"_s, std::nullopt},
        {u"a.txt   10%  1KB"_s, std::nullopt},
        {u"   10%  1KB  1.0KB/s  00:01"_s, std::nullopt},
        {u"a   1000%  1KB  1.0KB/s  00:01"_s, std::nullopt},
        {u"a   10%  1PB  1.0KB/s  00:01"_s, std::nullopt},
        // Amounts whose byte count does not fit in 64 bits.
        {u"a   10%  9999999999999999999999  1.0KB/s  00:01"_s, std::nullopt},
        {u"a   10%  9000000TB  1.0KB/s  00:01"_s, std::nullopt},
        {u"a   10%  8388608.0TB  1.0KB/s  00:01"_s, std::nullopt},
        {u"a   10%  8388607.5TB  1.0KB/s  00:01"_s, SFTPProgressLine{u"a"_s, 10, 9223371487098961920}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SFTPProgressParser::parse(c.line), c.expected) << c.line.toStdString();
}

TEST(SFTPProgressParser, TerminalOutputSplitsAtEveryLineBreak)
{
    // A progress display redraws its line after a carriage return, so one piece of output can hold
    // several states of a file. Empty pieces are dropped, and output made of breaks alone gives an
    // empty list.
    EXPECT_EQ(SFTPProgressParser::parseAll(u"a  1%\rb  2%\r\n\nc\u2028d\u0085e\vf\fg"_s),
              (QStringList{u"a  1%"_s, u"b  2%"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s}));
    EXPECT_EQ(SFTPProgressParser::parseAll(u"\r\r"_s), QStringList());
}

TEST(SFTPProgressTally, CountsAFileWhenTheNextOneStarts)
{
    SFTPProgressTally tally;
    EXPECT_EQ(tally.transferredBytes(), 0);
    // Each update carries the file's total so far, so 1000 replaces 500 instead of adding to it.
    tally.update({u"a"_s, 50, 500});
    tally.update({u"a"_s, 100, 1000});
    EXPECT_EQ(tally.filesFinished, 0);
    EXPECT_EQ(tally.transferredBytes(), 1000);
    // Only a change of name finishes a file; 100% alone does not. The last amount of "a" then
    // moves to finishedBytes, and the total is 1000 + 30.
    tally.update({u"b"_s, 10, 30});
    EXPECT_EQ(tally.filesFinished, 1);
    EXPECT_EQ(tally.finishedBytes, 1000);
    EXPECT_EQ(tally.transferredBytes(), 1030);

    // The sum of two such files does not fit in a qint64, and signed overflow is undefined in C++,
    // so the total has to stop at the maximum.
    SFTPProgressTally huge;
    huge.update({u"a"_s, 1, std::numeric_limits<qint64>::max()});
    huge.update({u"b"_s, 1, std::numeric_limits<qint64>::max()});
    EXPECT_EQ(huge.transferredBytes(), std::numeric_limits<qint64>::max());
}

class SFTPTransfersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        base = dir.path();
    }

    // Makes the parent folders as needed. Each file holds one byte, so a count of files and a sum
    // of their bytes come out the same in these tests.
    void write(const QString& relative)
    {
        QDir().mkpath(QFileInfo(base + u'/' + relative).absolutePath());
        TestFiles::writeFile(QFile::encodeName(base + u'/' + relative), "x");
    }

    // Lists the server folders of `server`; any other folder fails to list.
    RemoteMerge::Lister lister(const QHash<QString, QList<RemoteEntry>>& server)
    {
        // The server map is copied into the function, but the log of folders belongs to the
        // fixture, so the lister must not outlive the test. A folder is logged before it is looked
        // up, so failed listings are recorded too.
        return [this, server](const QString& folder) -> std::expected<QList<RemoteEntry>, QString> {
            listed.append(folder);
            if (!server.contains(folder))
                return std::unexpected(u"no such folder "_s + folder);
            return server.value(folder);
        };
    }

    QTemporaryDir dir;
    QString base;
    QStringList listed;
};

namespace {

RemoteEntry serverItem(const QString& name, RemoteEntry::Kind kind)
{
    RemoteEntry made;
    made.name = name;
    made.kind = kind;
    return made;
}

} // namespace

TEST_F(SFTPTransfersTest, StagedUpload)
{
    using K = RemoteEntry::Kind;
    const QString stamp = u"2024-05-06 070809"_s;
    write(u"n.txt"_s);
    write(u"e.txt"_s);
    write(u"dir/a.txt"_s);
    write(u"dir/b.txt"_s);
    write(u"dir/sub/c.txt"_s);
    write(u"new dir/x.txt"_s);
    ASSERT_EQ(::symlink("a.txt", QFile::encodeName(base + u"/dir/link"_s).constData()), 0);
    // The map after "/srv" says which names the server already holds. e.txt is therefore replaced
    // and dir merged, while n.txt and "new dir" are new. "other" matches no uploaded item and
    // leaves no trace in the batch. The lister knows only /srv/dir, the one folder that has to be
    // merged.
    const auto batch = SFTPTransfers::uploadBatch(
        {{base + u"/n.txt"_s, u"n.txt"_s},
         {base + u"/e.txt"_s, u"e.txt"_s},
         {base + u"/dir"_s, u"dir"_s},
         {base + u"/new dir"_s, u"new dir"_s}},
        u"/srv"_s, {{u"e.txt"_s, K::file}, {u"dir"_s, K::folder}, {u"other"_s, K::file}}, stamp,
        lister({{u"/srv/dir"_s, {serverItem(u"a.txt"_s, K::file), serverItem(u"old.txt"_s, K::file)}}}),
        countingTokens());
    ASSERT_TRUE(batch.has_value()) << batch.error().toStdString();
    // The run's kept-items folder takes the first token.
    const QString kept = u"/srv/.vorel-replaced/2024-05-06 070809 T1"_s;
    const QString l = u'"' + base;
    // Each item goes up under a staging name, then the old one moves to the kept folder, and only
    // then does the new one take its name; an upload that breaks off leaves the old item in place.
    // The kept folder is made just before the first replacement. The dash in "-mkdir" lets the
    // batch go on if that folder exists already. "rename -l" avoids the POSIX rename extension,
    // which would overwrite a target.
    const QStringList expected{
        u"cd \"/srv\""_s,
        u"put -p "_s + l + u"/n.txt\" \"/srv/.vorel-up-T2-n.txt\""_s,
        u"rename -l \"/srv/.vorel-up-T2-n.txt\" \"/srv/n.txt\""_s,
        u"put -p "_s + l + u"/e.txt\" \"/srv/.vorel-up-T3-e.txt\""_s,
        u"-mkdir \"/srv/.vorel-replaced\""_s,
        u"mkdir \""_s + kept + u'"',
        u"rename -l \"/srv/e.txt\" \""_s + kept + u"/e.txt\""_s,
        u"rename -l \"/srv/.vorel-up-T3-e.txt\" \"/srv/e.txt\""_s,
        // A folder on both sides is merged: its replaced child is kept
        // below the same path, its new subfolder goes up whole.
        u"put -p "_s + l + u"/dir/a.txt\" \"/srv/dir/.vorel-up-T4-a.txt\""_s,
        u"mkdir \""_s + kept + u"/dir\""_s,
        u"rename -l \"/srv/dir/a.txt\" \""_s + kept + u"/dir/a.txt\""_s,
        u"rename -l \"/srv/dir/.vorel-up-T4-a.txt\" \"/srv/dir/a.txt\""_s,
        u"put -p "_s + l + u"/dir/b.txt\" \"/srv/dir/.vorel-up-T5-b.txt\""_s,
        u"rename -l \"/srv/dir/.vorel-up-T5-b.txt\" \"/srv/dir/b.txt\""_s,
        u"put -r -p "_s + l + u"/dir/sub\" \"/srv/dir/.vorel-up-T6-sub\""_s,
        u"rename -l \"/srv/dir/.vorel-up-T6-sub\" \"/srv/dir/sub\""_s,
        u"put -r -p "_s + l + u"/new dir\" \"/srv/.vorel-up-T7-new dir\""_s,
        u"rename -l \"/srv/.vorel-up-T7-new dir\" \"/srv/new dir\""_s,
    };
    EXPECT_EQ(batch->lines, expected);
    // The link inside the merged folder is named here and takes no token: dir/a.txt, dir/b.txt and
    // dir/sub get T4, T5 and T6.
    EXPECT_EQ(batch->leftOut, QStringList{base + u"/dir/link"_s});
    EXPECT_EQ(batch->unshown, QStringList{});
    // "new dir" is not on the server, so it is sent whole and nothing is listed for it.
    EXPECT_EQ(listed, QStringList{u"/srv/dir"_s});
    // Each rename into place names the item whose name it takes.
    const QHash<QString, QString> places{{expected[2], u"n.txt"_s},    {expected[7], u"e.txt"_s},
                                         {expected[11], u"dir/a.txt"_s}, {expected[13], u"dir/b.txt"_s},
                                         {expected[15], u"dir/sub"_s},   {expected[17], u"new dir"_s}};
    // The keys are taken from the expected lines by index, so adding or removing a line there
    // shifts them. Puts, mkdirs and moves into the kept folder have no place.
    EXPECT_EQ(batch->places, places);

    // Relative paths are written with "./" in front, so that none reads as an option.
    write(u"-a"_s);
    const QString working = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(base));
    const auto relative = SFTPTransfers::uploadBatch({{u"-a"_s, u"-a"_s}}, u""_s, {{u"-a"_s, K::file}}, stamp,
                                                     lister({}), countingTokens());
    // The working folder belongs to the whole process. It is restored before the next ASSERT,
    // which would leave the function on failure and keep later tests in a folder that is deleted
    // with the fixture.
    ASSERT_TRUE(QDir::setCurrent(working));
    ASSERT_TRUE(relative.has_value());
    EXPECT_EQ(relative->lines,
              (QStringList{u"cd \"./\""_s, u"put -p \"./-a\" \"./.vorel-up-T2--a\""_s,
                           u"-mkdir \"./.vorel-replaced\""_s, u"mkdir \"./.vorel-replaced/2024-05-06 070809 T1\""_s,
                           u"rename -l \"./-a\" \"./.vorel-replaced/2024-05-06 070809 T1/-a\""_s,
                           u"rename -l \"./.vorel-up-T2--a\" \"./-a\""_s}));

    // The staging name of a long name is cut to 255 bytes, between characters.
    const QString token = SFTPTransfers::newUUIDToken();
    // The name is 1 + 127 * 2 = 255 bytes, already the limit before the prefix and token are
    // added. The leading "x" decides where the cut falls: everything up to it takes an even number
    // of bytes, so a cut at 255 would leave half an "é", and the result is 254.
    const QString longName = u"x"_s + QString(127, u'é');
    const auto longLines = SFTPTransfers::uploadBatch({{base + u"/n.txt"_s, longName}}, u"/srv"_s, {}, stamp,
                                                      lister({}), [&] { return token; });
    ASSERT_TRUE(longLines);
    const QString put = longLines->lines.value(1);
    // The staging path ends the put line, so this takes everything from the prefix on and drops
    // the closing quote.
    const QString staging = put.mid(put.indexOf(uploadStagingPrefix)).chopped(1);
    EXPECT_EQ(staging.toUtf8().size(), 254) << staging.toStdString();
    // Skips the prefix, the token and the dash between token and name; what is left must be an
    // unchanged start of the long name. This works because the generator above returns the same
    // known token each time.
    EXPECT_TRUE(longName.startsWith(staging.mid(uploadStagingPrefix.size() + token.size() + 1)));
    EXPECT_TRUE(SFTPTransfers::newUUIDToken() != SFTPTransfers::newUUIDToken());
}

TEST_F(SFTPTransfersTest, AWholeFolderIsCutIntoSharesOfItsTopLevel)
{
    // "top": a.txt, b.txt, c.txt, "s 1" (two files and a subfolder with one),
    // "s2" (one file), a link and a FIFO; mode 0750.
    write(u"top/a.txt"_s);
    write(u"top/b.txt"_s);
    write(u"top/c.txt"_s);
    write(u"top/s 1/x.txt"_s);
    write(u"top/s 1/y.txt"_s);
    write(u"top/s 1/deeper/z.txt"_s);
    write(u"top/s2/w.txt"_s);
    const QString top = base + u"/top"_s;
    ASSERT_EQ(::symlink("a.txt", QFile::encodeName(top + u"/link"_s).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(top + u"/pipe"_s).constData(), 0644), 0);
    // The umask does not affect chmod, so the mode is exactly 0750 for the check of the finish
    // line.
    ASSERT_EQ(::chmod(QFile::encodeName(top).constData(), 0750), 0);
    const QString to = u"/srv/.vorel-up-T1-top"_s;
    const QString l = u'"' + top;
    const auto put = [&](const char* name) -> QString {
        return u"put -p "_s + l + u'/' + QLatin1String(name) + u"\" \""_s + to + u'/' + QLatin1String(name) + u'"';
    };
    const auto putFolder = [&](const char* name) -> QString {
        return u"put -r -p "_s + l + u'/' + QLatin1String(name) + u"\" \""_s + to + u'/' + QLatin1String(name) + u'"';
    };
    using Share = SFTPTransfers::FolderShares::Share;
    struct Case {
        const char* what;
        qsizetype filesPerShare;
        qsizetype shareLimit;
        std::optional<QList<Share>> shares;
    };
    // There are 7 files: three loose ones, three below "s 1" and one in "s2". A subfolder is never
    // cut, so "s 1" counts as 3 in one share even when one file is enough. With a limit of 2, a
    // share needs 7 / 2 rounded up, 4 files: a, b and c make 3, so "s 1" joins them for 6. With 4
    // files per share, 7 is less than two full shares, and no cut is made.
    const Case cases[] = {
        {"one file a share, links and FIFOs passed over", 1, 10,
         QList<Share>{{{put("a.txt")}, 1, 1}, {{put("b.txt")}, 1, 1}, {{put("c.txt")}, 1, 1},
                      {{putFolder("s 1")}, 3, 3}, {{putFolder("s2")}, 1, 1}}},
        {"a share holds items until it has enough files", 3, 10,
         QList<Share>{{{put("a.txt"), put("b.txt"), put("c.txt")}, 3, 3}, {{putFolder("s 1")}, 3, 3},
                      {{putFolder("s2")}, 1, 1}}},
        {"no more shares than the limit: each holds more files", 1, 2,
         QList<Share>{{{put("a.txt"), put("b.txt"), put("c.txt"), putFolder("s 1")}, 6, 6}, {{putFolder("s2")}, 1, 1}}},
        {"fewer than two shares' worth goes up with its one put", 4, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto shares = SFTPTransfers::folderShares(top, to, c.filesPerShare, c.shareLimit);
        ASSERT_EQ(shares.has_value(), c.shares.has_value());
        if (!shares)
            continue;
        EXPECT_EQ(shares->make, u"mkdir \""_s + to + u'"');
        EXPECT_EQ(shares->shares, *c.shares);
        // The top folder is made by mkdir instead of being sent with "put -p", so its mode needs a
        // line of its own.
        EXPECT_EQ(shares->finish, u"chmod 750 \""_s + to + u'"');
    }

    // What put -r would refuse or cannot be written as a line keeps the one put.
    EXPECT_FALSE(SFTPTransfers::folderShares(base + u"/missing"_s, to, 1, 10));
    EXPECT_FALSE(SFTPTransfers::folderShares(top + u"/a.txt"_s, to, 1, 10));
    EXPECT_FALSE(SFTPTransfers::folderShares(top, to + u"\n"_s, 1, 10));
    // This has to stay last: the file remains in the folder, and one such name anywhere at its top
    // level refuses every cut.
    write(u"top/line\nbreak.txt"_s);
    EXPECT_FALSE(SFTPTransfers::folderShares(top, to, 1, 10));
}

// A line break or NUL where it would reach every line (the folders, the
// stamp, a token, a local folder) refuses the batch; an item whose own name
// holds one is left out and named, and the rest go.
TEST_F(SFTPTransfersTest, StagedUploadRefusesLineBreaksAndNulAndUnlistedFolders)
{
    const QString stamp = u"2024-05-06 070809"_s;
    const QString refusal = u"A file name with a line break cannot be sent with sftp."_s;
    // A batch is read line by line, and sftp runs a line starting with "!" in a local shell.
    // Written out as it is, this name would end one command and begin another.
    const QString bad = u"x\n!touch M"_s;
    const auto none = lister({});
    using Result = std::expected<SFTPTransfers::UploadBatch, QString>;
    write(bad);
    write(u"x"_s);
    const QString x = base + u"/x"_s;
    // Here the break is in the local path and the server name is plain, which refuses the whole
    // batch. In the next call only the server name holds one, so just that item is left out and
    // the batch still has its cd line.
    EXPECT_EQ(SFTPTransfers::uploadBatch({{base + u'/' + bad, u"x"_s}}, u"/srv"_s, {}, stamp, none),
              Result(std::unexpected(refusal)));
    const Result named = SFTPTransfers::uploadBatch({{u"/l/x"_s, bad}}, u"/srv"_s, {}, stamp, none);
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->lines, QStringList{u"cd \"/srv\""_s});
    EXPECT_EQ(named->leftOut, QStringList{u"/l/x"_s});
    EXPECT_EQ(SFTPTransfers::uploadBatch({{x, u"x"_s}}, u"/srv\r"_s, {}, stamp, none),
              Result(std::unexpected(refusal)));
    EXPECT_EQ(SFTPTransfers::uploadBatch({{x, u"x"_s}}, u"/srv"_s, {}, u"a\nb"_s, none),
              Result(std::unexpected(refusal)));
    EXPECT_EQ(SFTPTransfers::uploadBatch({{x, u"x"_s}}, u"/srv"_s, {}, stamp, none,
                                         [] { return QString(QChar(0)); }),
              Result(std::unexpected(refusal)));
    // A name deep inside a folder, merged or new, is left out; its
    // neighbour goes, and a new folder holding it is not sent whole.
    write(u"m/"_s + bad);
    write(u"m/fine.txt"_s);
    for (const bool merged : {true, false}) {
        SCOPED_TRACE(merged);
        // Merged, the server's /srv/m exists and is empty, so the children are handled one by one
        // anyway. New, the folder would normally go up with a single "put -r", which would take
        // the bad name along, so it has to be split up as well.
        const QHash<QString, RemoteEntry::Kind> replacing =
            merged ? QHash<QString, RemoteEntry::Kind>{{u"m"_s, RemoteEntry::Kind::folder}}
                   : QHash<QString, RemoteEntry::Kind>{};
        const Result deep = SFTPTransfers::uploadBatch({{base + u"/m"_s, u"m"_s}}, u"/srv"_s, replacing, stamp,
                                                       lister({{u"/srv/m"_s, {}}}), [] { return u"T"_s; });
        ASSERT_TRUE(deep.has_value()) << deep.error().toStdString();
        EXPECT_EQ(deep->leftOut, QStringList{base + u"/m/"_s + bad});
        EXPECT_TRUE(deep->lines.filter(u"put "_s).size() == 1 && deep->lines.filter(u"put "_s)[0].contains(u"fine.txt"_s))
            << deep->lines.join(u'\n').toStdString();
    }
    // A name the server's listing cannot show is left out too, named as
    // such: no pane could see whether the server holds it.
    for (const QString& unshown : {FileOps::decodePath("u\xffname"), u"del\x7fname"_s}) {
        SCOPED_TRACE(unshown.toStdString());
        // write() is not used here because it goes through QFile::encodeName; the name came from
        // FileOps::decodePath, and encodePath is its counterpart for getting byte FF onto the
        // disk.
        TestFiles::writeFile(FileOps::encodePath(base + u'/' + unshown), "x");
        const Result hidden = SFTPTransfers::uploadBatch({{base + u'/' + unshown, unshown}, {x, u"x"_s}}, u"/srv"_s,
                                                         {}, stamp, none, [] { return u"T"_s; });
        ASSERT_TRUE(hidden.has_value()) << hidden.error().toStdString();
        EXPECT_EQ(hidden->leftOut, QStringList{base + u'/' + unshown});
        // Such an item appears in both lists: leftOut names everything not sent, and unshown marks
        // the ones left out for this reason. In StagedUpload the link is in leftOut alone.
        EXPECT_EQ(hidden->unshown, QStringList{base + u'/' + unshown});
        EXPECT_EQ(hidden->lines.filter(u"put "_s), QStringList{u"put -p \""_s + x + u"\" \"/srv/.vorel-up-T-x\""_s});
    }
    // A server folder to merge into that cannot be listed fails the batch.
    EXPECT_EQ(SFTPTransfers::uploadBatch({{base + u"/m"_s, u"m"_s}}, u"/srv"_s, {{u"m"_s, RemoteEntry::Kind::folder}},
                                         stamp, none),
              Result(std::unexpected(u"no such folder /srv/m"_s)));
}

TEST(SFTPTransfers, FolderListerListsOneFolderInOneRun)
{
    QList<QStringList> runs;
    std::expected<QString, QString> answer = u"sftp> cd \"/srv/a b\"\nsftp> ls -la\n"
                                             "drwxr-xr-x 2 u g 4096 Jan 1 00:00 .\n"
                                             "-rw-r--r-- 1 u g 3 Jan 1 00:00 report.txt\n"
                                             "drwxr-xr-x 2 u g 4096 Jan 1 00:00 sub\n"_s;
    // The runner captures answer by reference, so assigning to it below changes what this same
    // lister receives on its next call.
    const RemoteMerge::Lister list = SFTPTransfers::folderLister([&](const QStringList& lines) {
        runs.append(lines);
        return answer;
    });
    const auto listed = list(u"/srv/a b"_s);
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 2);
    EXPECT_EQ(listed->at(0).name, u"report.txt"_s);
    EXPECT_EQ(listed->at(1).kind, RemoteEntry::Kind::folder);
    // The folder is entered first and listed without a path, which makes sftp print bare names
    // instead of names with the folder in front.
    EXPECT_EQ(runs, (QList<QStringList>{{u"cd \"/srv/a b\""_s, u"ls -la"_s}}));

    answer = std::unexpected(u"No such file or directory"_s);
    EXPECT_EQ(list(u"/srv/gone"_s).error(), u"No such file or directory"_s);
    // Output without an "ls" echo holds no listing at all. It has to be an error, because an empty
    // list would tell a merge that nothing on the server is about to be replaced.
    answer = u""_s;
    EXPECT_FALSE(list(u"/srv/quiet"_s).has_value());
    EXPECT_FALSE(list(u"/srv/a\nb"_s).has_value());
    EXPECT_EQ(runs.size(), 3) << "a folder with a line break is never sent";
}

TEST(RemoteReplace, DateTextsUseLocalTimeAndPosixDigits)
{
    // India is 5:30 ahead of UTC, so 01:02:03 becomes 06:32:03. The half hour makes the minutes
    // change too, which a zone with whole hours would not show.
    qputenv("TZ", "Asia/Kolkata");
    const QDateTime date(QDate(2024, 5, 6), QTime(1, 2, 3), QTimeZone::utc());
    EXPECT_EQ(RemoteReplace::timestamp(date), u"2024-05-06 063203"_s);

    // The stamp goes before the last extension and leaves out the seconds. A dot that starts or
    // ends the name begins no extension, so there the stamp comes at the end.
    const std::pair<QString, QString> names[] = {
        {u"report.txt"_s, u"report (Vorel 2024-05-06 0632).txt"_s},
        {u"Makefile"_s, u"Makefile (Vorel 2024-05-06 0632)"_s},
        {u"archive.tar.gz"_s, u"archive.tar (Vorel 2024-05-06 0632).gz"_s},
        {u".bashrc"_s, u".bashrc (Vorel 2024-05-06 0632)"_s},
        {u"trailing."_s, u"trailing. (Vorel 2024-05-06 0632)"_s},
    };
    for (const auto& [name, expected] : names)
        EXPECT_EQ(RemoteReplace::conflictName(name, date), expected);
    qunsetenv("TZ");

    // The root folder must not give a double slash, and an empty folder gives a relative path, not
    // one starting at the root.
    EXPECT_EQ(RemoteReplace::replacedPath(u"/srv"_s, u"e.txt"_s), u"/srv/.vorel-replaced/e.txt"_s);
    EXPECT_EQ(RemoteReplace::replacedPath(u"/"_s, u"e.txt"_s), u"/.vorel-replaced/e.txt"_s);
    EXPECT_EQ(RemoteReplace::replacedPath(u""_s, u"e.txt"_s), u".vorel-replaced/e.txt"_s);
}
