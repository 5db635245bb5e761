#include "WebDAVClient.h"

#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/ProcessRunner.h"
#include "core/platform/Threading.h"
#include "core/remote/CurlFailure.h"
#include "core/remote/CurlProgressParser.h"
#include "core/remote/FTPClient.h"
#include "core/remote/FTPCommands.h"
#include "core/remote/WebDAVListing.h"
#include "core/remote/WebDAVStatus.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QSslError>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// How often a waiting call looks at its cancel token and at the client.
constexpr auto davPollInterval = 25ms;
// Back-pressure when the disk is slower than the network. Small enough for
// the pieces handed over to stay in the cache and off fresh pages: four
// megabytes made large downloads about twice as slow as 256 KiB.
constexpr qint64 davDownloadReadBuffer = 256 * 1024;
// How far a transfer moves, or how long it runs, between two progress reports.
constexpr double davProgressStep = 0.01;
constexpr auto davProgressInterval = 100ms;
// The piece of an upload's file read at once.
constexpr qint64 davUploadReadSize = 1024 * 1024;
// From this size on an upload's body goes out through curl, which reads
// and sends it on one thread; smaller ones ride the client's kept-alive
// connection, where starting a process would cost more than it saves.
constexpr qint64 davCurlUploadSize = 1024 * 1024;
// What is kept of an error answer's body (never shown, only drained).
constexpr qsizetype davErrorBodyLimit = 64 * 1024;

bool davIsSuccess(int status)
{
    return status >= 200 && status <= 299;
}

WebDAVClient::Failure davFailure(const QString& message, int status = 0)
{
    return {.message = message, .status = status, .cancelled = false, .fileError = std::nullopt};
}

WebDAVClient::Failure davCancelled()
{
    return {.message = {}, .status = 0, .cancelled = true, .fileError = std::nullopt};
}

WebDAVClient::Failure davFileFailure(const PlatformError& error)
{
    return {.message = error.localizedDescription(), .status = 0, .cancelled = false, .fileError = error};
}

int davPort(const QUrl& url)
{
    return url.port(url.scheme() == u"https"_s ? 443 : 80);
}

// The credentials belong to the site's own scheme, host and port only.
bool davSameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && davPort(a) == davPort(b);
}

bool davWriteAll(int fd, const QByteArray& data)
{
    const char* cursor = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, cursor, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        cursor += written;
        left -= written;
    }
    return true;
}

// The body of an upload, read from the file in large pieces. Qt takes the
// body a few kilobytes at a time and asks after each piece whether the end is
// reached; a QFile answers every piece with system calls of its own (a read,
// a stat), which shows on large uploads. The size is the one the request
// announces. Random access, so that a body sent again after a challenge
// starts over.
class DAVUploadBody final : public QIODevice {
public:
    DAVUploadBody(int fd, qint64 size) : fd_(fd), size_(size) {}
    ~DAVUploadBody() override { ::close(fd_); }

    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }
    bool seek(qint64 position) override
    {
        if (!QIODevice::seek(position))
            return false;
        offset_ = position;
        return true;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (offset_ >= size_ || maxSize <= 0)
            return 0;
        if (offset_ < bufferStart_ || offset_ >= bufferStart_ + buffer_.size()) {
            buffer_.resize(qsizetype(std::min<qint64>(davUploadReadSize, size_ - offset_)));
            qsizetype filled = 0;
            while (filled < buffer_.size()) {
                const ssize_t got = ::pread(fd_, buffer_.data() + filled, size_t(buffer_.size() - filled), offset_ + filled);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0) {
                    buffer_.clear();
                    return -1;
                }
                if (got == 0)
                    break; // the file shrank: the server sees a short body
                filled += got;
            }
            buffer_.resize(filled);
            bufferStart_ = offset_;
            if (filled == 0)
                return 0;
        }
        const qint64 inBuffer = bufferStart_ + buffer_.size() - offset_;
        const qint64 count = std::min(maxSize, inBuffer);
        std::memcpy(data, buffer_.constData() + (offset_ - bufferStart_), size_t(count));
        offset_ += count;
        return count;
    }

    qint64 writeData(const char*, qint64) override { return -1; }

