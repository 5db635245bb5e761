/*
 * Carries out object-store operations as signed HTTP requests, blocking each caller until its
 * answer is in. An operation checks its keys, has makeRequest() build and sign an Exchange, and
 * hands it to Network::perform(), which runs it on one network thread and waits on a shared
 * Pending. Most operations go through send(), which turns the Outcome into a body or an error; a
 * download reads the Outcome itself, because its bytes go to a file. Folders exist only as key
 * prefixes ending in "/", so folder operations list the keys below one and then work key by key or
 * in batches. Each public call that uses the network is counted, and the destructor cancels what
 * is running and waits for that count to reach zero.
 */
#include "S3Client.h"

#include "core/filemodel/NameOrder.h"
#include "core/platform/Digest.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"
#include "core/platform/Threading.h"
#include "core/platform/TrustedCertificates.h"
#include "core/remote/ListedNames.h"
#include "core/remote/S3XML.h"

#include <QCollatorSortKey>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using QueryItems = SigV4Signer::QueryItems;
using Headers = SigV4Signer::Headers;

namespace {

constexpr qsizetype s3ErrorBodyLimit = 64 * 1024;    // what is read of a failed download's body
// How often a waiting call looks at its token itself, and how long it waits
// for the network thread to confirm an abort before it leaves without it.
constexpr std::chrono::milliseconds s3CancelCheck{200};
constexpr std::chrono::seconds s3AbortGrace{5};
constexpr qint64 s3DownloadReadBuffer = 4 * 1024 * 1024; // back-pressure when the disk is slower than the network

using S3ErrorFields = std::optional<std::pair<QString, std::optional<QString>>>;

// The store's refusal as this stack's error, from the status and the code and
// message of the error body.
ObjectStoreError s3StatusError(int status, const S3ErrorFields& fields)
{
    // The code in the body decides before the status does, because copy() and deleteKeys() pass
    // errors that arrived in the body of a 200 answer.
    if (fields) {
        const QString& code = fields->first;
        static const QStringList refusedCredentials{u"SignatureDoesNotMatch"_s, u"InvalidAccessKeyId"_s,
                                                    u"AccessDenied"_s, u"ExpiredToken"_s, u"InvalidToken"_s};
        if (refusedCredentials.contains(code))
            return ObjectStoreError::unauthorized();
        if (code == u"NoSuchBucket"_s || code == u"NoSuchKey"_s)
            return ObjectStoreError::notFound();
        // A clock error usually comes with status 403. Without this case it would fall through to
        // the status test and be reported as refused credentials, hiding the store's own message.
        if (code == u"RequestTimeTooSkewed"_s)
            return ObjectStoreError::server(status, code, fields->second);
    }
    if (status == 401 || status == 403)
        return ObjectStoreError::unauthorized();
    if (status == 404)
        return ObjectStoreError::notFound();
    if (fields)
        return ObjectStoreError::server(status, fields->first, fields->second);
    return ObjectStoreError::server(status);
}

// A redirect counts as a refusal: redirects are not followed, so a 301 ends in s3StatusError()
// like any other answer outside 200 to 299.
bool s3IsSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// Keys an XML 1.0 document cannot hold: control characters other than tab,
// line feed and carriage return.
bool s3HasXmlForbiddenControl(const QString& key)
{
    return std::any_of(key.begin(), key.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r';
    });
}

// Qt's HTTP stack resolves "." and ".." segments of every path it sends (also
// when escaped), so such a key would reach another address than the one
// signed, or another object.
bool s3HasDotSegment(const QString& path)
{
    const QStringList segments = path.split(u'/');
    return segments.contains(u"."_s) || segments.contains(u".."_s);
}

// By the file name's extension only; no extension gives the generic type.
QString s3MimeType(const QByteArray& path)
{
    static const QMimeDatabase database;
    const QString name = FileOps::decodePath(path.mid(path.lastIndexOf('/') + 1));
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at the very start or end marks no extension: ".bashrc" and "notes." both get the
    // generic type.
    if (dot <= 0 || dot == name.size() - 1)
        return u"application/octet-stream"_s;
    // Only the last extension is looked up, on a made-up name: "a.tar.gz" is matched as "file.gz".
    // MatchExtension keeps Qt from opening the file.
    const QMimeType type = database.mimeTypeForFile(u"file"_s + name.mid(dot), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault() || type.name().startsWith(u"inode/"_s))
        return u"application/octet-stream"_s;
    return type.name();
}

// The keys of a listing under `prefix`, or the first key that lies outside
// it: a store or proxy that ignored the prefix would otherwise have the whole
// bucket deleted or renamed.
std::expected<QStringList, ObjectStoreError> s3KeysUnder(const QString& prefix,
                                                         const QList<ObjectStoreEntry>& entries)
{
    QStringList keys;
    keys.reserve(entries.size());
    for (const ObjectStoreEntry& entry : entries) {
        if (!entry.key.startsWith(prefix))
            return std::unexpected(ObjectStoreError::invalidResponse(entry.key));
        keys.append(entry.key);
    }
    return keys;
}

// write() may take fewer bytes than it was given, so the loop goes on from where it stopped and
// retries when a signal interrupted it. On false, errno still holds the cause, and the caller must
// read it before making any other call.
bool s3WriteAll(int fd, const QByteArray& data)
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

} // namespace

// One HTTP exchange as the network thread runs it.
struct S3Client::Exchange {
    QNetworkRequest request;
    QByteArray method;
    std::optional<QByteArray> body; // sent as it is; an empty body is still a body
    QByteArray uploadPath;          // when set, the body streams from this file
    qint64 uploadSize = 0;
    QByteArray sinkPath;            // when set, a 2xx body streams into this new file
    qsizetype keepLimit = S3XML::maxDocumentSize; // body kept in memory at most
    bool dropBeyondLimit = false;   // keep the head of a longer body instead of failing
    DownloadProgress downloadProgress;
    UploadProgress uploadProgress;
};

