/*
 * Passes D-Bus calls on to the search engine and sends the answers when the engine's callbacks
 * run. A slot with a delayed reply copies the message and the connection while the call is being
 * handled, since QDBusContext offers them only then, and its callback answers through these
 * copies. What such a slot itself returns is not sent.
 */
#include "SearchBus.h"

#include "core/search/SearchBusTypes.h"

#include <QDBusMessage>

SearchBus::SearchBus(SearchEngine& engine, QObject* parent)
    : QObject(parent), engine_(engine)
{
    SearchBusTypes::registerTypes();
}

// The object comes before the name, so a client that sees the service name can already reach the
// object.
bool SearchBus::publish(QDBusConnection connection)
{
    if (!connection.registerObject(QString::fromLatin1(ObjectPath), this,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties))
        return false;
    return connection.registerService(QString::fromLatin1(ServiceName));
}

QString SearchBus::health() const
{
    return engine_.health();
}

bool SearchBus::OpenWithRoot(const QByteArray& root, const QString& cachePath, const QByteArrayList& excludes,
                             const QByteArrayList& includes, qulonglong& count)
{
    setDelayedReply(true);
    QDBusMessage call = message();
    QDBusConnection bus = connection();
    IndexSettings settings{root, excludes, includes};
    // The reply values follow the slot's signature: the return value first, then the out
    // parameter.
    engine_.open(settings, cachePath, [call, bus](bool ok, quint64 items) mutable {
        bus.send(call.createReply({QVariant(ok), QVariant::fromValue(qulonglong(items))}));
    });
    count = 0;
    return false;
}

QString SearchBus::Search(const QByteArray& query, qlonglong limit, bool caseInsensitive, const QString& requestId,
                          QByteArray& paths)
{
    setDelayedReply(true);
    QDBusMessage call = message();
    QDBusConnection bus = connection();
    // For a request cancelled beforehand the engine calls this before search() returns, so the
    // reply can go out while the slot is still running.
    engine_.search(query, limit, caseInsensitive, requestId, [call, bus](QByteArray json, QByteArrayList found) mutable {
        bus.send(call.createReply({QVariant(QString::fromUtf8(json)), QVariant(SearchBusTypes::joinPaths(found))}));
    });
    paths.clear();
    return {};
}

void SearchBus::CancelSearch(const QString& requestId)
{
    engine_.cancel(requestId);
}

qulonglong SearchBus::Rescan()
{
    setDelayedReply(true);
    QDBusMessage call = message();
    QDBusConnection bus = connection();
    engine_.rescan([call, bus](quint64 count) mutable {
        bus.send(call.createReply(QVariant::fromValue(qulonglong(count))));
    });
    return 0;
}

bool SearchBus::Save()
{
    setDelayedReply(true);
    QDBusMessage call = message();
    QDBusConnection bus = connection();
    engine_.save([call, bus](bool ok) mutable { bus.send(call.createReply(QVariant(ok))); });
    return false;
}
