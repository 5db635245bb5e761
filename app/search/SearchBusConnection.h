#pragma once
// One private connection of the search client to the session bus (or to the
// bus at a given address), watching the search service's name. It reports
// two things: the service went away while the bus stays usable (the name's
// owner left, even when a new process took the name over at once:
// "interrupted"), and the bus connection itself is gone ("invalidated"); it
// is then useless and the client makes a new one.
//
// The object lives on the client's queue thread: call() and send() must be
// called there, and replies, errors and both reports run there. callBlocking()
// may be called from any thread.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <chrono>
#include <functional>

class QDBusServiceWatcher;

class SearchBusConnection : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void()> interrupted;
        std::function<void()> invalidated;
    };

    // Connects at once; isValid() tells whether that worked.
    SearchBusConnection(const QString& busAddress, const QString& serviceName, Handlers handlers);
    ~SearchBusConnection() override;

    bool isValid() const;

    // A method call; exactly one of reply and error runs, on this object's
    // thread. The error carries the D-Bus error name and its message.
    void call(const QString& method, const QVariantList& arguments, std::chrono::milliseconds timeout,
              std::function<void(const QDBusMessage&)> reply,
              std::function<void(const QString& name, const QString& message)> error);
    // A method call whose answer nobody waits for.
    void send(const QString& method, const QVariantList& arguments);
    // Blocks the calling thread until the answer or the time-out; true on an answer.
    bool callBlocking(const QString& method, const QVariantList& arguments, std::chrono::milliseconds timeout);
    // Whether a process owns the service's name now (asks the bus, blocking).
    bool isServiceRegistered() const;
    // Why the bus could not be reached, when it tells; empty while connected.
    QString connectionError() const;

private Q_SLOTS:
    void onDisconnected();

private:
    QDBusMessage message(const QString& method, const QVariantList& arguments) const;

    QString connectionName_;
    QString serviceName_;
    QDBusConnection bus_;
    Handlers handlers_;
    QDBusServiceWatcher* watcher_ = nullptr;
    std::atomic<bool> invalidated_{false};
};
