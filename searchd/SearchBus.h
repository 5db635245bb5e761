#pragma once
// The search service's face on the session bus: one object with one
// interface whose five methods mirror the client's protocol. Open, search,
// rescan and save answer later (delayed replies) from the engine's threads;
// cancelling has no reply. The read-only property "Health" carries the
// engine's one line about its condition. Folders, the query and the paths
// found travel as bytes (see core/search/SearchBusTypes.h).

#include "SearchEngine.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QByteArrayList>
#include <QStringList>

class SearchBus : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.hollimark.vorelexplorer.search")
    Q_PROPERTY(QString Health READ health)
public:
    static constexpr const char* ServiceName = "net.hollimark.vorelexplorer.search";
    static constexpr const char* InterfaceName = "net.hollimark.vorelexplorer.search";
    static constexpr const char* ObjectPath = "/net/hollimark/vorelexplorer/search";

    explicit SearchBus(SearchEngine& engine, QObject* parent = nullptr);

    // Registers the object and then the service name on the connection.
    bool publish(QDBusConnection connection);

    QString health() const;

public Q_SLOTS:
    bool OpenWithRoot(const QByteArray& root, const QString& cachePath, const QByteArrayList& excludes,
                      const QByteArrayList& includes, qulonglong& count);
    // The reply text (status, total, message) and the paths found, each
    // ended by a zero byte (see SearchBusTypes::joinPaths).
    QString Search(const QByteArray& query, qlonglong limit, bool caseInsensitive, const QString& requestId,
                   QByteArray& paths);
    Q_NOREPLY void CancelSearch(const QString& requestId);
    qulonglong Rescan();
    bool Save();

private:
    SearchEngine& engine_;
};
