/*
 * Reads and writes the settings that say what the index covers: a root folder, excluded folders
 * and an optional extra folder. Paths are stored as plain local paths and converted to file URLs
 * at this boundary. The overloads without a UserDefaults argument use the standard one.
 */
#include "AppSettings.h"

#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>

namespace AppSettings {

QUrl indexRoot(UserDefaults& defaults)
{
    if (const std::optional<QString> path = defaults.stringValue(QString::fromLatin1(indexRootKey)))
        return QUrl::fromLocalFile(*path);
    return QUrl::fromLocalFile(AppPaths::home());
}

QUrl indexRoot()
{
    return indexRoot(UserDefaults::standard());
}

void setIndexRoot(const QUrl& root, UserDefaults& defaults)
{
    defaults.setString(QString::fromLatin1(indexRootKey), root.toLocalFile());
}

QList<QUrl> indexExcludes(UserDefaults& defaults)
{
    const std::optional<QStringList> paths = defaults.stringListValue(QString::fromLatin1(indexExcludesKey));
    // Defaults apply only when nothing was stored. A stored empty list is kept as it is and means
    // no excludes.
    if (!paths)
        return {QUrl::fromLocalFile(AppPaths::cacheHome()), QUrl::fromLocalFile(AppPaths::dataHome() + QStringLiteral("/Trash"))};
    QList<QUrl> out;
    for (const QString& p : *paths)
        out.append(QUrl::fromLocalFile(p));
    return out;
}

QList<QUrl> indexExcludes()
{
    return indexExcludes(UserDefaults::standard());
}

void setIndexExcludes(const QList<QUrl>& excludes, UserDefaults& defaults)
{
    QStringList paths;
    for (const QUrl& url : excludes)
        paths.append(url.toLocalFile());
    defaults.setStringList(QString::fromLatin1(indexExcludesKey), paths);
}

// On until a stored value says otherwise.
bool indexIncludesICloudDrive(UserDefaults& defaults)
{
    return defaults.boolValue(QString::fromLatin1(indexIncludesICloudDriveKey)).value_or(true);
}

std::optional<QUrl> iCloudDriveFolder()
{
    const QString path = AppPaths::home() + QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs");
    // exists() follows links and is false for a dangling one; the second test still accepts such a
    // link.
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

// Empty when the setting is off or the folder is absent, otherwise exactly one URL.
QList<QUrl> indexIncludes(UserDefaults& defaults)
{
    if (!indexIncludesICloudDrive(defaults))
        return {};
    if (const std::optional<QUrl> folder = iCloudDriveFolder())
        return {*folder};
    return {};
}

QList<QUrl> indexIncludes()
{
    return indexIncludes(UserDefaults::standard());
}

} // namespace AppSettings
