/*
 * Keeps a tree of measured folders in memory so that sizing a folder again reads only what was
 * marked since. Each node, keyed by path, holds what lies directly in its folder, the names of its
 * subfolders and, when known, the total below it. Marks raise a counter and stamp nodes with it.
 * measure() resolves its path, applies marks still waiting for resolving, then runs a Measurement
 * that reuses unmarked nodes and reads the others, in a large tree with ReadAhead helpers. lock_
 * guards the shared state and is released while folders are read. save() and load() carry the
 * nodes through a JSON snapshot.
 */
#include "FolderSizeIndex.h"

#include "core/platform/AppPaths.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/DirectoryReader.h"
#include "core/platform/FileStat.h"
#include "core/platform/OwnStaging.h"
#include "core/platform/JsonStore.h"
#include "core/platform/JsonText.h"
#include "core/platform/LocalURL.h"
#include "core/platform/UniqueFd.h"
#include "core/platform/WorkerGroup.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <variant>
#include <thread>
#include <system_error>
#include <mutex>
#include <condition_variable>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Reads an unsigned 64-bit number from JSON, absent for negative, fractional or too large values.
// Numbers within the signed range take the exact path through wholeNumber().
std::optional<uint64_t> unsignedOf(const QJsonValue& value)
{
    if (const std::optional<int64_t> small = JsonStore::wholeNumber(value))
        return *small < 0 ? std::nullopt : std::optional<uint64_t>(uint64_t(*small));
    if (!value.isDouble())
        return std::nullopt;
    // Beyond the signed range the parser keeps a double.
    const double number = value.toDouble();
    // The range is 2^63 up to but not including 2^64. It is tested before the cast because
    // converting a double that does not fit the integer type is undefined in C++.
    if (!(number >= 9223372036854775808.0 && number < 18446744073709551616.0))
        return std::nullopt;
    return uint64_t(number);
}

void appendJsonString(QByteArray& out, const QByteArray& utf8)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

} // namespace

// ---- Snapshot ---------------------------------------------------------------

QByteArray FolderSizeIndex::Snapshot::encode() const
{
    // The text is built by hand in one buffer rather than through a QJsonDocument. Totals are not
    // written: a decoded node has none until a measurement works it out again.
    QByteArray out;
    out.reserve(64 + nodes.size() * 96);
    out += "{\"version\":" + QByteArray::number(qint64(version)) + ",\"eventId\":" + QByteArray::number(eventId)
        + ",\"volumes\":";
    appendJsonString(out, volumes.toUtf8());
    out += ",\"nodes\":{";
    bool first = true;
    for (auto it = nodes.cbegin(); it != nodes.cend(); ++it) {
        // JSON text has to be UTF-8, while a Linux file name may be any bytes. Such a folder is
        // left out here, and its parent is written as dirty below, so a snapshot never claims a
        // complete child list that it could not spell.
        if (!QByteArrayView(it.key()).isValidUtf8())
            continue;
        if (!first)
            out += ',';
        first = false;
        appendJsonString(out, it.key());
        const Node& node = it.value();
        out += ":{\"o\":[" + QByteArray::number(qint64(node.own.bytes)) + ','
            + QByteArray::number(qint64(node.own.fileCount)) + ','
            + QByteArray::number(qint64(node.own.unreadableCount)) + "],\"c\":[";
        // Only whether the node is marked goes into the file; the stamp itself means nothing
        // outside the counter of this process.
        bool dirty = node.dirtyAt != 0;
        bool firstChild = true;
        for (const QByteArray& name : node.children) {
            if (!QByteArrayView(name).isValidUtf8()) {
                dirty = true; // the child cannot be named here: read the folder again
                continue;
            }
            if (!firstChild)
                out += ',';
            firstChild = false;
            appendJsonString(out, name);
        }
        out += dirty ? "],\"d\":true}" : "],\"d\":false}";
    }
    out += "}}";
    return out;
}

