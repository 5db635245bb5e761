/*
 * Reduces the changed folders to unique standardized paths, passes them to the size cache, and
 * only then tells the rest of the application.
 */
#include "FolderContentsNotification.h"

#include "StandardizedURL.h"

#include "core/foldersize/FolderSizeCache.h"
#include "core/platform/AppNotifications.h"

#include <QSet>

void notifyFolderContentsChanged(const QList<QUrl>& folders, const QList<QUrl>& select)
{
    QStringList paths;
    QList<QUrl> standardized;
    QSet<QString> seen;
    for (const QUrl& folder : folders) {
        const QString path = StandardizedURL::path(folder);
        // A URL that is not a local file gives an empty path and is skipped; "/a/" and "/a/b/.."
        // both become "/a", so the second is dropped.
        if (path.isEmpty() || seen.contains(path))
            continue;
        seen.insert(path);
        paths.append(path);
        standardized.append(QUrl::fromLocalFile(path));
    }
    QStringList selectPaths;
    for (const QUrl& item : select)
        if (const QString path = StandardizedURL::path(item); !path.isEmpty())
            selectPaths.append(path);

    FolderSizeCache::shared().folderContentsChanged(standardized);
    AppNotifications::shared().postFolderContentsChanged(paths, selectPaths);
}
