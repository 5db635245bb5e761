/*
 * Finds, sets and clears the desktop's default application for folders by reading and rewriting
 * mimeapps.list text. Reading goes through a list of candidate files built from the XDG variables,
 * and each is parsed line by line until one yields an id. Writing touches just the user's own list
 * and a D-Bus service file: the lines are read, passed through a pure list transformation and
 * saved whole. No state is kept between calls, so each query reads the files afresh; the one
 * lasting flag, that the offer was made, lives in the user defaults passed in.
 */
#include "SystemFileViewer.h"

#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace SystemFileViewerFiles {

const QString folderType = QStringLiteral("inode/directory");
const QString defaultsSection = QStringLiteral("[Default Applications]");

// The home folder comes first and so outranks the others. With home "/h", the variable set to
// "/a::/b" and below "/applications", the result is "/h/applications", "/a/applications",
// "/b/applications".
QStringList searchFolders(const QString& home, const QByteArray& dirsVariable, const QString& fallback,
                          const QString& below)
{
    QStringList folders{home + below};
    QString dirs = qEnvironmentVariable(dirsVariable.constData());
    // An empty variable counts as unset, so the fallback applies in both cases.
    if (dirs.isEmpty())
        dirs = fallback;
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts))
        folders.append(dir + below);
    return folders;
}

// Every mimeapps.list that may name a default, in the order they count.
QStringList mimeAppsFiles()
{
    QStringList desktops;
    for (const QString& desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        desktops.append(desktop.toLower());
    QStringList folders = searchFolders(AppPaths::configHome(), "XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"), {});
    folders += searchFolders(AppPaths::dataHome(), "XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"),
                             QStringLiteral("/applications"));
    QStringList files;
    for (const QString& folder : folders) {
        // Desktop-specific names keep the variable's order: "A:B" gives a-mimeapps.list,
        // b-mimeapps.list and then mimeapps.list for each folder.
        for (const QString& desktop : desktops)
            files.append(folder + u'/' + desktop + QStringLiteral("-mimeapps.list"));
        files.append(folder + QStringLiteral("/mimeapps.list"));
    }
    return files;
}

// A missing file gives an empty list, which defaultIn reads as no default and withFolderDefault as
// a file to start from nothing.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(1 << 20)).split(u'\n');
}

// The first id the file's [Default Applications] names for folders.
std::optional<QString> defaultIn(const QStringList& lines)
{
    bool inDefaults = false;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            inDefaults = line == defaultsSection;
            continue;
        }
        if (!inDefaults || !line.startsWith(folderType))
            continue;
        const QString rest = line.mid(folderType.size()).trimmed();
        // The prefix test also lets through longer keys that merely begin with the folder type;
        // requiring "=" next, after optional spaces, rules them out.
        if (!rest.startsWith(u'='))
            continue;
        // Blank entries are passed over: "inode/directory= ;a.desktop;b.desktop;" yields
        // "a.desktop".
        for (const QString& id : rest.mid(1).split(u';', Qt::SkipEmptyParts))
            if (!id.trimmed().isEmpty())
                return id.trimmed();
        // The first folder line settles this file even if it holds no id; current() then moves on
        // to the next file.
        return std::nullopt;
    }
    return std::nullopt;
}

bool isFolderLine(const QString& line)
{
    const QString trimmed = line.trimmed();
    return trimmed.startsWith(folderType) && trimmed.mid(folderType.size()).trimmed().startsWith(u'=');
}

// The lines with the folder default set to the id in [Default Applications]
// (none: removed); every other line kept.
QStringList withFolderDefault(QStringList lines, const std::optional<QString>& id)
{
    // Text ending in a newline splits into a last empty line, and setThisApp adds a newline after
    // joining. Without this trim, blank lines would pile up with each rewrite.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    QStringList out;
    bool inDefaults = false;
    bool hadSection = false;
    bool written = false;
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u'[')) {
            // The defaults section is ending without a folder line, so the entry has to go in
            // before the next header or it would belong to the wrong section.
            if (inDefaults && id && !written) {
                out.append(folderType + u'=' + *id + u';');
                written = true;
            }
            inDefaults = trimmed == defaultsSection;
            hadSection = hadSection || inDefaults;
            out.append(line);
            continue;
        }
        // The first folder line is replaced where it stands and later duplicates are dropped, so
        // one entry remains. Without an id they all go, while the section header stays.
        if (inDefaults && isFolderLine(line)) {
            if (id && !written) {
                out.append(folderType + u'=' + *id + u';');
                written = true;
            }
            continue;
        }
        out.append(line);
    }
    // Reached unwritten, either the section runs to the end of the file, and the entry is simply
    // appended, or there was no section, and a header is added first, set off by an empty line if
    // other text precedes it.
    if (id && !written) {
        if (!hadSection) {
            if (!out.isEmpty())
                out.append(QString());
            out.append(defaultsSection);
        }
        out.append(folderType + u'=' + *id + u';');
    }
    return out;
}

