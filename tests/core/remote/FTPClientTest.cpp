// The curl runner's own behaviour, with small stand-in programs where real
// curl cannot be made to do it on purpose: a silent failure, a progress bar
// without a percentage, no program at all, and what reaches the program.
#include "core/remote/FTPClient.h"

#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"

#include <QFile>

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

TEST_F(FTPClientTest, MissingProgramFailsBeforeAnythingRuns)
{
    FTPClient::curlProgram = TestHome::makeScratchFolder(u"none"_s) + u"/curl"_s;
    const auto result = FTPClient::runCurl({u"-K"_s, u"-"_s}, FTPServer(), u"pw"_s);
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().cancelled);
    EXPECT_FALSE(result.error().message.isEmpty());
}

} // namespace
