// The curl runner's own behaviour, with small stand-in programs where real
// curl cannot be made to do it on purpose: a silent failure, a progress bar
// without a percentage, no program at all, and what reaches the program.
#include "core/remote/FTPClient.h"

#include "core/remote/CurlFailure.h"

#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"

#include <QFile>

#include <chrono>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class FTPClientTest : public ::testing::Test {
protected:
    void TearDown() override { FTPClient::curlProgram = u"/usr/bin/curl"_s; }

    // A shell script standing in for curl.
    void useProgram(const QByteArray& body)
    {
        const QString path = TestHome::makeScratchFolder(u"bin"_s) + u"/curl"_s;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        FTPClient::curlProgram = path;
    }
};

TEST_F(FTPClientTest, FailuresAndProgressReadAsTheirTexts)
{
    struct Case {
        const char* what;
        QByteArray script;
        std::optional<QByteArray> output; // success
        QString message{};                // failure
        QList<double> fractions{};
    };
    const QList<Case> cases{
        {"silent unknown status", "exit 3\n", std::nullopt, u"curl stopped with error 3."_s, {}},
        {"curl's own words", "echo 'curl: (3) URL rejected: Bad file:// URL ' >&2; exit 3\n", std::nullopt,
         u"curl: (3) URL rejected: Bad file:// URL"_s, {}},
        {"known status", "echo 'Access denied: 530' >&2; exit 67\n", std::nullopt,
         u"The user name or password was not accepted."_s, {}},
        {"progress without a percentage", "printf '####' >&2; printf 'listing'\n", QByteArray("listing"), {}, {}},
        {"progress to the end", "printf '## 12.5%%\\r' >&2; sleep 0.1; printf '#### 100.0%%' >&2\n", QByteArray(), {},
         {0.125, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useProgram(c.script);
        QList<double> fractions;
        const auto result = FTPClient::runCurl({u"-K"_s, u"-"_s}, FTPServer(), u"pw"_s,
                                               [&fractions](double f) { fractions.append(f); });
        if (c.output) {
            ASSERT_TRUE(result) << result.error().message.toStdString();
            EXPECT_EQ(*result, *c.output);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.message);
            EXPECT_FALSE(result.error().cancelled);
        }
        // Chunks may arrive merged, so only the last fraction is sure.
        ASSERT_EQ(fractions.isEmpty(), c.fractions.isEmpty());
        if (!fractions.isEmpty()) {
            EXPECT_EQ(fractions.back(), c.fractions.back());
            for (double f : fractions)
                EXPECT_TRUE(c.fractions.contains(f)) << f;
        }
    }
}

// The arguments arrive one by one, unquoted and unchanged, and the login
// only on standard input; an empty user signs in as "anonymous".
TEST_F(FTPClientTest, ArgumentsAndLoginReachCurlUnchanged)
{
    const QString seen = TestHome::makeScratchFolder(u"seen"_s);
    useProgram("for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + seen.toUtf8() + "/args'; done\ncat > '" +
               seen.toUtf8() + "/stdin'\n");
    const QStringList arguments{u"-K"_s, u"-"_s, u"ftp://h:21/a%20b/it's \"q\" $(x)"_s, u"; rm -rf x"_s};
    const auto result = FTPClient::runCurl(arguments, FTPServer(), QString());
    ASSERT_TRUE(result) << result.error().message.toStdString();
    EXPECT_EQ(TestFiles::readFile(seen + u"/args"_s), (arguments.join(u'\n') + u'\n').toUtf8());
    EXPECT_EQ(TestFiles::readFile(seen + u"/stdin"_s), QByteArray("user = \"anonymous:\"\n"));
}

// A batch run's transfers end on their own; a transfer that lost the server
// stops the run at once, one cut short does not (the server may have ended
// it itself: the transfers after it tell whether it is still there), and
// the reply that ended it is read where curl names one. A run curl gave up after some transfers sends the
// rest in a new run: when the last it reported failed with the run's status,
// from the one after that; otherwise the first it did not report fails and
// the new run starts after it. One that ended before any transfer fails them
// all.
TEST_F(FTPClientTest, BatchTransfersEndOnTheirOwn)
{
    const auto end = [](int index, int code, const char* message = "") -> QByteArray {
        return QByteArray("printf '\\n\\036vorel-end ") + QByteArray::number(index) + ' ' + QByteArray::number(code) +
               ' ' + message + "\\n' >&2\n";
    };
    struct Expected {
        QString message{}; // empty: arrived
        bool connectionLost = false;
        bool cutShort = false;
        std::optional<int> reply{};
    };
    struct Case {
        const char* what;
        QByteArray script;
        QList<Expected> expected;
        bool stopAtFirstFailure = false;
    };
    const QList<Case> cases{
        {"every transfer arrives", end(0, 0) + end(1, 0) + end(2, 0), {{}, {}, {}}},
        {"one in the middle fails alone", end(0, 0) + end(1, 78, "RETR response: 550") + end(2, 0),
         {{}, {u"The server would not send the file: it is no longer there, or this account may not read it."_s}, {}}},
        {"a lost server stops the run", end(0, 0) + end(1, 56, "Recv failure") + "sleep 30\n" + end(2, 0),
         {{}, {u"The connection to the server was lost."_s, true}, {u"The connection to the server was lost."_s, true}}},
        {"a transfer cut short: the run goes on",
         end(0, 0) + end(1, 18, "transfer closed with 5 bytes remaining to read") + end(2, 0),
         {{}, {u"The connection to the server was lost."_s, true, true}, {}}},
        {"a transfer the server ended with its reply",
         end(0, 0) + end(1, 0) + end(2, 18, "server did not report OK, got 451"),
         {{}, {}, {u"The connection to the server was lost."_s, true, true, 451}}},
        {"a send the server reset", end(0, 0) + end(1, 0) + end(2, 55, "Send failure: Connection reset by peer"),
         {{}, {}, {u"The connection to the server was lost."_s, true, true}}},
        {"curl gives up the run after a transfer: the rest go in a new run",
         end(0, 0) + "echo 'curl: (2) option --x: is unknown' >&2; exit 2\n",
         {{}, {u"curl: (2) option --x: is unknown"_s}, {}}},
        // An upload file it could not open: curl reports it, then gives up.
        {"curl gives up the run after the transfer it reported failed: the rest go in a new run",
         end(0, 0) + end(1, 26, "Failed to open/read local data from file/application") +
             "echo 'curl: (26) Failed to open/read local data from file/application' >&2; exit 26\n",
         {{}, {CurlFailure::message(26, u"curl: (26) Failed to open/read local data from file/application"_s)}, {}}},
        {"curl gives up the run before any transfer", "echo 'curl: (2) option --x: is unknown' >&2; exit 2\n",
         {{u"curl: (2) option --x: is unknown"_s},
          {u"curl: (2) option --x: is unknown"_s},
          {u"curl: (2) option --x: is unknown"_s}}},
        // curl told to stop at the first failure runs nothing after it.
        {"a run told to stop at the first failure",
         "[ \"$3\" = --fail-early ] || exit 9\n" + end(0, 0) + end(1, 78, "RETR response: 550") + "exit 78\n",
         {{},
          {u"The server would not send the file: it is no longer there, or this account may not read it."_s},
          {u"The server would not send the file: it is no longer there, or this account may not read it."_s}},
         true},
    };
    const QList<FTPBatch::Transfer> transfers{
        {FTPBatch::Transfer::Direction::download, u"/tmp/a"_s, u"/a"_s, {}},
        {FTPBatch::Transfer::Direction::download, u"/tmp/b"_s, u"/b"_s, {}},
        {FTPBatch::Transfer::Direction::upload, u"/tmp/c"_s, u"/.c"_s, {u"RNFR /.c"_s, u"RNTO /c"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useProgram("cat > /dev/null\n" + c.script);
        QList<qsizetype> ended;
        const auto started = std::chrono::steady_clock::now();
        const auto outcomes = FTPClient::runBatch(
            transfers, FTPServer(), u"pw"_s,
            [&ended](qsizetype index, double f) {
                if (f == 1.0)
                    ended.append(index);
            },
            {}, c.stopAtFirstFailure);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        ASSERT_EQ(outcomes.size(), c.expected.size());
        for (qsizetype index = 0; index < outcomes.size(); ++index) {
            SCOPED_TRACE(index);
            const Expected& expected = c.expected[index];
            ASSERT_EQ(outcomes[index].has_value(), !expected.message.isEmpty());
            if (outcomes[index]) {
                EXPECT_EQ(outcomes[index]->message, expected.message);
                EXPECT_EQ(outcomes[index]->connectionLost, expected.connectionLost);
                EXPECT_EQ(outcomes[index]->cutShort, expected.cutShort);
                EXPECT_EQ(outcomes[index]->reply, expected.reply);
                EXPECT_FALSE(outcomes[index]->cancelled);
            }
        }
        for (qsizetype index = 0; index < outcomes.size(); ++index)
            if (!outcomes[index]) {
                EXPECT_TRUE(ended.contains(index)) << "an arrived transfer's end is told: " << index;
            }
    }

    // A cancel ends every transfer that had not ended as cancelled.
    useProgram("cat > /dev/null\n" + end(0, 0) + "sleep 30\n");
    CancelToken cancel;
    const auto outcomes = FTPClient::runBatch(
        transfers, FTPServer(), u"pw"_s,
        [&cancel](qsizetype index, double f) {
            if (index == 0 && f == 1.0)
                cancel.cancel();
        },
        cancel);
    ASSERT_EQ(outcomes.size(), 3);
    EXPECT_FALSE(outcomes[0]);
    for (qsizetype index : {1, 2})
        EXPECT_TRUE(outcomes[index] && outcomes[index]->cancelled) << index;
}

TEST_F(FTPClientTest, MissingProgramFailsBeforeAnythingRuns)
{
    FTPClient::curlProgram = TestHome::makeScratchFolder(u"none"_s) + u"/curl"_s;
    const auto result = FTPClient::runCurl({u"-K"_s, u"-"_s}, FTPServer(), u"pw"_s);
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().cancelled);
    EXPECT_FALSE(result.error().message.isEmpty());
}

} // namespace
