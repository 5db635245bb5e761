// The WebDAV client against Debian's apache2 with mod_dav on 127.0.0.1
// (tests/servers/webdav): plain http, https with its self-signed
// certificate, digest sign-in, refused passwords, and a port that redirects
// to another server which must never see the password. The server logs
// each request with whether it carried credentials.
#include "core/remote/WebDAVClient.h"

#include "core/remote/WebDAVRequests.h"
#include "core/remote/WebDAVStatus.h"

#include "WebDAVClientPrinters.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestServers.h"
#include "tests/support/ThrowawayUser.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

using namespace Qt::StringLiterals;
using Failure = WebDAVClient::Failure;

namespace {

// A key the server's settings lack becomes an empty string here, so a missing setting shows up as
// an odd path or address in a test, not as a failure of this lookup.
QString davClientEnv(const QString& key)
{
    return TestServers::value(u"webdav"_s, key).value_or(QString());
}

// Hands what the test made to the server's workers, which write as themselves.
void davClientGiveToServer(const QString& path)
{
    // Only root may give a file to another account; for anyone else the ownership stays as it is
    // and the test goes on.
    if (::geteuid() != 0)
        return;
    const passwd* account = ::getpwnam("www-data");
    ASSERT_NE(account, nullptr);
    // lchown changes a symbolic link itself instead of what it points to. The ids are used
    // straight away, since getpwnam returns storage that its next call may overwrite.
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid), 0);
}

// The ASSERT macros need a void function and leave only this helper: after a failure here the
// calling test is marked failed but runs on.
void davClientWrite(const QString& path, const QByteArray& contents)
{
    // Leaving the function closes the file and flushes its buffer, so callers can upload or
    // compare it as soon as this returns.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(contents), contents.size());
}

// The lines a server log holds for requests under `path`.
QStringList davClientLogLines(const QString& log, const QString& path)
{
    QStringList lines;
    // The log is read anew on each call, which is what lets the waiting loops see lines the server
    // adds later.
    const QString text = QString::fromUtf8(TestFiles::readFile(log));
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        // The second field between spaces is the requested path: a line that starts "PUT /a/b "
        // gives "/a/b".
        const QString requested = line.section(u' ', 1, 1);
        // The slash keeps out neighbours whose names merely begin alike: for "/dav/T-1" the path
        // "/dav/T-1/file" counts and "/dav/T-1x/file" does not. Tests that loop rely on this,
        // because each round's folder is the last one's name with an x added.
        if (requested == path || requested.startsWith(path + u'/'))
            lines << line;
    }
    return lines;
}

// Used only for failure messages. std::to_string keeps six decimals, so 0.9999999 prints as
// 1.000000 although it is not equal to 1.
std::string davFractions(const QList<double>& fractions)
{
    std::string text;
    for (double fraction : fractions)
        text += std::to_string(fraction) + ' ';
    return text;
}

