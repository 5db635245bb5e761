#pragma once
// The search service's engine, without the bus: it opens an index of a root
// folder (from the cache file when that matches the settings, then reconciled
// with the disk in the background; else by a fresh walk whose names are
// searchable before their sizes and dates are read), keeps it current from
// inotify events, answers queries with the JSON reply text and saves the cache.
//
// Threads: open, rescan and save run one at a time on the engine's own
// serial worker ("searchd.index"); searches run on a pool, several at once,
// each holding the index for reading; file-system events (the process's
// shared inotify instance) are applied in order on the serial queue
// "searchd.events". Every completion is called on a worker thread.
// A newer open() supersedes older ones still running; their callers get the
// newer open's answer.

#include "IndexCache.h"
#include "NameIndex.h"
#include "core/platform/FileSystemEvents.h"
#include "core/platform/Threading.h"

#include <QByteArrayList>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

class SearchEngine : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds fallbackRescan{15 * 60 * 1000}; // when watches ran out
        int watchLimit = 0;                                       // 0: the system's limit
        FileSystemEvents* events = nullptr;                       // nullptr: the process's shared instance
    };

    explicit SearchEngine(Timing timing, QObject* parent = nullptr);
    explicit SearchEngine(QObject* parent = nullptr) : SearchEngine(Timing{}, parent) {}
    ~SearchEngine() override;

    using OpenDone = std::function<void(bool ok, quint64 count)>;
    void open(const IndexSettings& settings, const QString& cachePath, OpenDone done);
    // `done` gets the reply text (status, total, message) and the paths
    // found, as bytes, best first.
    using SearchDone = std::function<void(QByteArray json, QByteArrayList paths)>;
    void search(const QByteArray& query, qint64 limit, bool caseInsensitive, const QString& requestId, SearchDone done);
    void cancel(const QString& requestId);
    void rescan(std::function<void(quint64 count)> done);
    void save(std::function<void(bool ok)> done);

    // One line about the index's condition ("" while all is well).
    QString health() const;
    quint64 itemCount() const;
    size_t indexMemoryBytes() const;
    // True once the first full pass (names and facts) of the open index is done.
    bool isSettled() const { return settled_.load(); }

Q_SIGNALS:
    void healthChanged(const QString& health);

private:
    void runOpen(uint64_t generation, IndexSettings settings, QString cachePath);
    // Walks the settings' trees; publishes the names at once when `early`,
    // otherwise only when everything is read. False when superseded.
    bool rebuild(uint64_t generation, bool early, const std::function<void()>& published);
    void runRescan(std::function<void(quint64)> done);
    bool writeCache();
    void finishOpens(bool ok, quint64 count);

    void receive(const QList<FileSystemEvents::Event>& events); // the reader thread
    void onEvents(QList<FileSystemEvents::Event> events);
    void applyEvents(const QList<FileSystemEvents::Event>& events); // eventsMutex_ held
    void reconcile(const QByteArray& folder, const QByteArray& name); // eventsMutex_ held
    void compactIfWorthIt();                                         // eventsMutex_ held
    void dropTop(const QByteArray& folder);                          // eventsMutex_ held
    void watchFolder(const QByteArray& path, int fd, QSet<QByteArray>& into);
    void unwatchBelow(const QByteArray& path);
    bool isExcluded(const QByteArray& path) const;
    void scheduleRescan();
    void updateHealth();
    bool superseded(uint64_t generation) const { return generation_.load() != generation; }

    Timing timing_;
    QThreadPool control_;
    QThreadPool searches_;
    QThreadPool scanners_;

    mutable std::shared_mutex indexMutex_;
    std::unique_ptr<NameIndex> index_;

    // Settings and open state; guarded by stateMutex_.
    mutable std::mutex stateMutex_;
    IndexSettings settings_;
    QString cachePath_;
    bool isOpen_ = false;
    std::vector<OpenDone> pendingOpens_;
    QString health_;

    std::atomic<uint64_t> generation_{0};
    std::atomic<bool> stop_{false};    // the engine is going away
    std::atomic<bool> abandon_{false}; // a newer open() wants the worker
    std::atomic<bool> settled_{false};
    std::atomic<bool> statsRunning_{false};
    std::atomic<bool> rescanQueued_{false};

    // Live updates; guarded by eventsMutex_.
    std::mutex eventsMutex_;
    bool rebuilding_ = false;
    QList<FileSystemEvents::Event> pending_;
    bool pendingOverflow_ = false;

    // Folders followed; guarded by watchMutex_ (walkers add to them in parallel).
    std::mutex watchMutex_;
    QSet<QByteArray> watched_;
    QSet<QByteArray> building_; // followed by the walk in progress
    std::atomic<bool> exhausted_{false};

    std::mutex inboxMutex_;
    QList<FileSystemEvents::Event> inbox_;
    bool draining_ = false;

    std::mutex searchesMutex_;
    QHash<QString, std::shared_ptr<std::atomic<bool>>> running_;
    QSet<QString> cancelledEarly_;

    QTimer fallbackTimer_;
    FileSystemEvents* events_ = nullptr;
    FileSystemEvents::ClientId client_ = 0;
    std::unique_ptr<SerialQueue> applier_;
};
