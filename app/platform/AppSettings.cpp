/*
 * Turns stored strings, lists and Booleans into folder URLs, terminal ids and flags, and writes
 * folders back as plain local paths. No setting is cached, so a change in the defaults, on disk or
 * among the installed applications shows at the next call. The forms without a UserDefaults
 * argument work on the standard store. The choice of a terminal goes from the stored id to the
 * installed ones, then to a fixed table.
 */
#include "AppSettings.h"

#include <QJsonDocument>

#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"

#include <QFileInfo>

#undef signals
#include <gio/gdesktopappinfo.h>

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
    // The URL has to be a local file one: toLocalFile() gives an empty string for other schemes,
    // and that would be stored.
    defaults.setString(QString::fromLatin1(indexRootKey), root.toLocalFile());
}

QList<QUrl> indexExcludes(UserDefaults& defaults)
{
    const std::optional<QStringList> paths = defaults.stringListValue(QString::fromLatin1(indexExcludesKey));
    if (!paths)
        return defaultIndexExcludes();
    QList<QUrl> out;
    for (const QString& p : *paths)
        out.append(QUrl::fromLocalFile(p));
    return out;
}

QList<QUrl> defaultIndexExcludes()
{
    return {QUrl::fromLocalFile(AppPaths::cacheHome()), QUrl::fromLocalFile(AppPaths::dataHome() + QStringLiteral("/Trash"))};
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

bool indexIncludesICloudDrive(UserDefaults& defaults)
{
    return defaults.boolValue(QString::fromLatin1(indexIncludesICloudDriveKey)).value_or(true);
}

std::optional<QUrl> iCloudDriveFolder()
{
    const QString path = AppPaths::home() + QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs");
    // exists() follows links and is false for a link whose target is missing; the second test lets
    // such a link count too.
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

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

QList<QUrl> wholeDiskExcludes()
{
    QList<QUrl> excludes;
    for (const char* folder : {"/proc", "/sys", "/dev", "/run", "/media", "/mnt"})
        excludes.append(QUrl::fromLocalFile(QString::fromLatin1(folder)));
    // Built from the home folder, not from cacheHome() as in defaultIndexExcludes(), so the two
    // need not name the same folder.
    excludes.append(QUrl::fromLocalFile(AppPaths::home() + QStringLiteral("/.cache")));
    return excludes;
}

const QList<TerminalApp>& knownTerminals()
{
    // The order is the order of preference in terminalBundleID(), which also calls first() on this
    // table, so it must keep at least one row.
    static const QList<TerminalApp> table{
        {QStringLiteral("org.gnome.Terminal.desktop"), QStringLiteral("Terminal")},
        {QStringLiteral("org.gnome.Console.desktop"), QStringLiteral("Console")},
        {QStringLiteral("org.kde.konsole.desktop"), QStringLiteral("Konsole")},
        {QStringLiteral("xfce4-terminal.desktop"), QStringLiteral("Xfce Terminal")},
        {QStringLiteral("debian-xterm.desktop"), QStringLiteral("XTerm")},
    };
    return table;
}

bool isApplicationInstalled(const QString& desktopID)
{
    if (desktopID.isEmpty())
        return false;
    // A new reference that has to be released, or null when GIO can't load a desktop file for the
    // id.
    GDesktopAppInfo* app = g_desktop_app_info_new(desktopID.toUtf8().constData());
    if (!app)
        return false;
    g_object_unref(app);
    return true;
}

QList<TerminalApp> installedTerminals(const InstalledTest& installed)
{
    QList<TerminalApp> rows;
    for (const TerminalApp& terminal : knownTerminals())
        if (installed(terminal.bundleID))
            rows.append(terminal);
    return rows;
}

// A stored id needs only to be installed, not to be in the table. Say Konsole is stored but gone:
// with only XTerm installed the answer is debian-xterm.desktop; with no known terminal installed
// it is org.gnome.Terminal.desktop all the same.
QString terminalBundleID(UserDefaults& defaults, const InstalledTest& installed)
{
    if (const std::optional<QString> stored = defaults.stringValue(QString::fromLatin1(terminalBundleIDKey));
        stored && installed(*stored))
        return *stored;
    const QList<TerminalApp> available = installedTerminals(installed);
    return available.isEmpty() ? knownTerminals().first().bundleID : available.first().bundleID;
}

QString terminalBundleID()
{
    return terminalBundleID(UserDefaults::standard());
}

bool onboardingCompleted(UserDefaults& defaults)
{
    return defaults.boolValue(QString::fromLatin1(onboardingCompletedKey)).value_or(false);
}

void setOnboardingCompleted(bool completed, UserDefaults& defaults)
{
    defaults.setBool(QString::fromLatin1(onboardingCompletedKey), completed);
}

} // namespace AppSettings
