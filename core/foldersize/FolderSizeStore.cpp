/*
 * Remembers folder sizes under canonical paths, and writes those of network folders, with their
 * dates, to a JSON file. A path becomes a key through a separate resolving thread; when its answer
 * is late, the path serves as its own key, and what was stored under it is merged into the
 * canonical key once the answer arrives. Writes go to a serial queue that takes only the newest
 * copy. Every forgetting is also logged with a rising stamp, so that a size measured across a
 * change can be refused. The maps and the log have no lock, so the store's methods must not run at
 * the same time.
 */
#include "FolderSizeStore.h"

#include "FolderSizeIndex.h"

#include "core/platform/AppPaths.h"
#include "core/platform/FileOps.h"
#include "core/platform/JsonStore.h"
#include "core/platform/JsonText.h"
#include "core/platform/Threading.h"

#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int64_t referenceDateMSecs = 978307200000; // 2001-01-01T00:00:00Z since 1970, in ms
constexpr double dateLimitSeconds = 1e12;            // beyond this a date loses its milliseconds

// One serial queue for the process, so writes happen one after another in the order queued.
SerialQueue& writer()
{
    return SerialQueue::named(u"vorel.foldersize.store"_s);
}

// "/" is related only to itself: the separator is added before the test.
bool related(const QString& stored, const QString& key)
{
    // Holds in both directions: "/a" and "/a/b" are related whichever is stored, while "/a" and
    // "/ab" are not, thanks to the separator.
    return stored == key || stored.startsWith(key + u'/') || key.startsWith(stored + u'/');
}

} // namespace

// The newest copy of the written entries that the writer has not taken yet,
// shared with the writer's queue (which may outlive the store).
struct FolderSizeStore::PendingWrite {
    std::mutex lock;
    // Has a value exactly while a queued write has not yet taken it; save() relies on this to
    // queue no second one.
    std::optional<QHash<QString, Saved>> entries;
};

// The spellings asked for and their answers, shared with the resolving thread
// (which may outlive the store while it waits on a share that hangs).
struct FolderSizeStore::Resolver {
    // Called without the lock. It is also handed out through recorded(), so it must bear being
    // called from other threads.
    Resolve resolve;
    std::mutex lock;
    std::condition_variable answered;
    std::condition_variable work;
    std::deque<QString> waiting;
    QSet<QString> asked; // waiting or being resolved
    QList<std::pair<QString, QString>> answers;
    QString overdue;     // a spelling whose answer a caller stopped waiting for
    // Changes only under the lock. The thread clears it before letting the lock go for the last
    // time, so ask() either finds a thread that will still see the new work or starts another.
    bool running = false;
    // True for the built-in resolver only; it permits the shortcut in Recorded::canonical().
    bool byRealPath = false;

    // Under lock. A spelling already asked for, or one beyond the limit, is
    // not asked again (the latter stays its own key).
    static void ask(const std::shared_ptr<Resolver>& self, const QString& path)
    {
        if (self->asked.contains(path) || self->waiting.size() >= size_t(spellingsLimit))
            return;
        self->waiting.push_back(path);
        self->asked.insert(path);
        if (self->running) {
            self->work.notify_one();
            return;
        }
        try {
            // The new thread has to wait for the lock the caller of ask() holds, so running is set
            // before it looks at anything. It owns a reference to this state, which is why it can
            // be detached.
            std::thread(&Resolver::run, self).detach();
            self->running = true;
        } catch (const std::system_error&) {
            // The lock has been held since the push, so the last element is still this path.
            self->waiting.pop_back(); // no thread: the spelling stays its own key
            self->asked.remove(path);
        }
    }

    static void run(const std::shared_ptr<Resolver> self)
    {
        std::unique_lock guard(self->lock);
        // Stays a while after its last answer, so a run of spellings is not a
        // run of thread starts.
        while (!self->waiting.empty()
               || self->work.wait_for(guard, std::chrono::seconds(2), [&] { return !self->waiting.empty(); })) {
            const QString path = std::move(self->waiting.front());
            self->waiting.pop_front();
            // Resolving may hang, so the lock is let go meanwhile; callers can still add spellings
            // and collect answers.
            guard.unlock();
            QString canonical = self->resolve(path);
            guard.lock();
            // The path leaves asked in the same locked step that adds its answer, so a caller that
            // stops waiting on asked finds the answer there.
            self->asked.remove(path);
            self->answers.append({path, std::move(canonical)});
            if (self->overdue == path)
                self->overdue.clear();
            self->answered.notify_all();
        }
        self->running = false;
    }
};

