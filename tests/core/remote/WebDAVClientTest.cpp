// The WebDAV client without a DAV server: requests that cannot be built,
// transport failures and their texts, and calls to a server that accepts
// the connection but never answers, which a cancel, invalidate() or the
// client's end must still bring back at once.
#include "core/remote/WebDAVClient.h"

#include "core/platform/LocalURL.h"
#include "core/remote/WebDAVRequests.h"

#include "WebDAVClientPrinters.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

using namespace Qt::StringLiterals;
using Failure = WebDAVClient::Failure;

namespace {

// The whole text is spelled out so that a change to the advice it gives has to be made here too.
const QString davCertificateText = u"The secure connection failed: the server's certificate is not trusted. "
                                u"If this is your own NAS, you can choose to trust it."_s;

// A TCP port on 127.0.0.1 that takes connections and never says a word.
class DavSilentServer {
public:
    // Any step that fails leaves port_ at 0, which the tests check before they use the server.
    DavSilentServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port in the zeroed address stays 0, so the system picks a free one and getsockname
        // below reads back which.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The order matters: the steps stop at the first failure, and only a bound socket has a
        // port to report. Once it listens, the system completes connections by itself, so a client
        // can connect before anyone accepts it.
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::listen(listener_, 16) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }

    ~DavSilentServer()
    {
        for (int fd : accepted_)
            ::close(fd);
        if (listener_ >= 0)
            ::close(listener_);
    }

    // A copy would close the same descriptors a second time.
    DavSilentServer(const DavSilentServer&) = delete;
    DavSilentServer& operator=(const DavSilentServer&) = delete;

    int port() const { return port_; }

