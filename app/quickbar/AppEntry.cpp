/*
 * Builds launcher entries from desktop files and supplies their icons. The constructor that takes
 * just a URL reads the name and id, then delegates to the one that makes the match keys; neither
 * sets iconName, so icon() gives the generic picture until a caller fills it in.
 */
#include "AppEntry.h"

#include "app/looks/StyledIcon.h"
#include "app/quickbar/DefaultPrograms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#undef signals
#include <gio/gdesktopappinfo.h>

AppEntry::AppEntry(const QUrl& url, const QString& name, const QString& baseName)
    : url(url)
    , name(name)
{
    for (const QString& text : {name, baseName}) {
        const QString key = matchingKey(text);
        if (!keys.contains(key))
            keys.append(key);
    }
}

namespace {

QString desktopEntryBaseName(const QString& path)
{
    // An entry at tools/edit.desktop below an applications folder gives "tools-edit"; one outside
    // gives its file name without the suffix.
    QString base = DefaultPrograms::desktopFileID(path).value_or(QFileInfo(path).fileName());
    if (base.endsWith(QLatin1String(".desktop")))
        base.chop(8);
    return base;
}

QString desktopEntryName(const QString& path)
{
    QString name;
    if (GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(QFile::encodeName(path).constData())) {
        name = QString::fromUtf8(g_app_info_get_name(G_APP_INFO(info)));
        g_object_unref(info);
    }
    return name.isEmpty() ? desktopEntryBaseName(path) : name;
}

} // namespace

AppEntry::AppEntry(const QUrl& url)
    : AppEntry(url, desktopEntryName(url.toLocalFile()), desktopEntryBaseName(url.toLocalFile()))
{
}

QString AppEntry::matchingKey(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C).toLower();
}

QIcon AppEntry::icon() const
{
    const QString generic = QStringLiteral("application-x-executable");
    if (QDir::isAbsolutePath(iconName)) {
        static QHash<QString, QIcon> images;
        auto found = images.constFind(iconName);
        if (found == images.cend()) {
            QIcon image(iconName);
            // QIcon accepts an unreadable path without complaint, so an empty size list is the
            // test. The fallback is cached too: a file that appears later is not tried again.
            found = images.insert(iconName, image.availableSizes().isEmpty() ? workspaceIcon(generic, generic) : image);
        }
        return *found;
    }
    return workspaceIcon(iconName.isEmpty() ? generic : iconName, generic);
}
