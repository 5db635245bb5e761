// The progress run's handling of terminal text: lines cut wherever the
// reads fall, meter lines to the callback and never into the output, the
// failure message taken from the output, and the small shared helpers.
#include "core/ssh/SFTPProgressRunner.h"
#include "core/ssh/SSHFailure.h"

#include "core/platform/EnvironmentStrings.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A download as sftp draws it: echoes, a message, three meter redraws each
// begun with a carriage return, the last one ended by CR LF.
const QString meterStream = u"sftp> get \"a b.bin\"\r\n"
                            u"Fetching /r/a b.bin to a b.bin\r\n"
                            u"\ra b.bin                 0%    0     0.0KB/s   --:-- ETA"
                            u"\ra b.bin                50% 1024KB   1.0MB/s   00:01 ETA"
                            u"\ra b.bin               100% 2048KB   1.0MB/s   00:02    \r\n"
                            u"sftp> bye\r\n"_s;
const QString meterStreamOutput = u"sftp> get \"a b.bin\"\nFetching /r/a b.bin to a b.bin\nsftp> bye\n"_s;
const QList<SFTPProgressLine> meterStreamProgress{{u"a b.bin"_s, 0, 0},
                                                  {u"a b.bin"_s, 50, 1024 * 1024},
                                                  {u"a b.bin"_s, 100, 2048 * 1024}};

struct RunnerFeed {
    QList<SFTPProgressLine> progress;
    QString output;
};

RunnerFeed feedPieces(const QStringList& pieces)
{
    RunnerFeed feed;
    SFTPProgressRunner runner(TestHome::path() + u"/no-batch"_s,
                              [&](const SFTPProgressLine& line) { feed.progress.append(line); });
    for (const QString& piece : pieces)
        runner.receive(piece, false);
    const auto result = runner.finish(0);
    feed.output = result && *result ? **result : u"<failed>"_s;
    return feed;
}

} // namespace

TEST(SFTPProgressRunner, LinesComeOutTheSameWhereverTheReadsFall)
{
    const RunnerFeed whole = feedPieces({meterStream});
    EXPECT_EQ(whole.output, meterStreamOutput);
    EXPECT_EQ(whole.progress, meterStreamProgress);

    // Once a read has held a line break, the rest waits for the next one,
    // so a cut anywhere after it changes nothing. A first read without any
    // line break is a line of its own.
    const qsizetype firstBreak = meterStream.indexOf(u'\r');
    for (qsizetype cut = 0; cut <= meterStream.size(); ++cut) {
        SCOPED_TRACE(cut);
        const RunnerFeed two = feedPieces({meterStream.left(cut), meterStream.mid(cut)});
        QString expected = meterStreamOutput;
        if (cut > 0 && cut <= firstBreak) {
            QString rest = meterStreamOutput.mid(cut);
            if (rest.startsWith(u'\n'))
                rest.remove(0, 1);
            expected = meterStream.left(cut) + u'\n' + rest;
        }
        ASSERT_EQ(two.output, expected);
        ASSERT_EQ(two.progress, meterStreamProgress);
    }
    QStringList characters;
    for (QChar c : meterStream)
        characters.append(QString(c));
    const RunnerFeed single = feedPieces(characters);
    // A piece without any line break is handled at once, so single
    // characters make lines of their own: no meter line can be read then,
    // but none of the text is lost or doubled.
    EXPECT_TRUE(single.progress.isEmpty());
    EXPECT_EQ(QString(single.output).remove(u'\n'), QString(meterStream).remove(u'\r').remove(u'\n'));
}

TEST(SFTPProgressRunner, AMeterRedrawIsReportedWhenTheNextOneArrives)
{
    QList<SFTPProgressLine> reported;
    SFTPProgressRunner runner(TestHome::path() + u"/no-batch"_s,
                              [&](const SFTPProgressLine& line) { reported.append(line); });
    runner.receive(u"Fetching x\r\n\rx   10%  1KB   1.0KB/s   00:09 ETA"_s, false);
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_EQ(runner.pending(), u"x   10%  1KB   1.0KB/s   00:09 ETA"_s);
    runner.receive(u"\rx   20%  2KB   1.0KB/s   00:08 ETA"_s, false);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0].percent, 10);
    const auto result = runner.finish(0);
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported[1].percent, 20);
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(**result, u"Fetching x\n"_s);

    // Text without any line break while nothing is pending: handled at once.
    SFTPProgressRunner fresh(TestHome::path() + u"/no-batch"_s,
                             [&](const SFTPProgressLine& line) { reported.append(line); });
    fresh.receive(u"y   30%  3KB   1.0KB/s   00:07 ETA"_s, false);
    ASSERT_EQ(reported.size(), 3);
    EXPECT_TRUE(fresh.pending().isEmpty());
}