// All or nothing: the first malformed member fails the whole snapshot, so a caller never gets part
// of a tree. Every path has to be absolute and every child a plain name, since the two are later
// joined into paths that are opened.
std::expected<FolderSizeIndex::Snapshot, PlatformError> FolderSizeIndex::Snapshot::decode(const QJsonDocument& document)
{
    const auto fail = [](const QString& detail) { return std::unexpected(PlatformError::format(detail)); };
    if (!document.isObject())
        return fail(u"not a folder-size snapshot"_s);
    const QJsonObject object = document.object();

    Snapshot snapshot;
    const std::optional<int64_t> version = JsonStore::wholeNumber(object.value(u"version"_s));
    const std::optional<uint64_t> eventId = unsignedOf(object.value(u"eventId"_s));
    const QJsonValue volumes = object.value(u"volumes"_s);
    const QJsonValue nodes = object.value(u"nodes"_s);
    if (!version || !eventId || !volumes.isString() || !nodes.isObject() || !JsonText::isCleanText(volumes.toString()))
        return fail(u"snapshot header"_s);
    snapshot.version = *version;
    snapshot.eventId = *eventId;
    snapshot.volumes = volumes.toString();

    const QJsonObject members = nodes.toObject();
    snapshot.nodes.reserve(members.size());
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        const QString key = it.key();
        const QByteArray path = FileOps::encodePath(key);
        if (!JsonText::isCleanText(key) || !path.startsWith('/') || path.contains('\0'))
            return fail(u"path"_s);
        if (!it.value().isObject())
            return fail(u"node"_s);
        const QJsonObject record = it.value().toObject();
        const QJsonValue own = record.value(u"o"_s);
        const QJsonValue children = record.value(u"c"_s);
        const QJsonValue dirty = record.value(u"d"_s);
        if (!own.isArray() || !children.isArray() || !dirty.isBool())
            return fail(u"node"_s);
        const QJsonArray sizes = own.toArray();
        if (sizes.size() != 3)
            return fail(u"size record"_s);
        const std::optional<int64_t> bytesValue = JsonStore::wholeNumber(sizes.at(0));
        const std::optional<int64_t> files = JsonStore::wholeNumber(sizes.at(1));
        const std::optional<int64_t> unreadable = JsonStore::wholeNumber(sizes.at(2));
        if (!bytesValue || !files || !unreadable)
            return fail(u"size record"_s);
        Node node;
        node.own = FolderSize{*bytesValue, *files, *unreadable};
        const QJsonArray names = children.toArray();
        node.children.reserve(names.size());
        for (const QJsonValue& value : names) {
            if (!value.isString() || !JsonText::isCleanText(value.toString()))
                return fail(u"child name"_s);
            const QByteArray name = FileOps::encodePath(value.toString());
            if (!BytePath::isPlainName(name))
                return fail(u"child name"_s);
            node.children.append(name);
        }
        // Any value but 0 means marked. load() stamps all nodes again with the index's own
        // counter, so this 1 is never compared with a real stamp.
        node.dirtyAt = dirty.toBool() ? 1 : 0;
        snapshot.nodes.insert(path, std::move(node));
    }
    return snapshot;
}

// ---- Paths ------------------------------------------------------------------

FolderSizeIndex::FolderSizeIndex(qsizetype maxNodes, Resolve resolve)
    : maxNodes_(maxNodes), resolve_(resolve ? std::move(resolve) : Resolve(&FileOps::canonicalPath))
{
}

FolderSizeIndex& FolderSizeIndex::shared()
{
    static auto* instance = new FolderSizeIndex(sharedMaxNodes); // lives as long as the process
    return *instance;
}

// True for a folder on the file system of "/" or of the home folder, outside the usual mount
// places. The folder need not exist.
bool FolderSizeIndex::covers(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    const QByteArray path = FileOps::canonicalPath(LocalURL::path(url));
    const QByteArray gvfs = FileOps::canonicalPath(FileOps::encodePath(AppPaths::runtimeDir() + u"/gvfs"_s));
    for (const QByteArray& outside : {QByteArray("/media"), QByteArray("/run/media"), QByteArray("/mnt"), gvfs})
        if (BytePath::isAtOrBelow(path, outside))
            return false;
    // The file system the folder is on, or would be on: that of the nearest
    // existing folder above it.
    QByteArray existing = path;
    std::expected<FileStat, int> item = FileStat::of(existing, true);
    // For a missing /home/a/new/x this tries /home/a/new, then /home/a, and so on up. The loop
    // ends at "/", whose length is 1.
    while (!item && existing.size() > 1) {
        const qsizetype slash = existing.lastIndexOf('/');
        existing = slash <= 0 ? QByteArray("/") : existing.left(slash);
        item = FileStat::of(existing, true);
    }
    if (!item)
        return false;
    // Home is compared as well as "/" because it is often a file system of its own, with another
    // device number.
    for (const QByteArray& place : {QByteArray("/"), FileOps::encodePath(AppPaths::home())}) {
        const std::expected<FileStat, int> system = FileStat::of(place, true);
        if (system && system->dev == item->dev)
            return true;
    }
    return false;
}

// ---- Marking ----------------------------------------------------------------

void FolderSizeIndex::markDirty(const QList<QUrl>& urls)
{
    // Nodes are keyed by paths below a resolved root, but these URLs may reach a folder through a
    // link. The marks are applied at once as spelled and also queued, so that the next measure()
    // can apply them to the resolved path too.
    if (urls.isEmpty())
        return;
    QList<QByteArray> paths;
    paths.reserve(urls.size());
    for (const QUrl& url : urls)
        paths.append(BytePath::withoutTrailingSlashes(LocalURL::path(url)));
    std::lock_guard lock(lock_);
    markLocked(paths);
    for (const QByteArray& path : std::as_const(paths))
        rememberUnresolvedLocked(path, false);
}

// Queues a path for resolveUnresolved(). subtree tells whether the later mark covers everything
// below the path, as forget() does, or the one folder.
void FolderSizeIndex::rememberUnresolvedLocked(const QByteArray& path, bool subtree)
{
    if (unresolved_.size() >= unresolvedLimit) {
        // Too many to resolve later: whatever they stand for, nothing cached stays.
        unresolved_.clear();
        markAllLocked();
        return;
    }
    // The number identifies the entry, since the same path may be queued several times and the
    // list can change while resolveUnresolved() works unlocked.
    unresolved_.append(Unresolved{path, subtree, ++unresolvedNumber_});
}

