// What the object-store and WebDAV clients say when the local item of an
// upload is no regular file (a FIFO, a socket or a device put in a file's
// place while a job runs): what it is, and nothing goes to the server.
// Against the loopback servers (tests/servers/s3, tests/servers/webdav).
#include "core/remote/S3Client.h"
#include "core/remote/WebDAVClient.h"

#include "tests/support/TestHome.h"
#include "tests/support/TestServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

QString uploadKindValue(const QString& server, const QString& key)
{
    return TestServers::value(server, key).value_or(QString());
}

// A socket bound at `path`; the descriptor stays open for the test's life.
bool bindSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

struct LocalKindCase {
    const char* what = "";
    std::function<QString(const QString& folder)> make; // the local path, or empty when it could not be made
    QString sentence{};                                  // "%1" stands for the path
};

// One client's upload of a local path under a name: its failure text, or
// "(sent)" when the upload went through.
struct ClientUpload {
    const char* client = "";
    std::function<QString(const QString& path, const QString& name)> upload;
};

TEST(UploadLocalKindIntegration, AnItemThatIsNoRegularFileIsNamedForWhatItIs)
{
    VOREL_REQUIRE_SERVER("s3");
    VOREL_REQUIRE_SERVER("webdav");
    const QString folder = TestHome::makeScratchFolder(u"kinds"_s);
    const QString run = u"k-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);

    const S3Client store(ObjectStoreConfig::custom(QUrl(uploadKindValue(u"s3"_s, u"VOREL_S3_ENDPOINT"_s)),
                                                   uploadKindValue(u"s3"_s, u"VOREL_S3_REGION"_s),
                                                   uploadKindValue(u"s3"_s, u"VOREL_S3_BUCKET"_s),
                                                   uploadKindValue(u"s3"_s, u"VOREL_S3_ACCESS_KEY"_s), QString()),
                         uploadKindValue(u"s3"_s, u"VOREL_S3_SECRET"_s));
    // The WebDAV client works in a folder of this run inside the share.
    const QString shareRoot = uploadKindValue(u"webdav"_s, u"VOREL_WEBDAV_ROOT"_s);
    ASSERT_TRUE(QDir().mkpath(shareRoot + u'/' + run));
    if (::geteuid() == 0) {
        const passwd* account = ::getpwnam("www-data");
        ASSERT_NE(account, nullptr);
        ASSERT_EQ(::chown(QFile::encodeName(shareRoot + u'/' + run).constData(), account->pw_uid, account->pw_gid), 0);
    }
    const WebDAVServer site{u"http://"_s + uploadKindValue(u"webdav"_s, u"VOREL_WEBDAV_HOST"_s) + u':'
                                + uploadKindValue(u"webdav"_s, u"VOREL_WEBDAV_HTTP_PORT"_s)
                                + uploadKindValue(u"webdav"_s, u"VOREL_WEBDAV_PATH"_s) + u'/' + run,
                            uploadKindValue(u"webdav"_s, u"VOREL_WEBDAV_USER"_s), {}, false};
    const WebDAVClient dav(site, uploadKindValue(u"webdav"_s, u"VOREL_WEBDAV_PASSWORD"_s));

    const QList<ClientUpload> clients{
        {"object store",
         [&](const QString& path, const QString& name) {
             const auto sent = store.upload(QUrl::fromLocalFile(path), run + u'/' + name);
             return sent ? u"(sent)"_s : sent.error().file.localizedDescription();
         }},
        {"WebDAV",
         [&](const QString& path, const QString& name) {
             const auto sent = dav.uploadFile(QUrl::fromLocalFile(path), name);
             return sent ? u"(sent)"_s : sent.error().message;
         }},
    };
    const QList<LocalKindCase> cases{
        {"a FIFO",
         [](const QString& in) {
             const QString path = in + u"/f05.txt"_s;
             return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0 ? path : QString();
         },
         u"The item “%1” isn’t a regular file."_s},
        {"a socket",
         [](const QString& in) {
             const QString path = in + u"/s.txt"_s;
             return bindSocket(path) ? path : QString();
         },
         u"The item “%1” isn’t a regular file."_s},
        {"a device", [](const QString&) { return u"/dev/null"_s; }, u"The item “%1” isn’t a regular file."_s},
        {"a folder",
         [](const QString& in) {
             const QString path = in + u"/d.txt"_s;
             return QDir().mkpath(path) ? path : QString();
         },
         u"The item “%1” is a folder, not a file."_s},
    };
    for (const LocalKindCase& test : cases) {
        SCOPED_TRACE(test.what);
        const QString path = test.make(folder);
        ASSERT_FALSE(path.isEmpty());
        for (const ClientUpload& client : clients) {
            SCOPED_TRACE(client.client);
            EXPECT_EQ(client.upload(path, QFileInfo(path).fileName()), test.sentence.arg(path));
        }
    }
    QDir(shareRoot + u'/' + run).removeRecursively();
}

} // namespace
