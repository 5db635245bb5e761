#pragma once
// Mounts and unmounts as they happen. A reader thread waits for the kernel to
// flag /proc/self/mountinfo (POLLPRI), reads the table again, compares it with
// the one it had (entries are the same mount when their mount id and mount
// point match) and tells what appeared and what went away.
//
// The signals are emitted on the thread that owns the object (the GUI thread
// for shared()), in a later turn of its event loop, one pair of lists per
// change of the table; a burst of changes may come as one. Receivers connected
// earlier hear first: NetworkVolumes subscribes when it is made, so that it
// knows the shares that went away before any pane asks about them.

#include "MountTable.h"

#include <QList>
#include <QObject>

#include <memory>

class MountEvents : public QObject {
    Q_OBJECT
public:
    // Reads the table and starts following it at once.
    explicit MountEvents(QObject* parent = nullptr);
    ~MountEvents() override;

    // The process's instance, made on first use on the GUI thread; never destroyed.
    static MountEvents& shared();

    // The table as last read.
    QList<MountEntry> table() const;

    // Reads the table now and reports a difference at once (synchronously),
    // on the owning thread. The reader thread does the same on its own.
    void recheck();

Q_SIGNALS:
    void mountsChanged(const QList<MountEntry>& mounted, const QList<MountEntry>& unmounted);

private:
    struct Impl;
    void apply(const QList<MountEntry>& table);
    std::shared_ptr<Impl> impl_;
};
