#include "DefaultPrograms.h"

#include "core/filemodel/FileMetadata.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"
#include "core/recentfiles/RecentFiles.h"

#include <QDir>
#include <QFileDialog>
#include <QJsonObject>
#include <QFileInfo>
#include <QMap>

#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace DefaultPrograms {

namespace {

Launcher& installedLauncher()
{
    static Launcher launcher;
    return launcher;
}

GList* uriList(const QList<QUrl>& urls)
{
    GList* list = nullptr;
    for (const QUrl& url : urls)
        list = g_list_append(list, g_strdup(url.toEncoded().constData()));
    return list;
}

void launchWith(GAppInfo* app, const QList<QUrl>& urls)
{
    GList* uris = uriList(urls);
    g_app_info_launch_uris(app, uris, nullptr, nullptr);
    g_list_free_full(uris, g_free);
}

bool isInApplicationFolder(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    for (const QString& folder : applicationFolders()) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        if (!root.isEmpty() && canonical.startsWith(root + u'/'))
            return true;
    }
    return false;
}

// One URL with the desktop's default: a desktop entry from an applications
// folder is launched; any other file opens in its MIME type's default
// application, chosen by name only.
void openWithDefault(const QUrl& url)
{
    const QString path = url.toLocalFile();
    if (path.endsWith(QLatin1String(".desktop")) && isInApplicationFolder(path)) {
        if (GDesktopAppInfo* entry = g_desktop_app_info_new_from_filename(QFile::encodeName(path).constData())) {
            g_app_info_launch(G_APP_INFO(entry), nullptr, nullptr, nullptr);
            g_object_unref(entry);
        }
        return;
    }
    gchar* type = g_content_type_guess(QFile::encodeName(QFileInfo(path).fileName()).constData(), nullptr, 0, nullptr);
    GAppInfo* app = type ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
    g_free(type);
    if (!app)
        return;
    launchWith(app, {url});
    g_object_unref(app);
}

void desktopLauncher(const QString& desktopID, const QList<QUrl>& urls)
{
    if (desktopID.isEmpty()) {
        for (const QUrl& url : urls)
            openWithDefault(url);
        return;
    }
    if (GDesktopAppInfo* app = g_desktop_app_info_new(desktopID.toUtf8().constData())) {
        launchWith(G_APP_INFO(app), urls);
        g_object_unref(app);
    }
}

bool isInstalled(const QString& desktopID)
{
    GDesktopAppInfo* app = g_desktop_app_info_new(desktopID.toUtf8().constData());
    if (!app)
        return false;
    g_object_unref(app);
    return true;
}

} // namespace

QStringList applicationFolders()
{
    QStringList folders{AppPaths::dataHome() + QStringLiteral("/applications")};
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dataDirs.split(u':', Qt::SkipEmptyParts))
        folders.append(QDir::cleanPath(dir) + QStringLiteral("/applications"));
    return folders;
}

QHash<QString, QString> mappings()
{
    const std::optional<QJsonObject> stored = UserDefaults::standard().dictionaryValue(QString::fromLatin1(mappingsKey));
    QHash<QString, QString> table;
    if (!stored)
        return table;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        if (!it.value().isString())
            return {};
        table.insert(it.key(), it.value().toString());
    }
    return table;
}

void open(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return;
    // Documents are noted in the desktop's recent files; a desktop entry
    // started as a program is not a document.
    QList<QUrl> documents;
    for (const QUrl& url : urls)
        if (!(url.path().endsWith(QLatin1String(".desktop")) && isInApplicationFolder(url.toLocalFile())))
            documents.append(url);
    RecentFiles::noteOpenedInBackground(documents);
    const Launcher& launcher = installedLauncher() ? installedLauncher() : Launcher(desktopLauncher);
    const QHash<QString, QString> chosen = mappings();
    QMap<QString, QList<QUrl>> groups;
    QList<QUrl> rest;
    for (const QUrl& url : urls) {
        const QString extension = QFileInfo(url.toLocalFile()).suffix().toLower();
        const QString id = extension.isEmpty() ? QString() : chosen.value(extension);
        if (!id.isEmpty() && (installedLauncher() || isInstalled(id)))
            groups[id].append(url);
        else
            rest.append(url);
    }
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        launcher(it.key(), it.value());
    if (!rest.isEmpty())
        launcher(QString(), rest);
}