FolderSizeStore::FolderSizeStore(const std::optional<QUrl>& file, int maxSaved, NetworkTest isNetwork, Clock now,
                                 Resolve resolve)
    : file_(file), maxSaved_(std::max(0, maxSaved)), isNetwork_(std::move(isNetwork)), now_(std::move(now)),
      resolver_(std::make_shared<Resolver>()), pendingWrite_(std::make_shared<PendingWrite>())
{
    // Must be read before resolve is moved from on the next line.
    resolver_->byRealPath = !resolve;
    resolver_->resolve = resolve ? std::move(resolve) : Resolve([](const QString& path) {
        return FileOps::decodePath(FileOps::canonicalPath(FileOps::encodePath(path)));
    });
    if (!file_)
        return;
    // A missing, unreadable or refused file leaves the store empty. The keys are taken as written;
    // their canonical forms are asked for at first use.
    const JsonStore::Loaded stored = JsonStore::load(file_->toLocalFile());
    if (stored.state != JsonStore::LoadState::Loaded)
        return;
    const std::optional<QHash<QString, Saved>> loaded = decode(stored.document);
    if (!loaded)
        return;
    saved_ = *loaded;
    for (auto it = saved_.cbegin(); it != saved_.cend(); ++it)
        sizes_.insert(it.key(), it->size);
}

// Waits for neither the resolving thread nor the writer, since both hold their shared state
// themselves. Use flush() first when the file must be on disk.
FolderSizeStore::~FolderSizeStore() = default;

QUrl FolderSizeStore::networkFolderSizesURL()
{
    return QUrl::fromLocalFile(AppPaths::appFile(u"index/network-foldersizes.json"_s));
}

QJsonDocument FolderSizeStore::encode(const QHash<QString, Saved>& saved)
{
    QJsonObject object;
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        if (!JsonText::isCleanText(it.key()))
            continue; // a name that is not UTF-8 cannot be a JSON key; kept in memory only
        // A date of 2001-01-01T00:01:01.500Z is written as 61.5.
        const double seconds = double(it->date.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
        object.insert(it.key(), QJsonObject{{u"size"_s, it->size.toJson()}, {u"date"_s, seconds}});
    }
    return QJsonDocument(object);
}

std::optional<QHash<QString, FolderSizeStore::Saved>> FolderSizeStore::decode(const QJsonDocument& document)
{
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    QHash<QString, Saved> saved;
    saved.reserve(object.size());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isObject() || !JsonText::isCleanText(it.key()))
            return std::nullopt;
        const QJsonObject entry = it.value().toObject();
        const std::optional<FolderSize> size = FolderSize::fromJson(entry.value(u"size"_s));
        const QJsonValue date = entry.value(u"date"_s);
        // Written as a negated comparison so that NaN is refused too. One bad entry refuses the
        // whole file.
        if (!size || !date.isDouble() || !(std::abs(date.toDouble()) <= dateLimitSeconds))
            return std::nullopt;
        // Rounding recovers the exact millisecond where the seconds have no exact binary form:
        // 61.5 becomes 61500 ms after the reference date.
        const int64_t msecs = std::llround(date.toDouble() * 1000.0) + referenceDateMSecs;
        saved.insert(it.key(), Saved{*size, QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC)});
    }
    return saved;
}

// May block for up to resolveWait on a spelling not seen before. On a timeout the path itself is
// returned, and merge() later moves what was stored under it.
QString FolderSizeStore::key(const QString& path)
{
    takeAnswers();
    if (const auto it = spellings_.constFind(path); it != spellings_.cend())
        return it.value();
    {
        std::unique_lock guard(resolver_->lock);
        // When ask() declines because too many are waiting, the path is not in asked, so the wait
        // below ends at once.
        Resolver::ask(resolver_, path);
        // While an earlier answer is overdue the resolving thread is stuck
        // behind it: waiting again would only stall the caller once more.
        if (resolver_->overdue.isEmpty()
            && !resolver_->answered.wait_for(guard, resolveWait, [&] { return !resolver_->asked.contains(path); }))
            resolver_->overdue = path;
    }
    takeAnswers();
    return spellings_.value(path, path);
}