// Applies the queued marks to the resolved paths, before a measurement looks at any node. It must
// be called without lock_, which it takes twice.
void FolderSizeIndex::resolveUnresolved()
{
    QList<Unresolved> pending;
    {
        // The entries are copied, not taken out. A second measurement that starts while these are
        // being resolved still finds them and resolves them itself, instead of reusing nodes whose
        // mark is yet to come.
        std::lock_guard lock(lock_);
        pending = unresolved_;
    }
    if (pending.isEmpty())
        return;
    // Resolved here, unlocked; an entry another measurement applied meanwhile
    // is not applied twice.
    for (Unresolved& entry : pending)
        entry.path = resolve_(entry.path);
    std::lock_guard lock(lock_);
    QList<QByteArray> marks;
    for (const Unresolved& entry : std::as_const(pending)) {
        const auto still = std::find_if(unresolved_.begin(), unresolved_.end(),
                                        [&entry](const Unresolved& kept) { return kept.number == entry.number; });
        if (still == unresolved_.end())
            continue;
        const QByteArray spelled = still->path;
        // Removing the entry and applying its mark happen under one lock, so no other thread can
        // see the entry gone and the node still unmarked.
        unresolved_.erase(still);
        if (entry.path == spelled)
            continue; // applied as spelled already
        if (entry.subtree)
            forgetLocked(entry.path);
        else
            marks.append(entry.path);
    }
    if (!marks.isEmpty())
        markLocked(marks);
}

// These paths are not queued for resolving, so they have to be spelled as the nodes' keys are:
// resolved and without a trailing slash.
void FolderSizeIndex::markDirty(const QList<QByteArray>& paths)
{
    if (paths.isEmpty())
        return;
    std::lock_guard lock(lock_);
    markLocked(paths);
}

// Marks the given folders only, not those below them. Their listings are read again by the next
// measurement; folders above keep their listings and lose just their totals.
void FolderSizeIndex::markLocked(const QList<QByteArray>& paths)
{
    // The counter is the index's clock. A read notes its value before it begins, and a later mark
    // has a higher one: a read begun at 7 is outdated by a mark stamped 8, not by one stamped 7.
    // One call is one tick, however many paths it has.
    ++counter_;
    ++revisionValue_;
    for (const QByteArray& path : paths) {
        if (const auto it = nodes_.find(path); it != nodes_.end())
            it->dirtyAt = counter_;
        else if (activeScans_ > 0)
            recentDirty_.insert(path, counter_);
    }
    for (const QByteArray& path : paths)
        clearTotalsUpFrom(path);
}

// A total includes everything below its folder, so one change makes the totals of all folders
// above it wrong. Their own sizes and child lists stay valid.
void FolderSizeIndex::clearTotalsUpFrom(const QByteArray& path)
{
    const auto clear = [this](const QByteArray& key) {
        if (const auto it = nodes_.find(key); it != nodes_.end())
            it->total.reset();
    };
    clear(path);
    // For /a/b/c this clears /a/b, then /a. It stops before index 0, where the cut would give an
    // empty path, so "/" is cleared separately.
    for (qsizetype i = path.size() - 1; i > 0; --i)
        if (path.at(i) == '/')
            clear(path.left(i));
    clear(QByteArrayLiteral("/"));
}

// Marks a folder and everything below it, at once as spelled and again once resolved. The nodes
// stay in the index: their child lists are still needed to find subfolders that have vanished.
void FolderSizeIndex::forget(const QByteArray& path)
{
    const QByteArray folder = BytePath::withoutTrailingSlashes(path);
    std::lock_guard lock(lock_);
    forgetLocked(folder);
    rememberUnresolvedLocked(folder, true);
}

void FolderSizeIndex::forgetLocked(const QByteArray& folder)
{
    // The stamp is raised before the loop, so all nodes of the subtree get the same new value. The
    // loop goes over the whole index, whatever the size of the subtree.
    ++counter_;
    ++revisionValue_;
    // Every entry below the folder by its path, also those no listing of a
    // measured parent connects to it (a folder measured on its own).
    for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
        if (!BytePath::isAtOrBelow(it.key(), folder))
            continue;
        it->dirtyAt = counter_;
        it->total.reset();
    }
    // A folder being read for the first time right now may have missed
    // whatever the mark stands for; it must not be kept as current.
    if (activeScans_ > 0)
        recentForgotten_.append({folder, counter_});
    clearTotalsUpFrom(folder);
}

// The time of the mark is kept in allMarkedAt_ as well, because a folder being read right now may
// have no node to stamp. isStaleLocked() compares it with the start of the read.
void FolderSizeIndex::markAllLocked()
{
    ++counter_;
    for (Node& node : nodes_) {
        node.dirtyAt = counter_;
        node.total.reset();
    }
    allMarkedAt_ = counter_;
}

void FolderSizeIndex::setWatch(std::shared_ptr<Watch> watch)
{
    // Measurements under way hold the previous watch by shared pointer, so replacing it here does
    // not destroy it under them.
    std::lock_guard lock(lock_);
    watch_ = std::move(watch);
    // Folders read so far were not registered with the new watch. Marking them all makes each one
    // be read again, and readFolder() registers it on the way.
    markAllLocked();
}

