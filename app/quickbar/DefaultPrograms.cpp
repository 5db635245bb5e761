/*
 * Decides which program opens a file and starts it through GIO. open() groups files by the program
 * chosen for their extension and passes each group to the current launcher; files without a usable
 * choice go out under an empty id, which the desktop launcher takes as "use the default". The Open
 * With menu is built from candidates(), which turns the desktop's associations into a short list
 * cached per extension and records the system default that the menu reads right afterwards. A
 * launcher and hooks held in function statics can stand in for the desktop.
 */
#include "DefaultPrograms.h"
#include "app/quickbar/AppChooserDialog.h"

#include "app/localization/Localization.h"
#include "app/platform/ProgramLaunch.h"
#include "app/platform/SystemBeep.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/NameOrder.h"
#include "core/localization/TextFormat.h"
#include "core/platform/AppPaths.h"
#include "core/platform/LocalURL.h"
#include "core/platform/UserDefaults.h"
#include "core/recentfiles/RecentFiles.h"

#include <QDir>
#include <QApplication>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>
#include <QMimeDatabase>
#include <QSet>

#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

using namespace Qt::StringLiterals;

namespace {

// Empty until setLauncher fills it; currentLauncher() takes an empty function to mean the
// desktop's own launcher, and open() reads a filled one as leave to skip the installed check.
DefaultPrograms::Launcher& installedLauncher()
{
    static DefaultPrograms::Launcher launcher;
    return launcher;
}

DefaultPrograms::OpenWithHooks& installedOpenWithHooks()
{
    static DefaultPrograms::OpenWithHooks hooks;
    return hooks;
}

bool isInApplicationFolder(const QString& path)
{
    return DefaultPrograms::desktopFileID(path).has_value();
}

// One URL with the desktop's default: a desktop entry from an applications
// folder is launched; any other file opens in its MIME type's default
// application, chosen by name only.
void openWithDesktopDefault(const QUrl& url)
{
    const QByteArray bytes = LocalURL::path(url);
    if (bytes.endsWith(".desktop") && isInApplicationFolder(url.toLocalFile())) {
        if (GDesktopAppInfo* entry = g_desktop_app_info_new_from_filename(bytes.constData())) {
            g_app_info_launch(G_APP_INFO(entry), nullptr, nullptr, nullptr);
            g_object_unref(entry);
        }
        // Returns even when the entry could not be loaded, so a desktop entry from an applications
        // folder is not handed to another program as a document.
        return;
    }
    const QByteArray name = bytes.mid(bytes.lastIndexOf('/') + 1);
    // With no data and size 0, GIO can judge by the name alone, so the file is not read here. The
    // returned string belongs to the caller, as does the application found below, hence the free
    // and the unref.
    gchar* type = g_content_type_guess(name.constData(), nullptr, 0, nullptr);
    GAppInfo* app = type ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
    g_free(type);
    if (!app)
        return;
    ProgramLaunch::withFiles(app, {url});
    g_object_unref(app);
}

void desktopLauncher(const QString& desktopID, const QList<QUrl>& urls)
{
    // An empty id starts one launch per URL, since each may have a different default; a real id
    // gets all URLs in one call.
    if (desktopID.isEmpty()) {
        for (const QUrl& url : urls)
            openWithDesktopDefault(url);
        return;
    }
    if (GDesktopAppInfo* app = g_desktop_app_info_new(desktopID.toUtf8().constData())) {
        ProgramLaunch::withFiles(G_APP_INFO(app), urls);
        g_object_unref(app);
    }
}

const DefaultPrograms::Launcher& currentLauncher()
{
    // Static because the function returns a reference, which must outlive the call.
    static const DefaultPrograms::Launcher desktop(desktopLauncher);
    return installedLauncher() ? installedLauncher() : desktop;
}

std::optional<QString> desktopFilePath(GAppInfo* info)
{
    // GAppInfo is an interface, so the type is checked before the cast; a null pointer fails the
    // check as well. An entry that was not loaded from a file has no filename and gives none.
    if (!G_IS_DESKTOP_APP_INFO(info))
        return std::nullopt;
    const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
    if (!file)
        return std::nullopt;
    return QFile::decodeName(file);
}

QHash<QString, QString> storedMappings()
{
    const std::optional<QJsonObject> stored =
        UserDefaults::standard().dictionaryValue(QString::fromLatin1(DefaultPrograms::mappingsKey));
    QHash<QString, QString> table;
    if (!stored)
        return table;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        // One value that is not text discards the whole table, including the pairs already read:
        // {"txt": "edit.desktop", "md": 3} loads as empty.
        if (!it.value().isString())
            return {};
        table.insert(it.key(), it.value().toString());
    }
    return table;
}