private:
    int fd_ = -1;
    qint64 size_ = 0;
    qint64 offset_ = 0;
    QByteArray buffer_{};
    qint64 bufferStart_ = 0;
};

} // namespace

// One request as the network thread runs it.
struct WebDAVClient::Exchange {
    QNetworkRequest request{};
    QByteArray method{};
    QByteArray body{};        // sent when not empty
    QByteArray uploadPath{};  // when set, the body streams from this file
    qint64 uploadSize = 0;
    int sinkFd = -1;          // when set, a 2xx body streams into this file
    // When set, a 2xx body is handed over piece by piece as it arrives, on
    // the waiting thread, and not kept: the network thread goes on reading
    // while the pieces are read.
    std::function<void(QByteArrayView)> bodyReader{};
    Progress progress{};
    // When set, receives the answer's HTTP status once the call ended.
    std::shared_ptr<int> answeredStatus{};
};

// What a waiting call shares with the network thread.
struct WebDAVClient::Pending {
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    bool abortRequested = false; // the waiting call's token was cancelled

    // The outcome: written on the network thread, read after `done`.
    bool http = false;
    int status = 0;
    QByteArray body;
    qint64 written = 0;
    std::optional<qint64> contentLength;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    bool cancelled = false;
    std::optional<PlatformError> fileError;
    // A 2xx body's pieces not yet handed to the waiting call's reader.
    std::vector<QByteArray> arrived;

    // Network thread only.
    QNetworkReply* reply = nullptr;
    int sinkFd = -1;
    bool sinkFailed = false;
    bool readsPieces = false; // the waiting call reads a 2xx body as it arrives
    bool answeredChallenge = false;
    Progress progress;
    double reported = -1;
    std::chrono::steady_clock::time_point reportedAt{};
    CancelToken cancel;

    // A body sent again (after a challenge) starts from zero: the fraction
    // the caller sees never goes back. A download hands over a few kilobytes
    // at a time; it is told on when it moved by a step or a while passed,
    // not for every piece.
    void report(double fraction)
    {
        if (!progress || fraction < reported)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (reported >= 0 && fraction < reported + davProgressStep && now - reportedAt < davProgressInterval)
            return;
        reported = fraction;
        reportedAt = now;
        progress(fraction);
    }
};

struct WebDAVClient::Network {
    QThread thread;
    QObject* worker = new QObject;
    QNetworkAccessManager* manager = nullptr; // made, used and deleted on `thread`
    QHash<QNetworkReply*, std::shared_ptr<Pending>> live; // network thread only
    std::atomic<bool> invalidated = false;
    std::atomic<bool> stopped = false;
    // The tokens of the curl uploads running now: invalidating stops them.
    std::mutex runsMutex;
    QList<CancelToken> runs;
    std::optional<QUrl> base;
    QString user;
    QString password;
    bool trustsAnyCertificate = false;

    Network(const WebDAVServer& server, const QString& secret)
        : base(server.baseURL())
        , user(server.user)
        , password(secret)
        , trustsAnyCertificate(server.trustsAnyCertificate)
    {
        thread.setObjectName(u"vorel.webdav"_s);
        worker->moveToThread(&thread);
        thread.start();
    }

    ~Network()
    {
        shutDown();
        delete worker;
    }