void FolderSizeStore::takeAnswers()
{
    QList<std::pair<QString, QString>> answers;
    {
        std::lock_guard guard(resolver_->lock);
        // Swapped out so that the lock is not held while merge() reworks the maps and perhaps
        // queues a write.
        answers.swap(resolver_->answers);
    }
    for (const auto& [spelling, canonical] : std::as_const(answers)) {
        // Emptied whole when over the limit; a spelling lost this way is simply resolved again
        // when next asked for.
        if (spellings_.size() > spellingsLimit)
            spellings_.clear();
        spellings_.insert(spelling, canonical);
        merge(spelling, canonical);
    }
}

// Moves what was kept under a spelling to its canonical key, after repeating there a forgetting
// made before the answer was known.
void FolderSizeStore::merge(const QString& spelling, const QString& canonical)
{
    const auto forgotten = forgottenUnresolved_.constFind(spelling);
    const std::optional<bool> withRelated =
        forgotten == forgottenUnresolved_.cend() ? std::nullopt : std::optional<bool>(forgotten.value());
    // Dropped even when the spelling proves canonical, as the forgetting has then already reached
    // the right key.
    forgottenUnresolved_.remove(spelling);
    if (spelling == canonical)
        return;
    // What the canonical key held when the spelling was forgotten is stale too.
    if (withRelated) {
        forgetAround(canonical, *withRelated);
        // Logged under the canonical key as well, so that a measurement already under way for that
        // key is refused.
        rememberChange(canonical, *withRelated ? Change::Reach::around : Change::Reach::exact);
    }
    const std::optional<FolderSize> size =
        sizes_.contains(spelling) ? std::optional<FolderSize>(sizes_.take(spelling)) : std::nullopt;
    if (const auto entry = saved_.constFind(spelling); entry != saved_.cend()) {
        // Copied first, because removing the entry invalidates the iterator.
        const Saved moving = entry.value();
        saved_.remove(spelling);
        const auto holder = saved_.constFind(canonical);
        // On equal dates the entry already under the canonical key stays.
        if (holder == saved_.cend() || holder->date < moving.date) {
            saved_.insert(canonical, moving);
            sizes_.insert(canonical, moving.size);
        }
        save();
    } else if (size && !sizes_.contains(canonical)) {
        sizes_.insert(canonical, *size);
    }
}

void FolderSizeStore::forgetAround(const QString& k, bool withRelated)
{
    // Entries are only removed below, so an unchanged count means nothing written was touched and
    // no write is needed.
    const qsizetype before = saved_.size();
    if (withRelated) {
        sizes_.removeIf([&k](const auto& entry) { return related(entry.key(), k); });
        saved_.removeIf([&k](const auto& entry) { return related(entry.key(), k); });
    } else {
        sizes_.remove(k);
        saved_.remove(k);
    }
    if (saved_.size() != before)
        save();
}

void FolderSizeStore::normalizeIfNeeded()
{
    if (loadedKeysNormalized_)
        return;
    // Runs once and only asks, without waiting: the loaded keys are merged as answers come in.
    // Keys beyond the resolver's limit stay as they were written.
    loadedKeysNormalized_ = true;
    std::lock_guard guard(resolver_->lock);
    for (auto it = saved_.cbegin(); it != saved_.cend(); ++it)
        Resolver::ask(resolver_, it.key());
}

std::optional<FolderSize> FolderSizeStore::size(const QString& path)
{
    normalizeIfNeeded();
    const auto it = sizes_.constFind(key(path));
    if (it == sizes_.cend())
        return std::nullopt;
    return it.value();
}

FolderSizeStore::Recorded FolderSizeStore::recorded()
{
    normalizeIfNeeded();
    // Merges the answers already in, without waiting for others; Recorded::size() resolves the
    // spellings not known by then.
    takeAnswers();
    return Recorded{sizes_, spellings_, resolver_->resolve, resolver_->byRealPath, {}, {}};
}

std::optional<FolderSize> FolderSizeStore::Recorded::size(const QString& path) const
{
    // Saves the resolving, which here runs on the caller's thread with no time limit.
    if (sizes.isEmpty())
        return std::nullopt;
    const auto spelled = spellings.constFind(path);
    const QString key = spelled != spellings.cend() ? spelled.value() : canonical(path);
    if (const auto it = sizes.constFind(key); it != sizes.cend())
        return it.value();
    // Recorded under the spelling while its answer was still out.
    if (const auto it = sizes.constFind(path); it != sizes.cend())
        return it.value();
    return std::nullopt;
}

