/*
 * Builds a name index from the disk in two passes. walk lists folders on several threads through a
 * shared Walker and records names and kinds, together with the range of entries that the children
 * of each listed folder took. stat then takes those folders, fetches sizes, times and tags, and
 * hands them on in batches that apply can write into an index. walkOne and factsOf serve a single
 * folder and a single path. Both passes do their disk work outside their locks and look at the
 * stop flag once per folder.
 */
#include "IndexBuilder.h"

#include "core/filemodel/FinderTags.h"
#include "core/platform/BytePath.h"

#include <QSet>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <shared_mutex>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* PseudoRoots[] = {"/proc", "/sys", "/dev", "/run"};

// Recognises kernel file systems by type, so one mounted outside the PseudoRoots is left out as
// well. Ordinary tmpfs is not in the list; /dev and /run are kept out by their paths. When the
// type cannot be read, the folder counts as an ordinary one.
bool isPseudoFileSystem(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    // The cast keeps a type number with its top bit set from comparing as negative where f_type is
    // a signed 32-bit field.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case 0x62656570: // configfs
    case 0x65735543: // fusectl
        return true;
    default:
        return false;
    }
}

EntryKind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISLNK(mode))
        return EntryKind::Symlink;
    return EntryKind::Other;
}

std::optional<EntryKind> kindOfDirent(unsigned char type)
{
    switch (type) {
    case DT_REG:
        return EntryKind::File;
    case DT_DIR:
        return EntryKind::Folder;
    case DT_LNK:
        return EntryKind::Symlink;
    // Some file systems do not report a type while listing. Nothing, as opposed to Other, tells
    // readFolder to ask with fstatat.
    case DT_UNKNOWN:
        return std::nullopt;
    default:
        return EntryKind::Other;
    }
}

QList<QByteArray> namesOf(const QList<FinderTag>& tags)
{
    QList<QByteArray> names;
    for (const FinderTag& tag : tags)
        names.append(tag.name.toUtf8());
    return names;
}

// The tag names of an item (colours are of no use to searching).
QList<QByteArray> tagNames(const QByteArray& path)
{
    return namesOf(FinderTags::tags(path));
}

// The same for a name in an open folder (see FinderTags::tagsAt).
QList<QByteArray> tagNamesAt(int folder, const QByteArray& folderPath, const char* name)
{
    return namesOf(FinderTags::tagsAt(folder, folderPath, name));
}

// The shared state of one parallel walk.
class Walker {
public:
    Walker(const WalkOptions& options, IndexBuilder::Walk& out)
        : options_(options), out_(out)
    {
        for (const QByteArray& exclude : options.excludes) {
            QByteArray e = exclude;
            // Paths are compared as whole strings, so "/data/" must become "/data" to match. The
            // size test keeps "/" from turning into an empty text.
            while (e.size() > 1 && e.endsWith('/'))
                e.chop(1);
            excludes_.insert(e);
        }
        for (const char* pseudo : PseudoRoots)
            excludes_.insert(QByteArray(pseudo));
        // Folders on the way to an exclude: only their children need checking.
        for (const QByteArray& e : std::as_const(excludes_)) {
            // For "/home/u/tmp" this adds "/home/u", "/home" and "/".
            for (qsizetype slash = e.lastIndexOf('/'); slash >= 0; slash = e.lastIndexOf('/', slash - 1)) {
                excludeParents_.insert(slash == 0 ? QByteArray("/") : e.left(slash));
                // Without this break the next search would start at -1, which lastIndexOf takes as
                // the last character, and the loop would never end.
                if (slash == 0)
                    break;
            }
        }
    }

    bool isExcluded(const QByteArray& path) const { return excludes_.contains(path); }

    // A root may itself be a link to a folder; nothing below it is followed.
    void pushRoot(uint32_t entry, QByteArray path)
    {
        {
            std::lock_guard lock(queueMutex_);
            queue_.push_back({entry, std::move(path), true});
        }
        queueReady_.notify_one();
    }

    // Roots must be pushed before this is called: a worker that finds an empty queue and nobody
    // busy takes the walk as finished. The threads join when the vector goes out of scope, so run
    // returns only after the last worker has ended.
    void run(int threads)
    {
        std::vector<std::jthread> workers;
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([this] { work(); });
    }

private:
    struct Task {
        uint32_t entry = 0;
        QByteArray path;
        bool isRoot = false;
    };

    bool stopped() const { return options_.stop && options_.stop->load(std::memory_order_relaxed); }

