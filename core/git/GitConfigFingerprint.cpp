#include "GitConfigFingerprint.h"

#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

extern char** environ;

namespace {

// A file changed this close to the moment of the fingerprint could change
// again within the same tick of the file system's clock without its times
// moving.
constexpr qint64 settleNs = 2'000'000'000;

qint64 nanoseconds(const FileTimestamp& t)
{
    return t.seconds * 1'000'000'000 + t.nanoseconds;
}

GitConfigFingerprint::File fileAt(const QByteArray& path, bool followLinks)
{
    GitConfigFingerprint::File file;
    file.path = path;
    const auto st = FileStat::of(path, followLinks);
    if (!st)
        return file;
    file.present = true;
    file.type = st->mode & S_IFMT;
    file.device = st->dev;
    file.inode = st->ino;
    file.size = st->size;
    file.modifiedNs = nanoseconds(st->modified);
    file.changedNs = nanoseconds(st->changed);
    return file;
}

QByteArray variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? QByteArray(value) : QByteArray();
}

} // namespace

bool GitConfigFingerprint::covers(const QByteArray& path) const
{
    return std::any_of(files.cbegin(), files.cend(), [&](const File& file) { return file.path == path; });
}

GitConfigFingerprint GitConfigFingerprint::of(const QString& repositoryRoot, const QString& git, qint64 nowNs)
{
    GitConfigFingerprint fingerprint;

    QList<QByteArray> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArrayView text(*entry);
        if (text.startsWith("GIT_") || text.startsWith("HOME=") || text.startsWith("XDG_CONFIG_HOME="))
            environment.append(text.toByteArray());
    }
    std::sort(environment.begin(), environment.end());
    fingerprint.environment = environment.join('\0');

    // The .git folder itself, by identity only: its times move with every
    // lock file git makes in it. A file there instead (a linked worktree or
    // a submodule) reads its configuration elsewhere; the caller sees that.
    const QByteArray dotGit = FileOps::encodePath(repositoryRoot) + "/.git";
    File folder = fileAt(dotGit, false);
    folder.modifiedNs = folder.changedNs = folder.size = 0;
    fingerprint.files.append(folder);

    QList<QByteArray> paths{dotGit + "/config", dotGit + "/config.worktree", dotGit + "/commondir"};
    if (const QByteArray global = variable("GIT_CONFIG_GLOBAL"); !global.isEmpty()) {
        paths.append(global);
    } else {
        const QByteArray home = variable("HOME");
        const QByteArray xdg = variable("XDG_CONFIG_HOME");
        if (!xdg.isEmpty())
            paths.append(xdg + "/git/config");
        else if (!home.isEmpty())
            paths.append(home + "/.config/git/config");
        if (!home.isEmpty())
            paths.append(home + "/.gitconfig");
    }
    if (const QByteArray system = variable("GIT_CONFIG_SYSTEM"); !system.isEmpty()) {
        paths.append(system);
    } else {
        // Where distributions put it, and beside the installation the program belongs to.
        paths.append("/etc/gitconfig");
        QByteArray prefix = FileOps::encodePath(git);
        for (int up = 0; up < 2 && prefix.lastIndexOf('/') >= 0; ++up)
            prefix.truncate(prefix.lastIndexOf('/'));
        if (!prefix.isEmpty())
            paths.append(prefix + "/etc/gitconfig");
    }

    fingerprint.settled = folder.present && folder.type == S_IFDIR;
    for (const QByteArray& path : paths) {
        const File file = fileAt(path, true);
        if (file.present && std::max(file.modifiedNs, file.changedNs) > nowNs - settleNs)
            fingerprint.settled = false;
        fingerprint.files.append(file);
    }
    return fingerprint;
}
