/*
 * Works out the user's folders from environment variables, the password database and
 * user-dirs.dirs. Each lookup starts again from the environment, so a changed HOME takes effect on
 * the next call; only the private runtime folder is remembered, behind a mutex. Base folders build
 * on home(), the application's folders on those, and user folders on the file readUserDirs() finds
 * under configHome(), with a built-in table behind it. Only the runtime fallback and
 * makeMissingUserDir() create anything.
 */
#include "AppPaths.h"

#include "FileOps.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString environmentPath(const char* name)
{
    const char* value = ::getenv(name);
    return value ? FileOps::decodePath(QByteArray(value)) : QString();
}

// An XDG base folder: the variable when it holds an absolute path (the XDG
// rules say a relative one is ignored), else the fallback under home.
QString xdgFolder(const char* variable, const QString& fallbackUnderHome)
{
    const QString value = environmentPath(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return AppPaths::home() + u'/' + fallbackUnderHome;
}

// lstat does not follow a final link, so a link to a folder fails S_ISDIR even when its target
// would pass. Mode 0750 leaves 0050 after the mask and is refused; 0700 leaves 0.
bool isPrivateFolder(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
           && (st.st_mode & 0077) == 0;
}

// A folder only this user can enter, made once per process when the session
// gives no XDG_RUNTIME_DIR. A name taken by someone else is never used.
QString privateRuntimeFolder()
{
    static std::mutex mutex;
    static QString made;
    std::lock_guard lock(mutex);
    // The remembered folder is checked again on each call, since it can be removed or change its
    // mode while the process runs.
    if (!made.isEmpty() && isPrivateFolder(FileOps::encodePath(made)))
        return made;
    const QString preferred = QDir::tempPath() + u"/vorel-runtime-"_s + QString::number(::getuid());
    const QByteArray bytes = FileOps::encodePath(preferred);
    // EEXIST is accepted so that a later process of the same user can reuse the folder;
    // isPrivateFolder() then decides, because mkdir does not tell who owns a name already there.
    if ((::mkdir(bytes.constData(), 0700) == 0 || errno == EEXIST) && isPrivateFolder(bytes)) {
        made = preferred;
        return made;
    }
    // mkdtemp writes the letters it chose over the six X in this buffer, so the path is decoded
    // from the buffer afterwards.
    QByteArray pattern = FileOps::encodePath(preferred + u"-XXXXXX"_s);
    if (::mkdtemp(pattern.data()))
        made = FileOps::decodePath(pattern);
    return made;
}

struct UserDirDefault {
    const char* xdgName;
    const char* folder;
};

constexpr UserDirDefault userDirDefaults[] = {
    {"DESKTOP", "Desktop"},   {"DOWNLOAD", "Downloads"}, {"TEMPLATES", "Templates"}, {"PUBLICSHARE", "Public"},
    {"DOCUMENTS", "Documents"}, {"MUSIC", "Music"},    {"PICTURES", "Pictures"},   {"VIDEOS", "Videos"},
};

// One value of user-dirs.dirs: a double-quoted "$HOME/..." or absolute path,
// backslash escapes allowed. Anything else is not a usable value.
std::optional<QString> parseUserDirValue(QStringView raw, const QString& home)
{
    raw = raw.trimmed();
    if (raw.size() < 2 || !raw.startsWith(u'"') || !raw.endsWith(u'"'))
        return std::nullopt;
    raw = raw.mid(1, raw.size() - 2);
    QString value;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == u'\\' && i + 1 < raw.size())
            ++i;
        value += raw[i];
    }
    if (value == u"$HOME"_s)
        return home;
    // Cutting five characters keeps the slash: $HOME/Music with home /home/ann becomes /home/ann +
    // /Music.
    if (value.startsWith(u"$HOME/"_s))
        return QDir::cleanPath(home + value.mid(5));
    if (value.startsWith(u'/'))
        return QDir::cleanPath(value);
    return std::nullopt;
}