    void work()
    {
        // These buffers live as long as the worker and are cleared for each folder, which saves
        // allocating them anew every time.
        std::vector<char> names;
        std::vector<EntryKind> kinds;
        std::vector<uint32_t> subfolders;
        for (;;) {
            Task task;
            {
                std::unique_lock lock(queueMutex_);
                // An empty queue alone does not mean the end, since a busy worker may still add
                // subfolders. Only an empty queue with busy_ at 0 does.
                queueReady_.wait(lock, [this] { return !queue_.empty() || busy_ == 0; });
                if (queue_.empty())
                    return;
                task = std::move(queue_.front());
                queue_.pop_front();
                // Counted under the same lock that took the task; otherwise another worker could
                // see an empty queue and nobody busy, and leave too early.
                ++busy_;
            }
            // After a stop the remaining tasks are still taken off the queue, but not read, so the
            // workers reach the normal end condition.
            if (!stopped())
                readFolder(task, names, kinds, subfolders);
            {
                std::lock_guard lock(queueMutex_);
                // Comes after readFolder has queued the subfolders, so the walk cannot look
                // finished while they are still to come.
                --busy_;
            }
            // Wakes all sleepers, because the last decrement is what lets every waiting worker
            // leave.
            queueReady_.notify_all();
        }
    }

    void readFolder(const Task& task, std::vector<char>& names, std::vector<EntryKind>& kinds,
                    std::vector<uint32_t>& subfolders)
    {
        // A folder below a root may have been replaced by a link since its parent was listed;
        // O_NOFOLLOW makes the open fail then. A folder that cannot be opened keeps its own entry
        // but gets no children.
        const int fd = ::open(task.path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (task.isRoot ? 0 : O_NOFOLLOW));
        if (fd < 0)
            return;
        if (isPseudoFileSystem(fd)) {
            ::close(fd);
            return;
        }
        // Runs before the first name is read, so whatever the callback sets up is in place before
        // the listing. It is called on the worker threads without a lock, possibly several at
        // once, and the descriptor stays owned by this method.
        if (options_.watch)
            options_.watch(task.path, fd);
        // On success the stream owns fd and closedir closes it; on failure fd must be closed by
        // hand.
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        // Only a folder on the way to an exclude can have an excluded child, so other folders skip
        // building a joined path for each name.
        const bool checkExcludes = excludeParents_.contains(task.path);
        names.clear();
        kinds.clear();
        while (const dirent* d = ::readdir(dir)) {
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            if (checkExcludes && isExcluded(BytePath::join(task.path, name)))
                continue;
            std::optional<EntryKind> kind = kindOfDirent(d->d_type);
            if (!kind) {
                struct stat st {};
                kind = ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? kindOfMode(st.st_mode)
                                                                                    : EntryKind::Other;
            }
            // Names are stored one after another with their closing zero, in step with kinds: "a"
            // and "bc" become "a\0bc\0", and moving on by length + 1 leads from one to the next.
            names.insert(names.end(), name, name + std::strlen(name) + 1);
            kinds.push_back(*kind);
        }
        ::closedir(dir);

        subfolders.clear();
        {
            // The lock is held for all children of the folder, so their entries are consecutive.
            // stat depends on this when it goes from firstChild over childCount entries.
            std::lock_guard lock(indexMutex_);
            NameIndex& index = *out_.index;
            // Must be built before the loop below adds entries, as index.count() is the number the
            // first child will get.
            IndexBuilder::Folder folder{task.entry, index.count(), uint32_t(kinds.size()), task.path};
            const char* name = names.data();
            for (const EntryKind kind : kinds) {
                const size_t length = std::strlen(name);
                const uint32_t entry = index.addBulk(task.entry, std::string_view(name, length), kind);
                if (kind == EntryKind::Folder)
                    subfolders.push_back(entry);
                name += length + 1;
            }
            out_.folders.push_back(std::move(folder));
        }
        if (subfolders.empty())
            return;
        {
            std::lock_guard lock(queueMutex_);
            const char* name = names.data();
            size_t k = 0;
            for (const EntryKind kind : kinds) {
                const size_t length = std::strlen(name);
                // subfolders holds the entries of the folders only, in listing order, so k moves
                // on only at a folder.
                if (kind == EntryKind::Folder)
                    queue_.push_back({subfolders[k++], BytePath::join(task.path, name), false});
                name += length + 1;
            }
        }
        queueReady_.notify_all();
    }

    const WalkOptions& options_;
    IndexBuilder::Walk& out_;
    QSet<QByteArray> excludes_;
    QSet<QByteArray> excludeParents_;

    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::deque<Task> queue_;
    int busy_ = 0;
    std::mutex indexMutex_;
};

