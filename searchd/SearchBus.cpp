#include "SearchBus.h"

#include <QDBusMessage>
#include <QFile>

#include "platform/FileOps.h"

namespace {
QList<QByteArray> encodedPaths(const QStringList& paths)
{
    QList<QByteArray> out;
    out.reserve(paths.size());
    for (const QString& p : paths)
        out.append(FileOps::encodePath(p));
    return out;
}
} // namespace

SearchBus::SearchBus(SearchEngine& engine, QObject* parent)
    : QObject(parent), engine_(engine)
{
}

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

bool SearchBus::OpenWithRoot(const QString& root, const QString& cachePath, const QStringList& excludes,
                             const QStringList& includes, qulonglong& count)
{
    setDelayedReply(true);
    QDBusMessage call = message();
    QDBusConnection bus = connection();
    IndexSettings settings{FileOps::encodePath(root), encodedPaths(excludes), encodedPaths(includes)};
    engine_.open(settings, cachePath, [call, bus](bool ok, quint64 items) mutable {
        bus.send(call.createReply({QVariant(ok), QVariant::fromValue(qulonglong(items))}));
    });
    count = 0;
    return false;
}

QString SearchBus::Search(const QString& query, qlonglong limit, bool caseInsensitive, const QString& requestId)
{
    setDelayedReply(true);
    QDBusMessage call = message();
    QDBusConnection bus = connection();
    engine_.search(query.toUtf8(), limit, caseInsensitive, requestId, [call, bus](QByteArray json) mutable {
        bus.send(call.createReply(QVariant(QString::fromUtf8(json))));
    });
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