    // Ends every reply as cancelled and stops the thread; calls still
    // waiting see `stopped` and return.
    void shutDown()
    {
        if (stopped.load())
            return;
        invalidated = true;
        stopRuns();
        QMetaObject::invokeMethod(
            worker,
            [this] {
                abortAll();
                delete manager;
                manager = nullptr;
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
        stopped = true;
    }

    void stopRuns()
    {
        std::lock_guard lock(runsMutex);
        for (const CancelToken& run : std::as_const(runs))
            run.cancel();
    }

    void abortAll()
    {
        const auto replies = live.keys();
        for (QNetworkReply* reply : replies)
            reply->abort();
    }

    QNetworkAccessManager& nam()
    {
        if (manager)
            return *manager;
        manager = new QNetworkAccessManager;
        manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        manager->setAutoDeleteReplies(false);
        QObject::connect(manager, &QNetworkAccessManager::authenticationRequired, manager,
                         [this](QNetworkReply* reply, QAuthenticator* authenticator) {
                             answerChallenge(reply, authenticator);
                         });
        QObject::connect(manager, &QNetworkAccessManager::sslErrors, manager,
                         [this](QNetworkReply* reply, const QList<QSslError>&) {
                             if (trustsAnyCertificate)
                                 reply->ignoreSslErrors();
                         });
        return *manager;
    }

    // The password goes out once per request, and only to the site itself:
    // a second challenge means it was refused, and a challenge from wherever
    // a redirect led is not the site's to answer. Left unanswered, the
    // request ends with the server's 401.
    void answerChallenge(QNetworkReply* reply, QAuthenticator* authenticator)
    {
        const auto found = live.constFind(reply);
        if (found == live.cend() || !base || user.isEmpty())
            return;
        Pending& pending = **found;
        if (pending.answeredChallenge || !davSameOrigin(reply->url(), *base))
            return;
        pending.answeredChallenge = true;
        authenticator->setUser(user);
        authenticator->setPassword(password);
    }

    static void finish(Pending& pending)
    {
        std::lock_guard lock(pending.mutex);
        pending.done = true;
        pending.wake.notify_all();
    }

    void start(const std::shared_ptr<Pending>& pending, Exchange exchange, const CancelToken& cancel)
    {
        {
            std::lock_guard lock(pending->mutex);
            if (pending->abortRequested || invalidated.load()) {
                pending->cancelled = true;
                pending->done = true;
                pending->wake.notify_all();
                return;
            }
        }
        QIODevice* uploadFile = nullptr;
        if (!exchange.uploadPath.isNull()) {
            const int fd = ::open(exchange.uploadPath.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                pending->fileError = PlatformError::posix(errno, exchange.uploadPath);
                finish(*pending);
                return;
            }
            uploadFile = new DAVUploadBody(fd, exchange.uploadSize);
            uploadFile->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
            exchange.request.setHeader(QNetworkRequest::ContentLengthHeader, exchange.uploadSize);
        }
        exchange.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        exchange.request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        pending->sinkFd = exchange.sinkFd;
        pending->readsPieces = bool(exchange.bodyReader);
        pending->cancel = cancel;
        pending->progress = std::move(exchange.progress);

        QNetworkReply* reply = nullptr;
        if (uploadFile)
            reply = nam().sendCustomRequest(exchange.request, exchange.method, uploadFile);
        else if (!exchange.body.isEmpty())
            reply = nam().sendCustomRequest(exchange.request, exchange.method, exchange.body);
        else
            reply = nam().sendCustomRequest(exchange.request, exchange.method);
        if (uploadFile)
            uploadFile->setParent(reply);
        if (pending->sinkFd >= 0)
            reply->setReadBufferSize(davDownloadReadBuffer);
        pending->reply = reply;
        live.insert(reply, pending);

        QObject::connect(reply, &QNetworkReply::readyRead, reply, [pending] { take(*pending); });
        if (uploadFile && pending->progress)
            QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [pending](qint64 sent, qint64 total) {
                if (stopIfCancelled(*pending))
                    return;
                if (total > 0)
                    pending->report(double(std::clamp(sent, qint64(0), total)) / double(total));
            });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, pending] { complete(pending); });
    }

    // A cancel seen between two chunks of a transfer stops it at once,
    // without waiting for the calling thread to notice.
    static bool stopIfCancelled(Pending& pending)
    {
        if (!pending.cancel.isCancelled() || !pending.reply)
            return false;
        {
            std::lock_guard lock(pending.mutex);
            pending.abortRequested = true;
        }
        pending.reply->abort();
        return true;
    }

    static void take(Pending& pending)
    {
        QNetworkReply* reply = pending.reply;
        if (!reply || !reply->isReadable() || stopIfCancelled(pending))
            return;
        const QByteArray data = reply->readAll();
        if (data.isEmpty())
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (pending.sinkFd >= 0 && davIsSuccess(status)) {
            if (pending.sinkFailed)
                return;
            if (!davWriteAll(pending.sinkFd, data)) {
                pending.fileError = PlatformError::posix(errno);
                pending.sinkFailed = true;
                reply->abort();
                return;
            }
            pending.written += data.size();
            if (!pending.contentLength) {
                bool known = false;
                const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
                if (known && length > 0)
                    pending.contentLength = length;
            }
            if (pending.contentLength)
                pending.report(std::min(1.0, double(pending.written) / double(*pending.contentLength)));
            return;
        }
        if (pending.readsPieces && davIsSuccess(status)) {
            std::lock_guard lock(pending.mutex);
            pending.arrived.push_back(data);
            pending.wake.notify_all();
            return;
        }
        const qsizetype limit = pending.sinkFd >= 0 ? davErrorBodyLimit : std::numeric_limits<qsizetype>::max();
        pending.body += data.left(std::max<qsizetype>(0, limit - pending.body.size()));
    }

    void complete(const std::shared_ptr<Pending>& pending)
    {
        QNetworkReply* reply = pending->reply;
        take(*pending);
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        {
            std::lock_guard lock(pending->mutex);
            pending->http = status.isValid();
            pending->status = status.toInt();
            if (known && length >= 0)
                pending->contentLength = length;
            pending->error = reply->error();
            pending->errorText = reply->errorString();
            pending->cancelled = pending->error == QNetworkReply::OperationCanceledError
                && (pending->abortRequested || invalidated.load()) && !pending->sinkFailed;
            pending->reply = nullptr;
            pending->done = true;
            pending->wake.notify_all();
        }
        live.remove(reply);
        reply->deleteLater();
    }
};

