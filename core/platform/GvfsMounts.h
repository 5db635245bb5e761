#pragma once
// The desktop's network mounts made through gvfs. The kernel shows all of
// them as one FUSE mount (fuse.gvfsd-fuse under $XDG_RUNTIME_DIR/gvfs);
// GIO's volume monitor knows each one: its folder below that FUSE mount and
// the address of its root (smb://host/share/, dav://user@host:port/path ...).
//
// GIO's volume monitor works on the main thread only: there the list is read
// afresh; on any other thread it is the list as last read on the main thread.
// The monitor is made only when asked on the main thread, so a process
// without gvfs never loads it. Its changes arrive through the main thread's
// GLib context, which Qt's event dispatcher runs.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

struct GvfsMount {
    QByteArray mountPoint; // the mount's folder below the gvfs FUSE mount
    QString rootURI;       // the address of the mount's root

    bool operator==(const GvfsMount&) const = default;
};

namespace GvfsMounts {

// The mounts of network schemes (smb, afp, dav, davs, nfs, sftp, ftp, ftps)
// that have a local folder.
QList<GvfsMount> current();

// Making the monitor costs a round trip to each of the desktop's volume
// monitor services. A program that shows a window first keeps it off the way
// to that window's first paint: from holdMonitor() to releaseMonitor()
// nothing makes it, current() answers the list last read (none before the
// first read) and isMonitorHeld() is true. releaseMonitor(), on the main
// thread, tells the observers, whose next read makes it.
void holdMonitor();
void releaseMonitor();
bool isMonitorHeld();

// Called on the main thread after the monitor reports a mount added, removed
// or changed (and once when it is released), in the order added. Returns the
// id removeObserver takes.
int addObserver(std::function<void()> observer);
void removeObserver(int id);

// Where this user's gvfs puts its FUSE mount: $XDG_RUNTIME_DIR/gvfs, else
// ~/.cache/gvfs. Only a gvfs FUSE mount there is ours.
QByteArray fuseFolder();

// True for the URI schemes counted as network mounts.
bool isNetworkScheme(const QString& scheme);

} // namespace GvfsMounts