// How an exchange ended. Read it in this order: `failure` first, then `http` (whether any status
// arrived at all), then `status`. `written` counts the bytes that reached the sink file, while
// `expected` only serves progress callbacks and stays empty when no positive length was announced.
struct S3Client::Outcome {
    bool http = false;
    int status = 0;
    QByteArray body;
    qint64 written = 0;
    std::optional<qint64> expected;
    std::optional<qint64> contentLength; // as the answer's header announced it
    std::optional<ObjectStoreError> failure; // transport, local file, cancel, oversized answer
};

// What a waiting operation shares with the network thread. The outcome lives
// here, not on the caller's stack: a caller whose client closes leaves
// without waiting for the network thread to be done with the exchange.
struct S3Client::Pending {
    // Guards the three flags below. The network thread fills most of the outcome without this
    // lock, so setting `done` under it is what makes those writes visible to the waiting caller.
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelRequested = false;
    bool abortSent = false;
    bool done = false;
    S3Client::Outcome outcome; // filled on the network thread, read after `done`
    // Progress callbacks run under this lock and only until the caller has
    // left (`abandoned`): after that they may point at nothing.
    std::mutex callbackMutex;
    bool abandoned = false;

    // Network thread only.
    QNetworkReply* reply = nullptr;
    int sinkFd = -1;
    std::optional<PlatformError> sinkError;
    // Set before the handler aborts an oversized answer. A cancel, a timeout, a disk error and
    // this case can all end the reply with the same Qt error, so these marks are what tells them
    // apart.
    bool tooLarge = false;
};

// Owns the network thread and what lives on it. `worker` has no job of its own: it gives posted
// functions an object on that thread to run on. The reply and the manager are touched there only;
// callers communicate through Pending.
struct S3Client::Network {
    QThread thread;
    QObject* worker = new QObject;
    QNetworkAccessManager* manager = nullptr; // made and used on `thread` only
    // Atomic because any thread may set it while the network thread reads it. An exchange takes
    // the value when it starts, so a change does not reach those already running.
    std::atomic<qint64> timeoutMs = 60000;

    // The exchanges under way and the calls inside the client, so that its
    // end can cancel them and wait until every call has left.
    std::mutex callsMutex;
    std::condition_variable callsLeft;
    // A count rather than a flag, since calls overlap between threads and also nest: move() holds
    // one while copy() and deleteObject() each take their own.
    int calls = 0;
    bool closing = false;
    // Weak, so that this list never keeps a finished exchange alive; perform() sweeps out the
    // expired ones.
    std::vector<std::weak_ptr<Pending>> running;

    Network()
    {
        thread.setObjectName(u"vorel.s3"_s);
        worker->moveToThread(&thread);
        thread.start();
    }

    ~Network()
    {
        QMetaObject::invokeMethod(
            worker,
            [this] {
                // Ends every exchange still running: its reply finishes now,
                // as cancelled, and wakes its caller.
                delete manager;
                manager = nullptr;
            },
            Qt::BlockingQueuedConnection);
        // The worker is deleted only after the thread has ended, when no event can be running on
        // it any more.
        thread.quit();
        thread.wait();
        delete worker;
    }

    // Cancels every exchange and makes new ones end at once as cancelled,
    // then waits until no call is inside the client any more.
    void close()
    {
        std::unique_lock lock(callsMutex);
        closing = true;
        // Here a Pending's lock is taken while callsMutex is held. perform() therefore lets go of
        // callsMutex before it takes a Pending's lock; the opposite nesting could deadlock with
        // this loop.
        for (const std::weak_ptr<Pending>& weak : running)
            if (const auto pending = weak.lock())
                requestCancel(*pending);
        running.clear();
        // Waiting releases callsMutex, which the leaving calls need in order to count themselves
        // down.
        callsLeft.wait(lock, [this] { return calls == 0; });
    }

    // Held by every public call for as long as it uses the client.
    class Call {
    public:
        explicit Call(Network& network) : network_(network)
        {
            std::lock_guard lock(network_.callsMutex);
            ++network_.calls;
        }
        ~Call()
        {
            std::lock_guard lock(network_.callsMutex);
            // The notify stays under the lock, so that close() cannot see zero and let the
            // condition variable be destroyed before it has been notified.
            if (--network_.calls == 0)
                network_.callsLeft.notify_all();
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        Network& network_;
    };

    // Only marks the exchange and wakes its caller, so it can run on any thread. The caller then
    // posts the abort from perform(), which keeps the reply itself on the network thread.
    static void requestCancel(Pending& pending)
    {
        std::lock_guard lock(pending.mutex);
        pending.cancelRequested = true;
        pending.wake.notify_all();
    }

    QNetworkAccessManager& nam()
    {
        // Made on first use, because the manager must belong to the thread it works on and the
        // constructor runs on another. Redirects are left alone since a signature covers the host
        // and path it was made for and would not hold at another address.
        if (!manager) {
            manager = new QNetworkAccessManager;
            manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        }
        return *manager;
    }

    static Outcome cancelledOutcome()
    {
        Outcome cancelled;
        cancelled.failure = ObjectStoreError::cancelled();
        return cancelled;
    }

