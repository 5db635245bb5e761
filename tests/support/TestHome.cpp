#include "TestHome.h"

#include "core/platform/FileOps.h"
#include "core/platform/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

using namespace Qt::StringLiterals;

namespace {
// The temporary home, removed at exit through the byte paths on disk:
// QTemporaryDir leaves names that are not UTF-8 (and their folders) behind.
void unmountBelow(const QString& folder);

struct ByteRemovedDir {
    std::unique_ptr<QTemporaryDir> dir;
    ~ByteRemovedDir()
    {
        if (!dir)
            return;
        unmountBelow(dir->path());
        FileOps::removeRecursive(FileOps::encodePath(dir->path()));
        dir->setAutoRemove(false); // removed above; Qt may no longer log this late
    }
};

// Inside the home, kept by reset().
// Short: a bus socket inside must fit the 108 bytes of a socket address.
const QString lastingFolderName = QStringLiteral(".lasting");

std::unique_ptr<QTemporaryDir>& root()
{
    static ByteRemovedDir home;
    return home.dir;
}

QString& givenHome()
{
    static QString folder;
    return folder;
}

void setEnv(const char* name, const QString& value)
{
    ::setenv(name, QFile::encodeName(value).constData(), 1);
}

std::map<std::string, std::string> environment()
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

// Detaches what a case mounted below `folder` in the process's own mount
// namespace (a case that unshares it lets the process keep its mounts),
// deepest first, so that the folder can be emptied.
void unmountBelow(const QString& folder)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return;
    const QByteArray prefix = FileOps::encodePath(folder) + '/';
    QList<QByteArray> points;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        QByteArray point = fields[4];
        for (const auto& [escaped, plain] : {std::pair{"\\040", " "}, {"\\011", "\t"}, {"\\012", "\n"}, {"\\134", "\\"}})
            point.replace(escaped, plain);
        if (point.startsWith(prefix))
            points.append(point);
    }
    std::sort(points.begin(), points.end(), [](const QByteArray& a, const QByteArray& b) { return a.size() > b.size(); });
    for (const QByteArray& point : points)
        ::umount2(point.constData(), MNT_DETACH);
}

void makeXdgFolders(const QString& home)
{
    for (const char* sub : {".config", ".local/share", ".cache", ".local/state", "run"})
        QDir(home).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
} // namespace

namespace TestHome {

void install()
{
    QString home = QFile::decodeName(qgetenv("VOREL_TEST_HOME_DIR"));
    if (!home.isEmpty()) {
        // A parent test made this folder (and owns its removal): a rerun as
        // another user whose passwd home it is.
        givenHome() = home;
    } else {
        // /var/tmp is disk-backed on most machines (user xattrs work there),
        // unlike a tmpfs /tmp on some.
        const QString base = QDir("/var/tmp").exists() ? "/var/tmp" : QDir::tempPath();
        root() = std::make_unique<QTemporaryDir>(base + "/vorel-test-XXXXXX");
        home = root()->path();
    }
    makeXdgFolders(home);
    setEnv("HOME", home);
    setEnv("XDG_CONFIG_HOME", home + "/.config");
    setEnv("XDG_DATA_HOME", home + "/.local/share");
    setEnv("XDG_CACHE_HOME", home + "/.cache");
    setEnv("XDG_STATE_HOME", home + "/.local/state");
    setEnv("XDG_RUNTIME_DIR", home + "/run");
    ::unsetenv("XDG_CONFIG_DIRS");
    // GIO stays local: with gvfs installed, any GFile would otherwise start
    // gvfsd and its volume monitors on the session bus, with the bus's own
    // (real) home folder. Tests that mount through gvfs start their own bus
    // and unset these first.
    ::setenv("GIO_USE_VFS", "local", 1);
    ::setenv("GIO_USE_VOLUME_MONITOR", "unix", 1);
}

void reset()
{
    if (!givenHome().isEmpty() || !root())
        return;
    // The environment as the first case found it, once the application
    // object stood: a case's qputenv ends with the case.
    static const std::map<std::string, std::string> first = environment();
    const std::map<std::string, std::string> now = environment();
    for (const auto& [name, value] : now)
        if (!first.contains(name))
            ::unsetenv(name.c_str());
    for (const auto& [name, value] : first)
        if (auto found = now.find(name); found == now.end() || found->second != value)
            ::setenv(name.c_str(), value.c_str(), 1);
    const QString home = root()->path();
    unmountBelow(home);
    // Through the byte paths, like the removal at exit: names that are not
    // UTF-8 go too.
    const QDir dir(home);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (name != lastingFolderName)
            FileOps::removeRecursive(FileOps::encodePath(home + u'/' + name));
    makeXdgFolders(home);
    UserDefaults::standard().reload();
}

QString path()
{
    if (!givenHome().isEmpty())
        return givenHome();
    return root() ? root()->path() : QString();
}

QString makeLastingFolder(const QString& name)
{
    const QString dir = path() + u'/' + lastingFolderName + u'/' + name + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(dir);
    return dir;
}

QString makeScratchFolder(const QString& name)
{
    const QString dir = path() + "/scratch/" + name + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(dir);
    return dir;
}

bool giveUpRoot()
{
    if (::geteuid() != 0)
        return true;
    const QByteArray home = FileOps::encodePath(path());
    const QByteArray chown = "chown -R 65534:65534 '" + home + "'";
    return std::system(chown.constData()) == 0 && ::chmod(home.constData(), 0755) == 0 && ::setgid(65534) == 0
           && ::setuid(65534) == 0;
}

} // namespace TestHome