// A body large enough to go out through curl rather than the client's own
// connection.
QByteArray davLargeBody()
{
    // 3145745 bytes, left unset at first because the loop below fills each of them.
    QByteArray contents(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // The pattern repeats after 253 bytes (byte 36 is 252, byte 37 is 6), which does not divide
    // the usual power-of-two buffer sizes, so a block that is lost, doubled or swapped changes the
    // contents. It is the same on each call, so a test can build it again to compare.
    for (qsizetype i = 0; i < contents.size(); ++i)
        contents[i] = char((i * 7) % 253);
    return contents;
}

// Picks the share a test works in: site() turns it into the share's URL path and its folder on the
// disk.
enum class DavLogin { basic, digest };

// Gives each test a folder of its own on the server and a temporary one for the client's side.
// work and sharePath are empty until site() has run, so a test must call site() before it uses
// either of them.
class WebDAVClientIntegration : public ::testing::Test {
protected:
    void SetUp() override
    {
        VOREL_REQUIRE_SERVER("webdav");
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Log lines are told apart by this name, so the random part keeps an earlier run of the
        // same test from being counted.
        workName = QString::fromStdString(test->name()) + u'-'
            + QString::number(QRandomGenerator::global()->generate(), 16);
        password = davClientEnv(u"VOREL_WEBDAV_PASSWORD"_s);
        // A fatal failure in SetUp keeps the test body from running, so no test works without its
        // local folder.
        ASSERT_TRUE(local.isValid());
    }

    // The site on the given port over http or https, its base URL at this
    // test's own folder inside the basic or the digest share.
    WebDAVServer site(const QString& scheme, DavLogin login = DavLogin::basic, bool trusting = false,
                      const QString& portKey = {})
    {
        // A port key given by the caller wins over the scheme; without one, https and http each
        // have their own port.
        const QString port = davClientEnv(!portKey.isEmpty()          ? portKey
                                              : scheme == u"https"_s ? u"VOREL_WEBDAV_HTTPS_PORT"_s
                                                                     : u"VOREL_WEBDAV_HTTP_PORT"_s);
        const bool digest = login == DavLogin::digest;
        const QString share = davClientEnv(digest ? u"VOREL_WEBDAV_DIGEST_PATH"_s : u"VOREL_WEBDAV_PATH"_s);
        const QString root = davClientEnv(digest ? u"VOREL_WEBDAV_DIGEST_ROOT"_s : u"VOREL_WEBDAV_ROOT"_s);
        // The same folder is known by two names: work is where it lies on the disk, sharePath is
        // how a URL and the log name it. Tests send requests through one and check the outcome
        // through the other.
        work = root + u'/' + workName;
        // A second call under the same name keeps the folder and its contents, so one test can
        // make several clients for the same place. The check is an EXPECT because a function that
        // returns a value cannot use ASSERT.
        if (!QFileInfo::exists(work)) {
            EXPECT_TRUE(QDir().mkpath(work));
            // The server's workers create the uploaded files in this folder, so it has to belong
            // to them when the test runs as root.
            davClientGiveToServer(work);
        }
        sharePath = share + u'/' + workName;
        // The password is not part of the address; each test hands it to the client separately,
        // which lets a case pair the right site with a wrong password.
        return WebDAVServer{scheme + u"://"_s + davClientEnv(u"VOREL_WEBDAV_HOST"_s) + u':' + port + sharePath,
                            davClientEnv(u"VOREL_WEBDAV_USER"_s), {}, trusting};
    }

    void TearDown() override
    {
        // An empty path means that site() never ran, for instance after a skip. QDir takes an
        // empty path as the current directory, so without this check the clean-up would delete the
        // directory the tests run in.
        if (!work.isEmpty())
            QDir(work).removeRecursively();
    }

    QUrl localFile(const QString& name) const { return QUrl::fromLocalFile(local.filePath(name)); }

    // Loops append to this at the end of a round. The change takes effect at the next site() call,
    // which then makes a new folder with log lines of its own.
    QString workName;
    QString password;
    // Holds only the latest folder, and TearDown removes just that one, so loops that change
    // workName remove each round's folder themselves.
    QString work;
    QString sharePath;
    // Lives as long as the test, not as long as a loop's round: files made here in one round are
    // still there in the next.
    QTemporaryDir local;
};

// Each way of signing in to the test site: plain and digest over http, and
// plain over https with the site's certificate trusted.
struct SiteLogin {
    const char* name = "";
    QString scheme{};
    DavLogin login = DavLogin::basic;
};

const QList<SiteLogin>& everySiteLogin()
{
    static const QList<SiteLogin> logins{
        {"http, basic", u"http"_s, DavLogin::basic},
        {"https trusted, basic", u"https"_s, DavLogin::basic},
        {"http, digest", u"http"_s, DavLogin::digest},
    };
    return logins;
}

// The failure of a call, or nothing when it succeeded.
template <typename T>
std::optional<Failure> davError(const WebDAVClient::Result<T>& result)
{
    // Dropping the value lets results of different types be compared in the same way, either with
    // nullopt or with a whole Failure.
    if (result)
        return std::nullopt;
    return result.error();
}

// What a call must return when the server answers with an error status: the text for that status,
// not cancelled and without a file error.
Failure davStatusFailure(int status)
{
    return {WebDAVStatus::message(status), status, false, std::nullopt};
}

// Runs one client through a whole session for each login and checks the outcome on the server's
// disk and in its log as well as in the client's answers.
TEST_F(WebDAVClientIntegration, EveryLoginListsMakesMovesAndDeletes)
{
    for (const SiteLogin& test : everySiteLogin()) {
        SCOPED_TRACE(test.name);
        // site() runs first and sets work and sharePath for this round. The certificate is trusted
        // only where https needs it.
        const WebDAVClient client(site(test.scheme, test.login, test.scheme == u"https"_s), password);

        ASSERT_EQ(davError(client.makeFolder(u"folder"_s)), std::nullopt);
        davClientWrite(local.filePath(u"up"_s), "uploaded bytes");
        ASSERT_EQ(davError(client.uploadFile(localFile(u"up"_s), u"folder/file"_s)), std::nullopt);
        ASSERT_EQ(davError(client.uploadFile(localFile(u"up"_s), u"taken"_s)), std::nullopt);

        auto listed = client.probe();
        ASSERT_TRUE(listed.has_value()) << listed.error().message.toStdString();
        QStringList names;
        for (const RemoteEntry& entry : *listed)
            names << entry.name;
        // The server may list in any order, so the names are sorted before they are compared.
        names.sort();
        // Only the direct children count: neither the listed folder itself nor folder/file one
        // level down may appear.
        EXPECT_EQ(names, (QStringList{u"folder"_s, u"taken"_s}));
        EXPECT_EQ(listed->size(), 2);

        // Never onto a taken name; a free one is fine.
        EXPECT_EQ(davError(client.move(u"folder/file"_s, u"taken"_s, false)), davStatusFailure(412));
        // A refused move must leave the source where it was.
        EXPECT_EQ(TestFiles::readFile(work + u"/folder/file"_s), "uploaded bytes");
        EXPECT_EQ(davError(client.move(u"folder/file"_s, u"folder/renamed"_s, false)), std::nullopt);
        ASSERT_EQ(davError(client.makeFolder(u"other"_s)), std::nullopt);
        // Folders are held to the same rule, even when the folder in the way is empty, as this one
        // is.
        EXPECT_EQ(davError(client.move(u"folder"_s, u"other"_s, true)), davStatusFailure(412));

        ASSERT_EQ(davError(client.downloadFile(u"folder/renamed"_s, localFile(u"down"_s))), std::nullopt);
        EXPECT_EQ(TestFiles::readFile(local.filePath(u"down"_s)), "uploaded bytes");

        // The folder goes with what is inside it, in one request.
        const QString log = davClientEnv(u"VOREL_WEBDAV_ACCESS_LOG"_s);
        EXPECT_EQ(davError(client.remove(u"folder"_s, true)), std::nullopt);
        EXPECT_FALSE(QFileInfo::exists(work + u"/folder"_s));
        // The server writes its log line after the answer.
        VOREL_WAIT_UNTIL(!davClientLogLines(log, sharePath).filter(u"DELETE "_s).isEmpty(), 30000);
        const QStringList deletes = davClientLogLines(log, sharePath).filter(u"DELETE "_s);
        // A try without credentials would be logged too, so a single line also shows that this
        // client, signed in by its earlier requests, was not challenged again.
        EXPECT_EQ(deletes.size(), 1) << deletes.join(u'\n').toStdString();
        EXPECT_EQ(davError(client.remove(u"folder"_s, true)), davStatusFailure(404));
        EXPECT_EQ(davError(client.remove(u"taken"_s, false)), std::nullopt);
        // A download never writes onto an existing file, so the copy has to go before the next
        // round downloads to the same name.
        QFile::remove(local.filePath(u"down"_s));
        QDir(work).removeRecursively();
        // With a new name the next round's DELETE count starts from zero.
        workName += u'x';
    }
}

// A folder large enough for its answer to arrive in many pieces, with names
// that servers send escaped and names they send as they are: every login
// lists each name and size as they are on the disk.
TEST_F(WebDAVClientIntegration, LargeFoldersListEveryNameExactly)
{
    // Several of these break a listing whose escaping is off by one step: a bare ? or # would cut
    // a URL short, and a % decoded twice would change the name.
    const QStringList odd{u"a b.txt"_s,   u"100%.txt"_s,   u"q?x=1"_s,   u"hash#1"_s,     u"semi;colon"_s,
                          u"amp&er'\"s"_s, u"a+b,c=d(1)~"_s, u"Grüße"_s,  u"日本語.txt"_s, u"[x]{y}"_s,
                          u"@:!$*"_s,     u".hidden"_s};
    for (const SiteLogin& test : everySiteLogin()) {
        SCOPED_TRACE(test.name);
        // Has to come before the files are made, since site() sets the folder they go into.
        const WebDAVClient client(site(test.scheme, test.login, test.scheme == u"https"_s), password);
        QMap<QString, qint64> made;
        // Names are padded to four digits, so 7 gives file-0007.txt. The sizes run from 0 to 6 and
        // so include empty files.
        for (int i = 0; i < 3000; ++i)
            made.insert(u"file-%1.txt"_s.arg(i, 4, 10, QChar(u'0')), i % 7);
        // Sizes from 1 to 12, a different one for each odd name, so two names swapped in the
        // listing would show.
        for (qsizetype i = 0; i < odd.size(); ++i)
            made.insert(odd[i], i + 1);
        for (auto item = made.cbegin(); item != made.cend(); ++item) {
            // Written straight to the disk and not uploaded, so that an escaping mistake shared by
            // upload and listing cannot hide itself.
            davClientWrite(work + u'/' + item.key(), QByteArray(item.value(), 'x'));
            davClientGiveToServer(work + u'/' + item.key());
        }
        ASSERT_TRUE(QDir().mkdir(work + u"/sub folder"_s));
        davClientGiveToServer(work + u"/sub folder"_s);

        const auto listed = client.probe();
        ASSERT_TRUE(listed.has_value()) << listed.error().message.toStdString();
        QMap<QString, qint64> files;
        QStringList folders;
        for (const RemoteEntry& entry : *listed) {
            if (entry.kind == RemoteEntry::Kind::folder)
                folders << entry.name;
            else
                files.insert(entry.name, entry.size);
        }
        // 3000 numbered files, 12 odd names and one folder make 3013 entries. The count is checked
        // on the list because the map below would merge a name that was listed twice.
        EXPECT_EQ(listed->size(), made.size() + 1);
        EXPECT_EQ(files, made);
        EXPECT_EQ(folders, QStringList{u"sub folder"_s});
        QDir(work).removeRecursively();
        workName += u'x';
    }
}

TEST_F(WebDAVClientIntegration, RefusedLoginFailsAfterOneTryWithTheStatusText)
{
    struct Case {
        const char* name = "";
        DavLogin login = DavLogin::basic;
        QString user{};
        QString password{};
        // How many logged requests may carry credentials: one for a wrong password, and none
        // without a user name, since there is then nothing to sign in with.
        qsizetype credentialedRequests = 0;
    };
    const QString user = davClientEnv(u"VOREL_WEBDAV_USER"_s);
    const QList<Case> cases{
        {"basic, wrong password", DavLogin::basic, user, u"wrong"_s, 1},
        {"digest, wrong password", DavLogin::digest, user, u"wrong"_s, 1},
        {"no user name", DavLogin::basic, QString(), password, 0},
    };
    const QString log = davClientEnv(u"VOREL_WEBDAV_ACCESS_LOG"_s);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        WebDAVServer server = site(u"http"_s, test.login);
        // Only the user name is replaced; the address stays the one site() prepared.
        server.user = test.user;
        const WebDAVClient client(server, test.password);
        const auto refused = client.probe();
        EXPECT_EQ(refused.error(), davStatusFailure(401));
        // The text is spelled out because davStatusFailure builds its own from the same function
        // the status texts come from.
        EXPECT_EQ(refused.error().message, u"The user name or password was not accepted."_s);
        // Asked once without, then at most once with the password. The
        // server writes its log line after the answer.
        VOREL_WAIT_UNTIL(davClientLogLines(log, sharePath).size() >= 1 + test.credentialedRequests, 30000);
        const QStringList lines = davClientLogLines(log, sharePath);
        EXPECT_EQ(lines.filter(u"auth=yes"_s).size(), test.credentialedRequests) << lines.join(u'\n').toStdString();
        // The wait above proves only that enough lines came; this proves there were no more. A
        // wrong password gives two lines, one with credentials, and a missing user name gives one
        // without.
        EXPECT_EQ(lines.size(), 1 + test.credentialedRequests) << lines.join(u'\n').toStdString();
        QDir(work).removeRecursively();
        workName += u'x';
    }
}