    // Blocks the calling thread until the exchange ends; a cancel, or the
    // client's end, aborts it.
    //
    // The exchange and its abort run as events of the network thread, and
    // once the application object is being destroyed Qt delivers no event to
    // such a thread any more: a call made or cancelled then (by a pool thread
    // the application's end waits for) would wait for ever. So a call that is
    // cancelled already sends nothing, none starts without the application
    // object, and a call leaves without the network thread once the
    // application object is gone, or when it was cancelled and the network
    // thread has not confirmed the abort within s3AbortGrace. A call that
    // left so ends as cancelled; its exchange keeps what still comes to
    // itself and calls no progress callback any more.
    Outcome perform(Exchange exchange, const CancelToken& cancel)
    {
        if (cancel.isCancelled() || !QCoreApplication::instance())
            return cancelledOutcome();
        auto pending = std::make_shared<Pending>();
        {
            // The closing test and the registration share one lock: close() either makes this call
            // end here or finds it in `running` and cancels it. Split in two, an exchange could
            // slip in between and be missed.
            std::lock_guard lock(callsMutex);
            if (closing)
                return cancelledOutcome();
            std::erase_if(running, [](const std::weak_ptr<Pending>& weak) { return weak.expired(); });
            running.push_back(pending);
        }
        std::weak_ptr<Pending> weak = pending;
        // The callback holds the exchange weakly, so a token that outlives the call does not keep
        // the outcome and its body in memory.
        cancel.onCancel([weak] {
            if (auto state = weak.lock())
                requestCancel(*state);
        });
        postTo(worker, [this, pending, exchange = std::move(exchange)]() mutable { start(pending, std::move(exchange)); });

        std::unique_lock lock(pending->mutex);
        std::chrono::steady_clock::time_point abortedAt;
        for (;;) {
            // Wakes for the end of the exchange or for a cancel that still needs its abort, and
            // otherwise every 200 ms to look at the token and the application object. Once the
            // abort is sent, a cancel no longer satisfies the condition, so the loop does not
            // spin.
            pending->wake.wait_for(lock, s3CancelCheck, [&] {
                return pending->done || (pending->cancelRequested && !pending->abortSent);
            });
            // Tested before any cancel: an answer that is already complete is returned even when a
            // cancel came in at the same moment.
            if (pending->done)
                break;
            if (cancel.isCancelled())
                pending->cancelRequested = true;
            if (pending->cancelRequested && !pending->abortSent) {
                // The abort is posted once and starts the grace period; the loop then goes back to
                // waiting for `done`, which the reply's finished handler sets.
                pending->abortSent = true;
                abortedAt = std::chrono::steady_clock::now();
                postAbort(pending);
                continue;
            }
            // With 5 s of grace and a look every 200 ms, a caller whose abort is never confirmed
            // leaves about 5.2 s after it at the latest.
            const bool abortUnconfirmed =
                pending->abortSent && std::chrono::steady_clock::now() - abortedAt > s3AbortGrace;
            if (abortUnconfirmed || !QCoreApplication::instance()) {
                // The flag lock goes before the callback lock is taken. A progress callback runs
                // under the callback lock and may cancel the token, which needs the flag lock;
                // holding both here could block the two threads on each other. Getting the
                // callback lock also waits out a callback in progress, so none runs once this
                // returns.
                lock.unlock();
                std::lock_guard callbacks(pending->callbackMutex);
                pending->abandoned = true;
                return cancelledOutcome();
            }
        }
        return pending->outcome;
    }

    // The reply is null when start() ended early or the finished handler has already cleared it;
    // there is nothing left to abort then.
    void postAbort(const std::shared_ptr<Pending>& pending)
    {
        postTo(worker, [pending] {
            if (pending->reply)
                pending->reply->abort();
        });
    }

    // Must be the last step of an exchange, because the caller reads the outcome as soon as `done`
    // is set. Not to be called with the Pending's lock held, since it takes that lock itself.
    static void finish(const std::shared_ptr<Pending>& pending)
    {
        std::lock_guard lock(pending->mutex);
        pending->done = true;
        pending->wake.notify_all();
    }

