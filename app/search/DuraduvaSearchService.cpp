/*
 * Talks to a search service over D-Bus: it has an index opened there, sends searches and turns the
 * replies into pages of hits, while folders outside the index are walked on the global thread
 * pool. The calling threads read and change the state under lock_ and post bus calls to context_,
 * which lives on the thread queue_. Callbacks hold the service weakly and take lock_ again to
 * store what they learn. Indexed searches need a successful start or open first, and openAttempt_
 * tells the answers to an outdated open from those to the current one.
 */
#include "DuraduvaSearchService.h"

#include "SearchBusConnection.h"
#include "SearchServiceLauncher.h"
#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"
#include "core/platform/AppPaths.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"
#include "core/platform/JsonStore.h"
#include "core/search/FolderWalkSearch.h"
#include "core/search/ResumeGuard.h"
#include "core/search/SearchBusTypes.h"
#include "core/search/SearchHit.h"
#include "core/search/SearchQuery.h"
#include "app/platform/AppSettings.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <vector>

namespace {

// From 64 hits on, decodeReply splits the work into tasks of 16: 63 hits are built in a plain
// loop, 64 make four tasks, and 100 make seven, the last with 4 hits.
constexpr qsizetype ParallelHits = 64;
constexpr qsizetype HitsPerTask = 16;

QString pathOf(const QUrl& url)
{
    QString path = url.toLocalFile();
    // Drops trailing slashes so that equal folders compare equal, but the size test keeps the root
    // "/" as it is.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Folders travel as the bytes of their names on disk.
QByteArray bytePathOf(const QUrl& url)
{
    QByteArray path = LocalURL::path(url);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

QByteArrayList bytePathsOf(const QList<QUrl>& urls)
{
    QByteArrayList out;
    for (const QUrl& url : urls)
        out.append(bytePathOf(url));
    return out;
}

// The paths of a search reply, when it carries them beside its text: one
// block of zero-ended paths, or (from a service of an earlier build) a list.
std::optional<QByteArrayList> bytePathsIn(const QDBusMessage& reply)
{
    const QVariantList values = reply.arguments();
    // With the text alone, none is returned and decodeReply falls back on the paths inside the
    // JSON.
    if (values.size() < 2)
        return std::nullopt;
    if (values[1].metaType() == QMetaType::fromType<QByteArray>())
        return SearchBusTypes::splitPaths(values[1].toByteArray());
    if (!values[1].canConvert<QDBusArgument>())
        return std::nullopt;
    // An array of byte arrays arrives still packed as a QDBusArgument, and qdbus_cast takes it
    // apart.
    return qdbus_cast<QByteArrayList>(values[1].value<QDBusArgument>());
}

// The bus could not start the service: it knows no activation file for the
// name, or the program one names could not run.
bool isActivationFailure(const QString& errorName)
{
    // The spawn errors share a prefix, so the test covers the whole family. sendOpen starts a
    // program itself for these errors and for no others.
    return errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || errorName.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
}

PlatformError malformed(const QString& detail)
{
    return PlatformError::format(QStringLiteral("The search service’s reply could not be read: %1").arg(detail));
}

} // namespace

std::shared_ptr<DuraduvaSearchService> DuraduvaSearchService::makeDefault()
{
    Options options;
    options.servicePrograms = SearchServiceLauncher::programsForApplication();
    // The folders are those the settings name at this moment. A later open replaces them, while
    // the cache file stays the same.
    return make(AppSettings::indexRoot(), QUrl::fromLocalFile(AppPaths::appFile(QStringLiteral("index/duraduva.cache"))),
                AppSettings::indexExcludes(), AppSettings::indexIncludes(), std::move(options));
}

std::shared_ptr<DuraduvaSearchService> DuraduvaSearchService::make(const QUrl& root, const QUrl& cacheURL,
                                                                   const QList<QUrl>& excludes,
                                                                   const QList<QUrl>& includes)
{
    return make(root, cacheURL, excludes, includes, Options{});
}

std::shared_ptr<DuraduvaSearchService> DuraduvaSearchService::make(const QUrl& root, const QUrl& cacheURL,
                                                                   const QList<QUrl>& excludes,
                                                                   const QList<QUrl>& includes, Options options)
{
    // The service must be owned by a shared_ptr, because weakSelf relies on shared_from_this.
    return std::make_shared<DuraduvaSearchService>(root, cacheURL, excludes, includes, std::move(options));
}

DuraduvaSearchService::DuraduvaSearchService(const QUrl& root, const QUrl& cacheURL, const QList<QUrl>& excludes,
                                             const QList<QUrl>& includes, Options options)
    : cacheURL_(cacheURL), options_(std::move(options)), root_(root), excludes_(excludes), includes_(includes)
{
    // Comes before any call, since the folder lists sent by connectIndex are of a type that Qt
    // D-Bus must know first.
    SearchBusTypes::registerTypes();
    queue_ = new QThread;
    queue_->setObjectName(QStringLiteral("net.hollimark.vorelexplorer.search.client"));
    // Made without a parent, because Qt does not move an object that has one to another thread.
    // The launcher is its child, so it moves along and is deleted with it.
    context_ = new QObject;
    // The started program's complaints land beside the cache, for the reason shown.
    const QString cachePath = cacheURL_.toLocalFile();
    launcher_ = new SearchServiceLauncher(
        {options_.servicePrograms, options_.busAddress,
         cachePath.isEmpty() ? QString() : QFileInfo(cachePath).absolutePath() + QStringLiteral("/vorel-searchd.log"),
         options_.launchWait},
        context_);
    context_->moveToThread(queue_);
    queue_->start();
}

DuraduvaSearchService::~DuraduvaSearchService()
{
    std::shared_ptr<SearchBusConnection> connection;
    {
        std::lock_guard guard(lock_);
        // Taken out under the lock, but let go in finish, on the thread the connection lives on.
        connection.swap(connection_);
    }
    // Connections and timers live on the queue; they end there.
    auto finish = [context = context_, connection = std::move(connection)]() mutable {
        // The last reference only schedules the deletion, as set in connectionLocked; QThread
        // carries out deletions still pending when the thread finishes.
        connection.reset();
        delete context;
    };
    if (QThread::currentThread() == queue_) {
        // The last owner let go inside a reply: the queue cannot wait for itself.
        finish();
        queue_->quit();
        // A QThread must not be deleted while it runs, so here it is deleted after finished, and
        // the destructor returns without waiting.
        QObject::connect(queue_, &QThread::finished, queue_, &QObject::deleteLater);
        return;
    }
    // Waits until finish has run: after quit, the event loop could end before a merely queued call
    // had its turn.
    QMetaObject::invokeMethod(context_, std::move(finish), Qt::BlockingQueuedConnection);
    queue_->quit();
    queue_->wait();
    delete queue_;
}

std::weak_ptr<DuraduvaSearchService> DuraduvaSearchService::weakSelf()
{
    // shared_from_this throws std::bad_weak_ptr while no shared_ptr owns the object, so the
    // constructor and the destructor cannot call this.
    return std::static_pointer_cast<DuraduvaSearchService>(shared_from_this());
}

void DuraduvaSearchService::post(std::function<void()> job)
{
    // Jobs run on queue_ in the order they were posted. Those still waiting when context_ is
    // deleted are dropped with it.
    QMetaObject::invokeMethod(context_, std::move(job), Qt::QueuedConnection);
}

// Returns the current connection or makes a new one; the caller holds lock_. The result may still
// be invalid when the bus cannot be reached, so callers check isValid before they send.
std::shared_ptr<SearchBusConnection> DuraduvaSearchService::connectionLocked()
{
    // A connection that could not reach the bus is tried again on next use.
    if (connection_ && connection_->isValid())
        return connection_;
    const std::weak_ptr<DuraduvaSearchService> self = weakSelf();
    // The handlers are made before the connection they belong to, so they share this cell, which
    // gets the pointer once the constructor has returned. invalidated compares it with the current
    // connection.
    auto identity = std::make_shared<const SearchBusConnection*>(nullptr);
    SearchBusConnection::Handlers handlers{
        [self] {
            if (const auto client = self.lock())
                client->interrupted();
        },
        [self, identity] {
            if (const auto client = self.lock())
                client->invalidated(*identity);
        }};
    auto* raw = new SearchBusConnection(options_.busAddress, options_.serviceName, std::move(handlers));
    *identity = raw;
    raw->moveToThread(queue_);
    // The last reference may be dropped on any thread, but the object lives on queue_; deleteLater
    // has it destroyed there.
    connection_ = std::shared_ptr<SearchBusConnection>(raw, [](SearchBusConnection* c) { c->deleteLater(); });
    return connection_;
}

IndexHealth DuraduvaSearchService::health() const
{
    std::lock_guard guard(lock_);
    return IndexHealth{QString::fromLatin1(EngineName), state_, itemCount_};
}

void DuraduvaSearchService::start()
{
    {
        std::lock_guard guard(lock_);
        // Works from the first state alone: a second start, or one after open, changes nothing,
        // and neither does one after a failure.
        if (state_.kind != IndexHealth::State::Kind::notStarted)
            return;
        wantsIndex_ = true;
    }
    connectIndex();
}

// Replaces the folders and opens again from any state, also after a failure. Replies to an earlier
// open that arrive later are ignored.
void DuraduvaSearchService::open(const QUrl& root, const QList<QUrl>& excludes, const QList<QUrl>& includes)
{
    {
        std::lock_guard guard(lock_);
        root_ = root;
        excludes_ = excludes;
        includes_ = includes;
        wantsIndex_ = true;
    }
    connectIndex();
}

void DuraduvaSearchService::connectIndex()
{
    QVariantList arguments;
    std::shared_ptr<SearchBusConnection> connection;
    uint64_t attempt;
    {
        std::lock_guard guard(lock_);
        // These three change under one lock, so health shows the new attempt at once. If attempt 1
        // is still waiting when open makes it 2, the reply to 1 finds the numbers differ and
        // leaves the state alone.
        isOpen_ = false;
        state_ = IndexHealth::State::indexing();
        attempt = ++openAttempt_;
        // In the order OpenWithRoot takes them: root, cache, excludes, includes. The folders go as
        // bytes, the cache file as text.
        arguments = {bytePathOf(root_), pathOf(cacheURL_), QVariant::fromValue(bytePathsOf(excludes_)),
                     QVariant::fromValue(bytePathsOf(includes_))};
        connection = connectionLocked();
    }
    if (!connection->isValid()) {
        // Without a bus nothing will ever answer: say so rather than index for good.
        openFailed(attempt, localizedFormat(QStringLiteral("There is no session bus to reach the search service: %@"),
                                            {connection->connectionError()}));
        return;
    }
    post([this, connection, arguments, attempt] { sendOpen(connection, arguments, attempt, true); });
}

// Runs on queue_. The first call may start the service program; once the launcher reports success,
// the same request is sent again with mayLaunch false, so a second activation failure ends in
// openFailed instead of another launch.
void DuraduvaSearchService::sendOpen(const std::shared_ptr<SearchBusConnection>& connection,
                                     const QVariantList& arguments, uint64_t attempt, bool mayLaunch)
{
    const std::weak_ptr<DuraduvaSearchService> self = weakSelf();
    connection->call(
        QStringLiteral("OpenWithRoot"), arguments, options_.openTimeout,
        [self, attempt](const QDBusMessage& reply) {
            const auto client = self.lock();
            if (!client)
                return;
            // The reply holds whether the index opened and its item count. Missing values read as
            // false and 0, so a short reply counts as a failed open.
            const QVariantList values = reply.arguments();
            const bool ok = values.value(0).toBool();
            const qint64 count = qint64(values.value(1).toULongLong());
            std::lock_guard guard(client->lock_);
            if (attempt != client->openAttempt_)
                return;
            client->isOpen_ = ok;
            client->itemCount_ = count;
            client->state_ = ok ? IndexHealth::State::ready()
                                : IndexHealth::State::failed(Localizer::lookup(QStringLiteral("Duraduva could not open the index")));
        },
        [self, connection, arguments, attempt, mayLaunch](const QString& name, const QString& message) {
            const auto client = self.lock();
            if (!client)
                return;
            // Launching helps only when the bus could not start the service and there is a program
            // to try. Other errors, such as a time-out, are reported as they are.
            if (!mayLaunch || !isActivationFailure(name) || client->options_.servicePrograms.isEmpty()) {
                client->openFailed(attempt, message);
                return;
            }
            client->launcher_->ensureRunning(connection, [self, connection, arguments, attempt](const QString& failure) {
                const auto client = self.lock();
                if (!client)
                    return;
                if (failure.isEmpty())
                    client->sendOpen(connection, arguments, attempt, false);
                else
                    client->openFailed(attempt, failure);
            });
        });
}

void DuraduvaSearchService::openFailed(uint64_t attempt, const QString& message)
{
    std::lock_guard guard(lock_);
    if (attempt != openAttempt_)
        return;
    isOpen_ = false;
    // A state that is already failed keeps its message: when interrupted has given up after too
    // many restarts, the error of the open call it cut short does not overwrite that reason.
    if (state_.kind == IndexHealth::State::Kind::indexing)
        state_ = IndexHealth::State::failed(message);
}

// Has three cases: a service that was not started yet opens its index for the first time, one
// whose index is not open does nothing, and one with an open index asks for a rescan.
void DuraduvaSearchService::rescan()
{
    bool neverStarted = false;
    {
        std::lock_guard guard(lock_);
        // Never started: building the index anew is building it the first time.
        neverStarted = state_.kind == IndexHealth::State::Kind::notStarted;
        if (neverStarted)
            wantsIndex_ = true;
    }
    if (neverStarted) {
        connectIndex();
        return;
    }
    std::shared_ptr<SearchBusConnection> connection;
    uint64_t attempt;
    {
        std::lock_guard guard(lock_);
        if (!isOpen_)
            return;
        state_ = IndexHealth::State::indexing();
        // Read but not raised, because the rescan belongs to the index already open. If a newer
        // open comes in between, openFailed ignores an error of this rescan.
        attempt = openAttempt_;
        connection = connectionLocked();
    }
    if (!connection->isValid())
        return;
    const std::weak_ptr<DuraduvaSearchService> self = weakSelf();
    post([this, self, connection, attempt] {
        connection->call(
            QStringLiteral("Rescan"), {}, options_.openTimeout,
            [self](const QDBusMessage& reply) {
                const auto client = self.lock();
                if (!client)
                    return;
                std::lock_guard guard(client->lock_);
                client->itemCount_ = qint64(reply.arguments().value(0).toULongLong());
                client->state_ = IndexHealth::State::ready();
            },
            [self, attempt](const QString&, const QString& error) {
                // A failed rescan is treated like a failed open: the index counts as closed and
                // the state carries the error.
                if (const auto client = self.lock())
                    client->openFailed(attempt, error);
            });
    });
}

void DuraduvaSearchService::save()
{
    std::shared_ptr<SearchBusConnection> connection;
    {
        std::lock_guard guard(lock_);
        if (state_.kind == IndexHealth::State::Kind::indexing || !isOpen_ || !connection_)
            return; // saving never makes a connection
        // Copied so that the lock is free during the call below, which can block the caller for up
        // to saveTimeout while other threads still ask for health or search.
        connection = connection_;
    }
    if (connection->isValid())
        connection->callBlocking(QStringLiteral("Save"), {}, options_.saveTimeout);
}

void DuraduvaSearchService::cancel(const QUuid& requestID)
{
    std::shared_ptr<SearchBusConnection> connection;
    {
        std::lock_guard guard(lock_);
        // A walk is stopped here through its token and needs no bus. An id that is not in walks_
        // is taken for a search of the service.
        if (const auto walk = walks_.constFind(requestID); walk != walks_.cend()) {
            walk->cancel();
            return;
        }
        connection = connectionLocked();
    }
    if (!connection->isValid())
        return;
    // No answer is awaited. If the service ends the search with the status "cancelled",
    // decodeReply turns that into SearchCancelled.
    post([connection, id = JsonStore::uuidText(requestID)] { connection->send(QStringLiteral("CancelSearch"), {id}); });
}

// Puts the scope in front of the query. A search for "report" in a folder with its subfolders
// gives "in:", the folder as queryPath writes it, a space and "report"; without subfolders the
// prefix is "parent:".
QString DuraduvaSearchService::queryText(const SearchRequest& request)
{
    if (request.scope.kind() == SearchScope::Kind::allIndexed)
        return request.query;
    const QString path = SearchScope::queryPath(pathOf(request.scope.folderURL()));
    return (request.scope.includeSubfolders() ? QStringLiteral("in:") : QStringLiteral("parent:")) + path
        + QLatin1Char(' ') + request.query;
}

// Checks the shape of the whole reply before using any of it: "status" must be a string, while the
// other fields may be absent or null. It runs on a pool thread without the service, so it works
// from its arguments alone.
SearchResult DuraduvaSearchService::decodeReply(const QByteArray& text, const std::optional<QByteArrayList>& bytePaths,
                                                const std::function<SearchHit(const QByteArray& path)>& makeHit)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::unexpected(malformed(parseError.errorString()));
    if (!document.isObject())
        return std::unexpected(malformed(QStringLiteral("not an object")));
    const QJsonObject object = document.object();
    const QJsonValue status = object.value(QLatin1String("status"));
    if (!status.isString())
        return std::unexpected(malformed(QStringLiteral("no “status”")));
    const QJsonValue total = object.value(QLatin1String("total"));
    const QJsonValue paths = object.value(QLatin1String("paths"));
    const QJsonValue message = object.value(QLatin1String("message"));
    // toInteger gives 0 for a number with a fraction, so 3.5 fails the comparison while 3.0 passes
    // as 3.
    const bool totalIsInteger = total.isDouble() && total.toDouble() == double(total.toInteger());
    if (!(total.isUndefined() || total.isNull() || totalIsInteger))
        return std::unexpected(malformed(QStringLiteral("“total” is not an integer")));
    if (!(paths.isUndefined() || paths.isNull() || paths.isArray()))
        return std::unexpected(malformed(QStringLiteral("“paths” is not an array")));
    if (!(message.isUndefined() || message.isNull() || message.isString()))
        return std::unexpected(malformed(QStringLiteral("“message” is not a string")));
    QByteArrayList pathList;
    for (const QJsonValue& p : paths.toArray()) {
        if (!p.isString())
            return std::unexpected(malformed(QStringLiteral("a path is not a string")));
        pathList.append(FileOps::encodePath(p.toString()));
    }
    // Paths sent as bytes replace those of the JSON text, even when the list of bytes is empty.
    if (bytePaths)
        pathList = *bytePaths;

    const QString statusText = status.toString();
    if (statusText == QLatin1String("cancelled"))
        return std::unexpected(SearchCancelled{});
    // Any other status is a failure, described by the message or, without one, by the status word
    // itself.
    if (statusText != QLatin1String("ok"))
        return std::unexpected(SearchError::engineFailure(message.isString() ? message.toString() : statusText));
    SearchPage page;
    // One status query per hit; many of them are spread over the pool.
    const auto hitFor = [&makeHit](const QByteArray& path) {
        return makeHit ? makeHit(path) : SearchHit::fromFileURL(LocalURL::fromPath(path));
    };
    if (pathList.size() >= ParallelHits) {
        // Each task fills its own run of the page in place, which keeps the
        // order without a reduce step.
        const QByteArrayList& paths = pathList;
        // The page gets its full size first and data() is taken once, so the list detaches here
        // and not inside the tasks, which then write to separate elements.
        page.hits.resize(paths.size());
        SearchHit* hits = page.hits.data();
        std::vector<qsizetype> starts;
        // For 100 paths the starts are 0, 16, 32 and so on up to 96; the min below ends the last
        // task at 100.
        for (qsizetype start = 0; start < paths.size(); start += HitsPerTask)
            starts.push_back(start);
        // Returns after the last task is done, so the tasks may refer to the local variables here.
        QtConcurrent::blockingMap(starts, [&](qsizetype start) {
            const qsizetype end = std::min(paths.size(), start + HitsPerTask);
            for (qsizetype i = start; i < end; ++i)
                hits[i] = hitFor(paths[i]);
        });
    } else {
        page.hits.reserve(pathList.size());
        for (const QByteArray& path : std::as_const(pathList))
            page.hits.append(hitFor(path));
    }
    // The total can be larger than the page, which holds just the paths sent. Without a total, the
    // number of hits stands in.
    page.totalCount = totalIsInteger ? total.toInteger() : qint64(page.hits.size());
    return page;
}

// Returns the folder to walk, or none when the index answers for it; the caller holds lock_. With
// root /home and exclude /home/a/tmp, a search in /home/a goes to the index, and one in
// /home/a/tmp/x or /mnt is walked.
std::optional<QByteArray> DuraduvaSearchService::walkedFolderLocked(const SearchScope& scope) const
{
    if (scope.kind() != SearchScope::Kind::folder)
        return std::nullopt;
    const QByteArray folder = bytePathOf(scope.folderURL());
    if (folder.isEmpty())
        return std::nullopt;
    const auto below = [&folder](const QUrl& top) {
        const QByteArray path = bytePathOf(top);
        // An empty path, such as that of an unset root, covers nothing.
        return !path.isEmpty() && BytePath::isAtOrBelow(folder, path);
    };
    const bool indexed = below(root_) || std::ranges::any_of(includes_, below);
    // An exclude outweighs the root and the includes: a folder below both an include and an
    // exclude is walked.
    if (indexed && !std::ranges::any_of(excludes_, below))
        return std::nullopt;
    return folder;
}

OneShot<SearchResult> DuraduvaSearchService::walk(const SearchRequest& request, const QByteArray& folder,
                                                  const Found& found)
{
    OneShot<SearchResult> result;
    const std::expected<SearchQuery, QString> query = SearchQuery::parse(FileOps::encodePath(request.query), true);
    // Checked before the token is stored, so a query that cannot be parsed leaves no entry in
    // walks_.
    if (!query) {
        result.resume(std::unexpected(SearchError::engineFailure(query.error())));
        return result;
    }
    const CancelToken cancel;
    const QUuid requestID = request.requestID;
    {
        std::lock_guard guard(lock_);
        // Stored before the task starts, so a cancel that follows at once already finds the walk.
        walks_.insert(requestID, cancel);
    }
    const auto hitFor = [makeHit = options_.makeHit](const QByteArray& path) {
        return makeHit ? makeHit(path) : SearchHit::fromFileURL(LocalURL::fromPath(path));
    };
    // The global pool is waited for when the application object goes, so no
    // walk outlives the process's orderly end.
    const std::weak_ptr<DuraduvaSearchService> self = weakSelf();
    QThreadPool::globalInstance()->start([self, result, cancel, found, hitFor, requestID, folder, query = *query,
                                          subfolders = request.scope.includeSubfolders(),
                                          limit = std::max(request.limit, 0)] {
        qsizetype told = 0; // no more hits are told than the page may hold
        const FolderWalkSearch::Outcome outcome = FolderWalkSearch::run(
            folder, subfolders, query, limit, cancel, [&](const QList<QByteArray>& paths) {
                if (!found || told >= limit)
                    return;
                QList<SearchHit> hits;
                // With a limit of 100 and 90 hits told, a batch of 20 adds 10, and later batches
                // return at the check above.
                for (qsizetype i = 0; i < paths.size() && told < limit; ++i, ++told)
                    hits.append(hitFor(paths[i]));
                found(hits);
            });
        // The entry goes before the result is given, so a caller that has its answer no longer
        // finds the walk under this id. The lock is released before resume runs.
        if (const auto client = self.lock()) {
            std::lock_guard guard(client->lock_);
            client->walks_.remove(requestID);
        }
        if (outcome.cancelled) {
            result.resume(std::unexpected(SearchCancelled{}));
            return;
        }
        SearchPage page;
        page.hits.reserve(outcome.paths.size());
        // Built from the outcome's own paths, not from the hits told on the way, so the page is
        // complete without found.
        for (const QByteArray& path : outcome.paths)
            page.hits.append(hitFor(path));
        page.totalCount = outcome.total;
        result.resume(std::move(page));
    });
    return result;
}

OneShot<SearchResult> DuraduvaSearchService::startSearch(const SearchRequest& request)
{
    return startFindingSearch(request, {});
}

// Sends the request one of two ways: a folder outside the index is walked and reports hits through
// found as they turn up, while a search of the index leaves found unused and answers with one
// page.
OneShot<SearchResult> DuraduvaSearchService::startFindingSearch(const SearchRequest& request, const Found& found)
{
    OneShot<SearchResult> result;
    std::shared_ptr<SearchBusConnection> connection;
    std::optional<QByteArray> walked;
    {
        // The guard ends with this block because walk takes lock_ itself.
        std::lock_guard guard(lock_);
        walked = walkedFolderLocked(request.scope);
    }
    // A folder the index does not cover is walked, whatever the index's state.
    if (walked)
        return walk(request, *walked, found);
    {
        std::lock_guard guard(lock_);
        if (state_.kind == IndexHealth::State::Kind::failed) {
            // Not a matter of waiting: the service cannot be had now.
            result.resume(std::unexpected(SearchError::engineFailure(
                localizedFormat(QStringLiteral("Search is unavailable: %@"), {state_.message}))));
            return result;
        }
        // Reached while the index is not started or still being opened or rescanned, when the same
        // search can succeed later.
        if (!isOpen_ || !state_.isReady()) {
            result.resume(std::unexpected(SearchError::indexNotReady()));
            return result;
        }
        connection = connectionLocked();
    }
    // The reply, the bus error and the time-out compete to answer; the first to claim the guard
    // resumes the result and the others do nothing.
    auto once = std::make_shared<ResumeGuard>();
    if (!connection->isValid()) {
        if (once->claim())
            result.resume(std::unexpected(SearchError::indexNotReady()));
        return result;
    }
    const QVariantList arguments{FileOps::encodePath(queryText(request)), qlonglong(request.limit), true,
                                 JsonStore::uuidText(request.requestID)};
    const std::weak_ptr<DuraduvaSearchService> self = weakSelf();
    const QUuid requestID = request.requestID;
    post([this, self, connection, arguments, result, once, requestID] {
        // The bus gets twice the time, so that the timer below comes first and can also cancel the
        // search: with a searchTimeout of 5 seconds it answers at 5, and the bus would give up at
        // 10.
        connection->call(
            QStringLiteral("Search"), arguments, options_.searchTimeout * 2,
            [result, once, makeHit = options_.makeHit](const QDBusMessage& reply) {
                if (!once->claim())
                    return;
                // Each hit costs a status query, which stalls on a share that
                // stopped answering: the hits are built off this thread, whose
                // timers keep the other requests' time-outs.
                QThreadPool::globalInstance()->start([result, reply, makeHit] {
                    result.resume(
                        decodeReply(reply.arguments().value(0).toString().toUtf8(), bytePathsIn(reply), makeHit));
                });
            },
            [result, once](const QString&, const QString& error) {
                if (once->claim())
                    result.resume(std::unexpected(SearchError::engineFailure(error)));
            });
        // The time-out stays scheduled after a reply; it then finds the guard claimed.
        QTimer::singleShot(options_.searchTimeout, context_, [self, result, once, requestID] {
            if (!once->claim())
                return;
            if (const auto client = self.lock()) {
                std::shared_ptr<SearchBusConnection> current;
                {
                    std::lock_guard guard(client->lock_);
                    // Asks for the connection of this moment, since the one the search went out on
                    // may have been dropped meanwhile.
                    current = client->connectionLocked();
                }
                if (current->isValid())
                    current->send(QStringLiteral("CancelSearch"), {JsonStore::uuidText(requestID)});
            }
            result.resume(std::unexpected(SearchError::timedOut()));
        });
    });
    return result;
}

// Opens the index again after the service stopped, unless it stops too often. With three restarts
// allowed, the fourth stop within restartWindow sets the failed state instead.
void DuraduvaSearchService::interrupted()
{
    {
        std::lock_guard guard(lock_);
        isOpen_ = false;
        // Without a start or open there is no index to bring back; a cancel alone can have made
        // the connection.
        if (!wantsIndex_)
            return;
        const auto now = options_.now();
        // Stops as old as the window or older no longer count, so rare ones do not add up to a
        // failure.
        std::erase_if(recentRestarts_, [&](auto at) { return now - at >= options_.restartWindow; });
        recentRestarts_.push_back(now);
        if (int(recentRestarts_.size()) > options_.restartsAllowed) {
            state_ = IndexHealth::State::failed(
                Localizer::lookup(QStringLiteral("The search service keeps stopping; restart Vorel Ruduzova to try again.")));
            return;
        }
        state_ = IndexHealth::State::indexing();
    }
    connectIndex();
}

void DuraduvaSearchService::invalidated(const SearchBusConnection* which)
{
    // Declared outside the locked block, so the connection's last reference can go after lock_ is
    // released.
    std::shared_ptr<SearchBusConnection> dropped;
    {
        std::lock_guard guard(lock_);
        // A late notice from a connection that was already replaced must not drop its successor.
        // After a real drop, connectionLocked makes a new one on the next use.
        if (connection_.get() != which)
            return;
        dropped.swap(connection_);
        isOpen_ = false;
    }
}