// Lower-cased to match the keys setApplication() stores, so REPORT.TXT finds the choice made for
// "txt".
QString lowerExtension(const QUrl& url)
{
    return FileMetadata::pathExtension(QFileInfo(url.path()).fileName()).toString().toLower();
}

// The entry's Icon: a theme name or a file, drawn at 16 pixels.
QIcon programMenuIcon(const QString& bundleID)
{
    QIcon icon;
    if (GDesktopAppInfo* info = g_desktop_app_info_new(bundleID.toUtf8().constData())) {
        if (gchar* name = g_desktop_app_info_get_string(info, "Icon")) {
            const QString text = QString::fromUtf8(name);
            icon = QDir::isAbsolutePath(text) ? QIcon(text) : QIcon::fromTheme(text);
            g_free(name);
        }
        g_object_unref(info);
    }
    // A null icon is returned as it is, so that the menu can tell there is nothing to draw.
    if (icon.isNull())
        return icon;
    return QIcon(icon.pixmap(16, 16));
}

} // namespace

// -- Programs

std::optional<DefaultPrograms::App> DefaultPrograms::App::fromURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    // The id comes first: an entry outside the applications folders is turned away before GIO
    // parses it. The url kept below is the one given, not its canonical form.
    const std::optional<QString> id = desktopFileID(url.toLocalFile());
    if (!id)
        return std::nullopt;
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(QFile::encodeName(url.toLocalFile()).constData());
    if (!info)
        return std::nullopt;
    App app{*id, QString::fromUtf8(g_app_info_get_name(G_APP_INFO(info))), url};
    g_object_unref(info);
    return app;
}

std::optional<DefaultPrograms::App> DefaultPrograms::application(const QString& bundleID)
{
    if (bundleID.isEmpty())
        return std::nullopt;
    GDesktopAppInfo* info = g_desktop_app_info_new(bundleID.toUtf8().constData());
    if (!info)
        return std::nullopt;
    App app{bundleID, QString::fromUtf8(g_app_info_get_name(G_APP_INFO(info))), {}};
    // The url stays empty when GIO knows no file for the entry.
    if (const char* file = g_desktop_app_info_get_filename(info))
        app.url = QUrl::fromLocalFile(QFile::decodeName(file));
    g_object_unref(info);
    return app;
}

std::optional<DefaultPrograms::App> DefaultPrograms::chooseApplication(const QString& message,
                                                                      const std::optional<QUrl>& typeOf,
                                                                      const QString& acceptTitle)
{
    // The hook replaces the dialog entirely and receives just the message, not the type or the
    // button title.
    if (const auto& choose = installedOpenWithHooks().chooseApplication)
        return choose(message);
    AppChooserDialog dialog(message, typeOf, acceptTitle.isEmpty() ? localized(u"Choose"_s) : acceptTitle,
                            QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted || !dialog.chosen())
        return std::nullopt;
    // Only an entry that lies in an applications folder, known by its id.
    return App::fromURL(dialog.chosen()->url);
}

QStringList DefaultPrograms::applicationFolders()
{
    // The user's own folder comes first, and desktopFileID() takes the first folder that matches,
    // so this order is also the order of precedence.
    QStringList folders{AppPaths::dataHome() + QStringLiteral("/applications")};
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    // Empty parts are skipped because they would otherwise yield "/applications" at the root.
    // "/opt/share/::/usr/share" gives /opt/share/applications and /usr/share/applications.
    for (const QString& dir : dataDirs.split(u':', Qt::SkipEmptyParts))
        folders.append(QDir::cleanPath(dir) + QStringLiteral("/applications"));
    return folders;
}