    // Runs on the network thread: opens the local files, sends the request and connects the
    // handlers that fill the outcome. Each way out has to set `done`, here or in the finished
    // handler, or the caller would wait until it is cancelled.
    void start(const std::shared_ptr<Pending>& pending, Exchange exchange)
    {
        Outcome& outcome = pending->outcome;
        {
            std::lock_guard lock(pending->mutex);
            // A cancel that came before this event ran ends the exchange with nothing sent and no
            // file created. `done` is set by hand because finish() would take the lock already
            // held here.
            if (pending->cancelRequested) {
                outcome.failure = ObjectStoreError::cancelled();
                pending->done = true;
                pending->wake.notify_all();
                return;
            }
        }
        // Qt counts this as time without any bytes moving, not as the length of the whole
        // transfer, so a long download may run well past it as long as data keeps coming.
        exchange.request.setTransferTimeout(int(timeoutMs.load()));

        QFile* uploadFile = nullptr;
        // Null, not empty, means that no file is to be sent. The path goes to open() as raw bytes,
        // so a file name that is not valid Unicode still reaches the right file. After a
        // successful open the QFile owns the descriptor and closes it.
        if (!exchange.uploadPath.isNull()) {
            const int fd = ::open(exchange.uploadPath.constData(), O_RDONLY | O_CLOEXEC);
            uploadFile = new QFile;
            if (fd < 0 || !uploadFile->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
                outcome.failure = ObjectStoreError::fileError(PlatformError::posix(errno, exchange.uploadPath));
                if (fd >= 0)
                    ::close(fd);
                delete uploadFile;
                finish(pending);
                return;
            }
            exchange.request.setHeader(QNetworkRequest::ContentLengthHeader, exchange.uploadSize);
        }
        if (!exchange.sinkPath.isNull()) {
            // O_EXCL refuses a path where anything exists already, so a download never writes into
            // another file. Opening before the request is sent means a folder that cannot be
            // written to costs no transfer.
            pending->sinkFd = ::open(exchange.sinkPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (pending->sinkFd < 0) {
                outcome.failure = ObjectStoreError::fileError(PlatformError::posix(errno, exchange.sinkPath));
                delete uploadFile;
                finish(pending);
                return;
            }
        }

        QNetworkReply* reply = nullptr;
        // A body that is set but empty takes the second branch, so createFolder() and copy() send
        // a PUT with a zero-length body, whereas a GET or DELETE goes out with none.
        if (uploadFile)
            reply = nam().sendCustomRequest(exchange.request, exchange.method, uploadFile);
        else if (exchange.body)
            reply = nam().sendCustomRequest(exchange.request, exchange.method, *exchange.body);
        else
            reply = nam().sendCustomRequest(exchange.request, exchange.method);
        // The reply reads from the file for as long as it sends, so the file is made its child and
        // is deleted along with it.
        if (uploadFile)
            uploadFile->setParent(reply);
        if (!exchange.sinkPath.isNull())
            reply->setReadBufferSize(s3DownloadReadBuffer);
        pending->reply = reply;

        // Moves what has arrived to the sink file or into memory. It runs at each readyRead and
        // once more when the reply finishes, and the reply it is connected to keeps `pending`
        // alive through the captured pointer.
        auto take = [pending, reply, limit = exchange.keepLimit, drop = exchange.dropBeyondLimit,
                     progress = exchange.downloadProgress]() {
            Outcome& out = pending->outcome;
            if (!reply->isReadable())
                return;
            const QByteArray data = reply->readAll();
            if (data.isEmpty())
                return;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // The status picks the destination: only a 2xx body goes to the file. The error
            // document of a refused download stays in memory, where s3StatusError() can read the
            // store's reason from it.
            if (pending->sinkFd >= 0 && s3IsSuccess(status)) {
                if (pending->sinkError)
                    return;
                if (!s3WriteAll(pending->sinkFd, data)) {
                    // Recorded before abort(), which may run the finished handler at once; that
                    // handler has to find the disk error, or it would report a timeout.
                    pending->sinkError = PlatformError::posix(errno);
                    reply->abort();
                    return;
                }
                out.written += data.size();
                if (!out.expected) {
                    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
                    if (length > 0)
                        out.expected = length;
                }
                if (progress) {
                    std::lock_guard callbacks(pending->callbackMutex);
                    if (!pending->abandoned)
                        progress(out.written, out.expected);
                }
                return;
            }
            // With a limit of 65,536 bytes, 60,000 held and 10,000 arriving, a dropping exchange
            // keeps 5,536 more and ignores the rest, as the head is enough for an error text.
            // Without dropping, the reply is aborted, since a truncated listing could not be
            // parsed.
            if (out.body.size() + data.size() <= limit) {
                out.body += data;
            } else if (drop) {
                out.body += data.left(limit - out.body.size());
            } else if (!pending->tooLarge) {
                pending->tooLarge = true;
                reply->abort();
            }
        };
        QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
        if (exchange.uploadProgress)
            QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                             [pending, progress = exchange.uploadProgress](qint64 sent, qint64 total) {
                                 std::lock_guard callbacks(pending->callbackMutex);
                                 // Qt can report a total of 0 or -1 when there is no size to
                                 // measure against; such reports are not passed on.
                                 if (total > 0 && !pending->abandoned)
                                     progress(sent, total);
                             });
        QObject::connect(reply, &QNetworkReply::finished, reply, [pending, reply, take] {
            // Bytes may still be buffered when the reply finishes; they have to reach the file
            // before it is closed below.
            take();
            Outcome& out = pending->outcome;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            out.http = status.isValid();
            out.status = status.toInt();
            bool hasLength = false;
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&hasLength);
            // Zero is accepted here, unlike for progress: an empty object announces length 0, and
            // download() compares that with the 0 bytes written.
            if (hasLength && length >= 0)
                out.contentLength = length;
            bool cancelled = false;
            {
                std::lock_guard lock(pending->mutex);
                cancelled = pending->cancelRequested;
            }
            const QNetworkReply::NetworkError error = reply->error();
            if (pending->sinkFd >= 0) {
                // close() can be the first call to report a failed write, so its result counts as
                // a disk error unless an earlier one is already known.
                if (::close(pending->sinkFd) != 0 && !pending->sinkError && errno != EINTR)
                    pending->sinkError = PlatformError::posix(errno);
                pending->sinkFd = -1;
            }
            // The order matters. Our own aborts and Qt's timeout all arrive as
            // OperationCanceledError, so the cancel, the disk error and the oversized answer are
            // tested first and only what remains is a timeout. A cancel counts only if it really
            // cut the reply; one that came after the last byte leaves the answer as it is.
            if (cancelled && error == QNetworkReply::OperationCanceledError)
                out.failure = ObjectStoreError::cancelled();
            else if (pending->sinkError)
                out.failure = ObjectStoreError::fileError(*pending->sinkError);
            else if (pending->tooLarge)
                out.failure = ObjectStoreError::invalidResponse();
            else if (error == QNetworkReply::OperationCanceledError)
                out.failure = ObjectStoreError::network(u"The request timed out."_s, QNetworkReply::TimeoutError);
            else if (!out.http && error == QNetworkReply::SslHandshakeFailedError && TrustedCertificates::missingMessage())
                out.failure = ObjectStoreError::network(*TrustedCertificates::missingMessage(), error);
            // A status the store sent does not make a cut answer whole: a
            // success status with any error of the reply is a failure. Other
            // statuses fail anyway and keep the store's own reason.
            else if (error != QNetworkReply::NoError && (!out.http || s3IsSuccess(out.status)))
                out.failure = ObjectStoreError::network(reply->errorString(), error);
            // Cleared before finish(), so an abort event that arrives late finds no reply.
            // deleteLater() is needed because this code runs inside the reply's own signal.
            pending->reply = nullptr;
            reply->deleteLater();
            finish(pending);
        });
    }
};

// A bad configuration does not fail here: the first error found is kept, and makeRequest() and
// presignedURL() return it for each call made on the client.
S3Client::S3Client(const ObjectStoreConfig& config, const QString& secretAccessKey)
    : config_(config)
    , signer_{config.accessKeyID, secretAccessKey, config.region, u"s3"_s}
    , network_(std::make_unique<Network>())
{
    if (secretAccessKey.isEmpty()) {
        configError_ = ObjectStoreError::invalidConfiguration(u"secretAccessKey"_s);
        return;
    }
    if (auto valid = config_.validate(); !valid)
        configError_ = valid.error();
}