QString WebDAVClient::addressHint()
{
    return Localizer::lookup(u"Enter a server address such as https://nas.example.com/dav."_s);
}

WebDAVClient::WebDAVClient(const WebDAVServer& server, const QString& password)
    : server_(server)
    , password_(password)
    , network_(std::make_shared<Network>(server, password))
{
}

WebDAVClient::~WebDAVClient()
{
    network_->shutDown();
}

void WebDAVClient::invalidate()
{
    if (network_->invalidated.exchange(true))
        return;
    std::shared_ptr<Network> network = network_;
    network->stopRuns();
    postTo(network->worker, [network] { network->abortAll(); });
}

bool WebDAVClient::isInvalidated() const
{
    return network_->invalidated.load();
}

WebDAVClient::Result<QByteArray> WebDAVClient::perform(Exchange exchange, const CancelToken& cancel) const
{
    // The waiting thread keeps the network alive: the client may be dropped
    // while this call runs.
    const std::shared_ptr<Network> network = network_;
    const bool streamsIntoFile = exchange.sinkFd >= 0;
    auto pending = std::make_shared<Pending>();
    const std::function<void(QByteArrayView)> reader = exchange.bodyReader;
    const std::shared_ptr<int> answeredStatus = exchange.answeredStatus;
    // Once the application object is going, Qt delivers no event to the
    // network thread any more: the request would never start nor end.
    if (network->invalidated.load() || cancel.isCancelled() || !QCoreApplication::instance())
        return std::unexpected(davCancelled());
    postTo(network->worker, [network = network.get(), pending, cancel, exchange = std::move(exchange)]() mutable {
        network->start(pending, std::move(exchange), cancel);
    });

    {
        std::unique_lock lock(pending->mutex);
        // A token is polled rather than hooked: hooks stay on it for its
        // whole life, and a long job sends many requests on one token.
        while (!pending->done || !pending->arrived.empty()) {
            if (!pending->abortRequested && (cancel.isCancelled() || network->invalidated.load())) {
                pending->abortRequested = true;
                postTo(network->worker, [pending] {
                    if (pending->reply)
                        pending->reply->abort();
                });
                continue;
            }
            if (!pending->arrived.empty()) {
                std::vector<QByteArray> pieces;
                pieces.swap(pending->arrived);
                if (pending->abortRequested) // what a cancelled call reads goes nowhere
                    continue;
                lock.unlock();
                for (const QByteArray& piece : pieces)
                    reader(piece);
                lock.lock();
                continue;
            }
            // The thread is gone, or the application object is: nothing
            // will ever answer this call.
            if (network->stopped.load() || !QCoreApplication::instance())
                return std::unexpected(davCancelled());
            pending->wake.wait_for(lock, davPollInterval);
        }
        // The caller's progress closure may hold the last reference to what
        // owns this client: it must end here, never on the network thread.
        const Progress released = std::move(pending->progress);
    }

    if (answeredStatus)
        *answeredStatus = pending->status;
    // A call whose cancel came before its answer was taken ends cancelled,
    // also when the answer was complete by then: what it read went nowhere.
    if (pending->cancelled || pending->abortRequested)
        return std::unexpected(davCancelled());
    if (pending->fileError)
        return std::unexpected(davFileFailure(*pending->fileError));
    if (pending->http && !davIsSuccess(pending->status))
        return std::unexpected(davFailure(WebDAVStatus::message(pending->status), pending->status));
    if (pending->error == QNetworkReply::OperationCanceledError) // the request's own time-out
        return std::unexpected(describe(QNetworkReply::TimeoutError, pending->errorText));
    // A body that stopped short of the length the answer announced: the
    // connection broke, or the file shrank on the server while it was sent.
    const bool cutShort = streamsIntoFile && pending->http && davIsSuccess(pending->status)
        && pending->contentLength && pending->written < *pending->contentLength;
    if (pending->error != QNetworkReply::NoError) {
        Failure failure = describe(pending->error, pending->errorText);
        failure.cutShort = cutShort;
        return std::unexpected(std::move(failure));
    }
    if (!pending->http)
        return std::unexpected(davFailure(Localizer::lookup(u"The server did not answer in time."_s)));
    // A body cut short of what the answer announced is a lost connection.
    if (streamsIntoFile && pending->contentLength && pending->written != *pending->contentLength) {
        Failure failure = describe(QNetworkReply::RemoteHostClosedError, pending->errorText);
        failure.cutShort = cutShort;
        return std::unexpected(std::move(failure));
    }
    return std::move(pending->body);
}

