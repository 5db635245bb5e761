// The configuration text of a batch run and the reading of its transfers'
// ends from curl's standard error.
#include "core/remote/FTPBatch.h"

#include "core/platform/FileOps.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using Direction = FTPBatch::Transfer::Direction;

namespace {

FTPServer batchSite(FTPServer::Security security, bool trusts)
{
    return FTPServer(u"nas.local"_s, 2121, u"ann"_s, security, u"/"_s, trusts);
}

} // namespace

// Every value sits quoted inside its own line: a name with quotes,
// backslashes, a line feed, a leading dash or stray bytes stays one value of
// one transfer.
TEST(FTPBatch, ConfigTextKeepsEveryNameInsideItsValue)
{
    const QString strayLocal = FileOps::decodePath(QByteArray("/tmp/a\xff b"));
    const QList<FTPBatch::Transfer> transfers{
        {.direction = Direction::upload,
         .local = u"/tmp/-o \"q\" \\x\ny"_s,
         .path = u"/up/.vorel-up-1-a b"_s,
         .after = {u"RNFR /up/.vorel-up-1-a b"_s, u"RNTO /up/a b"_s},
         .before = {u"MKD /up/\"new\" -Q x"_s}},
        {Direction::download, strayLocal, u"/down/\"x\"\nurl = \"file:x\""_s, {}},
        {Direction::download, u"/tmp/small"_s, u"/small"_s, {}, 4096},
        {Direction::download, u"/tmp/large"_s, u"/large"_s, {}, FTPBatch::quickFetchSize},
    };
    const std::optional<QByteArray> text =
        FTPBatch::configText(batchSite(FTPServer::Security::explicitTLS, true), u"p\"w"_s, transfers);
    ASSERT_TRUE(text);
    const QByteArray common = "user = \"ann:p\\\"w\"\n--ftp-pasv\n--connect-timeout \"15\"\n--globoff\n--ssl-reqd\n-k\n";
    const QByteArray expected =
        common +
        "--ftp-create-dirs\n"
        "--upload-file \"/tmp/-o \\\"q\\\" \\\\x\\ny\"\n"
        "--quote \"MKD /up/\\\"new\\\" -Q x\"\n"
        "--quote \"-RNFR /up/.vorel-up-1-a b\"\n"
        "--quote \"-RNTO /up/a b\"\n"
        "--url \"ftp://nas.local:2121/up/.vorel-up-1-a%20b\"\n"
        "--write-out \"%{stderr}\\n\x1evorel-end 0 %{exitcode} %{errormsg}\\n\"\n"
        "next\n" +
        common +
        "--output \"/tmp/a\xff b\"\n"
        "--url \"ftp://nas.local:2121/down/%22x%22%0Aurl%20=%20%22file:x%22\"\n"
        "--write-out \"%{stderr}\\n\x1evorel-end 1 %{exitcode} %{errormsg}\\n\"\n"
        "next\n" +
        common +
        "--output \"/tmp/small\"\n"
        "--ignore-content-length\n"
        "--url \"ftp://nas.local:2121/small\"\n"
        "--write-out \"%{stderr}\\n\x1evorel-end 2 %{exitcode} %{errormsg}\\n\"\n"
        "next\n" +
        common +
        "--output \"/tmp/large\"\n"
        "--url \"ftp://nas.local:2121/large\"\n"
        "--write-out \"%{stderr}\\n\x1evorel-end 3 %{exitcode} %{errormsg}\\n\"\n";
    EXPECT_EQ(*text, expected);
    EXPECT_EQ(FTPBatch::arguments(), (QStringList{u"-q"_s, u"--progress-bar"_s, u"-K"_s, u"-"_s}));
}