S3Client::~S3Client()
{
    // Has to come before the members are destroyed, because calls on other threads may still be
    // using the network object.
    network_->close();
}

void S3Client::setTransferTimeout(std::chrono::milliseconds timeout)
{
    network_->timeoutMs = timeout.count();
}

// The host as it is both signed and written into the address; the two must agree or the store
// refuses the signature. A port is added only when it is not the scheme's default: 9000 is kept,
// 443 with https is dropped. An IPv6 host gets its brackets back.
QString S3Client::hostValue() const
{
    QString host = config_.endpoint.host();
    if (host.contains(u':'))
        host = u'[' + host + u']';
    const int port = config_.endpoint.port();
    const bool https = config_.endpoint.scheme() == u"https"_s;
    if (port >= 0 && !(https && port == 443) && !(!https && port == 80))
        host += u':' + QString::number(port);
    return host;
}

// The empty key stands for the bucket's root and stays empty. Otherwise the closing slash is what
// limits a listing to the folder: "docs" becomes "docs/", which does not match "docs-old/a.txt".
S3Client::Result<QString> S3Client::folderPrefix(const QString& key) const
{
    if (key.isEmpty())
        return QString();
    const QString prefix = key.endsWith(u'/') ? key : key + u'/';
    if (auto valid = ObjectStoreConfig::validateKey(prefix); !valid)
        return std::unexpected(valid.error());
    return prefix;
}

// The one place where requests are built and signed, which is why the configuration error, the key
// and dot segments are checked here for all of them. Without a key the request addresses the
// bucket itself.
S3Client::Result<S3Client::Exchange> S3Client::makeRequest(const QByteArray& method,
                                                            const std::optional<QString>& key,
                                                            const QueryItems& query, const Headers& headers,
                                                            const QString& payloadHash) const
{
    if (configError_)
        return std::unexpected(*configError_);
    if (key)
        if (auto valid = ObjectStoreConfig::validateKey(*key); !valid)
            return std::unexpected(valid.error());

    // The bucket is part of the path, not of the host: bucket "photos" and key "a/b.txt" give
    // "/photos/a/b.txt". This unencoded form goes to the signer, while the address below gets the
    // encoded one.
    const QString path = u'/' + config_.bucket + (key ? u'/' + *key : QString());
    if (s3HasDotSegment(path))
        return std::unexpected(ObjectStoreError::invalidConfiguration(u"key"_s));
    const QString scheme = config_.endpoint.scheme().isEmpty() ? u"https"_s : config_.endpoint.scheme();
    QString address = scheme + u"://"_s + hostValue() + SigV4Signer::uriEncode(path, true);
    if (!query.isEmpty())
        address += u'?' + SigV4Signer::canonicalQuery(query);
    // Strict mode refuses an address with bad encoding instead of repairing it; a repaired one
    // would no longer be the address that was signed.
    const QUrl url = QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode);
    if (!url.isValid())
        return std::unexpected(ObjectStoreError::invalidConfiguration(u"key"_s));

    Exchange exchange;
    exchange.method = method;
    exchange.request = QNetworkRequest(url);
    exchange.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    exchange.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The current time is part of the signature and stores accept it only for a short while, so a
    // request is to be sent soon after it is built. The returned headers must all go out
    // unchanged, or the signature fails.
    const Headers signedHeaders = signer_.sign(QString::fromLatin1(method), hostValue(), path, query, headers,
                                               payloadHash, QDateTime::currentDateTimeUtc());
    for (auto it = signedHeaders.cbegin(); it != signedHeaders.cend(); ++it)
        exchange.request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    return exchange;
}

// For requests whose answer is kept in memory. A local or transport failure comes before the
// status, because a reply that was cut short can still carry a 200.
S3Client::Result<QByteArray> S3Client::send(Exchange exchange, const CancelToken& cancel) const
{
    Outcome outcome = network_->perform(std::move(exchange), cancel);
    if (outcome.failure)
        return std::unexpected(*outcome.failure);
    if (!outcome.http)
        return std::unexpected(ObjectStoreError::invalidResponse());
    if (s3IsSuccess(outcome.status))
        return std::move(outcome.body);
    return std::unexpected(s3StatusError(outcome.status, S3XML::errorFields(outcome.body)));
}

// Collects all pages of a listing, or fails as a whole: no partial list is returned. With a
// delimiter the store groups deeper keys into folders, without one it gives each key below the
// prefix. With pages of 1,000 keys, 2,500 keys take three requests.
S3Client::Result<QList<ObjectStoreEntry>> S3Client::listAll(const QString& prefix,
                                                            const std::optional<QString>& delimiter,
                                                            const std::optional<QString>& excluding,
                                                            const CancelToken& cancel) const
{
    QList<ObjectStoreEntry> entries;
    std::optional<QString> token;
    for (;;) {
        QueryItems query{{u"list-type"_s, u"2"_s}};
        if (delimiter)
            query.append({u"delimiter"_s, *delimiter});
        if (!prefix.isEmpty())
            query.append({u"prefix"_s, prefix});
        if (token)
            query.append({u"continuation-token"_s, *token});
        // Each page needs a request of its own, since the continuation token is part of the signed
        // query.
        auto request = makeRequest("GET", std::nullopt, query, {}, SigV4Signer::emptyPayloadHash());
        if (!request)
            return std::unexpected(request.error());
        const auto body = send(std::move(*request), cancel);
        if (!body)
            return std::unexpected(body.error());
        auto page = S3XML::listPage(*body, excluding);
        if (!page)
            return std::unexpected(ObjectStoreError::invalidResponse());
        entries.append(std::move(page->entries));
        if (!page->isTruncated)
            return entries;
        // A store that stops giving tokens, or repeats one, would loop for ever.
        if (!page->nextToken || page->nextToken->isEmpty() || page->nextToken == token)
            return std::unexpected(ObjectStoreError::invalidResponse());
        token = page->nextToken;
    }
}