WebDAVClient::Result<QByteArray> WebDAVClient::send(const std::optional<WebDAVRequest>& request,
                                                    const CancelToken& cancel) const
{
    if (!request)
        return std::unexpected(davFailure(addressHint()));
    Exchange exchange;
    exchange.request = request->request;
    exchange.method = request->method;
    exchange.body = request->body;
    return perform(std::move(exchange), cancel);
}

WebDAVClient::Result<void> WebDAVClient::download(const std::optional<WebDAVRequest>& request,
                                                  const QUrl& destination, const Progress& progress,
                                                  const CancelToken& cancel) const
{
    if (!request)
        return std::unexpected(davFailure(addressHint()));
    const QByteArray path = LocalURL::path(destination);
    if (path.isEmpty())
        return std::unexpected(davFileFailure(PlatformError::posix(ENOENT, destination.toString())));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::unexpected(davFileFailure(PlatformError::posix(errno, path)));

    Exchange exchange;
    exchange.request = request->request;
    // The file's bytes as stored: no transparent decompression.
    exchange.request.setRawHeader("Accept-Encoding"_ba, "identity"_ba);
    exchange.method = request->method;
    exchange.body = request->body;
    exchange.sinkFd = fd;
    exchange.progress = progress;
    auto outcome = perform(std::move(exchange), cancel);
    if (::close(fd) != 0 && errno != EINTR && outcome)
        outcome = std::unexpected(davFileFailure(PlatformError::posix(errno, path)));
    // Asked to stop: the file does not stay, however far it got.
    if (outcome && cancel.isCancelled())
        outcome = std::unexpected(davCancelled());
    if (!outcome) {
        ::unlink(path.constData());
        return std::unexpected(outcome.error());
    }
    if (progress)
        progress(1.0);
    return {};
}