std::optional<QString> DefaultPrograms::desktopFileID(const QString& path)
{
    // Resolves links and ".." first, so a path is judged by where it really leads; a file that
    // does not exist gives an empty string and therefore no id.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || !canonical.endsWith(QLatin1String(".desktop")))
        return std::nullopt;
    for (const QString& folder : applicationFolders()) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        // The added slash keeps a sibling such as /usr/share/applications-old from passing as
        // /usr/share/applications. Below the latter, tools/edit.desktop becomes
        // "tools-edit.desktop".
        if (root.isEmpty() || !canonical.startsWith(root + u'/'))
            continue;
        QString id = canonical.mid(root.size() + 1);
        id.replace(u'/', u'-');
        return id;
    }
    return std::nullopt;
}

// -- The table

DefaultPrograms::DefaultPrograms(Lookup lookup, Clock clock, QObject* parent)
    : QObject(parent)
    , mappings_(storedMappings())
    , lookup_(lookup ? std::move(lookup) : Lookup(&DefaultPrograms::desktopAssociations))
    , clock_(std::move(clock))
{
}

DefaultPrograms& DefaultPrograms::shared()
{
    // Created on first use and never deleted here, so it takes no part in the destruction of
    // statics at exit.
    static DefaultPrograms* programs = new DefaultPrograms;
    return *programs;
}

void DefaultPrograms::setMappings(const QHash<QString, QString>& mappings)
{
    // An equal table emits no signal, so listeners run only on a real change.
    if (mappings == mappings_)
        return;
    mappings_ = mappings;
    Q_EMIT mappingsChanged();
}

void DefaultPrograms::setApplication(const std::optional<QString>& bundleID, const QString& extension)
{
    // Trims both ends but keeps inner dots: " .TXT. " becomes "txt" and ".tar.gz" becomes
    // "tar.gz".
    const QString lowered = extension.toLower();
    const auto strip = [](QChar c) { return c.isSpace() || c == u'.'; };
    qsizetype begin = 0;
    qsizetype end = lowered.size();
    while (begin < end && strip(lowered[begin]))
        ++begin;
    while (end > begin && strip(lowered[end - 1]))
        --end;
    const QString key = lowered.mid(begin, end - begin);
    if (key.isEmpty())
        return;
    // Works on a copy because setMappings() compares against mappings_; edited in place, the two
    // would be equal and mappingsChanged would not be emitted.
    QHash<QString, QString> table = mappings_;
    if (bundleID)
        table.insert(key, *bundleID);
    else
        table.remove(key);
    setMappings(table);
    // Saves the whole current table, so changes made earlier through setMappings() alone are
    // stored as well. Directly connected listeners of mappingsChanged have already run by now and
    // would still read the old stored value.
    QJsonObject stored;
    for (auto it = mappings_.begin(); it != mappings_.end(); ++it)
        stored.insert(it.key(), it.value());
    UserDefaults::standard().setDictionary(QString::fromLatin1(mappingsKey), stored);
}

DefaultPrograms::Associations DefaultPrograms::desktopAssociations(const QUrl& file)
{
    // Matching by extension alone needs no access to the contents.
    const QByteArray type =
        QMimeDatabase().mimeTypeForFile(file.toLocalFile(), QMimeDatabase::MatchExtension).name().toUtf8();
    Associations found;
    if (GAppInfo* info = g_app_info_get_default_for_type(type.constData(), FALSE)) {
        if (const std::optional<QString> path = desktopFilePath(info))
            found.preferred = QUrl::fromLocalFile(*path);
        g_object_unref(info);
    }
    GList* all = g_app_info_get_all_for_type(type.constData());
    for (GList* item = all; item; item = item->next)
        if (const std::optional<QString> path = desktopFilePath(G_APP_INFO(item->data)))
            found.all.append(QUrl::fromLocalFile(*path));
    // The list and the references it holds both belong to the caller, so both are released.
    g_list_free_full(all, g_object_unref);
    return found;
}

