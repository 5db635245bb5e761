#pragma once
// The transport of one WebDAV connection: one site (WebDAVServer) and its
// password. Requests come prebuilt from WebDAVRequests; the client adds the
// credentials, sends them and turns the outcome into the answer's body or a
// Failure that carries a user text.
//
// Threads: every request is a blocking call for a worker thread (never the
// client's own network thread, never from inside a progress callback).
// Requests run on the client's one QNetworkAccessManager, which lives on a
// thread of its own ("vorel.webdav"); several calls may run at once from
// different threads. Progress callbacks run on that network thread. Every
// call takes a CancelToken: a cancel aborts its request and the call ends
// with a cancelled Failure at once, also when the server never answers.
// invalidate() (and the destructor) does the same for every running call,
// and every later call fails cancelled without traffic.
//
// An upload of a file of a megabyte or more goes out through curl
// (/usr/bin/curl, run by the calling thread), which reads and sends the body
// on one thread; the outcome is the one the network thread would give. The
// address, file, headers and login reach curl on its standard input, never
// on its command line; a cancel kills it at once. Its progress comes on the
// calling thread, ten times a second at most. A PUT whose user name holds a
// colon, or whose login holds a NUL, stays on the network thread.
//
// Sign-in: a challenge (basic, digest) is answered with the site's user and
// password once per request, and only when it comes from the base URL's
// scheme, host and port: a redirect to another server never gets the
// password. A rejected password therefore ends with the 401 text at once. An
// empty user name answers no challenge. A certificate the system does not
// trust fails the request unless the site trusts any certificate.
//
// Nothing is kept on disk (no cache, no cookies, no stored credentials) and
// nothing here logs a request. Nothing is retried.

#include "core/platform/CancelToken.h"
#include "core/platform/PlatformError.h"
#include "core/remote/RemoteEntry.h"
#include "core/remote/WebDAVListing.h"
#include "core/remote/WebDAVRequests.h"
#include "core/remote/WebDAVServer.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

class WebDAVClient {
public:
    struct Failure {
        QString message{};  // the user text, already localized; empty when cancelled
        int status = 0;     // the HTTP status that caused it; 0 when none did
        bool cancelled = false; // the caller's token or invalidate() ended it: no error to show
        std::optional<PlatformError> fileError{}; // a local file could not be read or made
        bool connectionLost = false; // the server could not be reached or stopped answering
        // A download's body stopped short of the length its answer gave: the
        // connection broke, or the server's file shrank while it was sent.
        bool cutShort = false;

        bool operator==(const Failure&) const = default;
    };

    template <typename T>
    using Result = std::expected<T, Failure>;

    // The fraction (0 to 1) of the current transfer, never going back; runs
    // on the network thread (a curl upload's on the calling thread), the
    // closing 1 on the calling thread once the transfer succeeded. The same value may come more than once. It comes
    // when the transfer moved by a hundredth or a tenth of a second passed,
    // not for every piece of the body.
    using Progress = std::function<void(double fraction)>;

    // The text an absent request (a site without a usable address) fails with:
    // "Enter a server address such as https://nas.example.com/dav."
    static QString addressHint();

    WebDAVClient(const WebDAVServer& server, const QString& password);
    // Invalidates, then stops the network thread. Calls still running on
    // other threads end cancelled; they may return after the client is gone.
    ~WebDAVClient();

    WebDAVClient(const WebDAVClient&) = delete;
    WebDAVClient& operator=(const WebDAVClient&) = delete;

    const WebDAVServer& server() const { return server_; }
    bool trustsAnyCertificate() const { return server_.trustsAnyCertificate; }

    // Aborts every running request (its call ends cancelled) and makes every
    // later call fail cancelled. Any thread; returns at once.
    void invalidate();
    bool isInvalidated() const;

    // --- Prebuilt requests -------------------------------------------------
    // An absent request fails with addressHint() (status 0) and sends nothing.
    // A status outside 200...299 fails with WebDAVStatus::message and that
    // status; a transport error fails as describe() says.

    // The whole body (207, 201 and 204 all succeed).
    Result<QByteArray> send(const std::optional<WebDAVRequest>& request, const CancelToken& cancel = {}) const;
    // The answer's body streams into `destination` (a local file URL), which
    // is created here and must not exist: an existing file fails with its file
    // error before anything is sent. Whatever ends the call but a complete
    // 2xx body (an error status, a cut transfer, a cancel) removes the file.
    Result<void> download(const std::optional<WebDAVRequest>& request, const QUrl& destination,
                          const Progress& progress = {}, const CancelToken& cancel = {}) const;
    // The request's body streams from `file` (a local file URL); nothing of it
    // is held in memory. A file that cannot be read fails with its file error
    // before anything is sent.
    Result<void> upload(const std::optional<WebDAVRequest>& request, const QUrl& file,
                        const Progress& progress = {}, const CancelToken& cancel = {}) const;

    // --- The site's requests, built from server() --------------------------
    // Paths are relative to the base URL ("" is the base folder itself).

    // PROPFIND with depth 1: the folder's children in the server's order. A
    // 2xx answer that is not well-formed XML fails with "The server sent an
    // answer that could not be read (HTTP status %ld)." and its status.
    Result<QList<RemoteEntry>> list(const QString& folder, const CancelToken& cancel = {}) const;
    // The same, with the names of the children it left out
    // (WebDAVListing::read), in the order asked for.
    Result<WebDAVListing::Listing> listing(const QString& folder, const CancelToken& cancel = {},
                                           WebDAVListing::Order order = WebDAVListing::Order::answer) const;
    // Connecting: the listing of the site's start folder.
    Result<QList<RemoteEntry>> probe(const CancelToken& cancel = {}) const;
    // MKCOL; an existing name usually fails with 405.
    Result<void> makeFolder(const QString& folder, const CancelToken& cancel = {}) const;
    // MOVE without overwriting: a taken name fails with 412. A rename is a
    // move within one folder.
    Result<void> move(const QString& from, const QString& to, bool isFolder, const CancelToken& cancel = {}) const;
    // DELETE; a folder goes with everything inside in this one request.
    Result<void> remove(const QString& path, bool isFolder, const CancelToken& cancel = {}) const;
    // GET of the file into a new local file (see download above).
    Result<void> downloadFile(const QString& file, const QUrl& destination, const Progress& progress = {},
                              const CancelToken& cancel = {}) const;
    // PUT of the local file to the server path.
    Result<void> uploadFile(const QUrl& file, const QString& to, const Progress& progress = {},
                            const CancelToken& cancel = {}) const;

    // The Failure for a transport error of a finished reply: a name that
    // cannot be resolved, a connection that cannot be made or was lost, a
    // time-out and a certificate that is not trusted have their own texts;
    // any other error keeps `errorText` (Qt's description). Status 0.
    static Failure describe(QNetworkReply::NetworkError error, const QString& errorText);

private:
    struct Network;
    struct Pending;
    struct Exchange;

    Result<QByteArray> perform(Exchange exchange, const CancelToken& cancel) const;
    // The configuration text curl reads on standard input for a PUT of
    // `file`; nothing when the request or the login cannot be said in it.
    std::optional<QByteArray> curlUploadConfig(const WebDAVRequest& request, const QByteArray& file) const;
    Result<void> uploadWithCurl(const QByteArray& config, int timeoutMilliseconds, const Progress& progress,
                                const CancelToken& cancel) const;

    WebDAVServer server_;
    QString password_;
    std::shared_ptr<Network> network_;
};
