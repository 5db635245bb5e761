#include "FileSystemEvents.h"

#include <QHash>
#include <QSet>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t followedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

} // namespace

struct FileSystemEvents::Impl {
    struct Client {
        Handler handler;
        QHash<QByteArray, int> watches; // folder -> watch descriptor
    };

    // Lock order: delivery before table, watching before table. The reader
    // holds delivery while it sorts a read out and calls the handlers, so
    // removeClient can wait for a call in progress by taking it. Adding a
    // watch shares `watching` (the kernel call runs outside the table, so
    // the threads of a large walk add theirs at once); ending a kernel watch
    // holds it alone, so no add of the same watch can be half done.
    std::mutex delivery;
    std::shared_mutex watching;
    mutable std::mutex table;
    std::condition_variable heldChanged;
    int inotifyFd = -1;
    int wakeFd = -1;
    bool stopping = false;
    bool held = false;
    std::thread reader;
    std::thread::id readerId;
    ClientId nextClient = 1;
    std::unordered_map<ClientId, Client> clients;
    std::unordered_map<int, std::map<ClientId, QSet<QByteArray>>> watchers; // watch descriptor -> client -> folders

    bool startLocked()
    {
        if (inotifyFd >= 0)
            return true;
        inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotifyFd < 0)
            return false;
        wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd < 0) {
            ::close(inotifyFd);
            inotifyFd = -1;
            return false;
        }
        reader = std::thread([this] { run(); });
        readerId = reader.get_id();
        return true;
    }

    void wake() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
    }

    void run()
    {
        ::pthread_setname_np(::pthread_self(), "vorel.fsevents");
        std::vector<char> buffer(256 * 1024); // operator new aligns it for inotify_event
        for (;;) {
            {
                std::unique_lock lock(table);
                heldChanged.wait(lock, [this] { return stopping || !held; });
                if (stopping)
                    return;
            }
            pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0)
                continue; // EINTR
            if (fds[1].revents & POLLIN) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t got = ::read(wakeFd, &count, sizeof count);
                continue; // look at held and stopping again
            }
            if (fds[0].revents & POLLIN)
                readAvailable(buffer);
        }
    }

    void readAvailable(std::vector<char>& buffer)
    {
        for (;;) {
            {
                std::lock_guard lock(table);
                if (held || stopping)
                    return;
            }
            const ssize_t length = ::read(inotifyFd, buffer.data(), buffer.size());
            if (length <= 0)
                return; // EAGAIN: drained
            deliver(buffer.data(), length);
        }
    }

    void deliver(const char* data, ssize_t length)
    {
        std::lock_guard deliveryLock(delivery);
        std::vector<std::pair<Handler, QList<Event>>> calls;
        {
            std::lock_guard lock(table);
            std::unordered_map<ClientId, QList<Event>> sorted;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(data + offset);
                offset += ssize_t(sizeof(inotify_event) + event->len);
                sortLocked(*event, sorted);
            }
            for (auto& [client, events] : sorted)
                if (const auto it = clients.find(client); it != clients.end())
                    calls.emplace_back(it->second.handler, std::move(events));
        }
        for (const auto& [handler, events] : calls)
            handler(events);
    }

    void sortLocked(const inotify_event& event, std::unordered_map<ClientId, QList<Event>>& sorted)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            for (const auto& [client, unused] : clients)
                sorted[client].append(Event{{}, {}, IN_Q_OVERFLOW});
            return;
        }
        const auto it = watchers.find(event.wd);
        if (it == watchers.end())
            return; // a watch already given up
        const QByteArray name = event.len > 0 ? QByteArray(event.name) : QByteArray();
        for (const auto& [client, folders] : it->second)
            for (const QByteArray& folder : folders)
                sorted[client].append(Event{folder, name, event.mask});
        if (!(event.mask & IN_IGNORED))
            return;
        // The kernel ended the watch (folder deleted, file system unmounted).
        for (const auto& [client, folders] : it->second) {
            const auto owner = clients.find(client);
            if (owner == clients.end())
                continue;
            for (const QByteArray& folder : folders)
                if (owner->second.watches.value(folder, -1) == event.wd)
                    owner->second.watches.remove(folder);
        }
        watchers.erase(it);
    }

    // Drops the client's hold on the folder. True when nobody follows the
    // watch any more: the caller then ends it in the kernel, holding
    // `watching` alone.
    bool detachLocked(Client& client, ClientId id, const QByteArray& folder, int wd)
    {
        client.watches.remove(folder);
        const auto it = watchers.find(wd);
        if (it == watchers.end())
            return false;
        if (const auto mine = it->second.find(id); mine != it->second.end()) {
            mine->second.remove(folder);
            if (mine->second.isEmpty())
                it->second.erase(mine);
        }
        if (!it->second.empty())
            return false;
        watchers.erase(it);
        return true;
    }
};

