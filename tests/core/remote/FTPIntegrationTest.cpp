// FTP and FTPS through curl against Debian's vsftpd on 127.0.0.1
// (tests/servers/ftp): one plain instance, one that requires AUTH TLS and one
// with TLS from the first byte. curl runs exactly as a runner must run it:
// the argument vector from FTPCommands, the configuration text on standard
// input, and a non-zero exit status handed to CurlFailure, all through
// FTPClient.
#include "core/remote/CurlFailure.h"
#include "core/remote/CurlProgressParser.h"
#include "core/remote/FTPClient.h"
#include "core/remote/FTPCommands.h"
#include "core/remote/FTPListing.h"
#include "core/remote/FTPServer.h"

#include "core/platform/ProcessRunner.h"

#include "RemotePrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using Kind = RemoteEntry::Kind;
using Security = FTPServer::Security;

#include "tests/support/TestFiles.h"

using TestFiles::readFile;

namespace ftpit {

// Blanks inside and at both ends, URL and config specials, quotes, glob
// brackets, a leading dash that looks like an option, non-ASCII text.
const QStringList names{u" lead and trail "_s, u"hash#name"_s, u"semi;colon"_s, u"what?"_s,
                        u"100% sure"_s,        u"a&b"_s,       u"q\"uote 'single'"_s, u"{x}[y]"_s,
                        u"-o x"_s,             u"Grüße ñ"_s};

QString env(const QString& key)
{
    return TestServers::value(u"ftp"_s, key).value_or(QString());
}

QString instanceName(Security security)
{
    switch (security) {
    case Security::plain: return u"PLAIN"_s;
    case Security::explicitTLS: return u"EXPLICIT"_s;
    case Security::implicitTLS: return u"IMPLICIT"_s;
    }
    return {};
}

FTPServer site(Security instance, bool trusts = true)
{
    return FTPServer(env(u"VOREL_FTP_HOST"_s), env(u"VOREL_FTP_"_s + instanceName(instance) + u"_PORT"_s).toInt(),
                     env(u"VOREL_FTP_USER"_s), instance, u"/"_s, trusts && instance != Security::plain);
}

// What a run gave: the output, or the failure's text.
using CurlRun = std::expected<QByteArray, FTPClient::Failure>;

CurlRun runCurl(const QStringList& arguments, const QString& password, const FTPClient::Progress& progress = {})
{
    FTPServer login;
    login.user = env(u"VOREL_FTP_USER"_s);
    return FTPClient::runCurl(arguments, login, password, progress);
}

CurlRun runCurl(const QStringList& arguments, const FTPClient::Progress& progress = {})
{
    return runCurl(arguments, env(u"VOREL_FTP_PASSWORD"_s), progress);
}

std::string describe(const CurlRun& run)
{
    return run ? std::string("output: ") + run->left(200).toStdString() : "failed: " + run.error().message.toStdString();
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
}

// Hands a path made by the test to the FTP login, which writes as itself.
void giveToLogin(const QString& path)
{
    const passwd* account = ::getpwnam(env(u"VOREL_FTP_USER"_s).toUtf8().constData());
    ASSERT_NE(account, nullptr);
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid), 0) << path.toStdString();
}

class FTPServers : public ::testing::TestWithParam<Security> {
protected:
    void SetUp() override
    {
        VOREL_REQUIRE_SERVER("ftp");
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        workName = QString::fromStdString(test->name()).replace(u'/', u'-');
        root = env(u"VOREL_FTP_"_s + instanceName(GetParam()) + u"_ROOT"_s);
        work = root + u'/' + workName;
        QDir(work).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(work));
        giveToLogin(work);
        local = TestHome::makeScratchFolder(u"local"_s);
    }

    QString remote(const QString& name) const { return u'/' + workName + u'/' + name; }

    QString workName; // the test's folder on the server, below "/"
    QString root;     // the instance's "/" on disk
    QString work;     // the test's folder on disk
    QString local;
};

