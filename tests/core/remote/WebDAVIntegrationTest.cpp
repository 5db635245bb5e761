// The WebDAV requests and the multistatus reader against Debian's apache2
// with mod_dav on 127.0.0.1 (tests/servers/webdav), over http and over https
// with its self-signed certificate trusted. Requests go out through a
// QNetworkAccessManager the way a client sends them: method, headers and
// body from WebDAVRequests, basic authentication added by the caller.
#include "core/remote/WebDAVListing.h"
#include "core/remote/WebDAVRequests.h"
#include "core/remote/WebDAVServer.h"
#include "core/remote/WebDAVStatus.h"

#include "RemotePrinters.h"
#include "tests/support/TestServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

using namespace Qt::StringLiterals;
using Kind = RemoteEntry::Kind;

#include "tests/support/TestFiles.h"

using TestFiles::readFile;

namespace davit {

// These names hold characters that URLs, headers or XML treat specially, outer spaces that get
// trimmed, and letters outside ASCII. Position matters too: the PROPFIND test makes files of even
// indexes and folders of odd ones, so a name inserted in the middle swaps the kind of those after
// it.
const QStringList names{u" lead and trail "_s, u"hash#name"_s, u"semi;colon"_s, u"what?"_s, u"100% sure"_s,
                        u"a&b"_s, u"q\"uote 'single'"_s, u"{x}[y]"_s, u"-o x"_s, u"Grüße ñ"_s};

QString env(const QString& key)
{
    return TestServers::value(u"webdav"_s, key).value_or(QString());
}

// A status of 0 means that no HTTP status arrived, as when the connection or the TLS handshake
// failed; error then tells why.
struct Answer {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

std::string describe(const Answer& answer)
{
    return "status " + std::to_string(answer.status) + ", error " + std::to_string(answer.error) + ": "
        + answer.body.left(300).toStdString();
}

// A failed ASSERT_TRUE leaves only this helper, so the calling test goes on. The file closes on
// return, which flushes the contents before a request looks for them.
void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
}

// Hands what the test made to the server's workers, which write as themselves.
void giveToServer(const QString& path)
{
    if (::geteuid() != 0)
        return;
    const passwd* account = ::getpwnam("www-data");
    ASSERT_NE(account, nullptr);
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid), 0);
}

// Writing a file, or adding an entry to a folder, moves its modification time again, so this has
// to come after both. Nanoseconds are zero because HTTP dates carry whole seconds.
void setModified(const QString& path, const QDateTime& when)
{
    const timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// The parameter is the URL scheme. Each test works in a folder of its own that is reachable in two
// ways: work is its path on disk, and remote() gives the path of an item in it for a request.
class WebDAVServers : public ::testing::TestWithParam<QString> {
protected:
    void SetUp() override
    {
        VOREL_REQUIRE_SERVER("webdav");
        const bool secure = GetParam() == u"https";
        const QString port = env(secure ? u"VOREL_WEBDAV_HTTPS_PORT"_s : u"VOREL_WEBDAV_HTTP_PORT"_s);
        server = WebDAVServer{GetParam() + u"://"_s + env(u"VOREL_WEBDAV_HOST"_s) + u':' + port
                                  + env(u"VOREL_WEBDAV_PATH"_s),
                              env(u"VOREL_WEBDAV_USER"_s), u"/"_s, secure};
        password = env(u"VOREL_WEBDAV_PASSWORD"_s);
        // The name of a parameterised test contains a slash, as in PutThenGetKeepsTheBytes/http.
        // As a dash it keeps the folder to one level, and the http and https runs stay apart.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        workName = QString::fromStdString(test->name()).replace(u'/', u'-');
        root = env(u"VOREL_WEBDAV_ROOT"_s);
        work = root + u'/' + workName;
        // Leftovers of an earlier run would turn an expected 201 into another status, and the
        // fixture does not clean up after a test.
        QDir(work).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(work));
        giveToServer(work);
    }

    QString remote(const QString& name) const { return u'/' + workName + u'/' + name; }

    Answer send(const std::optional<WebDAVRequest>& request, const QByteArray& upload = {})
    {
        EXPECT_TRUE(request);
        if (!request)
            return {};
        QNetworkRequest wire = request->request;
        // The credentials go out with the first request instead of waiting for a 401 challenge.
        // They are read on each call, so a test that changes password affects its next request.
        wire.setRawHeader("Authorization", "Basic " + (server.user + u':' + password).toUtf8().toBase64());
        // The contents of a PUT come in as upload. An empty upload means that the request's own
        // body is sent, which is how PROPFIND gets its XML.
        QNetworkReply* reply = network.sendCustomRequest(wire, request->method, upload.isEmpty() ? request->body : upload);
        // The errors are reported from the event loop, so connecting before the wait below is
        // early enough. Unless they are ignored, the handshake fails on a self-signed certificate.
        if (server.trustsAnyCertificate)
            QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
        // A signal emitted earlier would not be seen by the spy, hence the check of isFinished()
        // first. After 60 seconds the test is marked failed and the answer holds whatever has
        // arrived.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        EXPECT_TRUE(reply->isFinished() || finished.wait(60000));
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                      reply->error()};
        reply->deleteLater();
        return answer;
    }

    QNetworkAccessManager network;
    WebDAVServer server;
    QString password;
    QString workName;
    QString root;
    QString work;
};