WebDAVClient::Result<void> WebDAVClient::upload(const std::optional<WebDAVRequest>& request, const QUrl& file,
                                                const Progress& progress, const CancelToken& cancel) const
{
    if (!request)
        return std::unexpected(davFailure(addressHint()));
    const QByteArray path = LocalURL::path(file);
    struct stat info {};
    if (path.isEmpty() || ::stat(path.constData(), &info) != 0)
        return std::unexpected(davFileFailure(PlatformError::posix(path.isEmpty() ? ENOENT : errno, path)));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(davFileFailure(PlatformError::notAFile(info.st_mode, path)));

    if (qint64(info.st_size) >= davCurlUploadSize && request->method == "PUT"_ba) {
        if (const std::optional<QByteArray> config = curlUploadConfig(*request, path)) {
            // A file that cannot be read fails here, before anything is sent.
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return std::unexpected(davFileFailure(PlatformError::posix(errno, path)));
            ::close(fd);
            const auto outcome = uploadWithCurl(*config, request->request.transferTimeout(), progress, cancel);
            if (!outcome)
                return std::unexpected(outcome.error());
            if (progress)
                progress(1.0);
            return {};
        }
    }

    Exchange exchange;
    exchange.request = request->request;
    exchange.method = request->method;
    exchange.uploadPath = path;
    exchange.uploadSize = qint64(info.st_size);
    exchange.progress = progress;
    const auto outcome = perform(std::move(exchange), cancel);
    if (!outcome)
        return std::unexpected(outcome.error());
    if (progress)
        progress(1.0);
    return {};
}

std::optional<QByteArray> WebDAVClient::curlUploadConfig(const WebDAVRequest& request, const QByteArray& file) const
{
    // curl reads "user:password" up to the first colon as the user name,
    // and cuts a value at a NUL: such a login goes the other way.
    if (server_.user.contains(u':') || server_.user.contains(QChar(u'\0')) || password_.contains(QChar(u'\0')))
        return std::nullopt;
    QUrl address = request.request.url();
    address.setUserInfo({});
    const QString scheme = address.scheme().toLower();
    if (scheme != u"http"_s && scheme != u"https"_s)
        return std::nullopt;
    const QByteArray target = address.toEncoded();
    if (target.contains('\0'))
        return std::nullopt;
    QByteArray config;
    config += "url = " + FTPCommands::configValue(target) + '\n';
    config += "upload-file = " + FTPCommands::configValue(file) + '\n';
    for (const QByteArray& name : request.request.rawHeaderList()) {
        const QByteArray line = name + ": " + request.request.rawHeader(name);
        if (line.contains('\0') || line.contains('\r') || line.contains('\n'))
            return std::nullopt;
        config += "header = " + FTPCommands::configValue(line) + '\n';
    }
    // curl answers a challenge (basic or digest) itself, once, and only for
    // the address it was given: after a redirect to another scheme, host or
    // port it sends no credentials. An empty user name answers none.
    if (!server_.user.isEmpty()) {
        config += "anyauth\n";
        config += "user = " + FTPCommands::configValue((server_.user + u':' + password_).toUtf8()) + '\n';
    }
    // Redirects as the Qt path follows them: never from https to http.
    config += "location\n";
    config += scheme == u"https"_s ? "proto-redir = \"=https\"\n" : "proto-redir = \"=http,https\"\n";
    if (server_.trustsAnyCertificate)
        config += "insecure\n";
    return config;
}

