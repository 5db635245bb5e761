/*
 * Gives the process one hub object and turns each post call into a signal emission, after checking
 * that the caller is on the application's thread.
 */
#include "AppNotifications.h"

#include <QCoreApplication>
#include <QThread>

AppNotifications& AppNotifications::shared()
{
    // Initialization of a function-local static runs once, even when several threads make the
    // first call together.
    static AppNotifications* hub = [] {
        auto* made = new AppNotifications;
        // A first call from a worker thread would otherwise leave the hub belonging to that
        // worker; with no application object it stays with its creating thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *hub;
}

void AppNotifications::checkThread() const
{
    // Passes while no application object exists; builds without Qt assertions skip the test.
    Q_ASSERT_X(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(),
               "AppNotifications", "notifications are posted on the main thread");
}

void AppNotifications::postFolderContentsChanged(const QStringList& paths, const QStringList& select)
{
    checkThread();
    Q_EMIT folderContentsChanged(paths, select);
}

void AppNotifications::postTagsChanged()
{
    checkThread();
    Q_EMIT tagsChanged();
}

void AppNotifications::postRuduzovaStyleChanged()
{
    checkThread();
    Q_EMIT ruduzovaStyleChanged();
}

void AppNotifications::postIconStyleChanged()
{
    checkThread();
    Q_EMIT iconStyleChanged();
}

void AppNotifications::postTerminalColorChanged()
{
    checkThread();
    Q_EMIT terminalColorChanged();
}

void AppNotifications::postNetworkFavoritesChanged()
{
    checkThread();
    Q_EMIT networkFavoritesChanged();
}

void AppNotifications::postFolderSizesChanged(const QStringList& folders, const QStringList& subtrees)
{
    checkThread();
    Q_EMIT folderSizesChanged(folders, subtrees);
}