// What resolve(path) answers. By real path, an entry that is not a link
// resolves as its folder does, followed by its name: one lstat, not a walk.
QString FolderSizeStore::Recorded::canonical(const QString& path) const
{
    // The shortcut needs a parent other than "/" and a name after the slash; other paths are
    // resolved whole.
    const qsizetype slash = path.lastIndexOf(u'/');
    if (!byRealPath || slash <= 0 || slash == path.size() - 1)
        return resolve(path);
    struct stat info {};
    if (::lstat(FileOps::encodePath(path).constData(), &info) != 0 || S_ISLNK(info.st_mode))
        return resolve(path);
    const QString parent = path.left(slash);
    // Entries of one folder asked for in a row share a single resolve of their parent. This writes
    // to members of a const object, so one Recorded must not be used from two threads at once.
    if (parent != lastParent) {
        lastParent = parent;
        lastParentCanonical = resolve(parent);
    }
    // If "/home/link" resolves to "/data", "/home/link/doc" gives "/data/doc". A parent that
    // resolves to "/" is replaced by nothing, as the kept part already starts with a slash.
    return (lastParentCanonical == u"/"_s ? QString() : lastParentCanonical) + path.mid(slash);
}

void FolderSizeStore::setSize(const std::optional<FolderSize>& size, const QString& path)
{
    normalizeIfNeeded();
    const QString k = key(path);
    if (size)
        sizes_.insert(k, *size);
    else
        sizes_.remove(k);
    // Without a network test, or for a folder that is not on a network, the size stays in memory
    // only.
    if (!isNetwork_ || !isNetwork_(k))
        return;
    if (size)
        saved_.insert(k, Saved{*size, now_ ? now_().toUTC() : QDateTime::currentDateTimeUtc()});
    else
        saved_.remove(k);
    save();
}

std::optional<QDateTime> FolderSizeStore::saved(const QString& path)
{
    normalizeIfNeeded();
    const auto it = saved_.constFind(key(path));
    if (it == saved_.cend())
        return std::nullopt;
    return it->date;
}

qsizetype FolderSizeStore::savedCount() const
{
    // Two spellings of one folder count twice until their answers have been merged.
    return saved_.size();
}

void FolderSizeStore::remove(const QString& path)
{
    normalizeIfNeeded();
    const QString k = key(path);
    forgetAround(k, false);
    // Logged even when nothing was stored, since a measurement under way may be about to deliver a
    // stale size.
    rememberChange(k, Change::Reach::exact);
    // The key was then only the path itself, so merge() must repeat this under the canonical key.
    if (!spellings_.contains(path))
        rememberUnresolved(path, false);
}

void FolderSizeStore::invalidate(const QString& around)
{
    normalizeIfNeeded();
    const QString k = key(around);
    // For "/a/b" this drops "/a" and "/a/b/c" but keeps "/a/c".
    forgetAround(k, true);
    rememberChange(k, Change::Reach::around);
    if (!spellings_.contains(around))
        rememberUnresolved(around, true);
}

// Takes the paths as the index spells them, so they are used as keys directly, with no resolving
// and no wait.
void FolderSizeStore::forgetChanged(const QStringList& folders, const QStringList& subtrees)
{
    normalizeIfNeeded();
    takeAnswers();
    // The written sizes are those of network folders, which the index never
    // follows: what it saw says nothing of them.
    const auto forget = [this](const QString& key) {
        if (!saved_.contains(key))
            sizes_.remove(key);
    };
    for (const QString& folder : folders)
        rememberChange(folder, Change::Reach::atOrAbove);
    for (const QString& subtree : subtrees)
        rememberChange(subtree, Change::Reach::subtree);
    for (const QString& folder : folders) {
        // Walks up the parents, whose totals include the change: "/a/b/c" forgets itself, "/a/b",
        // "/a" and "/". The last step is spelled out because left(0) would give an empty path.
        for (QString path = folder;;) {
            forget(path);
            const qsizetype slash = path.lastIndexOf(u'/');
            if (slash < 0 || path == u"/"_s)
                break;
            path = slash == 0 ? u"/"_s : path.left(slash);
        }
    }
    for (const QString& subtree : subtrees) {
        sizes_.removeIf([this, &subtree](const auto& entry) {
            // "/" is tested apart because related() links it to nothing else, though its total
            // covers every subtree.
            return !saved_.contains(entry.key())
                && (subtree == u"/"_s || entry.key() == u"/"_s || related(entry.key(), subtree));
        });
    }
}

