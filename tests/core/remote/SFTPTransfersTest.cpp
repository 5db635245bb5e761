#include "core/remote/RemoteReplace.h"
#include "core/remote/SFTPProgressParser.h"
#include "core/remote/SFTPProgressTally.h"
#include "core/remote/SFTPTransfers.h"

#include "tests/support/QtPrinters.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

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
    EXPECT_EQ(SFTPProgressParser::parseAll(u"a  1%\rb  2%\r\n\nc\u2028d\u0085e\vf\fg"_s),
              (QStringList{u"a  1%"_s, u"b  2%"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s}));
    EXPECT_EQ(SFTPProgressParser::parseAll(u"\r\r"_s), QStringList());
}

TEST(SFTPProgressTally, CountsAFileWhenTheNextOneStarts)
{
    SFTPProgressTally tally;
    EXPECT_EQ(tally.transferredBytes(), 0);
    tally.update({u"a"_s, 50, 500});
    tally.update({u"a"_s, 100, 1000});
    EXPECT_EQ(tally.filesFinished, 0);
    EXPECT_EQ(tally.transferredBytes(), 1000);
    tally.update({u"b"_s, 10, 30});
    EXPECT_EQ(tally.filesFinished, 1);
    EXPECT_EQ(tally.finishedBytes, 1000);
    EXPECT_EQ(tally.transferredBytes(), 1030);

    SFTPProgressTally huge;
    huge.update({u"a"_s, 1, std::numeric_limits<qint64>::max()});
    huge.update({u"b"_s, 1, std::numeric_limits<qint64>::max()});
    EXPECT_EQ(huge.transferredBytes(), std::numeric_limits<qint64>::max());
}

TEST(SFTPTransfers, StagedUpload)
{
    const QString stamp = u"2024-05-06 070809"_s;
    const std::optional<QStringList> lines = SFTPTransfers::uploadBatch(
        {{u"/l/n.txt"_s, u"n.txt"_s, false},
         {u"/l/e.txt"_s, u"e.txt"_s, false},
         {u"l/f.txt"_s, u"f.txt"_s, false},
         {u"/l/dir"_s, u"dir"_s, true},
         {u"/l/new dir"_s, u"new dir"_s, true}},
        u"/srv"_s, {u"e.txt"_s, u"f.txt"_s, u"dir"_s}, stamp, countingTokens());
    const QStringList expected{
        u"cd \"/srv\""_s,
        u"put -p \"/l/n.txt\" \"/srv/.vorel-up-T1-n.txt\""_s,
        u"rename -l \"/srv/.vorel-up-T1-n.txt\" \"/srv/n.txt\""_s,
        u"put -p \"/l/e.txt\" \"/srv/.vorel-up-T2-e.txt\""_s,
        u"-mkdir \"/srv/.vorel-replaced\""_s,
        u"mkdir \"/srv/.vorel-replaced/2024-05-06 070809 T3\""_s,
        u"rename -l \"/srv/e.txt\" \"/srv/.vorel-replaced/2024-05-06 070809 T3/e.txt\""_s,
        u"rename -l \"/srv/.vorel-up-T2-e.txt\" \"/srv/e.txt\""_s,
        u"put -p \"./l/f.txt\" \"/srv/.vorel-up-T4-f.txt\""_s,
        u"rename -l \"/srv/f.txt\" \"/srv/.vorel-replaced/2024-05-06 070809 T3/f.txt\""_s,
        u"rename -l \"/srv/.vorel-up-T4-f.txt\" \"/srv/f.txt\""_s,
        u"put -r -p \"/l/dir\""_s,
        u"put -r -p \"/l/new dir\" \"/srv/.vorel-up-T5-new dir\""_s,
        u"rename -l \"/srv/.vorel-up-T5-new dir\" \"/srv/new dir\""_s,
    };
    EXPECT_EQ(lines, expected);

    EXPECT_EQ(SFTPTransfers::uploadBatch({{u"a"_s, u"a"_s, false}}, u""_s, {}, stamp, countingTokens()),
              (QStringList{u"cd \"./\""_s, u"put -p \"./a\" \".vorel-up-T1-a\""_s,
                           u"rename -l \".vorel-up-T1-a\" \"a\""_s}));

    // The staging name of a long name is cut to 255 bytes, between characters.
    const QString token = SFTPTransfers::newUUIDToken();
    const QString longName = u"x"_s + QString(127, u'é');
    const auto longLines = SFTPTransfers::uploadBatch({{u"/l/x"_s, longName, false}}, u"/srv"_s, {}, stamp,
                                                      [&] { return token; });
    ASSERT_TRUE(longLines);
    const QString put = longLines->value(1);
    const QString staging = put.mid(put.indexOf(uploadStagingPrefix)).chopped(1);
    EXPECT_EQ(staging.toUtf8().size(), 254) << staging.toStdString();
    EXPECT_TRUE(longName.startsWith(staging.mid(uploadStagingPrefix.size() + token.size() + 1)));
    EXPECT_TRUE(SFTPTransfers::newUUIDToken() != SFTPTransfers::newUUIDToken());
}

TEST(SFTPTransfers, StagedUploadRefusesLineBreaksAndNul)
{
    const QString stamp = u"2024-05-06 070809"_s;
    const QString bad = u"x\n!touch M"_s;
    EXPECT_FALSE(SFTPTransfers::uploadBatch({{bad, u"x"_s, false}}, u"/srv"_s, {}, stamp));
    EXPECT_FALSE(SFTPTransfers::uploadBatch({{u"/l/x"_s, bad, false}}, u"/srv"_s, {}, stamp));
    EXPECT_FALSE(SFTPTransfers::uploadBatch({{u"/l/x"_s, u"x"_s, false}}, u"/srv\r"_s, {}, stamp));
    EXPECT_FALSE(SFTPTransfers::uploadBatch({{u"/l/x"_s, u"x"_s, false}}, u"/srv"_s, {}, u"a\nb"_s));
    EXPECT_FALSE(SFTPTransfers::uploadBatch({{u"/l/x"_s, u"x"_s, false}}, u"/srv"_s, {}, stamp,
                                            [] { return QString(QChar(0)); }));
}

TEST(RemoteReplace, DateTextsUseLocalTimeAndPosixDigits)
{
    qputenv("TZ", "Asia/Kolkata");
    const QDateTime date(QDate(2024, 5, 6), QTime(1, 2, 3), QTimeZone::utc());
    EXPECT_EQ(RemoteReplace::timestamp(date), u"2024-05-06 063203"_s);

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

    EXPECT_EQ(RemoteReplace::replacedPath(u"/srv"_s, u"e.txt"_s), u"/srv/.vorel-replaced/e.txt"_s);
    EXPECT_EQ(RemoteReplace::replacedPath(u"/"_s, u"e.txt"_s), u"/.vorel-replaced/e.txt"_s);
    EXPECT_EQ(RemoteReplace::replacedPath(u""_s, u"e.txt"_s), u".vorel-replaced/e.txt"_s);
}
