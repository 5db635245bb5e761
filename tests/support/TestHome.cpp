#include "TestHome.h"

#include "core/platform/FileOps.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdlib>
#include <memory>

namespace {
// The temporary home, removed at exit through the byte paths on disk:
// QTemporaryDir leaves names that are not UTF-8 (and their folders) behind.
struct ByteRemovedDir {
    std::unique_ptr<QTemporaryDir> dir;
    ~ByteRemovedDir()
    {
        if (dir)
            FileOps::removeRecursive(FileOps::encodePath(dir->path()));
    }
};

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
    for (const char* sub : {".config", ".local/share", ".cache", ".local/state", "run"})
        QDir(home).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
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

QString path()
{
    if (!givenHome().isEmpty())
        return givenHome();
    return root() ? root()->path() : QString();
}

QString makeScratchFolder(const QString& name)
{
    const QString dir = path() + "/scratch/" + name + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(dir);
    return dir;
}

} // namespace TestHome