bool FolderSizeStore::Change::concerns(const QString& key) const
{
    switch (reach) {
    case Reach::exact:
        return key == path;
    case Reach::around:
        return related(key, path);
    case Reach::atOrAbove:
        // A change directly in "/a/b" alters the totals of "/a/b", "/a" and "/", but not that of
        // "/a/b/c".
        return key == path || key == u"/"_s || path.startsWith(key + u'/');
    case Reach::subtree:
        return path == u"/"_s || key == u"/"_s || related(key, path);
    }
    return true;
}

void FolderSizeStore::rememberChange(const QString& path, Change::Reach reach)
{
    // The log is bounded. Once the change stamped 7 is dropped, a measurement begun at 6 can no
    // longer be judged and is refused, while one begun at 7 already came after it.
    if (changes_.size() >= changesKept)
        forgottenBefore_ = changes_.takeFirst().stamp;
    changes_.append(Change{++changeStamp_, path, reach});
}

// Stores the size only if no logged change later than measuredSince concerns the folder; otherwise
// returns false and leaves what is stored.
bool FolderSizeStore::setSize(const std::optional<FolderSize>& size, const QString& path, uint64_t measuredSince)
{
    normalizeIfNeeded();
    // Comes before the checks, because merging answers here may log further changes.
    const QString k = key(path);
    if (measuredSince < forgottenBefore_)
        return false;
    // Stamps rise along the list, so going backwards the search can stop at the first one not
    // later than measuredSince. Both names are tested, as a change may have been logged under
    // either.
    for (qsizetype i = changes_.size() - 1; i >= 0 && changes_.at(i).stamp > measuredSince; --i)
        if (changes_.at(i).concerns(k) || changes_.at(i).concerns(path))
            return false;
    setSize(size, path);
    return true;
}

void FolderSizeStore::rememberUnresolved(const QString& spelling, bool withRelated)
{
    if (forgottenUnresolved_.size() > spellingsLimit)
        forgottenUnresolved_.clear();
    // The wider forgetting sticks: an invalidate() followed by a remove() of the same spelling
    // still drops related folders when the answer comes.
    forgottenUnresolved_[spelling] = forgottenUnresolved_.value(spelling) || withRelated;
}

void FolderSizeStore::flush() const
{
    // An empty job that is waited for returns only after the writes queued before it.
    writer().sync([] {});
}

void FolderSizeStore::save()
{
    if (saved_.size() > maxSaved_) {
        std::vector<std::pair<QDateTime, QString>> byDate;
        byDate.reserve(size_t(saved_.size()));
        for (auto it = saved_.cbegin(); it != saved_.cend(); ++it)
            byDate.emplace_back(it->date, it.key());
        // Newest first, so the oldest entries fall away. Their sizes remain in sizes_ for this
        // run.
        std::sort(byDate.begin(), byDate.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QHash<QString, Saved> kept;
        kept.reserve(maxSaved_);
        for (int i = 0; i < maxSaved_; ++i)
            kept.insert(byDate[size_t(i)].second, saved_.value(byDate[size_t(i)].second));
        saved_ = std::move(kept);
    }
    if (!file_)
        return;
    // A copy still waiting for the writer is replaced; only a new one queues a write.
    bool queue = false;
    {
        const std::lock_guard guard(pendingWrite_->lock);
        queue = !pendingWrite_->entries.has_value();
        pendingWrite_->entries = saved_;
    }
    if (!queue)
        return;
    // Captures the path and the shared copy rather than the store, which may be gone when the job
    // runs.
    writer().async([path = file_->toLocalFile(), pending = pendingWrite_] {
        QHash<QString, Saved> copy;
        {
            const std::lock_guard guard(pending->lock);
            copy = std::move(*pending->entries);
            // Moving the value out leaves the optional engaged, so without this reset no later
            // save() would queue a write.
            pending->entries.reset();
        }
        // A failure leaves the previous file; the next change writes again.
        [[maybe_unused]] const auto written = JsonStore::save(path, encode(copy), QJsonDocument::Compact);
    });
}