S3Client::Result<QList<ObjectStoreEntry>> S3Client::list(const QString& prefix, const CancelToken& cancel) const
{
    auto listed = listing(prefix, cancel);
    if (!listed)
        return std::unexpected(listed.error());
    return std::move(listed->entries);
}

S3Client::Result<S3Client::Listing> S3Client::listing(const QString& prefix, const CancelToken& cancel) const
{
    const Network::Call call(*network_);
    const auto folder = folderPrefix(prefix);
    if (!folder)
        return std::unexpected(folder.error());
    // createFolder() stores an object whose key is the folder's own prefix. It is excluded so that
    // "docs/" does not show up as an item inside itself; the root has no such key.
    auto entries = listAll(*folder, u"/"_s, folder->isEmpty() ? std::nullopt : std::optional(*folder), cancel);
    if (!entries)
        return std::unexpected(entries.error());
    // "p/.." would be listed as "..", "p//" as a folder without a name.
    Listing listed;
    for (const ObjectStoreEntry& entry : ListedNames::takeUnplain(*entries, "object store"))
        listed.leftOut.append(entry.key);

    // Each collation key is computed once, and small pairs of key and index are sorted instead of
    // whole entries. The indexes stay valid because the entries are moved only after the sort.
    struct Keyed {
        QCollatorSortKey key;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(entries->size()));
    for (qsizetype i = 0; i < entries->size(); ++i)
        keyed.push_back({NameOrder::sortKey(entries->at(i).name), i});
    // Folders come before files, each group in name order. The stable sort leaves names that
    // compare as equal in the order the store gave them.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        const bool aFolder = entries->at(a.index).isFolder;
        const bool bFolder = entries->at(b.index).isFolder;
        if (aFolder != bFolder)
            return aFolder;
        return a.key.compare(b.key) < 0;
    });
    listed.entries.reserve(entries->size());
    for (const Keyed& k : keyed)
        listed.entries.append(std::move((*entries)[k.index]));
    return listed;
}

S3Client::Result<QList<ObjectStoreEntry>> S3Client::listRecursively(const QString& prefix,
                                                                    const CancelToken& cancel) const
{
    const Network::Call call(*network_);
    const auto folder = folderPrefix(prefix);
    if (!folder)
        return std::unexpected(folder.error());
    // Nothing is excluded here: the folder's own marker object is in the result, and
    // deleteFolder() and rename() need it there so that the folder itself goes too.
    return listAll(*folder, std::nullopt, std::nullopt, cancel);
}

S3Client::Result<void> S3Client::checkConnection(const CancelToken& cancel) const
{
    const Network::Call call(*network_);
    // Asks for a single key, which is enough to exercise the address, the credentials and the
    // bucket at little cost. The answer's content is not looked at.
    auto request = makeRequest("GET", std::nullopt, {{u"list-type"_s, u"2"_s}, {u"max-keys"_s, u"1"_s}}, {},
                               SigV4Signer::emptyPayloadHash());
    if (!request)
        return std::unexpected(request.error());
    const auto body = send(std::move(*request), cancel);
    if (!body)
        return std::unexpected(body.error());
    return {};
}

S3Client::Result<void> S3Client::download(const QString& key, const QUrl& to, const DownloadProgress& progress,
                                          const CancelToken& cancel, std::optional<qint64> expectedSize) const
{
    const Network::Call call(*network_);
    auto request = makeRequest("GET", key, {}, {}, SigV4Signer::unsignedPayload);
    if (!request)
        return std::unexpected(request.error());
    const QByteArray destination = LocalURL::path(to);
    const qsizetype slash = destination.lastIndexOf('/');
    // The text after the last slash becomes part of the part file's name, so a path without a
    // slash or ending in one is refused before anything is sent.
    if (destination.isEmpty() || slash < 0 || slash == destination.size() - 1)
        return std::unexpected(ObjectStoreError::fileError(PlatformError::posix(EINVAL, destination)));
    // The part file lies beside the destination because rename() replaces in one step only within
    // a file system. "/data/a.txt" is received as "/data/.a.txt.<UUID>.vorel-part", and the UUID
    // keeps two downloads of one object apart.
    const QByteArray partPath = destination.left(slash + 1) + '.' + destination.mid(slash + 1) + '.'
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1() + ".vorel-part";

    // The object's bytes as stored: no transparent decompression.
    request->request.setRawHeader("Accept-Encoding", "identity");
    request->sinkPath = partPath;
    request->keepLimit = s3ErrorBodyLimit;
    request->dropBeyondLimit = true;
    request->downloadProgress = progress;

    // Calls perform() directly, as send() would drop the byte counts needed for the length checks
    // below.
    const Outcome outcome = network_->perform(std::move(*request), cancel);
    // Wrapped in a lambda so that each way out passes the unlink() below. After a failure that
    // removes the partial file; after success the rename has already taken the name away.
    auto result = [&]() -> Result<void> {
        if (outcome.failure)
            return std::unexpected(*outcome.failure);
        if (!outcome.http)
            return std::unexpected(ObjectStoreError::invalidResponse());
        if (!s3IsSuccess(outcome.status))
            return std::unexpected(s3StatusError(outcome.status, S3XML::errorFields(outcome.body)));
        // Looks at the token once more, since a cancel may have come after the last byte; the
        // existing file then stays as it was.
        if (cancel.isCancelled())
            return std::unexpected(ObjectStoreError::cancelled());
        // Only a whole body replaces anything: as long as the answer said,
        // and as long as the listing said where the caller knows it.
        if ((outcome.contentLength && outcome.written != *outcome.contentLength)
            || (expectedSize && outcome.written != *expectedSize))
            return std::unexpected(ObjectStoreError::invalidResponse());
        // Meant to replace: the destination changes only now, whole, in one step.
        if (::rename(partPath.constData(), destination.constData()) != 0)
            return std::unexpected(ObjectStoreError::fileError(PlatformError::posix(errno, partPath, destination)));
        struct stat info {};
        // A closing report with the size on disk, so that an empty object, for which no data ever
        // arrived, also reaches its end.
        if (progress && ::stat(destination.constData(), &info) == 0)
            progress(qint64(info.st_size), qint64(info.st_size));
        return {};
    }();
    ::unlink(partPath.constData());
    return result;
}

