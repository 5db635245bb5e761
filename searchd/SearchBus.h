#pragma once
// The search service's face on the session bus: one object with one
// interface whose five methods mirror the client's protocol. Open, search,
// rescan and save answer later (delayed replies) from the engine's threads;
// cancelling has no reply. The read-only property "Health" carries the
// engine's one line about its condition.

#include "SearchEngine.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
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
    bool OpenWithRoot(const QString& root, const QString& cachePath, const QStringList& excludes,
                      const QStringList& includes, qulonglong& count);
    QString Search(const QString& query, qlonglong limit, bool caseInsensitive, const QString& requestId);
    Q_NOREPLY void CancelSearch(const QString& requestId);
    qulonglong Rescan();
    bool Save();

private:
    SearchEngine& engine_;
};