TEST_F(WebDAVClientIntegration, SelfSignedCertificateFailsUnlessTrusted)
{
    const WebDAVClient wary(site(u"https"_s, DavLogin::basic, false), password);
    const auto refused = wary.probe();
    ASSERT_FALSE(refused.has_value());
    // The second argument can stay empty: this error has a fixed text, which does not use the one
    // passed in.
    EXPECT_EQ(refused.error(), WebDAVClient::describe(QNetworkReply::SslHandshakeFailedError, {}));
    // The handshake fails before any HTTP request is sent, so the server has nothing to log.
    EXPECT_TRUE(davClientLogLines(davClientEnv(u"VOREL_WEBDAV_ACCESS_LOG"_s), sharePath).isEmpty());

    // Large bodies take the separate way through curl, so the certificate check is tested there
    // again and must give the same failure.
    davClientWrite(local.filePath(u"large"_s), davLargeBody());
    EXPECT_EQ(davError(wary.uploadFile(localFile(u"large"_s), u"large"_s)),
              WebDAVClient::describe(QNetworkReply::SslHandshakeFailedError, {}));
    EXPECT_TRUE(davClientLogLines(davClientEnv(u"VOREL_WEBDAV_ACCESS_LOG"_s), sharePath).isEmpty());

    // The same folder as before, as site() keeps one that exists; only the trust differs.
    const WebDAVClient trusting(site(u"https"_s, DavLogin::basic, true), password);
    EXPECT_TRUE(trusting.probe().has_value());
    ASSERT_EQ(davError(trusting.uploadFile(localFile(u"large"_s), u"large"_s)), std::nullopt);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of bytes.
    EXPECT_TRUE(TestFiles::readFile(work + u"/large"_s) == davLargeBody());
}

