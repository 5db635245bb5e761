#pragma once
// A stand-in for the search service on a private bus: it records what it is
// sent and answers as a test tells it (or not at all). It runs on its own
// thread with its own bus connection, so a test may block while it answers.

#include "core/platform/FileOps.h"
#include "core/search/SearchBusTypes.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

class FakeSearchService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.hollimark.vorelexplorer.search")
public:
    static constexpr const char* Name = "net.hollimark.vorelexplorer.search";

    struct Behaviour {
        bool answerOpen = true;
        bool openOk = true;
        qulonglong openCount = 7;
        bool answerSearch = true;
        QString searchReply = QStringLiteral(R"({"status":"ok","total":0,"paths":[]})");
        std::optional<QByteArrayList> searchPaths{}; // sent beside the reply text when set
        qulonglong rescanCount = 9;
        bool answerSave = true;
    };

    struct Call {
        QString method;
        QVariantList arguments;
    };

    // Two connections stand for two lives of the service process; the name
    // passes from one to the other on restart().
    explicit FakeSearchService(const QString& busAddress)
    {
        SearchBusTypes::registerTypes();
        thread_.start();
        moveToThread(&thread_);
        for (int i = 0; i < 2; ++i) {
            names_[i] = "fake-search-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
            QDBusConnection bus = QDBusConnection::connectToBus(busAddress, names_[i]);
            bus.registerObject(QStringLiteral("/net/hollimark/vorelexplorer/search"), this, QDBusConnection::ExportAllSlots);
        }
        QDBusConnection(names_[0]).registerService(QString::fromLatin1(Name));
    }

    ~FakeSearchService() override
    {
        for (const QString& name : names_) {
            QDBusConnection(name).unregisterObject(QStringLiteral("/net/hollimark/vorelexplorer/search"));
            QDBusConnection::disconnectFromBus(name);
        }
        thread_.quit();
        thread_.wait();
    }

    void setBehaviour(const Behaviour& behaviour)
    {
        std::lock_guard lock(mutex_);
        behaviour_ = behaviour;
    }
    Behaviour behaviour()
    {
        std::lock_guard lock(mutex_);
        return behaviour_;
    }

    // The service "process" ends and a new one has taken its name.
    void restart()
    {
        QDBusConnection next(names_[1 - owner_]);
        next.interface()->registerService(QString::fromLatin1(Name), QDBusConnectionInterface::QueueService,
                                          QDBusConnectionInterface::DontAllowReplacement);
        QDBusConnection(names_[owner_]).unregisterService(QString::fromLatin1(Name));
        owner_ = 1 - owner_;
    }

    // Answers the opens that were held back (answerOpen false), late.
    void answerHeldOpens(bool ok, qulonglong count)
    {
        QList<std::pair<QString, QDBusMessage>> held;
        {
            std::lock_guard lock(mutex_);
            held.swap(heldOpens_);
        }
        for (const auto& [connection, call] : held)
            QDBusConnection(connection).send(call.createReply({ok, QVariant::fromValue(count)}));
    }

    QList<Call> calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int count(const QString& method)
    {
        std::lock_guard lock(mutex_);
        return int(std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.method == method; }));
    }
    // Waits until `method` has been called at least `n` times.
    bool waitFor(const QString& method, int n, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex_);
        return called_.wait_for(lock, timeout, [&] {
            return std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.method == method; }) >= n;
        });
    }

public Q_SLOTS:
    // Paths arrive as bytes; they are recorded as the text file URLs hold.
    bool OpenWithRoot(const QByteArray& root, const QString& cachePath, const QByteArrayList& excludes,
                      const QByteArrayList& includes, qulonglong& count)
    {
        const Behaviour b = record("OpenWithRoot", {FileOps::decodePath(root), cachePath, decoded(excludes), decoded(includes)});
        count = b.openCount;
        if (!b.answerOpen) {
            setDelayedReply(true);
            std::lock_guard lock(mutex_);
            heldOpens_.append({connection().name(), message()});
        }
        return b.openOk;
    }
    QString Search(const QByteArray& query, qlonglong limit, bool caseInsensitive, const QString& requestId,
                   QByteArrayList& paths)
    {
        const Behaviour b = record("Search", {FileOps::decodePath(query), limit, caseInsensitive, requestId});
        if (!b.answerSearch) {
            setDelayedReply(true);
        } else if (b.searchPaths) {
            setDelayedReply(true);
            connection().send(message().createReply({b.searchReply, QVariant::fromValue(*b.searchPaths)}));
        } else {
            // Only the text, as a service that sends no byte paths would.
            setDelayedReply(true);
            connection().send(message().createReply(b.searchReply));
        }
        paths.clear();
        return {};
    }
    Q_NOREPLY void CancelSearch(const QString& requestId) { record("CancelSearch", {requestId}); }
    qulonglong Rescan() { return record("Rescan", {}).rescanCount; }
    bool Save()
    {
        if (!record("Save", {}).answerSave)
            setDelayedReply(true);
        return true;
    }

private:
    static QStringList decoded(const QByteArrayList& paths)
    {
        QStringList out;
        for (const QByteArray& path : paths)
            out.append(FileOps::decodePath(path));
        return out;
    }

    Behaviour record(const char* method, const QVariantList& arguments)
    {
        Behaviour b;
        {
            std::lock_guard lock(mutex_);
            calls_.append({QString::fromLatin1(method), arguments});
            b = behaviour_;
        }
        called_.notify_all();
        return b;
    }

    QString names_[2];
    int owner_ = 0;
    QThread thread_;
    std::mutex mutex_;
    std::condition_variable called_;
    Behaviour behaviour_;
    QList<Call> calls_;
    QList<std::pair<QString, QDBusMessage>> heldOpens_;
};