// Removes a node and those its child lists lead to, collecting their paths in dropped. The caller
// unwatches these after it has released lock_.
void FolderSizeIndex::removeSubtreeLocked(const QByteArray& path, QList<QByteArray>& dropped)
{
    // A work list instead of recursion, so a deep tree cannot exhaust the stack. A name without a
    // node simply ends its branch.
    QList<QByteArray> work{path};
    while (!work.isEmpty()) {
        const QByteArray next = work.takeLast();
        const auto it = nodes_.find(next);
        if (it == nodes_.end())
            continue;
        for (const QByteArray& name : it->children)
            work.append(BytePath::join(next, name));
        dropped.append(next);
        nodes_.erase(it);
    }
    ++revisionValue_;
}

// ---- Measuring --------------------------------------------------------------

struct FolderSizeIndex::Listing {
    // The regular files directly in the folder; nothing from the subfolders named in children is
    // included.
    FolderSize own;
    QList<QByteArray> children;
};

// One folder the measurement has opened and not finished: its listing, the sum so far and the
// place in its child list.
struct FolderSizeIndex::Frame {
    QByteArray path;
    // The index's counter before the folder was read. finish() and isStaleLocked() compare it with
    // later marks.
    int64_t start = 0;
    std::shared_ptr<Watch> watch;
    bool reused = false;         // own and children come from a current entry
    bool followed = true;        // the watch follows this folder (or none is installed)
    bool cacheable = true;       // every folder below is followed
    // The child names of the outdated node. storeLocked() removes the nodes of those the new
    // listing no longer has.
    QList<QByteArray> oldChildren;
    FolderSize own;
    QList<QByteArray> children;
    // Starts as own and grows by each finished subfolder.
    FolderSize sum;
    qsizetype next = 0;
};

namespace {

// The number includes the measuring thread itself, so 1 means no helpers. A requested number is
// capped at 64; without one the processor decides.
int readAheadThreads(const FolderSizer::WalkLimits& limits)
{
    if (limits.walkers > 0)
        return std::min(limits.walkers, 64);
    return WorkerGroup::processorThreads();
}

} // namespace

// Reads folders ahead of a measurement on helper threads. The measurement
// posts the subfolders it will enter, the one it enters first posted last;
// helpers take the latest posted first (so they stay close to where the
// measurement goes next), read each exactly as the measurement would (the
// change stamp and watch taken first, the folder followed before it is
// listed) and post its subfolders in turn. The measurement takes a finished
// read, waits for one under way, or reads the folder itself when no helper
// has taken it. Finished reads waiting to be taken are bounded.
class FolderSizeIndex::ReadAhead {
public:
    // A helper's result, with the stamp and watch it was read under. An absent listing means the
    // folder could not be read, which is different from take() returning no Read at all.
    struct Read {
        std::optional<Listing> listing;
        bool followed = true;
        int64_t start = 0;
        std::shared_ptr<Watch> watch;
    };

    static constexpr int readyLimit = 4096;