S3Client::Result<void> S3Client::upload(const QUrl& file, const QString& key, const UploadProgress& progress,
                                        const CancelToken& cancel) const
{
    const Network::Call call(*network_);
    const QByteArray path = LocalURL::path(file);
    struct stat info {};
    if (path.isEmpty() || ::stat(path.constData(), &info) != 0)
        return std::unexpected(ObjectStoreError::fileError(PlatformError::posix(path.isEmpty() ? ENOENT : errno, path)));
    // Tested before the network thread opens the path: opening a FIFO for reading would block that
    // thread, and every other exchange with it, until a writer appeared.
    if (!S_ISREG(info.st_mode))
        return std::unexpected(ObjectStoreError::fileError(PlatformError::notAFile(info.st_mode, path)));
    // The file goes up in a single PUT, for which S3 sets this limit, so a larger one is refused
    // here instead of after a long transfer.
    if (qint64(info.st_size) > maxUploadSize)
        return std::unexpected(ObjectStoreError::invalidConfiguration(u"file larger than 5 GiB"_s));

    // The payload is declared unsigned, so the file does not have to be read once for its hash and
    // again to be sent.
    auto request = makeRequest("PUT", key, {}, {{u"Content-Type"_s, s3MimeType(path)}}, SigV4Signer::unsignedPayload);
    if (!request)
        return std::unexpected(request.error());
    request->uploadPath = path;
    request->uploadSize = qint64(info.st_size);
    request->uploadProgress = progress;
    const auto body = send(std::move(*request), cancel);
    if (!body)
        return std::unexpected(body.error());
    return {};
}

// S3 answers success for a key that does not exist, so deleting an object a second time is not an
// error.
S3Client::Result<void> S3Client::deleteObject(const QString& key, const CancelToken& cancel) const
{
    const Network::Call call(*network_);
    auto request = makeRequest("DELETE", key, {}, {}, SigV4Signer::emptyPayloadHash());
    if (!request)
        return std::unexpected(request.error());
    const auto body = send(std::move(*request), cancel);
    if (!body)
        return std::unexpected(body.error());
    return {};
}

// Takes no Call and does not validate keys; its callers hold one and pass keys they validated or
// that the store listed. It stops at the first failure, and what was deleted up to then stays
// deleted.
S3Client::Result<void> S3Client::deleteKeys(const QStringList& keys, const CancelToken& cancel) const
{
    QStringList batchable;
    for (const QString& key : keys) {
        // The batch request names its keys in an XML document, which cannot hold these characters.
        // Such a key is deleted on its own, where it travels percent-encoded in the address.
        if (!s3HasXmlForbiddenControl(key)) {
            batchable.append(key);
            continue;
        }
        if (auto deleted = deleteObject(key, cancel); !deleted)
            return deleted;
    }
    // If deleteBatchSize were 1,000, then 2,500 keys would go as 1,000, 1,000 and 500, as mid()
    // shortens the last slice. An empty list sends nothing and succeeds.
    for (qsizetype start = 0; start < batchable.size(); start += deleteBatchSize) {
        if (cancel.isCancelled())
            return std::unexpected(ObjectStoreError::cancelled());
        const QByteArray body = S3XML::deleteBody(batchable.mid(start, deleteBatchSize));
        // S3 requires a checksum for a batch delete. Both this and the signed hash below are taken
        // over `body`, so the very same bytes must be sent.
        const Headers headers{{u"Content-MD5"_s, QString::fromLatin1(Digest::md5(body).toBase64())},
                              {u"Content-Type"_s, u"application/xml"_s}};
        auto request = makeRequest("POST", std::nullopt, {{u"delete"_s, QString()}}, headers,
                                   SigV4Signer::sha256Hex(body));
        if (!request)
            return std::unexpected(request.error());
        request->body = body;
        const auto answer = send(std::move(*request), cancel);
        if (!answer)
            return std::unexpected(answer.error());
        // Quiet mode lists only the keys the store failed to delete.
        if (const S3ErrorFields fields = S3XML::errorFields(*answer))
            return std::unexpected(s3StatusError(200, fields));
    }
    return {};
}

S3Client::Result<void> S3Client::deleteObjects(const QStringList& keys, const CancelToken& cancel) const
{
    const Network::Call call(*network_);
    // All keys are checked before the first is deleted, so one invalid key in the list leaves
    // every object in place.
    for (const QString& key : keys)
        if (auto valid = ObjectStoreConfig::validateKey(key); !valid)
            return valid;
    return deleteKeys(keys, cancel);
}

S3Client::Result<void> S3Client::deleteFolder(const QString& prefix, const CancelToken& cancel) const
{
    const Network::Call call(*network_);
    const auto folder = folderPrefix(prefix);
    if (!folder)
        return std::unexpected(folder.error());
    // An empty prefix matches each key in the bucket, so the root is refused here.
    if (folder->isEmpty())
        return std::unexpected(ObjectStoreError::invalidConfiguration(u"prefix"_s));
    const auto entries = listRecursively(*folder, cancel);
    if (!entries)
        return std::unexpected(entries.error());
    const auto keys = s3KeysUnder(*folder, *entries);
    if (!keys)
        return std::unexpected(keys.error());
    // A folder without any keys gives an empty list, and deleting it succeeds without a further
    // request.
    return deleteKeys(*keys, cancel);
}