TEST_P(FTPServers, ListingGivesExactlyTheNamesAndKinds)
{
    QList<std::pair<QString, Kind>> expected;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString path = work + u'/' + names[i];
        if (i % 2) {
            ASSERT_TRUE(QDir().mkdir(path));
            expected.append({names[i], Kind::folder});
        } else {
            writeFile(path, names[i].toUtf8());
            expected.append({names[i], Kind::file});
        }
        giveToLogin(path);
    }

    const CurlRun result = runCurl(FTPCommands::listArguments(site(GetParam()), u'/' + workName));
    ASSERT_TRUE(result) << describe(result);
    QList<std::pair<QString, Kind>> listed;
    for (const RemoteEntry& entry : FTPListing::parse(QString::fromUtf8(*result))) {
        listed.append({entry.name, entry.kind});
        if (entry.kind == Kind::file) {
            EXPECT_EQ(entry.size, entry.name.toUtf8().size()) << entry.name.toStdString();
        }
    }
    std::ranges::sort(listed);
    std::ranges::sort(expected);
    EXPECT_EQ(listed, expected);
}

TEST_P(FTPServers, EveryOperationWorksOnEveryName)
{
    const FTPServer server = site(GetParam());
    const auto everyOperation = [&](const QString& name, qsizetype index) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray contents = "bytes of " + name.toUtf8() + QByteArray(70000, '\0') + "end";

        // Upload into a folder that does not exist yet.
        const QString source = local + u"/source-"_s + QString::number(index);
        writeFile(source, contents);
        const QString uploaded = remote(u"new folder "_s + name + u'/' + name);
        QList<double> fractions;
        const auto record = [&fractions](double fraction) { fractions.append(fraction); };
        CurlRun result = runCurl(FTPCommands::uploadArguments(server, source, uploaded), record);
        ASSERT_TRUE(result) << describe(result);
        EXPECT_EQ(readFile(root + uploaded), contents);

        // Download under the remote name, whatever it looks like; the
        // progress bar ends at 1 and never leaves 0...1.
        const QString target = local + u'/' + name;
        fractions.clear();
        result = runCurl(FTPCommands::downloadArguments(server, uploaded, target), record);
        ASSERT_TRUE(result) << describe(result);
        EXPECT_EQ(readFile(target), contents);
        ASSERT_FALSE(fractions.isEmpty());
        EXPECT_EQ(fractions.back(), 1.0);
        EXPECT_TRUE(std::ranges::all_of(fractions, [](double f) { return f >= 0 && f <= 1; }));

        // Raw commands: make a folder, rename, delete the file, remove both folders.
        const QString folder = remote(name);
        const QString renamed = remote(name + u" renamed"_s);
        const QStringList steps[] = {
            {u"MKD "_s + folder},
            {u"RNFR "_s + uploaded, u"RNTO "_s + renamed},
            {u"DELE "_s + renamed},
            {u"RMD "_s + folder, u"RMD "_s + remote(u"new folder "_s + name)},
        };
        const auto onDisk = [this](const QString& path) { return QFileInfo::exists(root + path); };
        for (const QStringList& commands : steps) {
            const std::optional<QStringList> arguments = FTPCommands::quoteArguments(server, commands, u"/"_s);
            ASSERT_TRUE(arguments);
            result = runCurl(*arguments);
            ASSERT_TRUE(result) << commands.join(u" | "_s).toStdString() << ": " << describe(result);
            if (commands.front().startsWith(u"MKD")) {
                EXPECT_TRUE(QFileInfo(root + folder).isDir());
            }
            if (commands.front().startsWith(u"RNFR")) {
                EXPECT_FALSE(onDisk(uploaded));
                EXPECT_EQ(readFile(root + renamed), contents);
            }
            if (commands.front().startsWith(u"DELE")) {
                EXPECT_FALSE(onDisk(renamed));
            }
        }
        EXPECT_FALSE(onDisk(folder));
        EXPECT_FALSE(onDisk(remote(u"new folder "_s + name)));
    };
    // Each name goes through its steps on a thread of its own, beside the
    // others: a step mostly waits for curl and the server.
    std::vector<std::thread> each;
    for (qsizetype index = 0; index < names.size(); ++index)
        each.emplace_back(everyOperation, names[index], index);
    for (std::thread& thread : each)
        thread.join();
    EXPECT_TRUE(QDir(work).isEmpty());
}

