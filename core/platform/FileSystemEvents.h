#pragma once
// File-system events through inotify. The process shares one instance
// (shared()); its clients ask to follow folders and receive what happens
// directly inside them. A folder followed by several clients is one kernel
// watch; each client knows it under the path it gave.
//
// Events arrive on the instance's reader thread, one call per read from the
// kernel, in the kernel's order. When the kernel's queue overflows, every
// client gets one event with an empty folder and IN_Q_OVERFLOW: events were
// lost, so whatever the client follows must be looked at again. When a watch
// ends without being asked to (its folder was deleted, its file system
// unmounted), the clients that followed it get IN_IGNORED for that folder.
//
// Folders are followed for changes of their entries: IN_CREATE, IN_DELETE,
// IN_MOVED_FROM, IN_MOVED_TO, IN_MODIFY, IN_ATTRIB, and of the folder itself:
// IN_DELETE_SELF, IN_MOVE_SELF (IN_ISDIR tells when the entry is a folder).

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

class FileSystemEvents {
public:
    struct Event {
        QByteArray folder; // the followed folder as the client named it; empty for an overflow
        QByteArray name;   // the entry the event is about; empty when about the folder itself
        uint32_t mask = 0; // inotify bits
    };
    using Handler = std::function<void(const QList<Event>& events)>;
    using ClientId = uint64_t;

    FileSystemEvents(); // an instance of its own (tests); inotify starts with the first client
    ~FileSystemEvents();
    FileSystemEvents(const FileSystemEvents&) = delete;
    FileSystemEvents& operator=(const FileSystemEvents&) = delete;

    // The process's instance, made on first use; it is never destroyed.
    static FileSystemEvents& shared();

    // Registers a client; 0 when inotify cannot be used. The handler runs on
    // the reader thread.
    ClientId addClient(Handler handler);
    // Stops following the client's folders. Once it returns the handler is
    // not running and never runs again (called from the handler itself, the
    // handler is not called again afterwards).
    void removeClient(ClientId client);

    // Follows the folder for the client. fd, when not -1, is an open
    // descriptor of the folder: the watch is placed on exactly what it refers
    // to. One folder may be followed under several paths (it was moved, a
    // bind mount shows it twice): events are told under each path until the
    // client lets go of that path. The error is an errno value: ENOSPC when
    // the user's watch limit is reached, EINVAL for an unknown client.
    std::expected<void, int> watch(ClientId client, const QByteArray& folder, int fd = -1);
    void unwatch(ClientId client, const QByteArray& folder);
    qsizetype watchCount(ClientId client) const; // paths the client follows

    // For tests: while held, nothing is read, so the kernel's queue fills up.
    void holdReading(bool hold);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
