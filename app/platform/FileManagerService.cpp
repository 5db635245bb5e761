/*
 * Registers an object and a well-known name on the session bus and funnels the three exported
 * methods into one filter that passes local files to the callback. start and stop keep serving_ in
 * step with the registration, and the destructor calls stop.
 */
#include "FileManagerService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

FileManagerService::FileManagerService(std::function<void(const QUrl& file)> open, QObject* parent)
    : QObject(parent)
    , open_(std::move(open))
{
}

FileManagerService::~FileManagerService()
{
    stop();
}

bool FileManagerService::start()
{
    if (serving_)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The object goes up before the name, so a caller that sees the name finds the object already
    // there.
    if (!bus.registerObject(objectPath(), this, QDBusConnection::ExportAllSlots))
        return false;
    if (!bus.registerService(serviceName())) {
        bus.unregisterObject(objectPath());
        return false;
    }
    serving_ = true;
    return true;
}

void FileManagerService::stop()
{
    if (!serving_)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(serviceName());
    bus.unregisterObject(objectPath());
    serving_ = false;
}

void FileManagerService::ShowFolders(const QStringList& uris, const QString& startupId)
{
    Q_UNUSED(startupId);
    openAll(uris);
}

void FileManagerService::ShowItems(const QStringList& uris, const QString& startupId)
{
    Q_UNUSED(startupId);
    openAll(uris);
}

void FileManagerService::ShowItemProperties(const QStringList& uris, const QString& startupId)
{
    Q_UNUSED(startupId);
    openAll(uris);
}

void FileManagerService::openAll(const QStringList& uris)
{
    for (const QString& text : uris) {
        const QUrl url(text, QUrl::StrictMode);
        // A file URI can also name a host; one that does is dropped.
        if (url.isValid() && url.isLocalFile() && url.host().isEmpty())
            open_(url);
    }
}