TEST_F(WebDAVClientIntegration, RedirectedToServerNeverGetsThePassword)
{
    // Only the port differs from the usual http site, so user, password and folder are all valid
    // ones the client could give away.
    const WebDAVServer redirecting = site(u"http"_s, DavLogin::basic, false, u"VOREL_WEBDAV_REDIRECT_PORT"_s);
    const WebDAVClient client(redirecting, password);
    // The server behind the redirect asks for a sign-in. The client must not answer it, so the 401
    // is what the caller gets.
    EXPECT_EQ(client.probe().error(), davStatusFailure(401));
    davClientWrite(local.filePath(u"up"_s), "bytes");
    EXPECT_EQ(client.uploadFile(localFile(u"up"_s), u"file"_s).error().status, 401);
    EXPECT_FALSE(QFileInfo::exists(work + u"/file"_s));
    // The large body repeats the check for uploads through curl, which follow the redirect by a
    // way of their own.
    davClientWrite(local.filePath(u"large"_s), davLargeBody());
    EXPECT_EQ(davError(client.uploadFile(localFile(u"large"_s), u"large"_s)), davStatusFailure(401));
    EXPECT_FALSE(QFileInfo::exists(work + u"/large"_s));

    // The requests did reach the other server, without credentials.
    const QString log = davClientEnv(u"VOREL_WEBDAV_REDIRECT_LOG"_s);
    // The large upload was the last call, so its line is awaited by name before the total is.
    VOREL_WAIT_UNTIL(davClientLogLines(log, sharePath + u"/large"_s).size() >= 1, 30000);
    // At least one request each from the probe, the small upload and the large one. Without this
    // wait the check below could pass on an empty log.
    VOREL_WAIT_UNTIL(davClientLogLines(log, sharePath).size() >= 3, 30000);
    const QStringList reached = davClientLogLines(log, sharePath);
    EXPECT_TRUE(reached.filter(u"auth=yes"_s).isEmpty()) << reached.join(u'\n').toStdString();
}