bool isFolder(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

int IndexBuilder::threadCount(int requested)
{
    if (requested > 0)
        return requested;
    // hardware_concurrency may return 0 when the number is unknown, which becomes 1; 16 becomes 8.
    // A requested number is taken without this limit.
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

bool IndexBuilder::isPseudoPath(const QByteArray& path)
{
    return std::any_of(std::begin(PseudoRoots), std::end(PseudoRoots),
                       [&](const char* root) { return BytePath::isAtOrBelow(path, QByteArray(root)); });
}

IndexBuilder::Walk IndexBuilder::walk(const WalkOptions& options)
{
    Walk out;
    out.index = std::make_unique<NameIndex>();
    // With 1600 entries expected, room for 1700 is reserved.
    if (options.expectedEntries > 0) // a little more, for what came meanwhile
        out.index->reserve(options.expectedEntries + options.expectedEntries / 16,
                           options.expectedNameBytes + options.expectedNameBytes / 16);
    QList<QByteArray> roots;
    for (const QByteArray& root : options.roots) {
        const QByteArray path = BytePath::withoutTrailingSlashes(root);
        // isFolder follows links, so a link to a folder is accepted as a root; relative paths are
        // skipped.
        if (!path.startsWith('/') || !isFolder(path) || isPseudoPath(path))
            continue;
        const bool inside = std::any_of(roots.begin(), roots.end(), [&](const QByteArray& r) { return BytePath::isAtOrBelow(path, r); });
        if (!inside)
            roots.append(path);
    }
    // A root inside a later, wider root goes; keep the first spelling order otherwise.
    roots.removeIf([&](const QByteArray& path) {
        return std::any_of(roots.begin(), roots.end(), [&](const QByteArray& r) { return r != path && BytePath::isAtOrBelow(path, r); });
    });
    Walker walker(options, out);
    for (const QByteArray& root : roots) {
        if (walker.isExcluded(root))
            continue;
        // Adds to the index without a lock, which works because the workers start only in run.
        walker.pushRoot(out.index->addTop(std::string_view(root.constData(), size_t(root.size()))), root);
    }
    walker.run(threadCount(options.threads));
    // Bulk adding ends here, after run has joined every worker.
    out.index->finishBulk();
    out.stopped = options.stop && options.stop->load();
    return out;
}

IndexBuilder::Walk IndexBuilder::walkOne(const QByteArray& folder, const WalkOptions& options)
{
    WalkOptions one = options;
    one.roots = {folder};
    return walk(one);
}

// Describes a link itself, not its target, because of lstat. The entry stays 0, as a path does not
// tell its number in the index; size is 0 for anything but a regular file.
std::optional<IndexBuilder::Facts> IndexBuilder::factsOf(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return std::nullopt;
    Facts facts{0, kindOfMode(st.st_mode), S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0, int64_t(st.st_mtim.tv_sec), {}};
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        facts.tags = tagNames(path);
    return facts;
}

void IndexBuilder::apply(NameIndex& index, const std::vector<Facts>& facts)
{
    for (const Facts& f : facts) {
        // The facts were gathered while the index could change, so an entry may be dead by now or
        // lie beyond the end.
        if (f.entry >= index.count() || index.isDead(f.entry))
            continue;
        index.setKind(f.entry, f.kind);
        index.setStat(f.entry, f.size, f.modified);
        // An empty list is written only over existing tags, to clear them; entries that have none
        // and get none are left alone.
        if (!f.tags.isEmpty() || index.tags(f.entry))
            index.setTags(f.entry, f.tags);
    }
}

bool IndexBuilder::stat(const std::vector<Folder>& folders, const ReadAccess& read, const WriteAccess& write,
                        int threads, const std::atomic<bool>* stop)
{
    std::atomic<size_t> next{0};
    std::shared_mutex workers; // the workers among themselves: many read, one writes
    auto work = [&] {
        std::vector<uint32_t> entries;
        std::vector<char> names;
        std::vector<Facts> facts;
        for (;;) {
            if (stop && stop->load(std::memory_order_relaxed))
                return;
            // Each worker draws the next unclaimed position, so no folder is handled twice and
            // slow folders do not hold up the others.
            const size_t i = next.fetch_add(1);
            if (i >= folders.size())
                return;
            const Folder& folder = folders[i];
            if (folder.childCount == 0)
                continue;
            entries.clear();
            names.clear();
            std::shared_lock reading(workers);
            read([&](const NameIndex& index) {
                for (uint32_t e = folder.firstChild; e < folder.firstChild + folder.childCount && e < index.count(); ++e) {
                    // The range was recorded during the walk; entries that have since died or
                    // belong to another folder are passed over.
                    if (index.isDead(e) || index.parent(e) != folder.entry)
                        continue;
                    const std::string_view name = index.name(e);
                    entries.push_back(e);
                    // The names are copied because the disk is read after the lock is released,
                    // when another worker may be writing to the index.
                    names.insert(names.end(), name.begin(), name.end());
                    names.push_back('\0');
                }
            });
            reading.unlock();
            const int fd = ::open(folder.path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            facts.clear();
            const char* name = names.data();
            for (const uint32_t entry : entries) {
                const size_t length = std::strlen(name);
                struct stat st {};
                // An item that has vanished since the walk yields no facts, so its entry is not
                // touched here.
                if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    Facts f{entry, kindOfMode(st.st_mode), S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0,
                            int64_t(st.st_mtim.tv_sec), {}};
                    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
                        f.tags = tagNamesAt(fd, folder.path, name);
                    facts.push_back(std::move(f));
                }
                name += length + 1;
            }
            ::close(fd);
            // Held until the end of this round, so write runs in one worker at a time and never
            // during a read of another.
            std::unique_lock writing(workers);
            write(facts);
        }
    };
    {
        // This vector hides the mutex of the same name, which work has already captured. The inner
        // scope joins the threads before the result is formed and before next and the mutex are
        // destroyed.
        std::vector<std::jthread> workers;
        for (int t = 0; t < threadCount(threads); ++t)
            workers.emplace_back(work);
    }
    // A stop raised after the last folder was finished also gives false.
    return !(stop && stop->load());
}