QList<DefaultPrograms::App> DefaultPrograms::candidates(const QUrl& file, const std::optional<QString>& including)
{
    const QString key = lowerExtension(file);
    const QDateTime now = clock_ ? clock_() : QDateTime::currentDateTimeUtc();
    auto cached = candidateCache_.constFind(key);
    // A list 29,999 ms old is reused, one of 30,000 ms is made anew. A clock set back gives a
    // negative age, which also counts as fresh.
    if (cached == candidateCache_.cend() || !(cached->date.msecsTo(now) < candidateLifetime * 1000)) {
        const Associations found = lookup_(file);
        QList<QUrl> urls = found.all;
        if (found.preferred) {
            // Removed before it is put in front, so the default appears once whether or not the
            // full list had it.
            urls.removeAll(*found.preferred);
            urls.prepend(*found.preferred);
        }
        QList<App> apps;
        QSet<QString> ids;
        for (const QUrl& url : urls) {
            const std::optional<App> app = App::fromURL(url);
            // Drops entries outside the applications folders or unreadable, and repeats of an id;
            // the first of a repeated id wins.
            if (!app || ids.contains(app->bundleID))
                continue;
            ids.insert(app->bundleID);
            apps.append(*app);
        }
        // Sorting starts at the second entry so that a default placed in front stays there. The
        // size check matters: in an empty list begin() + 1 would lie past the end.
        if (apps.size() > 1)
            std::sort(apps.begin() + 1, apps.end(),
                      [](const App& a, const App& b) { return NameOrder::compare(a.name, b.name) < 0; });
        // Cut after sorting, so of 20 programs the 5 that sort last are dropped.
        if (apps.size() > candidateLimit)
            apps.resize(candidateLimit);
        std::optional<QString> systemDefault;
        if (found.preferred)
            if (const std::optional<App> app = App::fromURL(*found.preferred))
                systemDefault = app->bundleID;
        // The iterator is taken again from insert(), which replaces an outdated list and may
        // invalidate iterators into the hash.
        cached = candidateCache_.insert(key, {now, apps, systemDefault});
    }
    // Runs on a cache hit too, so systemDefaultID_ agrees with the list being returned; an
    // extension that no longer has a default loses its old record.
    if (cached->systemDefault)
        systemDefaultID_.insert(key, *cached->systemDefault);
    else
        systemDefaultID_.remove(key);

    // The extra program goes into a copy, so the cached list does not depend on who asked. The
    // result can thus hold 16 programs, and a choice cut off by the limit still shows up.
    QList<App> apps = cached->apps;
    if (including && std::none_of(apps.begin(), apps.end(), [&](const App& app) { return app.bundleID == *including; }))
        if (const std::optional<App> app = application(*including))
            apps.append(*app);
    return apps;
}

// -- Opening

void DefaultPrograms::open(const QList<QUrl>& urls)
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
    const QHash<QString, QString>& chosen = shared().mappings();
    // Takes a.txt, b.md and c.txt with "edit.desktop" chosen for txt alone: groups holds one
    // launch with a.txt and c.txt, and rest holds b.md. QMap makes the launches run in order of
    // id.
    QMap<QString, QList<QUrl>> groups;
    QList<QUrl> rest;
    for (const QUrl& url : urls) {
        const QString extension = lowerExtension(url);
        const QString id = extension.isEmpty() ? QString() : chosen.value(extension);
        // A choice whose program is gone falls back to the default. With a replacement launcher
        // installed the check is skipped, so ids need not exist on the machine.
        if (!id.isEmpty() && (installedLauncher() || application(id)))
            groups[id].append(url);
        else
            rest.append(url);
    }
    const Launcher& launcher = currentLauncher();
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        launcher(it.key(), it.value());
    if (!rest.isEmpty())
        launcher(QString(), rest);
}

void DefaultPrograms::open(const QList<QUrl>& urls, const QString& withBundleID)
{
    // The hook gets the request before the installed check, but the files are still noted as
    // recent.
    if (const auto& openWith = installedOpenWithHooks().openWith) {
        RecentFiles::noteOpenedInBackground(urls);
        openWith(urls, withBundleID);
        return;
    }
    // Checked before noting, so a request that ends in the beep leaves no trace in the recent
    // files.
    if (!application(withBundleID)) {
        SystemBeep::beep();
        return;
    }
    RecentFiles::noteOpenedInBackground(urls);
    currentLauncher()(withBundleID, urls);
}