WebDAVClient::Result<void> WebDAVClient::uploadWithCurl(const QByteArray& config, int timeoutMilliseconds,
                                                        const Progress& progress, const CancelToken& cancel) const
{
    // The waiting thread keeps the network alive: the client may be dropped
    // while this call runs, and invalidating it stops the run.
    const std::shared_ptr<Network> network = network_;
    const CancelToken run;
    {
        std::lock_guard lock(network->runsMutex);
        network->runs.append(run);
    }
    const auto unregister = qScopeGuard([&] {
        std::lock_guard lock(network->runsMutex);
        network->runs.removeOne(run);
    });
    if (network->invalidated.load() || cancel.isCancelled())
        return std::unexpected(davCancelled());
    // The hook stays on the caller's token after the run; it holds no more
    // than the run's own small token.
    cancel.onCancel([run] { run.cancel(); });

    ProcessSpec spec;
    spec.program = FTPClient::curlProgram;
    // Nothing variable stands on the command line: the address, the file,
    // the headers and the login come on standard input.
    spec.arguments = QStringList{u"-q"_s, u"--progress-bar"_s, u"--globoff"_s, u"--proto"_s, u"=http,https"_s,
                                 u"-o"_s, u"/dev/null"_s, u"-w"_s, u"%{http_code}"_s};
    // The request's idle time-out: nothing moving either way for that long.
    if (timeoutMilliseconds > 0) {
        const QString seconds = QString::number(std::max(1, (timeoutMilliseconds + 999) / 1000));
        spec.arguments << u"--connect-timeout"_s << seconds << u"--speed-limit"_s << u"1"_s << u"--speed-time"_s
                       << seconds;
    }
    spec.arguments << u"-K"_s << u"-"_s;
    spec.standardInput = config;
    spec.cancel = run;
    spec.outputLimit = 64 * 1024;
    // The fraction never goes back (a body sent again after a challenge
    // starts over) and is told on by a step or after a while. A percentage
    // may be split between two reads: each is read with the end of the last.
    double reported = -1;
    auto reportedAt = std::chrono::steady_clock::now();
    QByteArray tail;
    if (progress)
        spec.onStandardError = [&](QByteArrayView chunk) {
            tail.append(chunk);
            const std::optional<double> fraction = CurlProgressParser::percent(QString::fromLatin1(tail));
            tail = tail.right(16);
            if (!fraction || !chunk.contains('%') || *fraction <= reported)
                return;
            const auto now = std::chrono::steady_clock::now();
            if (reported >= 0 && *fraction < reported + davProgressStep && now - reportedAt < davProgressInterval)
                return;
            reported = *fraction;
            reportedAt = now;
            progress(*fraction);
        };
    const ProcessResult result = ProcessRunner::run(spec);
    if (result.cancelled || run.isCancelled())
        return std::unexpected(davCancelled());
    if (!result.started)
        return std::unexpected(
            davFailure(PlatformError::posix(result.startError, FTPClient::curlProgram).localizedDescription()));
    if (result.signal == 0 && result.exitCode == 0) {
        bool numeric = false;
        const int status = result.standardOutput.trimmed().toInt(&numeric);
        if (numeric && davIsSuccess(status))
            return {};
        if (numeric && status >= 100)
            return std::unexpected(davFailure(WebDAVStatus::message(status), status));
        return std::unexpected(davFailure(Localizer::lookup(u"The server did not answer in time."_s)));
    }
    const int exitCode = result.signal != 0 ? 128 + result.signal : result.exitCode;
    switch (exitCode) {
    case 6: return std::unexpected(describe(QNetworkReply::HostNotFoundError, {}));
    case 7: return std::unexpected(describe(QNetworkReply::ConnectionRefusedError, {}));
    case 28: return std::unexpected(describe(QNetworkReply::TimeoutError, {}));
    case 35:
    case 51:
    case 58:
    case 59:
    case 60:
    case 77:
    case 83:
    case 90:
    case 91: return std::unexpected(describe(QNetworkReply::SslHandshakeFailedError, {}));
    case 18:
    case 52:
    case 55:
    case 56: return std::unexpected(describe(QNetworkReply::RemoteHostClosedError, {}));
    default: break;
    }
    Failure failure = davFailure(CurlFailure::message(exitCode, QString::fromUtf8(result.standardError)));
    failure.connectionLost = CurlFailure::isConnectionLoss(exitCode);
    return std::unexpected(failure);
}

WebDAVClient::Result<QList<RemoteEntry>> WebDAVClient::list(const QString& folder, const CancelToken& cancel) const
{
    auto listed = listing(folder, cancel);
    if (!listed)
        return std::unexpected(listed.error());
    return std::move(listed->entries);
}