QHash<QString, QString> readUserDirs(const QString& home)
{
    QHash<QString, QString> dirs;
    QFile file(AppPaths::configHome() + u"/user-dirs.dirs"_s);
    if (!file.open(QIODevice::ReadOnly))
        return dirs;
    const QString text = FileOps::decodePath(file.readAll());
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QStringView key = line.left(eq).trimmed();
        // Prefix and suffix take eight characters together, so the length test refuses XDG_DIR,
        // where they share an underscore, and XDG__DIR, with no name between them. XDG_MUSIC_DIR
        // has 13 and yields the 5 characters from position 4, MUSIC.
        if (!key.startsWith(u"XDG_"_s) || !key.endsWith(u"_DIR"_s) || key.size() <= 8)
            continue;
        // A later line for the same key replaces an earlier one; an unusable value is skipped and
        // leaves the earlier one standing.
        if (const auto value = parseUserDirValue(line.mid(eq + 1), home))
            dirs.insert(key.mid(4, key.size() - 8).toString(), *value);
    }
    return dirs;
}

} // namespace

namespace AppPaths {

QString home()
{
    const QString fromEnvironment = environmentPath("HOME");
    if (!fromEnvironment.isEmpty())
        return QDir::cleanPath(fromEnvironment);
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // getpwuid_r returns 0 also when no entry matches, hence the test of found. pw_dir points into
    // buffer, so it is copied before the function returns.
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return QDir::cleanPath(FileOps::decodePath(QByteArray(found->pw_dir)));
    return QDir::homePath();
}

QString configHome()
{
    return xdgFolder("XDG_CONFIG_HOME", u".config"_s);
}

QString dataHome()
{
    return xdgFolder("XDG_DATA_HOME", u".local/share"_s);
}

QString cacheHome()
{
    return xdgFolder("XDG_CACHE_HOME", u".cache"_s);
}

QString runtimeDir()
{
    const QString value = environmentPath("XDG_RUNTIME_DIR");
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return privateRuntimeFolder();
}

QString appSupport()
{
    return dataHome() + u"/VorelRuduzova"_s;
}

QString appConfig()
{
    return configHome() + u"/VorelRuduzova"_s;
}

QString languagePacks()
{
    return dataHome() + u"/Vorel Ruduzova/Languages"_s;
}

QString appFile(const QString& relative)
{
    return appSupport() + u'/' + relative;
}

QString userDir(const QString& xdgName)
{
    const QString name = xdgName.toUpper();
    const QString homePath = home();
    const QHash<QString, QString> dirs = readUserDirs(homePath);
    if (const auto it = dirs.constFind(name); it != dirs.cend())
        return *it;
    for (const UserDirDefault& fallback : userDirDefaults)
        if (name == QLatin1StringView(fallback.xdgName))
            return homePath + u'/' + QLatin1StringView(fallback.folder);
    return {};
}

bool makeMissingUserDir(const QString& path)
{
    const QString wanted = QDir::cleanPath(path);
    const QString homePath = home();
    const QHash<QString, QString> dirs = readUserDirs(homePath);
    const bool isUserDir = std::ranges::any_of(userDirDefaults, [&](const UserDirDefault& fallback) {
        // A configured folder stands in for its default: with MUSIC set to /data/music, this entry
        // matches that path and no longer Music under home.
        const auto it = dirs.constFind(QString::fromLatin1(fallback.xdgName));
        const QString dir = it != dirs.cend() ? *it : homePath + u'/' + QLatin1StringView(fallback.folder);
        return QDir::cleanPath(dir) == wanted;
    });
    if (!isUserDir)
        return false;
    const QByteArray bytes = FileOps::encodePath(wanted);
    struct stat st {};
    // With lstat even a dangling link counts as present. An error other than ENOENT, such as
    // EACCES, does not prove the name is free, so nothing is made.
    if (::lstat(bytes.constData(), &st) == 0 || errno != ENOENT)
        return false;
    return FileOps::makeFolders(bytes).has_value();
}

QString downloads()
{
    return userDir(u"DOWNLOAD"_s);
}

QString documents()
{
    return userDir(u"DOCUMENTS"_s);
}

QString desktop()
{
    return userDir(u"DESKTOP"_s);
}

QString pictures()
{
    return userDir(u"PICTURES"_s);
}

QString music()
{
    return userDir(u"MUSIC"_s);
}

QString videos()
{
    return userDir(u"VIDEOS"_s);
}

} // namespace AppPaths