TEST_F(WebDAVClientIntegration, TransfersStreamWithProgressAndCleanUp)
{
    const WebDAVClient client(site(u"http"_s), password);
    // 24 MiB, enough for a download to report its progress more than twice, as rising() demands.
    QByteArray contents(24 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < contents.size(); ++i)
        contents[i] = char((i * 131) % 251);
    davClientWrite(local.filePath(u"big"_s), contents);

    // Progress runs on the client's thread: collect under a lock.
    std::mutex mutex;
    QList<double> fractions;
    const WebDAVClient::Progress record = [&](double fraction) {
        std::lock_guard lock(mutex);
        fractions << fraction;
    };
    // Takes the lock itself, so it must not be called with the lock held. It asks for more than
    // two reports, which only the download has to meet; the upload below is checked without that.
    const auto rising = [&] {
        std::lock_guard lock(mutex);
        return !fractions.isEmpty() && std::ranges::is_sorted(fractions) && fractions.first() >= 0
            && fractions.last() == 1.0 && fractions.size() > 2;
    };

    // The first request of a client is sent twice, the second time with the
    // password the challenge asked for; the fraction still only grows. A
    // large body goes out through curl, which tells its progress ten times
    // a second at most: on this machine that may be only the end.
    ASSERT_EQ(davError(client.uploadFile(localFile(u"big"_s), u"big"_s, record)), std::nullopt);
    EXPECT_TRUE(std::ranges::is_sorted(fractions) && !fractions.isEmpty() && fractions.first() >= 0
                && fractions.last() == 1.0)
        << davFractions(fractions);
    EXPECT_TRUE(TestFiles::readFile(work + u"/big"_s) == contents);

    // The upload's last value is 1.0; left in the list, it would make the download's first smaller
    // fraction look like a step back.
    fractions.clear();
    ASSERT_EQ(davError(client.downloadFile(u"big"_s, localFile(u"down"_s), record)), std::nullopt);
    EXPECT_TRUE(rising()) << davFractions(fractions);
    EXPECT_TRUE(TestFiles::readFile(local.filePath(u"down"_s)) == contents);

    // A destination that exists is never written, and nothing is asked.
    davClientWrite(local.filePath(u"kept"_s), "mine");
    const auto taken = client.downloadFile(u"big"_s, localFile(u"kept"_s));
    ASSERT_FALSE(taken.has_value());
    // The refusal is a local file error and not a status from the server.
    EXPECT_TRUE(taken.error().fileError.has_value());
    EXPECT_EQ(TestFiles::readFile(local.filePath(u"kept"_s)), "mine");

    // A missing file, and a download cancelled midway, leave nothing behind.
    EXPECT_EQ(davError(client.downloadFile(u"missing"_s, localFile(u"missing"_s))), davStatusFailure(404));
    EXPECT_FALSE(QFileInfo::exists(local.filePath(u"missing"_s)));
    const CancelToken cancel;
    // The first progress report cancels the token, so the download is stopped from within its own
    // callback.
    const auto cancelled = client.downloadFile(u"big"_s, localFile(u"cut"_s), [&](double) { cancel.cancel(); }, cancel);
    // Cancelled calls look alike everywhere: no text, status 0, the cancelled flag set and no file
    // error.
    EXPECT_EQ(davError(cancelled), (Failure{{}, 0, true, std::nullopt}));
    EXPECT_FALSE(QFileInfo::exists(local.filePath(u"cut"_s)));
}