void setLauncher(Launcher launcher)
{
    installedLauncher() = std::move(launcher);
}

namespace {

OpenWithHooks& installedOpenWithHooks()
{
    static OpenWithHooks hooks;
    return hooks;
}

} // namespace

std::optional<FileMenuEntry> openWithMenuEntries(const QList<FileItem>& items)
{
    if (items.isEmpty())
        return std::nullopt;
    const QString extension = FileMetadata::pathExtension(items.first().name).toString().toLower();
    if (extension.isEmpty())
        return std::nullopt;
    for (const FileItem& item : items)
        if (item.kind == ItemKind::folder || FileMetadata::pathExtension(item.name).toString().toLower() != extension)
            return std::nullopt;
    const auto& menuEntries = installedOpenWithHooks().menuEntries;
    return menuEntries ? menuEntries(items) : std::nullopt;
}

void open(const QList<QUrl>& urls, const QString& withBundleID)
{
    if (const auto& openWith = installedOpenWithHooks().openWith) {
        RecentFiles::noteOpenedInBackground(urls);
        openWith(urls, withBundleID);
    }
}

std::optional<App> chooseApplication(const QString& message)
{
    const auto& choose = installedOpenWithHooks().chooseApplication;
    if (choose)
        return choose(message);
    const QStringList folders = applicationFolders();
    QFileDialog dialog(nullptr, message);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("*.desktop"));
    for (const QString& folder : folders)
        if (QFileInfo(folder).isDir()) {
            dialog.setDirectory(folder);
            break;
        }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // Only an entry that lies in an applications folder, known by its id.
    const QString chosen = QFileInfo(dialog.selectedFiles().first()).canonicalFilePath();
    for (const QString& folder : folders) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        if (root.isEmpty() || !chosen.startsWith(root + u'/'))
            continue;
        QString id = chosen.mid(root.size() + 1);
        id.replace(u'/', u'-');
        return application(id);
    }
    return std::nullopt;
}

std::optional<App> application(const QString& bundleID)
{
    if (bundleID.isEmpty())
        return std::nullopt;
    GDesktopAppInfo* info = g_desktop_app_info_new(bundleID.toUtf8().constData());
    if (!info)
        return std::nullopt;
    App app;
    app.bundleID = bundleID;
    app.name = QString::fromUtf8(g_app_info_get_name(G_APP_INFO(info)));
    if (const char* file = g_desktop_app_info_get_filename(info))
        app.url = QUrl::fromLocalFile(QString::fromUtf8(file));
    g_object_unref(info);
    return app;
}

void setApplication(const std::optional<QString>& bundleID, const QString& extension)
{
    // Blanks and dots off both ends.
    const auto strip = [](QChar c) { return c.isSpace() || c == u'.'; };
    qsizetype begin = 0;
    qsizetype end = extension.size();
    while (begin < end && strip(extension[begin]))
        ++begin;
    while (end > begin && strip(extension[end - 1]))
        --end;
    QString key = extension.mid(begin, end - begin);
    key = key.toLower();
    if (key.isEmpty())
        return;
    QHash<QString, QString> table = mappings();
    if (bundleID)
        table.insert(key, *bundleID);
    else
        table.remove(key);
    QJsonObject stored;
    for (auto it = table.begin(); it != table.end(); ++it)
        stored.insert(it.key(), it.value());
    UserDefaults::standard().setDictionary(QString::fromLatin1(mappingsKey), stored);
}

void setOpenWithHooks(OpenWithHooks hooks)
{
    installedOpenWithHooks() = std::move(hooks);
}

} // namespace DefaultPrograms