TEST(SFTPProgressRunner, TheEndGivesTheOutputOrTheLastMeaningfulLine)
{
    struct Case {
        const char* what;
        QString terminal;
        std::optional<int> exitCode;
        std::optional<QString> failure; // nothing: success
    };
    const Case cases[] = {
        {"success", u"sftp> pwd\r\nRemote working directory: /x\r\n"_s, 0, std::nullopt},
        {"the server's line after the echo, trimmed", u"sftp> get nope\r\n\tFile \"/nope\" not found.  \r\n"_s, 1,
         u"File \"/nope\" not found."_s},
        {"only echoes and meters", u"sftp> get a\r\n\ra   10%  1KB   1.0KB/s   00:09 ETA\r\nsftp> bye\r\n"_s, 1,
         u"sftp exited with status 1."_s},
        {"no exit status, nothing meaningful", u"sftp> get a\r\n"_s, std::nullopt, u"sftp exited with status -1."_s},
        {"no exit status, a line", u"Connection closed\r\n"_s, std::nullopt, u"Connection closed"_s},
        {"sftp's answer to the batch's \"progress\" is no reason",
         u"sftp> progress\r\nProgress meter enabled\r\nsftp> put a b\r\n"_s, std::nullopt,
         u"sftp exited with status -1."_s},
        {"a meter left pending at the end", u"\ra   10%  1KB   1.0KB/s   00:09 ETA"_s, 255,
         u"sftp exited with status 255."_s},
        // sftp's message right after the meter's last redraw, on its line.
        {"a message glued to a running meter",
         u"\rbig3g.bin   2%   71MB  27.4MB/s   01:49 ETAConnection closed\r\n"_s, 255, u"Connection closed"_s},
        {"a message after a finished meter", u"\ra.bin  100% 2048KB   1.0MB/s   00:02    Connection closed"_s, 255,
         u"Connection closed"_s},
        {"a message after a stalled meter", u"\ra.bin   40% 2048KB   0.0KB/s - stalled -Connection closed\r\n"_s,
         255, u"Connection closed"_s},
        // sftp's own clause about the local file: the words every download uses.
        {"a full local disk",
         u"sftp> get -r -p \"/r/a.bin\"\r\nFetching /r/a.bin to a.bin\r\n\ra.bin   0%    0     0.0KB/s   --:-- ETA"
         u"write local \"/l/.vorel-sftp-1/a.bin\": No space left on device\r\n"_s,
         1, u"The file could not be saved on this computer: its disk is full or may not be written."_s},
        {"a local file that cannot be made", u"open local \"/l/a.bin\": Permission denied\r\n"_s, 1,
         u"The file could not be saved on this computer: its disk is full or may not be written."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString batch = TestHome::path() + u"/batch.txt"_s;
        QFile file(batch);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        SFTPProgressRunner runner(batch, {});
        runner.receive(c.terminal, false);
        const auto result = runner.finish(c.exitCode);
        EXPECT_FALSE(QFileInfo::exists(batch));
        ASSERT_TRUE(result);
        if (!c.failure) {
            ASSERT_TRUE(*result);
            EXPECT_EQ(**result, runner.output());
        } else {
            ASSERT_FALSE(*result);
            EXPECT_EQ(result->error().message, *c.failure);
            EXPECT_EQ(result->error().output, runner.output());
            EXPECT_FALSE(runner.output().contains(u'%')) << "no meter line in the output";
        }
        EXPECT_FALSE(runner.finish(c.exitCode)) << "a second end completes nothing";
    }

    SFTPProgressRunner unstarted(TestHome::path() + u"/batch.txt"_s, {});
    const std::optional<SFTPRunFailure> failed = unstarted.finishUnstarted(ENOENT);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->message.contains(u"sftp"_s)) << failed->message.toStdString();
    EXPECT_FALSE(unstarted.finishUnstarted(ENOENT));
}

TEST(SFTPProgressRunner, FailureTextsFindSshsWordsInTheOutput)
{
    const SFTPRunFailure refused{u"Connection closed"_s, u"Host key verification failed.\nConnection closed\n"_s};
    const QString unsaved = SSHFailure::message(SFTPError::failed(u"Host key verification failed."_s));
    EXPECT_EQ(SSHFailure::message(refused), unsaved);
    EXPECT_EQ(SSHFailure::message(SFTPRunError(refused)), unsaved);
    EXPECT_EQ(SSHFailure::message(SFTPRunError(SFTPError::failed(u"plain"_s))), u"plain"_s);
    EXPECT_EQ(localizedDescription(SFTPRunError(refused)), u"Connection closed"_s);

    // A local file sftp could not write: not the server's refusal, though
    // sftp's clause in the output says "Permission denied".
    const SFTPRunFailure local{u"The file could not be saved on this computer: its disk is full or may not be written."_s,
                               u"open local \"/l/a.bin\": Permission denied\n"_s};
    EXPECT_EQ(SSHFailure::message(local), local.message);
}

TEST(EnvironmentStrings, OneNameEqualsValueTextPerEntry)
{
    struct Case {
        QHash<QString, QString> environment;
        QStringList texts;
    };
    const Case cases[] = {
        {{}, {}},
        {{{u"TERM"_s, u"xterm-256color"_s}}, {u"TERM=xterm-256color"_s}},
        {{{u"EMPTY"_s, u""_s}}, {u"EMPTY="_s}},
        {{{u"X"_s, u"a=b c\nd"_s}}, {u"X=a=b c\nd"_s}},
        {{{u"A"_s, u"1"_s}, {u"B"_s, u"2"_s}, {u"C"_s, u"3"_s}}, {u"A=1"_s, u"B=2"_s, u"C=3"_s}},
    };
    for (const Case& c : cases) {
        QStringList texts = environmentStrings(c.environment);
        texts.sort();
        EXPECT_EQ(texts, c.texts);
    }
    EXPECT_EQ(processEnvironment().value(u"HOME"_s), qEnvironmentVariable("HOME"));
}