TEST_F(WebDAVClientIntegration, LargeUploadsAnswerTheSitesOwnChallengeOnce)
{
    const QByteArray contents = davLargeBody();
    davClientWrite(local.filePath(u"large"_s), contents);
    const QString log = davClientEnv(u"VOREL_WEBDAV_ACCESS_LOG"_s);
    for (const SiteLogin& test : everySiteLogin()) {
        SCOPED_TRACE(test.name);
        // A new client each round, so that the upload is its first request and has to meet the
        // challenge itself.
        const WebDAVClient client(site(test.scheme, test.login, true), password);
        std::mutex mutex;
        QList<double> fractions;
        const auto record = [&](double fraction) {
            std::lock_guard lock(mutex);
            fractions << fraction;
        };
        ASSERT_EQ(davError(client.uploadFile(localFile(u"large"_s), u"large"_s, record)), std::nullopt);
        EXPECT_TRUE(TestFiles::readFile(work + u"/large"_s) == contents);
        // No minimum number of reports is asked for, since a short upload may report only its end.
        EXPECT_TRUE(std::ranges::is_sorted(fractions) && !fractions.isEmpty() && fractions.last() == 1.0)
            << davFractions(fractions);
        // Asked once without credentials, then once with them.
        VOREL_WAIT_UNTIL(davClientLogLines(log, sharePath).filter(u"PUT "_s).size() >= 2, 30000);
        // Exactly two PUT lines, one of them with credentials: more would mean that the body was
        // offered again after the sign-in.
        const QStringList lines = davClientLogLines(log, sharePath).filter(u"PUT "_s);
        EXPECT_EQ(lines.filter(u"auth=yes"_s).size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
        QDir(work).removeRecursively();
        workName += u'x';
    }
}

TEST_F(WebDAVClientIntegration, LargeUploadFailuresCarryTheStatusText)
{
    struct Case {
        const char* name = "";
        QString password{};
        // Where the upload goes, relative to the site's folder. Its parent is missing in the first
        // case, which WebDAV answers with 409.
        QString to{};
        int status = 0;
    };
    const QList<Case> cases{
        {"a folder that is not there", password, u"missing/large"_s, 409},
        {"a refused password", u"wrong"_s, u"large"_s, 401},
    };
    davClientWrite(local.filePath(u"large"_s), davLargeBody());
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Both cases share one folder, as workName does not change between them.
        const WebDAVClient client(site(u"http"_s), test.password);
        const auto failed = client.uploadFile(localFile(u"large"_s), test.to);
        EXPECT_EQ(davError(failed), davStatusFailure(test.status));
        EXPECT_FALSE(QFileInfo::exists(work + u'/' + test.to));
    }
    // Pins the wording itself, as the comparison above takes its expected text from this same
    // function.
    EXPECT_EQ(WebDAVStatus::message(401), u"The user name or password was not accepted."_s);
}