S3Client::Result<void> S3Client::createFolder(const QString& key, const CancelToken& cancel) const
{
    const Network::Call call(*network_);
    const auto folder = folderPrefix(key);
    if (!folder)
        return std::unexpected(folder.error());
    // The root needs no marker object, and its empty prefix is not a key that could be stored.
    if (folder->isEmpty())
        return std::unexpected(ObjectStoreError::invalidConfiguration(u"key"_s));
    auto request = makeRequest("PUT", *folder, {}, {}, SigV4Signer::emptyPayloadHash());
    if (!request)
        return std::unexpected(request.error());
    request->body = QByteArray();
    const auto body = send(std::move(*request), cancel);
    if (!body)
        return std::unexpected(body.error());
    return {};
}

S3Client::Result<void> S3Client::copy(const QString& from, const QString& to, const CancelToken& cancel) const
{
    const Network::Call call(*network_);
    // makeRequest() checks only the target, which is the key in the address. The source travels in
    // a header, so it needs its own check.
    if (auto valid = ObjectStoreConfig::validateKey(from); !valid)
        return valid;
    // The source header names bucket and key in encoded form: bucket "photos" and key "a b.txt"
    // give "/photos/a%20b.txt".
    const Headers headers{
        {u"x-amz-copy-source"_s, SigV4Signer::uriEncode(u'/' + config_.bucket + u'/' + from, true)}};
    auto request = makeRequest("PUT", to, {}, headers, SigV4Signer::emptyPayloadHash());
    if (!request)
        return std::unexpected(request.error());
    request->body = QByteArray();
    const auto body = send(std::move(*request), cancel);
    if (!body)
        return std::unexpected(body.error());
    // A copy can fail after the store has already answered 200; only the
    // whole copy result says it finished.
    if (const S3ErrorFields fields = S3XML::errorFields(*body))
        return std::unexpected(s3StatusError(200, fields));
    if (!S3XML::isCopyResult(*body))
        return std::unexpected(ObjectStoreError::invalidResponse());
    return {};
}

S3Client::Result<void> S3Client::move(const QString& from, const QString& to, const CancelToken& cancel) const
{
    const Network::Call call(*network_);
    // Without this, an object moved onto itself would be copied to its own key and then deleted.
    if (from == to)
        return {};
    if (auto copied = copy(from, to, cancel); !copied)
        return copied;
    // Reached only after the store confirmed the whole copy. If the delete fails, the object
    // exists under both keys and the error is returned.
    return deleteObject(from, cancel);
}

// Object stores have no folder rename, so each key is copied and the old ones are deleted
// afterwards. A failure or cancel while copying leaves all old keys in place, along with the
// copies made so far.
S3Client::Result<void> S3Client::rename(const QString& from, const QString& to, const CancelToken& cancel) const
{
    const Network::Call call(*network_);
    const auto oldPrefix = folderPrefix(from);
    if (!oldPrefix)
        return std::unexpected(oldPrefix.error());
    const auto newPrefix = folderPrefix(to);
    if (!newPrefix)
        return std::unexpected(newPrefix.error());
    // A folder cannot move into itself. Renaming "a/" to "a/b/" would copy "a/x" onto "a/b/x"; if
    // that key was in the listing too, the delete at the end would remove the fresh copy.
    if (oldPrefix->isEmpty() || newPrefix->isEmpty() || *oldPrefix == *newPrefix
        || newPrefix->startsWith(*oldPrefix))
        return std::unexpected(ObjectStoreError::invalidConfiguration(u"prefix"_s));

    const auto entries = listRecursively(*oldPrefix, cancel);
    if (!entries)
        return std::unexpected(entries.error());
    // Nothing lies under the old name, so this is reported as not found rather than as a rename
    // that succeeded.
    if (entries->isEmpty())
        return std::unexpected(ObjectStoreError::notFound());
    const auto keys = s3KeysUnder(*oldPrefix, *entries);
    if (!keys)
        return std::unexpected(keys.error());
    for (const QString& key : *keys) {
        if (cancel.isCancelled())
            return std::unexpected(ObjectStoreError::cancelled());
        // Only the prefix is exchanged: from "docs/" to "notes/", the key "docs/a/b.txt" loses its
        // first 5 characters and becomes "notes/a/b.txt".
        if (auto copied = copy(key, *newPrefix + key.mid(oldPrefix->size()), cancel); !copied)
            return copied;
    }
    return deleteKeys(*keys, cancel);
}

// Works out a signed GET address without contacting the store, so a result does not mean the
// object exists. Whoever holds the address can read the object until `expiresIn` seconds have
// passed.
S3Client::Result<QUrl> S3Client::presignedURL(const QString& key, qint64 expiresIn) const
{
    if (expiresIn < 1 || expiresIn > maxPresignLifetime)
        return std::unexpected(ObjectStoreError::invalidConfiguration(u"expires"_s));
    if (auto valid = ObjectStoreConfig::validateKey(key); !valid)
        return std::unexpected(valid.error());
    // These checks repeat those of makeRequest(), which this method does not go through.
    if (configError_)
        return std::unexpected(*configError_);
    const QString path = u'/' + config_.bucket + u'/' + key;
    if (s3HasDotSegment(path))
        return std::unexpected(ObjectStoreError::invalidConfiguration(u"key"_s));
    const QString query = signer_.presignedQuery(u"GET"_s, hostValue(), path, {}, expiresIn,
                                                 QDateTime::currentDateTimeUtc());
    const QString scheme = config_.endpoint.scheme().isEmpty() ? u"https"_s : config_.endpoint.scheme();
    // The signed query is appended exactly as the signer returned it; encoding it again would
    // change the signature it carries.
    const QUrl url = QUrl::fromEncoded(
        (scheme + u"://"_s + hostValue() + SigV4Signer::uriEncode(path, true) + u'?' + query).toUtf8(),
        QUrl::StrictMode);
    if (!url.isValid())
        return std::unexpected(ObjectStoreError::invalidConfiguration(u"key"_s));
    return url;
}
