/*
 * Registers a client with the shared event source for one opened folder and turns a batch holding
 * a relevant event into one posted callback. The context object ties the two ends together:
 * callbacks are posted to it, so its lifetime bounds theirs.
 */
#include "FolderWatcher.h"

#include "core/platform/FileSystemEvents.h"
#include "core/platform/LocalURL.h"
#include "core/platform/Threading.h"

#include <QObject>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr uint32_t entryChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
    | IN_MOVE_SELF | IN_Q_OVERFLOW | IN_IGNORED | IN_UNMOUNT;
constexpr uint32_t unknownChanges = IN_Q_OVERFLOW | IN_IGNORED | IN_UNMOUNT;

// Lost events and ended watches count in both modes, since anything may have changed unseen.
bool concerns(const FileSystemEvents::Event& event, FolderWatcher::Follow follow)
{
    if (follow == FolderWatcher::Follow::entries)
        return event.mask & entryChanges;
    return event.mask & (unknownChanges | IN_ATTRIB);
}

} // namespace

std::unique_ptr<FolderWatcher> FolderWatcher::make(const QUrl& folder, std::function<void()> onChange, Follow follow)
{
    const QByteArray path = LocalURL::path(folder);
    if (path.isEmpty() || !onChange)
        return nullptr;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;

    std::unique_ptr<FolderWatcher> watcher(new FolderWatcher);
    watcher->context_ = std::make_unique<QObject>();
    QObject* context = watcher->context_.get();
    FileSystemEvents& events = FileSystemEvents::shared();
    watcher->client_ = events.addClient([context, onChange, follow](const QList<FileSystemEvents::Event>& batch) {
        for (const FileSystemEvents::Event& event : batch)
            if (concerns(event, follow)) {
                // The first relevant event settles the batch: fifty files created in one batch
                // still give one call.
                postTo(context, onChange);
                return;
            }
    });
    // A client id of 0 means none was added. On failure the returning watcher is destroyed, and
    // its destructor removes a client that was added but could not watch.
    const bool followed = watcher->client_ != 0 && events.watch(watcher->client_, path, fd).has_value();
    ::close(fd);
    if (!followed)
        return nullptr;
    return watcher;
}

// The body runs before the members are destroyed, so the client is removed while the context its
// handler points to still exists.
FolderWatcher::~FolderWatcher()
{
    if (client_ != 0)
        FileSystemEvents::shared().removeClient(client_);
    // Destroying the context discards the callbacks already posted to it.
}
