/*
 * Lists folder trees through a first-in, first-out queue and hands each entry to a callback.
 * walkInFolders turns the skipped folders and the roots into device and inode pairs, then takes
 * folders from the front of the queue and adds the subfolders it may enter at the back; walk only
 * narrows the callback's arguments. The pair stored when a folder is queued is compared again when
 * openFolder opens it, so both must come from the same kind of status.
 */
#include "BoundedTreeWalk.h"

#include "core/platform/BytePath.h"
#include "core/platform/FileStat.h"
#include "core/platform/UniqueFd.h"

#include <QSet>

#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace BoundedTreeWalk {

namespace {

// Device and inode together identify a folder whatever path leads to it; an inode number alone can
// occur again on another device.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
};

size_t qHash(const Identity& id, size_t seed = 0) noexcept
{
    return ::qHashMulti(seed, quint64(id.dev), quint64(id.ino));
}

struct Folder {
    QByteArray path;
    int depth = 0;
    Identity identity; // as seen when it was queued
    // handed down from the root unchanged; a subfolder on another device is not queued
    dev_t rootDevice = 0;
};

// Opens a queued folder and checks it is still the one seen in its parent.
UniqueDir openFolder(const Folder& folder, bool isRoot)
{
    // O_NOFOLLOW makes the open fail when the last path component has become a link. A root may be
    // a link, so it is opened without the flag.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW);
    UniqueFd fd(::open(folder.path.constData(), flags));
    if (!fd.isOpen())
        return nullptr;
    // Asks the open descriptor, not the path, so the folder compared is the very one that will be
    // listed.
    const auto status = FileStat::ofDescriptor(fd.get());
    if (!status || Identity{status->dev, status->ino} != folder.identity)
        return nullptr;
    UniqueDir dir(::fdopendir(fd.get()));
    if (dir)
        fd.release(); // the stream owns it now
    return dir;
}

} // namespace

Ending walk(const QList<QByteArray>& roots, const QList<QByteArray>& skip, const Limits& limits,
            const CancelToken& cancel, const Visit& visit)
{
    return walkInFolders(roots, skip, limits, cancel,
                         [&](int, const QByteArray&, const QByteArray& path, QByteArrayView name, bool isFolder) {
                             visit(path, name, isFolder);
                         });
}

Ending walkInFolders(const QList<QByteArray>& roots, const QList<QByteArray>& skip, const Limits& limits,
                     const CancelToken& cancel, const VisitInFolder& visit)
{
    QSet<Identity> skipped;
    for (const QByteArray& path : skip)
        if (const auto status = FileStat::of(path, true); status && status->isDirectory())
            skipped.insert({status->dev, status->ino});

    QSet<Identity> queued; // overlapping roots and bind loops are listed once
    std::deque<Folder> pending;
    for (const QByteArray& root : roots) {
        const auto status = FileStat::of(root, true);
        if (!status || !status->isDirectory())
            continue;
        const Identity identity{status->dev, status->ino};
        if (queued.contains(identity) || skipped.contains(identity))
            continue;
        queued.insert(identity);
        pending.push_back({root, 0, identity, status->dev});
    }
    // The roots leave the queue before any subfolder, so the first rootCount folders taken are the
    // roots. Folders that fail to open must be counted as well.
    const qsizetype rootCount = qsizetype(pending.size());

    int64_t seen = 0;
    qsizetype listed = 0;
    while (!pending.empty()) {
        if (cancel.isCancelled())
            return Ending::cancelled;
        const Folder folder = std::move(pending.front());
        pending.pop_front();
        const auto dir = openFolder(folder, listed++ < rootCount);
        if (!dir)
            continue;
        const int fd = ::dirfd(dir.get());
        while (const dirent* entry = ::readdir(dir.get())) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            // Tested before counting: a tree of exactly maxEntries entries still ends as complete,
            // and one entry more makes it capped.
            if (seen >= limits.maxEntries)
                return Ending::capped;
            if (++seen % cancelCheckInterval == 0 && cancel.isCancelled())
                return Ending::cancelled;

            bool isFolder = entry->d_type == DT_DIR;
            std::optional<FileStat> status;
            // Folders need a status for their identity, entries of unknown type to learn what they
            // are. A failed read clears isFolder, so status holds a value wherever isFolder is
            // true, as the code below relies on.
            if (isFolder || entry->d_type == DT_UNKNOWN) {
                if (auto read = FileStat::at(fd, name); read)
                    status = *read;
                isFolder = status && status->isDirectory();
            }
            const QByteArray path = BytePath::join(folder.path, name);
            visit(fd, folder.path, path, QByteArrayView(name), isFolder);

            // With maxDepth 0 a root's subfolder gives 0 + 1 > 0: it is visited but not listed.
            if (!isFolder || (name[0] == '.' && !limits.entersHiddenFolders) || folder.depth + 1 > limits.maxDepth)
                continue;
            const Identity identity{status->dev, status->ino};
            if (status->dev != folder.rootDevice || skipped.contains(identity) || queued.contains(identity))
                continue;
            // Marked when queued, not when listed, so a second path to the folder met in between
            // adds nothing.
            queued.insert(identity);
            pending.push_back({path, folder.depth + 1, identity, folder.rootDevice});
        }
    }
    return Ending::complete;
}

} // namespace BoundedTreeWalk
