#pragma once
// The search engine the application uses: the client of the indexed search
// service (vorel-searchd) on the session bus under the name
// "net.hollimark.vorelexplorer.search". It does not search by itself: it
// opens the service's index of a root folder, sends queries with the scope
// as a prefix and turns the JSON replies into pages.
//
// States (health()): notStarted -> indexing (start or open) -> ready (the
// open reply said ok) or failed. When the service process ends while the bus
// stays usable, the index is reopened, at most three times within the restart
// window; the fourth ending gives up with a message. When the bus connection
// itself is lost, the client drops it and makes a new one on next use;
// searches then fail with indexNotReady until an open succeeds again.
//
// A search of a folder the index does not cover (outside the root and the
// included folders, or in an excluded one) is not sent: the client walks the
// folder itself (FolderWalkSearch, on the global pool), testing names as the
// service does, tells the hits as they come (SearchService::search's
// `found`) and ends the walk on cancel(). It needs no index.
//
// A bus that cannot start the service (no activation file for its name)
// gets it started by the client from servicePrograms (SearchServiceLauncher).
// When the service cannot be reached at all, the state is failed with the
// reason, and searches fail with "Search is unavailable: <reason>" rather
// than indexNotReady, which would promise an index that never comes.
//
// Threads: any thread may call; one mutex guards the state and is never held
// while a message is sent. Messages, replies and time-outs run on the
// client's own queue thread. A search waits at most searchTimeout for its
// reply (then the service is told to cancel it); save() blocks its caller
// until the service answers, at most saveTimeout.

#include "app/search/IndexLifecycle.h"
#include "core/search/SearchService.h"

#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThread;
class QObject;
class SearchBusConnection;
class SearchServiceLauncher;

class DuraduvaSearchService final : public SearchService, public IndexLifecycle {
public:
    static constexpr const char* ServiceName = "net.hollimark.vorelexplorer.search";
    static constexpr const char* EngineName = "Duraduva";

    struct Options {
        QString busAddress;                              // empty: the session bus
        QString serviceName = QString::fromLatin1(ServiceName);
        std::chrono::milliseconds searchTimeout{15000};
        std::chrono::milliseconds saveTimeout{5000};
        std::chrono::milliseconds restartWindow{60000};
        int restartsAllowed = 3;                         // within the window
        std::chrono::milliseconds openTimeout{30 * 60 * 1000}; // open and rescan replies
        std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
        // A hit for a path found (a status query of the item); empty: SearchHit::fromFileURL.
        std::function<SearchHit(const QByteArray& path)> makeHit;
        // The service program, started by the client when the bus cannot
        // start it (the first executable one); empty: never started here.
        QStringList servicePrograms;
        std::chrono::milliseconds launchWait{15000}; // until the started program is on the bus
    };

    // The application's instance: root, excludes and includes from AppSettings,
    // the cache at "index/duraduva.cache" in the application's folder.
    static std::shared_ptr<DuraduvaSearchService> makeDefault();

    static std::shared_ptr<DuraduvaSearchService> make(const QUrl& root, const QUrl& cacheURL, const QList<QUrl>& excludes,
                                                       const QList<QUrl>& includes, Options options);
    static std::shared_ptr<DuraduvaSearchService> make(const QUrl& root, const QUrl& cacheURL, const QList<QUrl>& excludes,
                                                       const QList<QUrl>& includes);
    ~DuraduvaSearchService() override;

    // SearchService
    void cancel(const QUuid& requestID) override;
    IndexHealth health() const override;

    // IndexLifecycle
    void start() override;
    void open(const QUrl& root, const QList<QUrl>& excludes, const QList<QUrl>& includes) override;
    void rescan() override;
    void save() override;

    // The query text sent for a request: the scope as a prefix, then the query.
    static QString queryText(const SearchRequest& request);
    // A reply turned into a page or a failure. The service sends the paths
    // found as bytes beside the text (names need not be UTF-8); a text's own
    // "paths", read when no byte paths came, stand for the same bytes.
    static SearchResult decodeReply(const QByteArray& text, const std::optional<QByteArrayList>& bytePaths = std::nullopt,
                                    const std::function<SearchHit(const QByteArray& path)>& makeHit = {});

    DuraduvaSearchService(const QUrl& root, const QUrl& cacheURL, const QList<QUrl>& excludes, const QList<QUrl>& includes,
                          Options options);

protected:
    OneShot<SearchResult> startSearch(const SearchRequest& request) override;
    OneShot<SearchResult> startFindingSearch(const SearchRequest& request, const Found& found) override;

private:
    std::shared_ptr<SearchBusConnection> connectionLocked();
    // The folder a search of `scope` walks: a folder the index does not cover.
    std::optional<QByteArray> walkedFolderLocked(const SearchScope& scope) const;
    OneShot<SearchResult> walk(const SearchRequest& request, const QByteArray& folder, const Found& found);
    std::weak_ptr<DuraduvaSearchService> weakSelf();
    void post(std::function<void()> job);
    void connectIndex();
    void sendOpen(const std::shared_ptr<SearchBusConnection>& connection, const QVariantList& arguments,
                  uint64_t attempt, bool mayLaunch);
    void openFailed(uint64_t attempt, const QString& message);
    void interrupted();
    void invalidated(const SearchBusConnection* which);

    const QUrl cacheURL_;
    const Options options_;
    QThread* queue_ = nullptr;
    QObject* context_ = nullptr; // lives on queue_; timers and connections hang off it
    SearchServiceLauncher* launcher_ = nullptr; // a child of context_

    mutable std::mutex lock_;
    std::shared_ptr<SearchBusConnection> connection_;
    QUrl root_;
    QList<QUrl> excludes_;
    QList<QUrl> includes_;
    bool isOpen_ = false;
    bool wantsIndex_ = false;
    IndexHealth::State state_ = IndexHealth::State::notStarted();
    qint64 itemCount_ = 0;
    std::vector<std::chrono::steady_clock::time_point> recentRestarts_;
    uint64_t openAttempt_ = 0; // replies of an older open are stale
    QHash<QUuid, CancelToken> walks_; // the walks under way, by request
};