    // Whether a client has connected by now (the connection stays open).
    bool hasConnection()
    {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // The descriptor is kept and not closed, because a closed connection would give the client
        // an error instead of silence.
        if (fd >= 0)
            accepted_.push_back(fd);
        return !accepted_.empty();
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> accepted_;
};

// A port nothing listens on: bound, never listening, closed at the end.
class DavClosedPort {
public:
    // Holding the bound socket keeps other programs from being given the port, while connecting to
    // it is refused because it never listens. As above, port 0 means that the set-up failed.
    DavClosedPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0
            && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~DavClosedPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    DavClosedPort(const DavClosedPort&) = delete;
    DavClosedPort& operator=(const DavClosedPort&) = delete;

    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A site with a fixed user and no trust in unknown certificates, so that only the address differs
// between tests.
WebDAVServer davSiteAt(const QString& address)
{
    return WebDAVServer{address, u"ann"_s, {}, false};
}

// An ftp address gives no request to send, so each call must fail with the same hint before it
// touches the network or the disk.
TEST(WebDAVClient, AbsentRequestGivesTheAddressHintWithoutTraffic)
{
    const WebDAVClient client(davSiteAt(u"ftp://example.com"_s), u"secret"_s);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QUrl destination = QUrl::fromLocalFile(dir.filePath(u"never"_s));
    const QUrl source = QUrl::fromLocalFile(dir.filePath(u"source"_s));
    // Creates an empty source, so that a missing file cannot be the reason why the upload fails.
    QFile(source.toLocalFile()).open(QIODevice::WriteOnly);

    const Failure hint{u"Enter a server address such as https://nas.example.com/dav."_s, 0, false, std::nullopt};
    // An absent request is what the calls below run into too; here it is passed in directly.
    EXPECT_EQ(client.send(std::nullopt).error(), hint);
    EXPECT_EQ(client.list(u"folder"_s).error(), hint);
    EXPECT_EQ(client.makeFolder(u"folder"_s).error(), hint);
    EXPECT_EQ(client.move(u"a"_s, u"b"_s, false).error(), hint);
    EXPECT_EQ(client.remove(u"a"_s, true).error(), hint);
    EXPECT_EQ(client.downloadFile(u"a"_s, destination).error(), hint);
    EXPECT_EQ(client.uploadFile(source, u"a"_s).error(), hint);
    // The download must not leave even an empty file behind when it had nothing to ask.
    EXPECT_FALSE(QFile::exists(destination.toLocalFile()));
}

TEST(WebDAVClient, TransportFailuresHaveTheirOwnTexts)
{
    // Both sockets outlive the loop, so their ports keep their behaviour while the cases run.
    DavSilentServer silent;
    DavClosedPort closed;
    ASSERT_NE(silent.port(), 0);
    ASSERT_NE(closed.port(), 0);
    struct Case {
        const char* name = "";
        QString address{};
        QString message{};
        bool connectionLost = false; // the server cannot be reached (a name that is not found is no loss)
    };
    // Names under .invalid are reserved and never resolve. That case leaves connectionLost false,
    // while a refused connection and a time-out set it.
    const QList<Case> cases{
        {"nothing listens", u"http://127.0.0.1:%1/dav"_s.arg(closed.port()), u"Could not connect to the server."_s,
         true},
        {"name not found", u"http://vorel-no-such-host.invalid/dav"_s, u"The server name could not be found."_s},
        {"no answer in time", u"http://127.0.0.1:%1/dav"_s.arg(silent.port()), u"The server did not answer in time."_s,
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const WebDAVServer site = davSiteAt(test.address);
        const WebDAVClient client(site, u"secret"_s);
        // A one-second idle limit instead of the listing's thirty.
        const auto outcome = client.send(WebDAVRequests::make(site, {}, true, "PROPFIND", 1));
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), (Failure{test.message, 0, false, std::nullopt, test.connectionLost}));
    }
}

TEST(WebDAVClient, DescribeMapsTheOtherErrorsToQtsText)
{
    // The text passed in is dropped in favour of the fixed one.
    EXPECT_EQ(WebDAVClient::describe(QNetworkReply::SslHandshakeFailedError, u"handshake"_s).message, davCertificateText);
    // An error without a text of its own passes Qt's words through unchanged, with status 0 as
    // there was no answer.
    EXPECT_EQ(WebDAVClient::describe(QNetworkReply::ProtocolFailure, u"Qt's own words"_s),
              (Failure{u"Qt's own words"_s, 0, false, std::nullopt}));
}

// How a running call to the silent server is ended, and by whom.
enum class DavEnding { token, invalidate, destroy };

TEST(WebDAVClient, SilentServerCallEndsPromptlyAsCancelled)
{
    struct Case {
        const char* name = "";
        DavEnding ending = DavEnding::token;
        bool download = false;
    };
    const QList<Case> cases{
        {"listing, token", DavEnding::token, false},
        {"listing, invalidate", DavEnding::invalidate, false},
        {"listing, client destroyed", DavEnding::destroy, false},
        {"download, token", DavEnding::token, true},
        {"download, invalidate", DavEnding::invalidate, true},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        DavSilentServer silent;
        ASSERT_NE(silent.port(), 0);
        // Held by pointer so that one case can destroy the client while its call is still running.
        auto client = std::make_unique<WebDAVClient>(davSiteAt(u"http://127.0.0.1:%1/dav"_s.arg(silent.port())),
                                                     u"secret"_s);
        const CancelToken cancel;
        const QUrl destination = QUrl::fromLocalFile(dir.filePath(QString::fromLatin1(test.name)));
        // The thread gets its own copy of the plain pointer. Reading client from there would race
        // with the reset() below.
        const WebDAVClient* caller = client.get();
        // Without std::launch::async the call might be put off until get(), and no connection
        // would ever arrive to wait for.
        auto call = std::async(std::launch::async, [&, caller]() -> WebDAVClient::Result<void> {
            if (test.download)
                return caller->downloadFile(u"file"_s, destination, {}, cancel);
            // The entries are dropped so that listings and downloads end in the same result type.
            auto listed = caller->list(u"folder"_s, cancel);
            if (!listed)
                return std::unexpected(listed.error());
            return {};
        });
        // Ending the call before it has connected would test a cancel before sending, not one in
        // the middle of a wait.
        VOREL_WAIT_UNTIL(silent.hasConnection(), 30000);
        switch (test.ending) {
        case DavEnding::token: cancel.cancel(); break;
        case DavEnding::invalidate: client->invalidate(); break;
        case DavEnding::destroy: client.reset(); break;
        }
        // Far below the request's own time-out of 30 or 60 s.
        VOREL_WAIT_UNTIL(call.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 15000);
        const auto outcome = call.get();
        ASSERT_FALSE(outcome.has_value());
        // All three endings look the same to the caller: an empty text, status 0 and the cancelled
        // flag.
        EXPECT_EQ(outcome.error(), (Failure{{}, 0, true, std::nullopt}));
        EXPECT_FALSE(QFile::exists(destination.toLocalFile()));
        // Once invalidated, every later call is cancelled before it is sent.
        if (client && test.ending == DavEnding::invalidate) {
            EXPECT_TRUE(client->list(u"folder"_s).error().cancelled);
        }
    }
}

} // namespace