TEST_P(WebDAVServers, PropfindListsExactlyTheChildren)
{
    qputenv("TZ", "Asia/Kolkata");
    tzset();
    // 05:06:07 UTC is 10:36:07 in India, so the listing has to show 10:36 on the same day, without
    // seconds.
    const QDateTime when(QDate(2021, 3, 4), QTime(5, 6, 7), QTimeZone::utc());
    QList<RemoteEntry> expected;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString path = work + u'/' + names[i];
        const bool folder = i % 2;
        if (folder) {
            ASSERT_TRUE(QDir().mkdir(path));
            writeFile(path + u"/inside"_s, "grandchild");
            giveToServer(path + u"/inside"_s);
        } else {
            writeFile(path, names[i].toUtf8());
        }
        giveToServer(path);
        setModified(path, when);
        // A file holds its own name, so its size is the name's length in UTF-8: 16 bytes for the
        // first one, 4 for "-o x". Folders are listed with size 0.
        expected << RemoteEntry{names[i], folder ? Kind::folder : Kind::file, folder ? 0 : names[i].toUtf8().size(),
                                u"2021-03-04 10:36"_s, {}, {}, {}};
    }

    const std::optional<WebDAVRequest> request = WebDAVRequests::propfind(server, u'/' + workName);
    const Answer answer = send(request);
    ASSERT_EQ(answer.status, 207) << describe(answer);
    // With Depth 1 the server describes the folder itself as well. The request's URL is the base
    // by which that response is recognised and left out.
    QList<RemoteEntry> listed = WebDAVListing::parse(answer.body, request->request.url());
    const auto byName = [](const RemoteEntry& a, const RemoteEntry& b) { return a.name < b.name; };
    std::ranges::sort(listed, byName);
    std::ranges::sort(expected, byName);
    EXPECT_EQ(listed, expected);
}

TEST_P(WebDAVServers, FoldersAndFilesChangeUnderEveryName)
{
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        Answer answer = send(WebDAVRequests::mkcol(server, remote(name)));
        EXPECT_EQ(answer.status, 201) << describe(answer);
        EXPECT_TRUE(QFileInfo(work + u'/' + name).isDir());

        const QByteArray contents = "contents of " + name.toUtf8();
        // Folder and file share the name, so it is escaped both in the middle and at the end of a
        // path. Looking at the disk proves that the server decoded it to the same characters.
        answer = send(WebDAVRequests::put(server, remote(name + u'/' + name)), contents);
        EXPECT_EQ(answer.status, 201) << describe(answer);
        answer = send(WebDAVRequests::move(server, remote(name + u'/' + name), remote(name + u'/' + name + u'2'), false));
        EXPECT_EQ(answer.status, 201) << describe(answer);
        EXPECT_EQ(readFile(work + u'/' + name + u'/' + name + u'2'), contents);

        answer = send(WebDAVRequests::move(server, remote(name), remote(name + u" moved"_s), true));
        EXPECT_EQ(answer.status, 201) << describe(answer);
        EXPECT_FALSE(QFileInfo::exists(work + u'/' + name));

        // DELETE takes a folder with what is inside it.
        answer = send(WebDAVRequests::remove(server, remote(name + u" moved"_s), true));
        EXPECT_EQ(answer.status, 204) << describe(answer);
        EXPECT_FALSE(QFileInfo::exists(work + u'/' + name + u" moved"_s));
    }
    EXPECT_TRUE(QDir(work).isEmpty());
}

TEST_P(WebDAVServers, RefusalsGiveTheirStatusAndText)
{
    writeFile(work + u"/a"_s, "first");
    writeFile(work + u"/b"_s, "second");
    giveToServer(work + u"/a"_s);
    giveToServer(work + u"/b"_s);

    Answer answer = send(WebDAVRequests::mkcol(server, remote(u"missing parent/child"_s)));
    EXPECT_EQ(answer.status, 409) << describe(answer);
    EXPECT_EQ(WebDAVStatus::message(answer.status), u"The folder it goes into is not on the server."_s);
    EXPECT_FALSE(QFileInfo::exists(work + u"/missing parent"_s));

    // The move request carries "Overwrite: F", so the existing b leads to a 412 and both files
    // keep their contents.
    answer = send(WebDAVRequests::move(server, remote(u"a"_s), remote(u"b"_s), false));
    EXPECT_EQ(answer.status, 412) << describe(answer);
    EXPECT_EQ(WebDAVStatus::message(answer.status), u"An item with that name already exists on the server."_s);
    EXPECT_EQ(readFile(work + u"/a"_s), "first");
    EXPECT_EQ(readFile(work + u"/b"_s), "second");

    // send() uses the new password from here on, so this has to stay the last refusal tested.
    password = u"not the password"_s;
    answer = send(WebDAVRequests::propfind(server, u'/' + workName));
    EXPECT_EQ(answer.status, 401) << describe(answer);
    EXPECT_EQ(WebDAVStatus::message(answer.status), u"The user name or password was not accepted."_s);
}

TEST_P(WebDAVServers, PutThenGetKeepsTheBytes)
{
    // 3 MiB and 17 bytes, so the last block of a transfer is a partial one. The fixed seed gives
    // the same bytes on each run, with values over the whole range from 0 to 255.
    QByteArray contents(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    QRandomGenerator generator(31);
    for (char& byte : contents)
        byte = static_cast<char>(generator.bounded(256));

    Answer answer = send(WebDAVRequests::put(server, remote(u"blob.bin"_s)), contents);
    ASSERT_EQ(answer.status, 201) << describe(answer);
    EXPECT_EQ(readFile(work + u"/blob.bin"_s), contents);
    answer = send(WebDAVRequests::get(server, remote(u"blob.bin"_s)));
    ASSERT_EQ(answer.status, 200) << describe(answer);
    EXPECT_EQ(answer.body.size(), contents.size());
    EXPECT_TRUE(answer.body == contents);
}

INSTANTIATE_TEST_SUITE_P(Schemes, WebDAVServers, ::testing::Values(u"http"_s, u"https"_s),
                         [](const ::testing::TestParamInfo<QString>& info) { return info.param.toStdString(); });

} // namespace davit
