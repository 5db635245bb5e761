/*
 * Routes requests to show items or folders either to callbacks installed by the application or to
 * the desktop's file manager. The in-app calls fall through to the bus calls when their callback
 * is empty, and both bus calls end in askFileManager. The D-Bus call is asynchronous, so a failed
 * reply is heard as a beep after the caller has gone on.
 */
#include "ShowInFileManager.h"

#include "app/platform/SystemBeep.h"
#include "core/platform/LocalURL.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// Calls one method of the file manager with the URLs; beeps when the bus or
// the file manager is missing.
void askFileManager(const QString& method, const QList<QUrl>& urls)
{
    QStringList uris;
    for (const QUrl& url : urls)
        uris.append(QString::fromLatin1(LocalURL::uri(url)));
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s,
                                                       u"/org/freedesktop/FileManager1"_s,
                                                       u"org.freedesktop.FileManager1"_s, method);
    call << uris << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        SystemBeep::beep();
        return;
    }
    // Owned by qApp because the reply arrives after this function has returned; a watcher on the
    // stack would be gone by then. It deletes itself once finished.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher* finished) {
        if (finished->isError())
            SystemBeep::beep();
        finished->deleteLater();
    });
}

InAppFileManager& inAppFileManager()
{
    static InAppFileManager manager;
    return manager;
}

} // namespace

void showItemsInFileManager(const QList<QUrl>& urls)
{
    askFileManager(u"ShowItems"_s, urls);
}

void showFoldersInFileManager(const QList<QUrl>& folders)
{
    askFileManager(u"ShowFolders"_s, folders);
}

void setInAppFileManager(InAppFileManager manager)
{
    inAppFileManager() = std::move(manager);
}

void showItemsInApp(const QList<QUrl>& urls)
{
    // Tested apart from showFolders, so installing one callback leaves the other call on its
    // fallback.
    if (const auto& show = inAppFileManager().showItems)
        show(urls);
    else
        showItemsInFileManager(urls);
}

void showFoldersInApp(const QList<QUrl>& folders)
{
    if (const auto& show = inAppFileManager().showFolders)
        show(folders);
    else
        showFoldersInFileManager(folders);
}