TEST(FTPBatch, ConfigTextRefusesWhatCannotTravelWhole)
{
    const FTPServer site = batchSite(FTPServer::Security::plain, false);
    struct Case {
        const char* what;
        QString password;
        FTPBatch::Transfer transfer;
    };
    const QList<Case> cases{
        {"a NUL in the password", u"p\0w"_s, {Direction::download, u"/tmp/a"_s, u"/a"_s, {}}},
        {"a relative local path", u"pw"_s, {Direction::download, u"tmp/a"_s, u"/a"_s, {}}},
        {"standard input as the file", u"pw"_s, {Direction::upload, u"-"_s, u"/a"_s, {}}},
        {"a line break in a command", u"pw"_s, {Direction::upload, u"/tmp/a"_s, u"/a"_s, {u"RNTO /b\nDELE /c"_s}}},
        {"a NUL in a command", u"pw"_s, {Direction::upload, u"/tmp/a"_s, u"/a"_s, {u"RNTO /b\0c"_s}}},
        // Before the transfer, a leading "*" would let a refusal pass and a "-" move the command after it.
        {"a command before that may fail", u"pw"_s, {.direction = Direction::upload, .local = u"/tmp/a"_s, .path = u"/a"_s, .before = {u"*MKD /a"_s}}},
        {"a command before sent after", u"pw"_s, {.direction = Direction::upload, .local = u"/tmp/a"_s, .path = u"/a"_s, .before = {u"-MKD /a"_s}}},
        {"a line break in a command before", u"pw"_s, {.direction = Direction::upload, .local = u"/tmp/a"_s, .path = u"/a"_s, .before = {u"MKD /a\nDELE /b"_s}}},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(FTPBatch::configText(site, c.password, {c.transfer})) << c.what;
}

// The stream as curl writes it: progress bars redrawn with carriage
// returns, curl's own error line, the end lines; read whole and cut at every
// byte, the ends come out the same. A line that only looks like an end
// (out of order, malformed, or from before) changes nothing.
TEST(FTPBatch, EndReaderFindsEveryEndWhereverTheStreamIsCut)
{
    const QByteArray stream = "\r#####                     12.5%\r##########           55.0%\r####### 100.0%\n"
                              "\x1evorel-end 0 0 \n"
                              "\x1evorel-end 5 0 \n"
                              "\x1evorel-end x 0 \n"
                              "curl: (78) RETR response: 550\n"
                              "\x1evorel-end 1 78 RETR response: 550\n"
                              "\r###   40.0%"
                              "\n\x1evorel-end 0 0 \n"
                              "\n\x1evorel-end 2 21 QUOT string not accepted: MKD /a b\n"
                              "\r## 7.5%";
    const QList<FTPBatch::End> expected{
        {0, 0, {}}, {1, 78, u"RETR response: 550"_s}, {2, 21, u"QUOT string not accepted: MKD /a b"_s}};
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        FTPBatch::EndReader reader;
        QList<FTPBatch::End> ends = reader.feed(QByteArrayView(stream).first(cut));
        ends += reader.feed(QByteArrayView(stream).sliced(cut));
        EXPECT_EQ(ends, expected) << "cut at " << cut;
        EXPECT_EQ(reader.fraction(), std::optional<double>(0.075)) << "cut at " << cut;
    }

    // An end line past the bound is dropped whole; the next one still counts.
    FTPBatch::EndReader reader;
    EXPECT_TRUE(reader.feed(QByteArray("\x1evorel-end 0 0 " + QByteArray(70 * 1024, 'x') + '\n')).isEmpty());
    EXPECT_EQ(reader.feed("\x1evorel-end 0 0 \n"), (QList<FTPBatch::End>{{0, 0, {}}}));
}

// A long transfer's bar, redrawn over and over as curl draws it (79
// columns, the percentage last) and read in pieces of any size: the
// fraction it tells is always one that was drawn, and never goes back. A
// redraw cut inside its percentage ("28.5%" read as "8.5%") would send the
// card's bar back and forth.
TEST(FTPBatch, EndReaderTellsOnlyDrawnFractionsInPiecesOfAnySize)
{
    QByteArray stream;
    QList<double> drawn;
    for (int tenths = 1; tenths <= 1000; tenths += 7) {
        const int filled = tenths * 72 / 1000;
        stream += '\r' + QByteArray(filled, '#') + QByteArray(72 - filled, ' ')
                  + QByteArray::number(tenths / 10.0, 'f', 1).rightJustified(6, ' ') + '%';
        drawn.append(tenths / 1000.0);
    }
    for (qsizetype piece = 1; piece <= 160; ++piece) {
        FTPBatch::EndReader reader;
        double last = 0;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            EXPECT_TRUE(reader.feed(QByteArrayView(stream).sliced(at, std::min(piece, stream.size() - at))).isEmpty());
            const std::optional<double> fraction = reader.fraction();
            if (!fraction)
                continue;
            ASSERT_TRUE(std::ranges::any_of(drawn, [&](double value) { return std::abs(value - *fraction) < 1e-9; }))
                << "pieces of " << piece << ": " << *fraction << " was never drawn";
            ASSERT_GE(*fraction, last) << "pieces of " << piece;
            last = *fraction;
        }
    }
}