FileSystemEvents::FileSystemEvents()
    : impl_(std::make_unique<Impl>())
{
}

FileSystemEvents::~FileSystemEvents()
{
    {
        std::lock_guard lock(impl_->table);
        impl_->stopping = true;
    }
    if (impl_->reader.joinable()) {
        impl_->heldChanged.notify_all();
        impl_->wake();
        impl_->reader.join();
    }
    if (impl_->inotifyFd >= 0)
        ::close(impl_->inotifyFd);
    if (impl_->wakeFd >= 0)
        ::close(impl_->wakeFd);
}

FileSystemEvents& FileSystemEvents::shared()
{
    static auto* instance = new FileSystemEvents; // its reader may run until the process ends
    return *instance;
}

FileSystemEvents::ClientId FileSystemEvents::addClient(Handler handler)
{
    std::lock_guard lock(impl_->table);
    if (!handler || impl_->stopping || !impl_->startLocked())
        return 0;
    const ClientId id = impl_->nextClient++;
    impl_->clients.emplace(id, Impl::Client{std::move(handler), {}});
    return id;
}

void FileSystemEvents::removeClient(ClientId client)
{
    {
        std::unique_lock removing(impl_->watching);
        std::lock_guard lock(impl_->table);
        const auto it = impl_->clients.find(client);
        if (it == impl_->clients.end())
            return;
        const QHash<QByteArray, int> watches = it->second.watches;
        for (auto watch = watches.cbegin(); watch != watches.cend(); ++watch)
            if (impl_->detachLocked(it->second, client, watch.key(), watch.value()))
                ::inotify_rm_watch(impl_->inotifyFd, watch.value());
        impl_->clients.erase(it);
    }
    // Wait for a delivery that may have picked the client up before it left.
    if (std::this_thread::get_id() != impl_->readerId)
        std::lock_guard wait(impl_->delivery);
}

std::expected<void, int> FileSystemEvents::watch(ClientId client, const QByteArray& folder, int fd)
{
    int replaced = -1; // a watch this path no longer names, to end once nobody follows it
    {
        std::shared_lock adding(impl_->watching);
        {
            std::lock_guard lock(impl_->table);
            if (!impl_->clients.contains(client) || folder.isEmpty())
                return std::unexpected(EINVAL);
        }
        int wd = -1;
        if (fd >= 0) {
            const QByteArray viaDescriptor = "/proc/self/fd/" + QByteArray::number(fd);
            wd = ::inotify_add_watch(impl_->inotifyFd, viaDescriptor.constData(), followedEvents);
        }
        if (wd < 0 && (fd < 0 || errno == ENOENT)) // no /proc: by path
            wd = ::inotify_add_watch(impl_->inotifyFd, folder.constData(), followedEvents | IN_DONT_FOLLOW);
        if (wd < 0)
            return std::unexpected(errno);

        std::lock_guard lock(impl_->table);
        Impl::Client& owner = impl_->clients.at(client); // removals wait for `watching`
        if (const auto earlier = owner.watches.constFind(folder); earlier != owner.watches.cend() && earlier.value() != wd) {
            const int old = earlier.value(); // the path names another folder now
            if (impl_->detachLocked(owner, client, folder, old))
                replaced = old;
        }
        impl_->watchers[wd][client].insert(folder);
        owner.watches.insert(folder, wd);
    }
    if (replaced >= 0) {
        std::unique_lock removing(impl_->watching);
        std::lock_guard lock(impl_->table);
        if (!impl_->watchers.contains(replaced)) // nobody took it up again meanwhile
            ::inotify_rm_watch(impl_->inotifyFd, replaced);
    }
    return {};
}

void FileSystemEvents::unwatch(ClientId client, const QByteArray& folder)
{
    std::unique_lock removing(impl_->watching);
    std::lock_guard lock(impl_->table);
    const auto it = impl_->clients.find(client);
    if (it == impl_->clients.end())
        return;
    const auto watch = it->second.watches.constFind(folder);
    if (watch == it->second.watches.cend())
        return;
    const int wd = watch.value();
    if (impl_->detachLocked(it->second, client, folder, wd))
        ::inotify_rm_watch(impl_->inotifyFd, wd);
}

qsizetype FileSystemEvents::watchCount(ClientId client) const
{
    std::lock_guard lock(impl_->table);
    const auto it = impl_->clients.find(client);
    return it == impl_->clients.end() ? 0 : it->second.watches.size();
}

void FileSystemEvents::holdReading(bool hold)
{
    {
        std::lock_guard lock(impl_->table);
        impl_->held = hold;
    }
    impl_->heldChanged.notify_all();
    if (impl_->wakeFd >= 0)
        impl_->wake();
}
