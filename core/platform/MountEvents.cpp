/*
 * Keeps a copy of the mount table and reports what changed. A reader thread sleeps in poll() on
 * the open mountinfo descriptor, parses the table when the kernel flags it and posts the result to
 * the object's own thread. There apply() compares it with the stored table, swaps it in and emits
 * the signal; recheck() enters the same step directly. A second descriptor, an eventfd, exists
 * only to end the thread.
 */
#include "MountEvents.h"

#include "Threading.h"

#include <QCoreApplication>

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

// Rewinds first, because the one descriptor serves each reading as well as poll(). A failed read
// ends the loop and gives what was read so far.
QByteArray readWhole(int fd)
{
    QByteArray content;
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return content;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        content.append(buffer, got);
    }
    return content;
}

bool sameMount(const MountEntry& a, const MountEntry& b)
{
    return a.mountId == b.mountId && a.mountPoint == b.mountPoint;
}

// One direction of the comparison; apply() calls it twice with the arguments swapped.
QList<MountEntry> missingFrom(const QList<MountEntry>& from, const QList<MountEntry>& in)
{
    QList<MountEntry> missing;
    for (const MountEntry& entry : from)
        if (std::none_of(in.begin(), in.end(), [&](const MountEntry& other) { return sameMount(entry, other); }))
            missing.append(entry);
    return missing;
}

} // namespace

// The lock guards the table. The descriptors are set before the reader starts and closed after it
// is joined, so they need no lock.
struct MountEvents::Impl {
    mutable std::mutex lock;
    QList<MountEntry> table;
    int tableFd = -1;
    int wakeFd = -1;
    std::thread reader;
};

MountEvents::MountEvents(QObject* parent)
    : QObject(parent), impl_(std::make_shared<Impl>())
{
    impl_->tableFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    impl_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl_->tableFd >= 0)
        impl_->table = MountTable::parse(readWhole(impl_->tableFd));
    // Without both descriptors no reader runs; table() then changes only through recheck().
    if (impl_->tableFd < 0 || impl_->wakeFd < 0)
        return;
    // The destructor joins the reader before the object goes, and events
    // posted to the object are dropped with it.
    impl_->reader = std::thread([this, impl = impl_.get()] {
        ::pthread_setname_np(::pthread_self(), "vorel.mounts");
        for (;;) {
            pollfd fds[2] = {{impl->tableFd, POLLPRI, 0}, {impl->wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // The wake-up is looked at before the table, so shutdown wins when both are ready.
            if (fds[1].revents)
                return;
            if (fds[0].revents & (POLLPRI | POLLERR)) {
                const QList<MountEntry> table = MountTable::parse(readWhole(impl->tableFd));
                postTo(this, [this, table] { apply(table); });
            }
        }
    });
}

MountEvents::~MountEvents()
{
    if (impl_->reader.joinable()) {
        const uint64_t one = 1;
        // Makes the eventfd readable, which ends a poll() that has no timeout; without it join()
        // could wait forever.
        [[maybe_unused]] const ssize_t written = ::write(impl_->wakeFd, &one, sizeof one);
        impl_->reader.join();
    }
    if (impl_->tableFd >= 0)
        ::close(impl_->tableFd);
    if (impl_->wakeFd >= 0)
        ::close(impl_->wakeFd);
}

MountEvents& MountEvents::shared()
{
    static MountEvents* instance = [] {
        auto* made = new MountEvents;
        if (QCoreApplication* app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *instance;
}

QList<MountEntry> MountEvents::table() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->table;
}

void MountEvents::recheck()
{
    apply(MountTable::current());
}

void MountEvents::apply(const QList<MountEntry>& table)
{
    QList<MountEntry> mounted, unmounted;
    {
        std::lock_guard guard(impl_->lock);
        mounted = missingFrom(table, impl_->table);
        unmounted = missingFrom(impl_->table, table);
        impl_->table = table;
    }
    // Emitted after the lock is released, since a receiver calling table() would otherwise
    // deadlock on it. A folder remounted under a new id appears in both lists.
    if (!mounted.isEmpty() || !unmounted.isEmpty())
        Q_EMIT mountsChanged(mounted, unmounted);
}