TEST_F(WebDAVClientIntegration, ACancelledLargeUploadLeavesNoFile)
{
    // A sparse file that takes a while to send (below the server's limit
    // on a body): the first progress report cancels it.
    const QString path = local.filePath(u"huge"_s);
    {
        // The block around it closes the file before the upload opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(900) * 1024 * 1024));
    }
    WebDAVClient client(site(u"http"_s), password);
    const CancelToken cancel;
    const auto cancelled = client.uploadFile(
        localFile(u"huge"_s), u"huge"_s,
        [&](double fraction) {
            // A report of 1.0 means that everything was sent, too late for a cancel to prove
            // anything.
            if (fraction < 1.0)
                cancel.cancel();
        },
        cancel);
    EXPECT_EQ(davError(cancelled), (Failure{{}, 0, true, std::nullopt}));
    // The server drops what it got once the connection is gone.
    VOREL_WAIT_UNTIL(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty(), 30000);
    // Read once more after the wait so that a failure names what was left. Hidden entries count
    // too, in case a partial upload sits under a dot name.
    EXPECT_EQ(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

    // A client invalidated mid-call fails every later upload without traffic.
    client.invalidate();
    EXPECT_EQ(davError(client.uploadFile(localFile(u"huge"_s), u"huge"_s)), (Failure{{}, 0, true, std::nullopt}));
}

// Root can read a file whatever its mode, so the check is run again under a throwaway account that
// the mode does stop.
TEST(WebDAVClientIntegrationAsUser, AnUnreadableLargeFileFailsBeforeAnythingIsSent)
{
    VOREL_REQUIRE_SERVER("webdav");
    ThrowawayUser user;
    // create() gives the reason it failed, or an empty text when the account is ready.
    if (const QString why = user.create(); !why.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();
    const ProcessResult run = user.rerun(u"WebDAVClientUnreadable.DISABLED_LargeFile"_s);
    const std::string output = QByteArray(run.standardOutput + run.standardError).toStdString();
    ASSERT_TRUE(run.started) << "runuser could not be started";
    // The exit code alone is not enough: gtest also exits with 0 when a filter matches no test or
    // when the test skips itself.
    EXPECT_TRUE(QString::fromUtf8(run.standardOutput).contains(u"[  PASSED  ] 1 test"_s)) << output;
    EXPECT_EQ(run.exitCode, 0) << output;
    EXPECT_TRUE(davClientLogLines(davClientEnv(u"VOREL_WEBDAV_ACCESS_LOG"_s), u"/unreadable-check"_s).isEmpty());
}

// Run by the test above as a user that cannot read the file.
TEST(WebDAVClientUnreadable, DISABLED_LargeFile)
{
    VOREL_REQUIRE_SERVER("webdav");
    // As root the upload would read the file in spite of its mode, and the test would check
    // nothing.
    ASSERT_NE(::geteuid(), 0u);
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    const QString path = local.filePath(u"closed"_s);
    davClientWrite(path, davLargeBody());
    // Done after the writing, since mode 0 shuts out the file's owner as well.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    // Put together by hand because this test has no fixture and so no site() to call.
    const WebDAVServer site{u"http://"_s + davClientEnv(u"VOREL_WEBDAV_HOST"_s) + u':'
                                + davClientEnv(u"VOREL_WEBDAV_HTTP_PORT"_s) + davClientEnv(u"VOREL_WEBDAV_PATH"_s)
                                + u"/unreadable-check"_s,
                            davClientEnv(u"VOREL_WEBDAV_USER"_s), {}, false};
    const WebDAVClient client(site, davClientEnv(u"VOREL_WEBDAV_PASSWORD"_s));
    const auto refused = client.uploadFile(QUrl::fromLocalFile(path), u"file"_s);
    ASSERT_FALSE(refused.has_value());
    ASSERT_TRUE(refused.error().fileError.has_value());
    EXPECT_EQ(refused.error().fileError->code, EACCES);
    // Status 0 means that no HTTP answer was involved; the error comes from opening the local
    // file.
    EXPECT_EQ(refused.error().status, 0);
    EXPECT_EQ(refused.error().message, refused.error().fileError->localizedDescription());
}

} // namespace