TEST_P(FTPServers, ExitStatusesBecomeTheirMessages)
{
    const Security instance = GetParam();
    const FTPServer trusting = site(instance);
    writeFile(work + u"/present.txt"_s, "here");

    struct Case {
        const char* what;
        FTPServer server;
        QStringList arguments;
        QString password;
        int status;
    };
    QList<Case> cases{
        {"wrong password", trusting, FTPCommands::listArguments(trusting, u'/' + workName), u"not the password"_s, 67},
        {"folder the login may not enter", trusting, FTPCommands::listArguments(trusting, u"/locked"_s),
         env(u"VOREL_FTP_PASSWORD"_s), 9},
        {"missing file", trusting,
         FTPCommands::downloadArguments(trusting, remote(u"absent.txt"_s), local + u"/absent.txt"_s),
         env(u"VOREL_FTP_PASSWORD"_s), 78},
    };
    if (instance == Security::plain) {
        FTPServer demanding = trusting;
        demanding.security = Security::explicitTLS;
        cases.append({"TLS required of a plain server", demanding,
                      FTPCommands::listArguments(demanding, u'/' + workName), env(u"VOREL_FTP_PASSWORD"_s), 64});
    } else {
        const FTPServer doubting = site(instance, false);
        cases.append({"self-signed certificate", doubting, FTPCommands::listArguments(doubting, u'/' + workName),
                      env(u"VOREL_FTP_PASSWORD"_s), 60});
    }
    for (const Case& c : cases) {
        const CurlRun result = runCurl(c.arguments, c.password);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().message, CurlFailure::message(c.status, {})) << c.what;
        EXPECT_FALSE(result.error().cancelled) << c.what;
    }

    // The same site listed with trust, or without TLS, succeeds.
    const CurlRun listed = runCurl(FTPCommands::listArguments(trusting, u'/' + workName));
    ASSERT_TRUE(listed) << describe(listed);
    ASSERT_EQ(FTPListing::parse(QString::fromUtf8(*listed)).size(), 1);
}

TEST_P(FTPServers, NothingInANameOrPasswordBecomesADirective)
{
    const FTPServer server = site(GetParam());
    const QString secretPath = local + u"/secret"_s;
    writeFile(secretPath, "the secret text");
    const QStringList injections{u"x\nurl = \"file://"_s + secretPath + u"\""_s, u"x\nurl = file://"_s + secretPath + u" x"_s};
    const QStringList arguments = FTPCommands::listArguments(server, u'/' + workName);

    // The trap: with only backslash and quote escaped, curl reads the line
    // break as the end of the value and fetches the file.
    QString naive = env(u"VOREL_FTP_USER"_s) + u':' + injections.back();
    naive.replace(u"\\"_s, u"\\\\"_s).replace(u"\""_s, u"\\\""_s);
    ProcessSpec trap;
    trap.program = u"/usr/bin/curl"_s;
    trap.arguments = arguments;
    trap.standardInput = (u"user = \""_s + naive + u"\"\n"_s).toUtf8();
    trap.timeout = std::chrono::seconds(60);
    const ProcessResult sprung = ProcessRunner::run(trap);
    ASSERT_TRUE(sprung.standardOutput.contains("the secret text")) << sprung.standardError.toStdString();

    for (const QString& injected : injections) {
        const CurlRun result = runCurl(arguments, injected);
        ASSERT_FALSE(result) << describe(result);
        // The server refuses the login; once in a while (seen only after
        // the program's other cases, never alone) the plain server's close
        // reaches curl before its refusal does.
        EXPECT_TRUE(result.error().message == CurlFailure::message(67, {})
                    || (result.error().connectionLost && result.error().message == CurlFailure::message(56, {})))
            << result.error().message.toStdString();
        EXPECT_FALSE(result.error().message.contains(u"secret text"_s));
    }

    // A name with a line break never reaches the server.
    EXPECT_FALSE(FTPCommands::quoteArguments(server, {u"RNFR "_s + remote(u"a"_s), u"RNTO "_s + remote(u"b\nDELE x"_s)},
                                             u"/"_s));
}