void DefaultPrograms::setLauncher(Launcher launcher)
{
    installedLauncher() = std::move(launcher);
}

void DefaultPrograms::setOpenWithHooks(OpenWithHooks hooks)
{
    installedOpenWithHooks() = std::move(hooks);
}

// -- The Open With menu

std::optional<QString> DefaultPrograms::commonExtension(const QList<FileItem>& items)
{
    if (items.isEmpty())
        return std::nullopt;
    // The first item sets the extension and the others must equal it: a.TXT with b.txt gives
    // "txt", a.txt with b.md gives none.
    std::optional<QString> common;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].kind == ItemKind::folder)
            return std::nullopt;
        const QString extension = lowerExtension(items[i].url);
        if (extension.isEmpty())
            return std::nullopt;
        if (i == 0)
            common = extension;
        else if (extension != *common)
            return std::nullopt;
    }
    return common;
}

QHash<QString, QIcon>& DefaultPrograms::iconCache()
{
    static QHash<QString, QIcon> cache;
    return cache;
}

std::optional<FileMenuEntry> DefaultPrograms::openWithMenuEntries(const QList<FileItem>& items)
{
    // Tested ahead of the hook, so a replacement menu is asked only about items that share an
    // extension.
    const std::optional<QString> extension = commonExtension(items);
    if (!extension)
        return std::nullopt;
    if (const auto& menuEntries = installedOpenWithHooks().menuEntries)
        return menuEntries(items);
    DefaultPrograms& programs = shared();
    const std::optional<QString> chosen = programs.mappings().contains(*extension)
        ? std::optional<QString>(programs.mappings().value(*extension))
        : std::nullopt;
    // Asking about the first item is enough, since all share its extension. This call must precede
    // the read of systemDefaultID() below, because it is what refreshes that record.
    const QList<App> apps = programs.candidates(items.first().url, chosen);
    if (apps.isEmpty())
        return std::nullopt;
    const std::optional<QString> systemDefault = programs.systemDefaultID().contains(*extension)
        ? std::optional<QString>(programs.systemDefaultID().value(*extension))
        : std::nullopt;

    QList<FileMenuEntry> children;
    for (const App& app : apps) {
        // Ids are unique in the list, so at most one entry is checked. A program can be both the
        // user's choice and the system's, which has a title of its own.
        const bool isChosen = chosen && app.bundleID == *chosen;
        const bool isSystem = systemDefault && app.bundleID == *systemDefault;
        QString title = app.name;
        if (isChosen && isSystem)
            title = TextFormat::format(localized(u"%@ (Default · System Default)"_s), {app.name});
        else if (isChosen)
            title = TextFormat::format(localized(u"%@ (Default)"_s), {app.name});
        else if (isSystem)
            title = TextFormat::format(localized(u"%@ (System Default)"_s), {app.name});
        QHash<QString, QIcon>& icons = iconCache();
        auto icon = icons.constFind(app.bundleID);
        // A null icon is cached as well, so a program without one is looked up once, not each time
        // the menu opens.
        if (icon == icons.cend())
            icon = icons.insert(app.bundleID, programMenuIcon(app.bundleID));
        FileMenuEntry entry{FileMenuAction::openWith(app.bundleID), title, false,
                            isChosen ? Qt::Checked : Qt::Unchecked, std::nullopt, std::nullopt, {}};
        if (!icon->isNull())
            entry.icon = *icon;
        children.append(entry);
    }
    children.append({FileMenuAction::Kind::chooseOpenWith, localized(u"Choose Another App…"_s), true, Qt::Unchecked,
                     std::nullopt, std::nullopt, {}});
    return FileMenuEntry{FileMenuAction::Kind::openWithMenu, localized(u"Open With"_s), false, Qt::Unchecked,
                         std::nullopt, std::nullopt, children};
}
