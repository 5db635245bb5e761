#pragma once
// Notices that the entries of one folder changed, so that whoever shows the
// folder can list it again. A client of the process's FileSystemEvents.
//
// Follow::entries fires for an entry created, deleted or renamed directly
// inside the folder, for the folder itself deleted or moved, for a
// lost-events overflow (what changed is unknown) and for a watch the system
// ended (the volume went away). Never for a change of contents or attributes
// of an entry (writing into a file, chmod) nor for anything deeper in the
// tree. Follow::access fires instead for a change of the attributes (chmod,
// chown, an ACL) of the folder itself, which may change whether it takes new
// entries, or of an entry directly inside it, which may change whether that
// may be read, and for an overflow or an ended watch.
//
// The callback runs on the thread that made the watcher (the GUI thread),
// in a later turn of its event loop: one call per batch of events read from
// the kernel, so one call may stand for many changes. Dropping the watcher
// stops it; no call arrives after that.

#include <QUrl>

#include <functional>
#include <memory>

class QObject;

class FolderWatcher {
public:
    // Nothing when the folder cannot be opened or followed (missing, not a
    // folder, no permission, no inotify); the owner then simply shows the
    // folder without live updates.
    enum class Follow { entries, access };
    static std::unique_ptr<FolderWatcher> make(const QUrl& folder, std::function<void()> onChange,
                                               Follow follow = Follow::entries);
    ~FolderWatcher();

    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

private:
    FolderWatcher() = default;

    uint64_t client_ = 0;
    std::unique_ptr<QObject> context_; // receives the posted callbacks; deleting it drops those in flight
};