// A file of a batch that is gone by the time curl reaches it: curl gives up
// the whole run there, after it reported that file. That file alone fails,
// with its own reason, and the next run starts at the file after it, so
// every other file arrives, wherever the gone one stood.
TEST_P(FTPServers, ABatchGoesOnAfterAFileThatVanished)
{
    const FTPServer server = site(GetParam());
    const QString gone = CurlFailure::message(26, u"curl: (26) Failed to open/read local data from file/application"_s);
    struct Case {
        const char* what;
        QStringList files;
    };
    const Case cases[] = {
        {"in the middle", {u"one"_s, u"gone"_s, u"two"_s, u"three"_s}},
        {"first", {u"gone"_s, u"one"_s, u"two"_s}},
        {"last", {u"one"_s, u"two"_s, u"gone"_s}},
        {"two in a row", {u"one"_s, u"gone"_s, u"gone too"_s, u"two"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = QString::fromLatin1(c.what);
        QList<FTPBatch::Transfer> transfers;
        for (const QString& name : c.files) {
            if (!name.startsWith(u"gone"_s))
                writeFile(local + u'/' + name, name.toUtf8());
            transfers.append({FTPBatch::Transfer::Direction::upload, local + u'/' + name, remote(folder + u'/' + name)});
        }
        const QList<std::optional<FTPClient::Failure>> outcomes =
            FTPClient::runBatch(transfers, server, env(u"VOREL_FTP_PASSWORD"_s));
        ASSERT_EQ(outcomes.size(), c.files.size());
        QMap<QString, QByteArray> arrived;
        for (qsizetype at = 0; at < c.files.size(); ++at) {
            const QString& name = c.files[at];
            if (name.startsWith(u"gone"_s)) {
                EXPECT_EQ(outcomes[at].value_or(FTPClient::Failure{}).message, gone) << name.toStdString();
            } else {
                EXPECT_FALSE(outcomes[at]) << name.toStdString() << ": " << outcomes[at]->message.toStdString();
                arrived.insert(name, name.toUtf8());
            }
        }
        EXPECT_EQ(TestFiles::contentsBelow(work + u'/' + folder), arrived);
    }
}

INSTANTIATE_TEST_SUITE_P(Instances, FTPServers,
                         ::testing::Values(Security::plain, Security::explicitTLS, Security::implicitTLS),
                         [](const ::testing::TestParamInfo<Security>& info) {
                             return FTPServer::toString(info.param).toStdString();
                         });

TEST(FTPServerGone, ClosedPortGivesCouldNotConnect)
{
    VOREL_REQUIRE_SERVER("ftp");
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int port = probe.serverPort();
    probe.close();
    const FTPServer server(u"127.0.0.1"_s, port, env(u"VOREL_FTP_USER"_s), Security::plain, u"/"_s, false);
    const CurlRun result = runCurl(FTPCommands::listArguments(server, u"/"_s));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, u"Could not connect to the server."_s);
}

// A server that takes the connection and never greets: the cancel stops
// curl while it waits, and the run ends as cancelled, without output.
TEST(FTPServerGone, CancelWhileConnectingEndsTheRun)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const FTPServer server(u"127.0.0.1"_s, silent.serverPort(), u"someone"_s, Security::plain, u"/"_s, false);
    CancelToken cancel;
    std::optional<CurlRun> result;
    std::thread runner([&] { result = FTPClient::runCurl(FTPCommands::listArguments(server, u"/"_s), server, u"pw"_s,
                                                         {}, cancel); });
    const bool connected = silent.waitForNewConnection(30000);
    cancel.cancel();
    runner.join();
    ASSERT_TRUE(connected);
    ASSERT_TRUE(result && !*result);
    EXPECT_TRUE(result->error().cancelled);
}

} // namespace ftpit