WebDAVClient::Result<WebDAVListing::Listing> WebDAVClient::listing(const QString& folder, const CancelToken& cancel,
                                                                   WebDAVListing::Order order) const
{
    const std::optional<WebDAVRequest> request = WebDAVRequests::propfind(server_, folder);
    if (!request)
        return std::unexpected(davFailure(addressHint()));
    // The answer is read while it arrives: a large folder's is mostly read
    // by the time its last piece came.
    auto reader = std::make_shared<WebDAVListing::Reader>(request->request.url(), order);
    Exchange exchange;
    exchange.request = request->request;
    exchange.method = request->method;
    exchange.body = request->body;
    exchange.bodyReader = [reader](QByteArrayView piece) { reader->add(piece); };
    const auto status = std::make_shared<int>(0);
    exchange.answeredStatus = status;
    if (const auto answered = perform(std::move(exchange), cancel); !answered)
        return std::unexpected(answered.error());
    WebDAVListing::Listing listed = reader->listing();
    // An answer that does not read is no empty folder.
    if (reader->failed())
        return std::unexpected(davFailure(
            localizedFormat(u"The server sent an answer that could not be read (HTTP status %ld)."_s,
                            {QVariant::fromValue(qint64(*status))}),
            *status));
    return listed;
}

WebDAVClient::Result<QList<RemoteEntry>> WebDAVClient::probe(const CancelToken& cancel) const
{
    return list(server_.startPath, cancel);
}

WebDAVClient::Result<void> WebDAVClient::makeFolder(const QString& folder, const CancelToken& cancel) const
{
    const auto body = send(WebDAVRequests::mkcol(server_, folder), cancel);
    if (!body)
        return std::unexpected(body.error());
    return {};
}

WebDAVClient::Result<void> WebDAVClient::move(const QString& from, const QString& to, bool isFolder,
                                              const CancelToken& cancel) const
{
    const auto body = send(WebDAVRequests::move(server_, from, to, isFolder), cancel);
    if (!body)
        return std::unexpected(body.error());
    return {};
}

WebDAVClient::Result<void> WebDAVClient::remove(const QString& path, bool isFolder, const CancelToken& cancel) const
{
    const auto body = send(WebDAVRequests::remove(server_, path, isFolder), cancel);
    if (!body)
        return std::unexpected(body.error());
    return {};
}

WebDAVClient::Result<void> WebDAVClient::downloadFile(const QString& file, const QUrl& destination,
                                                      const Progress& progress, const CancelToken& cancel) const
{
    return download(WebDAVRequests::get(server_, file), destination, progress, cancel);
}

WebDAVClient::Result<void> WebDAVClient::uploadFile(const QUrl& file, const QString& to, const Progress& progress,
                                                    const CancelToken& cancel) const
{
    return upload(WebDAVRequests::put(server_, to), file, progress, cancel);
}

WebDAVClient::Failure WebDAVClient::describe(QNetworkReply::NetworkError error, const QString& errorText)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return davFailure(Localizer::lookup(u"The server name could not be found."_s));
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: {
        WebDAVClient::Failure failure = davFailure(Localizer::lookup(u"Could not connect to the server."_s));
        failure.connectionLost = true;
        return failure;
    }
    case QNetworkReply::RemoteHostClosedError: {
        WebDAVClient::Failure failure = davFailure(Localizer::lookup(u"The connection to the server was lost."_s));
        failure.connectionLost = true;
        return failure;
    }
    case QNetworkReply::TimeoutError: {
        WebDAVClient::Failure failure = davFailure(Localizer::lookup(u"The server did not answer in time."_s));
        failure.connectionLost = true;
        return failure;
    }
    case QNetworkReply::SslHandshakeFailedError:
        return davFailure(Localizer::lookup(
            u"The secure connection failed: the server's certificate is not trusted. If this is your own NAS, you can choose to trust it."_s));
    default:
        break;
    }
    return davFailure(errorText);
}