    ReadAhead(FolderSizeIndex& index, const CancelToken& cancel) : index_(index), cancel_(cancel) {}
    ~ReadAhead()
    {
        {
            // Set under the mutex, so a helper that has just tested its wait condition cannot miss
            // the wake-up and sleep on while join() waits. A helper in the middle of a read
            // finishes that read first.
            std::lock_guard guard(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // False when no helper could be started.
    bool start(int helpers)
    {
        for (int i = 0; i < helpers; ++i) {
            try {
                threads_.emplace_back([this] { help(); });
            } catch (const std::system_error&) {
                break; // fewer helpers; the measurement reads what they do not
            }
        }
        return !threads_.empty();
    }

    // The subfolders names[from...] of parent, the measurement's next first.
    void post(const QByteArray& parent, const QList<QByteArray>& names, qsizetype from)
    {
        if (from >= names.size())
            return;
        {
            std::lock_guard guard(mutex_);
            postLocked(parent, names, from);
        }
        work_.notify_all();
    }

    // The read a helper made of the folder (waiting for one under way), or
    // absent when the measurement must read it itself.
    std::optional<Read> take(const QByteArray& path)
    {
        // Waits only for a folder already being read. A queued one is withdrawn and left to the
        // caller, so the measurement cannot get stuck behind helpers that are asleep at
        // readyLimit.
        std::unique_lock guard(mutex_);
        auto it = entries_.find(path);
        if (it == entries_.end())
            return std::nullopt;
        if (it->state == State::queued) {
            entries_.erase(it); // a helper that pops it finds it gone
            return std::nullopt;
        }
        // The entry is looked up again on each wake-up, since helpers insert entries meanwhile and
        // an insertion may move the others in the hash. It is sure to be there: only take()
        // erases, and one thread calls it.
        done_.wait(guard, [&] {
            it = entries_.find(path);
            return it->state == State::done;
        });
        std::optional<Read> read;
        // A skipped folder was never counted in ready_. The caller gets nothing and reads the
        // folder itself if it was marked in the meantime.
        if (!it->skipped) {
            read = std::move(it->read);
            --ready_;
        }
        entries_.erase(it);
        guard.unlock();
        // One finished read fewer may bring ready_ below the limit, for which helpers could be
        // waiting.
        work_.notify_all();
        return read;
    }

private:
    enum class State { queued, reading, done };
    struct Entry {
        State state = State::queued;
        bool skipped = false; // current in the index when its turn came: not read
        Read read;
    };

    void postLocked(const QByteArray& parent, const QList<QByteArray>& names, qsizetype from)
    {
        // Backwards, because helpers pop from the end: for a, b, c the queue receives c, b, a and
        // a is read first. Names already known are passed over, as both a helper and the
        // measurement post the children of the same folder.
        for (qsizetype i = names.size() - 1; i >= from; --i) {
            QByteArray path = BytePath::join(parent, names.at(i));
            if (entries_.contains(path))
                continue;
            entries_.insert(path, Entry{});
            queue_.push_back(std::move(path));
        }
    }

    // A helper's loop: pop a path, read it unlocked, publish the result and post its subfolders.
    // mutex_ is held except during the read.
    void help()
    {
        DirectoryReader reader;
        std::unique_lock guard(mutex_);
        for (;;) {
            // The limit is tested before a read begins, so reads already under way can still take
            // ready_ somewhat above it.
            work_.wait(guard, [&] { return stopping_ || (!queue_.empty() && ready_ < readyLimit); });
            if (stopping_)
                return;
            const QByteArray path = std::move(queue_.back());
            queue_.pop_back();
            auto it = entries_.find(path);
            if (it == entries_.end() || it->state != State::queued)
                continue;
            // Set before unlocking, so that take() waits for this read instead of reading the
            // folder a second time.
            it->state = State::reading;
            guard.unlock();

            Read read;
            bool skipped = cancel_.isCancelled();
            if (!skipped) {
                // mutex_ has been released here. The two locks are never held together, so their
                // order cannot cause a deadlock.
                std::lock_guard lock(index_.lock_);
                read.start = index_.counter_;
                read.watch = index_.watch_;
                const auto node = index_.nodes_.constFind(path);
                // An unmarked node is reused by enter() without a read. Its subfolders are not
                // posted here; run() posts them when it opens the folder.
                skipped = node != index_.nodes_.cend() && node->dirtyAt == 0;
            }
            if (!skipped)
                read.listing = index_.readFolder(path, read.watch.get(), read.followed, reader);

            guard.lock();
            it = entries_.find(path); // only take() removes an entry, and not while it is read
            it->state = State::done;
            it->skipped = skipped;
            if (!skipped) {
                // Copied before the read is moved into the entry, since the names are still needed
                // for posting.
                const QList<QByteArray> children = read.listing ? read.listing->children : QList<QByteArray>();
                it->read = std::move(read);
                ++ready_;
                postLocked(path, children, 0); // may move the entries: `it` is not used after
            }
            done_.notify_all();
            // The other helpers see the flag when they next test their wait condition; those
            // asleep are woken by the destructor.
            if (cancel_.isCancelled())
                stopping_ = true;
        }
    }

    FolderSizeIndex& index_;
    const CancelToken& cancel_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    QHash<QByteArray, Entry> entries_; // guarded
    std::vector<QByteArray> queue_;    // guarded; latest last
    int ready_ = 0;                    // guarded: finished reads not yet taken
    bool stopping_ = false;            // guarded
    std::vector<std::thread> threads_;
};

// One walk of one tree, on the calling thread. enter() opens a folder or gives its size at once,
// finish() closes it and stores what may be kept, and run() passes each result up to the folder
// above.
class FolderSizeIndex::Measurement {
public:
    // The result of a folder, with whether the folders above may keep a total that includes it.
    struct Done {
        FolderSize size;
        bool cacheable = true;
    };
    struct Cancelled {};
    using Step = std::variant<Done, Frame, Cancelled>;

    // An interval below 2 becomes 1. threshold_ is initialised from every_, so every_ has to stay
    // declared before it.
    Measurement(FolderSizeIndex& index, int64_t every, const Progress& progress, const CancelToken& cancel,
                const FolderSizer::WalkLimits& limits)
        : index_(index), every_(every < 2 ? 1 : every), threshold_(every_), progress_(progress), cancel_(cancel),
          threads_(readAheadThreads(limits)), parallelAfter_(limits.parallelAfter)
    {
    }

    // Depth first with the open frames on the heap, so a deep tree cannot
    // exhaust the thread's stack.
    std::optional<FolderSize> run(const QByteArray& root)
    {
        // Absent is returned only on cancelling. A root that cannot be read still gives a size: no
        // bytes, no files, one unreadable folder.
        std::vector<Frame> stack;
        Step step = enter(root);
        for (;;) {
            if (std::holds_alternative<Cancelled>(step))
                return std::nullopt;
            if (Frame* frame = std::get_if<Frame>(&step)) {
                if (readAhead_)
                    readAhead_->post(frame->path, frame->children, 0);
                stack.push_back(std::move(*frame));
                // Helpers start only once enough files and subfolders have been read, so a small
                // tree never pays for threads.
                if (!readAhead_ && threads_ > 1 && seen_ >= parallelAfter_)
                    startReadingAhead(stack);
            } else {
                const Done done = std::get<Done>(step);
                if (stack.empty())
                    return done.size;
                stack.back().sum += done.size;
                stack.back().cacheable = stack.back().cacheable && done.cacheable;
            }
            Frame& top = stack.back();
            if (top.next < top.children.size()) {
                // The position is advanced before the subfolder is entered, so the walk goes on
                // with the next one when it comes back to this frame.
                step = enter(BytePath::join(top.path, top.children.at(top.next++)));
                continue;
            }
            // The frame is popped after finish(), which still refers to it. The next round finds
            // the result as a Done step and adds it to the parent, now on top.
            step = finish(top);
            stack.pop_back();
        }
    }

private:
    void startReadingAhead(const std::vector<Frame>& stack)
    {
        readAhead_ = std::make_unique<ReadAhead>(index_, cancel_);
        if (!readAhead_->start(threads_ - 1)) {
            readAhead_.reset();
            // One attempt is enough: with a single thread run() does not try again.
            threads_ = 1;
            return;
        }
        // From the root down, each from its next unvisited child. The deepest folder is posted
        // last, so helpers begin where the walk will go next.
        for (const Frame& frame : stack)
            readAhead_->post(frame.path, frame.children, frame.next);
    }

    // Calls back at most once per added size. At an interval of 2000 and folders of 1500 files,
    // 1500 is silent, 3000 reports and sets the threshold to 5000, 4500 is silent and 6000
    // reports. No lock of the index is held during the callback.
    void report(const FolderSize& added)
    {
        running_ += added;
        if (running_.fileCount < threshold_)
            return;
        threshold_ = running_.fileCount + every_;
        if (progress_)
            progress_(running_);
    }

    // Gives Done for a known total or an unreadable folder, and a Frame when the subfolders have
    // to be visited.
    Step enter(const QByteArray& path)
    {
        if (cancel_.isCancelled())
            return Cancelled{};
        Frame frame;
        frame.path = path;
        std::optional<FolderSize> cached;
        {
            // Stamp, watch and node are taken under one lock, before any reading. A mark made
            // afterwards is therefore sure to have a higher stamp than frame.start.
            std::lock_guard lock(index_.lock_);
            frame.start = index_.counter_;
            frame.watch = index_.watch_;
            const auto it = index_.nodes_.constFind(path);
            if (it != index_.nodes_.cend() && it->dirtyAt == 0) {
                // The total may be absent although the node is current, because something below it
                // was marked. The folder is then not read again, but its subfolders are entered.
                cached = it->total;
                frame.reused = true;
                frame.own = it->own;
                frame.children = it->children;
            } else if (it != index_.nodes_.cend()) {
                frame.oldChildren = it->children;
            }
        }
        if (cached) {
            report(*cached);
            return Done{*cached, true};
        }
        if (!frame.reused) {
            std::optional<Listing> listing;
            if (std::optional<ReadAhead::Read> ahead = readAhead_ ? readAhead_->take(path) : std::nullopt) {
                // Read after its own stamp, which is older than the one taken
                // above: a mark since then keeps the result out of the cache.
                frame.start = ahead->start;
                frame.watch = std::move(ahead->watch);
                frame.followed = ahead->followed;
                listing = std::move(ahead->listing);
            } else {
                listing = index_.readFolder(path, frame.watch.get(), frame.followed, reader_);
            }
            // Only folders really read count, so a walk answered from the index does not start
            // helpers.
            if (listing)
                seen_ += uint64_t(listing->own.fileCount + listing->children.size());
            if (!listing)
                return unreadable(frame);
            frame.own = listing->own;
            frame.children = std::move(listing->children);
        }
        report(frame.own);
        frame.sum = frame.own;
        return frame;
    }

    // Drops whatever the index held at and below the folder, then counts it as one unreadable
    // item.
    Step unreadable(const Frame& frame)
    {
        QList<QByteArray> dropped;
        {
            std::lock_guard lock(index_.lock_);
            index_.removeSubtreeLocked(frame.path, dropped);
        }
        if (frame.watch) {
            // readFolder() may have registered the folder before its listing failed, even if it
            // never had a node, so it is unwatched in any case.
            if (!dropped.contains(frame.path))
                dropped.append(frame.path);
            frame.watch->unwatch(dropped);
        }
        const FolderSize size{0, 0, 1};
        report(size);
        // Still cacheable: one unreadable folder does not keep the folders above from storing
        // their totals, which include it in the unreadable count.
        return Done{size, true};
    }

    Step finish(const Frame& frame)
    {
        QList<QByteArray> dropped;
        {
            std::lock_guard lock(index_.lock_);
            const int64_t end = index_.counter_;
            // Any mark anywhere raises the counter, so this is stricter than isStaleLocked(). If
            // an unrelated folder is marked during the walk, the listing is still kept as current
            // and only the total is left out.
            const bool undisturbed = end == frame.start && frame.cacheable;
            if (frame.reused) {
                const auto it = index_.nodes_.find(frame.path);
                // The node is looked up again because it may have been marked or removed while the
                // subfolders were measured.
                if (it != index_.nodes_.end() && it->dirtyAt == 0 && undisturbed)
                    it->total = frame.sum;
            } else {
                storeLocked(frame, undisturbed, dropped);
            }
        }
        // Done after lock_ is released; the watch is not called under it here.
        if (frame.watch && !dropped.isEmpty())
            frame.watch->unwatch(dropped);
        // A folder the watch does not follow could change unnoticed, so its result also keeps the
        // totals of the folders above from being stored.
        return Done{frame.sum, frame.cacheable && frame.followed};
    }

    // Writes a newly read folder into the index. An outdated or unfollowed one is stored too, but
    // as marked, so its child list can be compared at the next read.
    void storeLocked(const Frame& frame, bool undisturbed, QList<QByteArray>& dropped)
    {
        const bool stale = isStaleLocked(frame);
        // A subfolder gone since the last read takes all its nodes along. Without this they would
        // stay in the index and count against maxNodes_.
        if (!frame.oldChildren.isEmpty()) {
            const QSet<QByteArray> fresh(frame.children.cbegin(), frame.children.cend());
            for (const QByteArray& name : frame.oldChildren)
                if (!fresh.contains(name))
                    index_.removeSubtreeLocked(BytePath::join(frame.path, name), dropped);
        }
        const auto it = index_.nodes_.find(frame.path);
        // A full index takes no new folders but still updates those it has. The measured size
        // itself is not affected.
        if (it == index_.nodes_.end() && index_.nodes_.size() >= index_.maxNodes_) {
            if (frame.watch)
                dropped.append(frame.path); // not kept, so not followed either
            return;
        }
        Node& node = it != index_.nodes_.end() ? *it : index_.nodes_[frame.path];
        node.own = frame.own;
        node.children = frame.children;
        const bool current = !stale && frame.followed;
        node.dirtyAt = current ? 0 : index_.counter_;
        node.total = current && undisturbed ? std::optional<FolderSize>(frame.sum) : std::nullopt;
        ++index_.revisionValue_;
    }

    // Marked since this folder's read began: directly, before it had an
    // entry, by a mark of a folder above it, or by a mark of everything.
    bool isStaleLocked(const Frame& frame) const
    {
        // Strictly greater: a mark with the same stamp was made before the read began, so the read
        // has already seen the change.
        if (const auto it = index_.nodes_.constFind(frame.path); it != index_.nodes_.cend() && it->dirtyAt > frame.start)
            return true;
        if (index_.recentDirty_.value(frame.path, 0) > frame.start || index_.allMarkedAt_ > frame.start)
            return true;
        for (const auto& [folder, stamp] : index_.recentForgotten_)
            if (stamp > frame.start && BytePath::isAtOrBelow(frame.path, folder))
                return true;
        return false;
    }

    FolderSizeIndex& index_;
    const int64_t every_;
    int64_t threshold_;
    FolderSize running_;
    const Progress& progress_;
    const CancelToken& cancel_;
    DirectoryReader reader_;
    int threads_;
    const uint64_t parallelAfter_;
    uint64_t seen_ = 0; // files and subfolders of the folders read
    std::unique_ptr<ReadAhead> readAhead_; // last: its helpers stop before the rest goes
};

std::optional<FolderSize> FolderSizeIndex::measure(const QUrl& folder, int64_t progressEvery, const Progress& progress,
                                                   const CancelToken& cancel, const FolderSizer::WalkLimits& limits)
{
    // The nodes are keyed below this resolved path, so a folder reached through a link shares its
    // nodes with the real one.
    const QByteArray path = resolve_(LocalURL::path(folder));
    resolveUnresolved();
    {
        std::lock_guard lock(lock_);
        // Raised before the first folder gets its stamp. From here on, marks for folders without a
        // node are recorded; earlier ones need no record, as the reads that follow come after
        // them.
        ++activeScans_;
    }
    std::optional<FolderSize> result;
    {
        Measurement measurement(*this, progressEvery, progress, cancel, limits);
        result = measurement.run(path);
    } // helpers stopped
    {
        std::lock_guard lock(lock_);
        // Other measurements may still compare their stamps with these lists, so only the last one
        // to end clears them. Cancelled measurements come through here too.
        if (--activeScans_ == 0) {
            recentDirty_.clear();
            recentForgotten_.clear();
        }
    }
    return result;
}

// Lists one folder without entering its subfolders. It runs without lock_, on the measuring thread
// and on helpers at once, each with its own reader. Absent means the folder could not be opened or
// listed.
std::optional<FolderSizeIndex::Listing> FolderSizeIndex::readFolder(const QByteArray& path, Watch* watch,
                                                                    bool& followed, DirectoryReader& reader)
{
    ++folderReads_;
    // With no watch installed a folder counts as followed: its node then stays current until
    // someone marks it.
    followed = watch == nullptr;
    // A folder replaced by a link since its parent was listed fails to open instead of leading the
    // walk elsewhere. Everything below works on this descriptor, so it concerns the same folder
    // even if the path is renamed.
    const UniqueFd folder(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen())
        return std::nullopt;
    const int fd = folder.get();
    const std::expected<FileStat, int> self = FileStat::ofDescriptor(fd);
    if (!self)
        return std::nullopt;
    // Followed before it is listed, so nothing that happens after the
    // listing can go unnoticed.
    if (watch)
        followed = watch->watch(path, fd);

    Listing listing;
    const auto outcome = reader.read(fd, [&](const char* name, unsigned char type) {
        // Some file systems do not report a type in the listing. DT_UNKNOWN is let through, and
        // the values read below decide.
        if (type != DT_REG && type != DT_DIR && type != DT_UNKNOWN)
            return true; // links are never followed; sockets, devices and pipes add nothing
        if (OwnStaging::isStagingName(name))
            return true; // a job of ours at work: not the user's
        const std::expected<FileStat, int> stat = FileStat::at(fd, name);
        if (!stat)
            return true; // gone, or its values cannot be read
        if (stat->isRegular()) {
            listing.own.bytes += int64_t(stat->size);
            ++listing.own.fileCount;
        } else if (stat->isDirectory() && stat->sameMount(*self)) {
            listing.children.append(QByteArray(name));
        }
        return true;
    });
    // A listing that broke off is thrown away whole, since a partial one would be stored as the
    // folder's full content.
    if (outcome == DirectoryReader::Outcome::failed)
        return std::nullopt;
    return listing;
}

// ---- Snapshot file ----------------------------------------------------------

std::expected<void, PlatformError> FolderSizeIndex::save(const QUrl& to) const
{
    Snapshot snapshot;
    {
        std::lock_guard lock(lock_);
        snapshot.eventId = eventId_;
        snapshot.volumes = volumeStamp_;
        snapshot.nodes = nodes_; // shared until the index next changes
    }
    // Encoding and writing happen after the lock is released, so measurements and marks are not
    // held up by the disk.
    return JsonStore::writeAtomically(to.toLocalFile(), snapshot.encode());
}

// Replaces the nodes with those of a snapshot made for the same volumes. On false the index is
// left exactly as it was.
bool FolderSizeIndex::load(const QUrl& from, const QString& volumeStamp)
{
    // The size is checked before the file is read into memory. If it cannot be told,
    // JsonStore::load() decides.
    const std::expected<FileStat, int> stat = FileStat::of(LocalURL::path(from), true);
    if (stat && stat->size > uint64_t(snapshotSizeLimit))
        return false;
    const JsonStore::Loaded loaded = JsonStore::load(from.toLocalFile());
    if (loaded.state != JsonStore::LoadState::Loaded)
        return false;
    std::expected<Snapshot, PlatformError> snapshot = Snapshot::decode(loaded.document);
    // A snapshot with more nodes than the index may hold is refused as a whole, not cut down.
    if (!snapshot || snapshot->version != 1 || snapshot->volumes != volumeStamp
        || snapshot->nodes.size() > maxNodes_)
        return false;

    std::lock_guard lock(lock_);
    nodes_ = std::move(snapshot->nodes);
    // Anything may have changed since the snapshot was written, so each folder is read again
    // before it is used. Until then the nodes serve for their child lists.
    markAllLocked();
    eventId_ = snapshot->eventId;
    volumeStamp_ = volumeStamp;
    ++revisionValue_;
    return true;
}

// ---- Fields -----------------------------------------------------------------

bool FolderSizeIndex::tracking() const
{
    // Only a flag for callers: measure() and the marking methods work the same whatever it says.
    std::lock_guard lock(lock_);
    return tracking_;
}

void FolderSizeIndex::setTracking(bool tracking)
{
    std::lock_guard lock(lock_);
    tracking_ = tracking;
}

uint64_t FolderSizeIndex::eventId() const
{
    std::lock_guard lock(lock_);
    return eventId_;
}

void FolderSizeIndex::setEventId(uint64_t eventId)
{
    std::lock_guard lock(lock_);
    // Setting the same id again leaves the revision alone, so it does not look like a change.
    if (eventId_ != eventId)
        ++revisionValue_;
    eventId_ = eventId;
}

QString FolderSizeIndex::volumeStamp() const
{
    std::lock_guard lock(lock_);
    return volumeStamp_;
}

void FolderSizeIndex::setVolumeStamp(const QString& stamp)
{
    std::lock_guard lock(lock_);
    volumeStamp_ = stamp;
}

// Rises with marks by path, stored or removed nodes, a new event id and a load. Filling in the
// total of a reused node does not raise it, as totals are not saved.
int64_t FolderSizeIndex::revision() const
{
    std::lock_guard lock(lock_);
    return revisionValue_;
}

qsizetype FolderSizeIndex::nodeCount() const
{
    std::lock_guard lock(lock_);
    // Marked nodes count as well, as they still take up room under maxNodes_.
    return nodes_.size();
}

// Returns a copy, so the caller holds nothing that lock_ protects; later marks do not show in it.
std::optional<FolderSizeIndex::Node> FolderSizeIndex::node(const QByteArray& path) const
{
    std::lock_guard lock(lock_);
    const auto it = nodes_.constFind(path);
    if (it == nodes_.cend())
        return std::nullopt;
    return *it;
}

uint64_t FolderSizeIndex::folderReads() const
{
    // Read without lock_, as readFolder() also raises it unlocked. Attempts that failed to open
    // the folder are included.
    return folderReads_.load();
}