// The parent folders are created first, since QSaveFile does not make them. The text replaces the
// old file at commit(), which returns false if an earlier write failed and then leaves the old
// file as it was.
bool writeText(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

} // namespace SystemFileViewerFiles

namespace SystemFileViewer {

using namespace SystemFileViewerFiles;

QString appBundleIdentifier()
{
    return QStringLiteral("vorel-ruduzova.desktop");
}

QString offeredKey()
{
    return QStringLiteral("systemFileViewer.offered");
}

QString userMimeAppsPath()
{
    return AppPaths::configHome() + QStringLiteral("/mimeapps.list");
}

QString serviceFilePath()
{
    return AppPaths::dataHome() + QStringLiteral("/dbus-1/services/org.freedesktop.FileManager1.service");
}

std::optional<QString> current()
{
    for (const QString& path : mimeAppsFiles())
        if (const std::optional<QString> id = defaultIn(readLines(path)))
            return id;
    return std::nullopt;
}

bool isThisApp()
{
    // With no default at all the comparison is false, as an empty optional never equals a string.
    return current() == appBundleIdentifier();
}

void setThisApp(bool on)
{
    const QString path = userMimeAppsPath();
    const QStringList lines = readLines(path);
    if (on) {
        writeText(path, withFolderDefault(lines, appBundleIdentifier()).join(u'\n') + u'\n');
        const QString program = QCoreApplication::applicationFilePath();
        // The session bus starts the Exec program when a caller asks for this name and nobody owns
        // it. The path is that of the running executable at the time of the switch.
        writeText(serviceFilePath(), QStringLiteral("[D-BUS Service]\nName=org.freedesktop.FileManager1\nExec=") +
                                         program + u'\n');
        return;
    }
    // This looks at the first id in the user's own file, not at current(), so a default from a
    // system-wide list does not matter here. The service file below is removed either way.
    if (defaultIn(lines) == appBundleIdentifier())
        writeText(path, withFolderDefault(lines, std::nullopt).join(u'\n') + u'\n');
    QFile::remove(serviceFilePath());
}

bool isInstalled(const QString& desktopId)
{
    // Refusing a slash keeps an id such as "../x.desktop" from leading out of the applications
    // folders.
    if (desktopId.isEmpty() || desktopId.contains(u'/') || !desktopId.endsWith(QStringLiteral(".desktop")))
        return false;
    const QStringList folders = searchFolders(AppPaths::dataHome(), "XDG_DATA_DIRS",
                                              QStringLiteral("/usr/local/share:/usr/share"),
                                              QStringLiteral("/applications"));
    // "kde-org.app.desktop" may also live at kde/org.app.desktop.
    QStringList names{desktopId};
    for (qsizetype dash = desktopId.indexOf(u'-'); dash > 0; dash = desktopId.indexOf(u'-', dash + 1)) {
        QString nested = desktopId;
        nested[dash] = u'/';
        names.append(nested);
    }
    for (const QString& folder : folders)
        for (const QString& name : names)
            if (QFileInfo(folder + u'/' + name).isFile())
                return true;
    return false;
}

bool pointsToMissingApp()
{
    const std::optional<QString> id = current();
    // Having no default is not a missing one, and our own id is exempt even when no desktop entry
    // for it is found.
    return id && *id != appBundleIdentifier() && !isInstalled(*id);
}

void offerIfNeeded(const AlertPresenter& present, UserDefaults& defaults)
{
    // A key that was never set reads as not yet offered.
    if (defaults.boolValue(offeredKey()).value_or(false))
        return;
    defaults.setBool(offeredKey(), true);
    QString informative = localized(QStringLiteral(
        "When another program asks to show a file or a folder, Vorel Ruduzova opens it instead of the desktop's "
        "file manager. You can change this any time in Settings ▸ General ▸ Default file manager."));
    const std::optional<QString> id = current();
    if (id && pointsToMissingApp())
        informative += QStringLiteral("\n\n") +
                       TextFormat::format(localized(QStringLiteral(
                                              "The desktop now points to “%@”, which is not installed, so another "
                                              "file manager appears anyway.")),
                                          {*id});
    const int answer =
        present(Alert{localized(QStringLiteral("Use Vorel Ruduzova as the default file manager?")), informative,
                      {localized(QStringLiteral("Use Vorel Ruduzova")), localized(QStringLiteral("Not Now"))}});
    // Answer 0 is the first button in the list above; any other answer leaves the files untouched,
    // and the offer still counts as made.
    if (answer == 0)
        setThisApp(true);
}

} // namespace SystemFileViewer
