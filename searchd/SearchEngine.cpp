/*
 * Keeps a searchable index of folder trees in step with the disk. Opens, rescans and saves run one
 * after another on control_, where rebuild() walks the disk and swaps the new index in; searches
 * run on their own pool under a shared lock of indexMutex_. File system events pass from receive()
 * to the applier, which applies them or, during a rebuild, holds them back for replay after the
 * swap. Where eventsMutex_ is held together with another mutex, it is taken first; keep that order
 * to avoid deadlock.
 */
#include "SearchEngine.h"

#include "IndexBuilder.h"
#include "SearchExecutor.h"
#include "core/search/SearchQuery.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <sys/inotify.h>

namespace {

// Limits the ids kept by cancel() for which no search was running.
constexpr qsizetype MaxRememberedCancels = 256;
// 1,048,576 events; a batch that would exceed this during a rebuild is dropped, and a rescan makes
// up for it.
constexpr size_t MaxPendingEvents = 1 << 20;

// Settings are compared whole with those in the cache, and isExcluded() looks for the exact path,
// so "/data/tmp/" and "/data/tmp" must end up spelled alike.
IndexSettings normalizedSettings(IndexSettings settings)
{
    settings.root = BytePath::withoutTrailingSlashes(settings.root);
    for (QByteArray& e : settings.excludes)
        e = BytePath::withoutTrailingSlashes(e);
    for (QByteArray& i : settings.includes)
        i = BytePath::withoutTrailingSlashes(i);
    return settings;
}

QByteArray replyText(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray failureReply(const QString& message)
{
    return replyText({{QStringLiteral("status"), QStringLiteral("error")}, {QStringLiteral("message"), message}});
}

QByteArray cancelledReply()
{
    return replyText({{QStringLiteral("status"), QStringLiteral("cancelled")}});
}

} // namespace

SearchEngine::SearchEngine(Timing timing, QObject* parent)
    : QObject(parent), timing_(timing)
{
    // One thread that never expires: opens, rescans and saves cannot overlap, so there is at most
    // one rebuild using building_ and one writer of the cache file.
    control_.setMaxThreadCount(1);
    control_.setExpiryTimeout(-1);
    control_.setObjectName(QStringLiteral("searchd.index"));
    searches_.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    // One fewer than the cores, within 1 to 7: a single core gives 0 and is raised to 1, 4 cores
    // give 3, 16 give 7.
    scanners_.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 7));
    scanners_.setExpiryTimeout(-1);
    fallbackTimer_.setInterval(int(timing_.fallbackRescan.count()));
    connect(&fallbackTimer_, &QTimer::timeout, this, [this] { scheduleRescan(); });
    applier_ = std::make_unique<SerialQueue>(QStringLiteral("searchd.events"));
    events_ = timing_.events ? timing_.events : &FileSystemEvents::shared();
    client_ = events_->addClient([this](const QList<FileSystemEvents::Event>& events) { receive(events); });
}

// First everything is told to stop, then the pools are waited for. The client is removed before
// applier_ is reset, because receive() posts to the applier. Searches are waited for before
// scanners_, because a running search hands work to that pool.
SearchEngine::~SearchEngine()
{
    stop_ = true;
    abandon_ = true;
    generation_.fetch_add(1);
    {
        std::lock_guard lock(searchesMutex_);
        for (const auto& flag : std::as_const(running_))
            flag->store(true);
    }
    if (client_)
        events_->removeClient(client_);
    control_.waitForDone();
    searches_.waitForDone();
    applier_.reset();
    scanners_.waitForDone();
}

// Only the newest open needs to do the work: raising generation_ makes older queued ones return at
// once, and abandon_ stops a walk in progress. The callbacks gather in pendingOpens_, so when B
// overtakes A before A has answered, both callers get the answer together. Until then isOpen_ is
// false, and searches are refused.
void SearchEngine::open(const IndexSettings& settings, const QString& cachePath, OpenDone done)
{
    const uint64_t generation = generation_.fetch_add(1) + 1;
    abandon_ = true;
    {
        std::lock_guard lock(stateMutex_);
        pendingOpens_.push_back(std::move(done));
        isOpen_ = false;
    }
    settled_ = false;
    control_.start([this, generation, settings = normalizedSettings(settings), cachePath] {
        if (superseded(generation))
            return;
        // Cleared here on the control thread rather than in open(), where it would let the walk
        // that is to be stopped go on.
        abandon_ = false;
        runOpen(generation, settings, cachePath);
    });
}

// The callbacks are swapped out and run without stateMutex_, so one that calls open() again does
// not deadlock; its own callback goes into the emptied list.
void SearchEngine::finishOpens(bool ok, quint64 count)
{
    std::vector<OpenDone> done;
    {
        std::lock_guard lock(stateMutex_);
        isOpen_ = ok;
        done.swap(pendingOpens_);
    }
    for (const OpenDone& d : done)
        d(ok, count);
}

// Answers the open as early as it can. With a cache written for the same settings, that index is
// served at once and replaced when a complete new one is ready. Otherwise the open is answered
// after the walk, when names can be found but sizes and times are still being read. A root that is
// not an absolute path to a folder drops the index and answers false.
void SearchEngine::runOpen(uint64_t generation, IndexSettings settings, QString cachePath)
{
    QFileInfo root(FileOps::decodePath(settings.root));
    {
        std::lock_guard lock(stateMutex_);
        settings_ = settings;
        cachePath_ = cachePath;
    }
    if (!settings.root.startsWith('/') || !root.isDir()) {
        {
            std::unique_lock lock(indexMutex_);
            index_.reset();
        }
        finishOpens(false, 0);
        return;
    }

    if (!cachePath.isEmpty() && QFile::exists(cachePath)) {
        std::expected<IndexCache::Contents, QString> cached = IndexCache::read(cachePath);
        if (cached && cached->settings == settings) {
            quint64 count;
            {
                std::lock_guard events(eventsMutex_);
                std::unique_lock lock(indexMutex_);
                index_ = std::move(cached->index);
                count = index_->itemCount();
                // Events held back so far belong to the index being replaced.
                pending_.clear();
            }
            // early is false here: the cached index already has sizes and times, so it stays in
            // service until the new one has them too.
            finishOpens(true, count);
            // Serve from the cache while the disk is read again.
            if (rebuild(generation, false, {})) {
                writeCache();
                settled_ = true;
            }
            return;
        }
        if (!cached)
            qWarning("searchd: %s Building the index again.", qPrintable(cached.error()));
    }

    const bool done = rebuild(generation, true, [this] {
        std::shared_lock lock(indexMutex_);
        const quint64 count = index_ ? index_->itemCount() : 0;
        // Released before the callbacks run, so that they do not hold up writers of the index.
        lock.unlock();
        finishOpens(true, count);
    });
    if (done) {
        writeCache();
        settled_ = true;
    }
}

// Reads the disk into a new index beside the one in use. With early set, the index is swapped in
// after the walk and published() is called before sizes and times are read; otherwise the swap
// waits for them. Returns true only when everything was read and no newer open came in, which is
// the callers' condition for writing the cache. Runs on the control thread only.
bool SearchEngine::rebuild(uint64_t generation, bool early, const std::function<void()>& published)
{
    IndexSettings settings;
    {
        std::lock_guard lock(stateMutex_);
        settings = settings_;
    }
    {
        std::lock_guard events(eventsMutex_);
        // Set before the walk starts, so that a change in a folder already read is held back in
        // pending_ instead of going to the old index, where the swap would lose it.
        rebuilding_ = true;
        pending_.clear();
        pendingOverflow_ = false;
    }
    exhausted_ = false;
    {
        std::lock_guard lock(watchMutex_);
        // Watches made by this walk are gathered apart from watched_, which goes on describing the
        // index in use until the swap.
        building_.clear();
    }
    const std::atomic<bool>* stopFlag = &abandon_;

    WalkOptions options;
    options.roots.append(settings.root);
    options.roots.append(settings.includes);
    options.excludes = settings.excludes;
    options.stop = stopFlag;
    options.watch = [this](const QByteArray& path, int fd) { watchFolder(path, fd, building_); };
    {
        std::shared_lock lock(indexMutex_);
        // The index in use gives the estimate of how much room the new one needs.
        if (index_) {
            options.expectedEntries = index_->liveCount();
            options.expectedNameBytes = index_->names().size();
        }
    }
    IndexBuilder::Walk walk = IndexBuilder::walk(options);
    // The walk's result is thrown away and the index in use stays.
    if (walk.stopped || superseded(generation)) {
        std::lock_guard events(eventsMutex_);
        rebuilding_ = false;
        return false;
    }

    // eventsMutex_ is held from the swap to the end of the replay, so the applier cannot slip
    // newer events in before the held ones or between them.
    auto swapIn = [&] {
        std::lock_guard events(eventsMutex_);
        {
            std::unique_lock lock(indexMutex_);
            walk.index->shrink();
            index_ = std::move(walk.index);
        }
        {
            // Folders that are no longer indexed (another root, a new exclude) stop being followed.
            std::lock_guard lock(watchMutex_);
            // With /a and /a/b watched before and /a and /a/c found now, only /a/b is unwatched.
            for (const QByteArray& path : std::as_const(watched_))
                if (!building_.contains(path))
                    events_->unwatch(client_, path);
            watched_.swap(building_);
            building_.clear();
        }
        rebuilding_ = false;
        const bool overflow = pendingOverflow_;
        QList<FileSystemEvents::Event> replay;
        replay.swap(pending_);
        pendingOverflow_ = false;
        // Some events were lost, so replaying the rest would leave gaps; a further rescan covers
        // them all.
        if (overflow)
            scheduleRescan();
        else
            applyEvents(replay);
    };

    bool finished;
    if (early) {
        // Set before the swap, as walk.folders refers to entries by number: compactIfWorthIt()
        // must not renumber them until the sizes and times are in.
        statsRunning_ = true;
        swapIn();
        published();
        // The locks are taken per call, shared for reading and exclusive for applying a batch, so
        // searches get their turn in between.
        finished = IndexBuilder::stat(
            walk.folders,
            [this](const std::function<void(const NameIndex&)>& fn) {
                std::shared_lock lock(indexMutex_);
                fn(*index_);
            },
            [this](const std::vector<IndexBuilder::Facts>& facts) {
                std::unique_lock lock(indexMutex_);
                IndexBuilder::apply(*index_, facts);
            },
            0, stopFlag);
        statsRunning_ = false;
    } else {
        // Nobody else can see this index yet, so it is filled without a lock.
        NameIndex& fresh = *walk.index;
        finished = IndexBuilder::stat(
            walk.folders, [&fresh](const std::function<void(const NameIndex&)>& fn) { fn(fresh); },
            [&fresh](const std::vector<IndexBuilder::Facts>& facts) { IndexBuilder::apply(fresh, facts); }, 0, stopFlag);
        if (finished)
            swapIn();
        else {
            std::lock_guard events(eventsMutex_);
            rebuilding_ = false;
        }
    }
    updateHealth();
    return finished && !superseded(generation);
}

void SearchEngine::rescan(std::function<void(quint64)> done)
{
    control_.start([this, done = std::move(done)] { runRescan(done); });
}

void SearchEngine::runRescan(std::function<void(quint64)> done)
{
    // Cleared at the start, not at the end: an event that asks for a rescan while this one runs
    // may concern a folder already read, and so has to queue another.
    rescanQueued_ = false;
    bool open;
    {
        std::lock_guard lock(stateMutex_);
        open = isOpen_;
    }
    if (open && rebuild(generation_.load(), false, {})) {
        writeCache();
        settled_ = true;
    }
    if (done)
        done(itemCount());
}

// Requests that come while one is already queued are merged into it.
void SearchEngine::scheduleRescan()
{
    if (rescanQueued_.exchange(true))
        return;
    control_.start([this] { runRescan({}); });
}

void SearchEngine::save(std::function<void(bool)> done)
{
    control_.start([this, done = std::move(done)] { done(writeCache()); });
}

// Runs on the control thread only. Returns false when nothing is open, no cache path is set or
// writing fails. The shared lock is held during the write, so searches go on while changes to the
// index wait.
bool SearchEngine::writeCache()
{
    IndexSettings settings;
    QString path;
    {
        std::lock_guard lock(stateMutex_);
        if (!isOpen_ || cachePath_.isEmpty())
            return false;
        settings = settings_;
        path = cachePath_;
    }
    std::expected<void, QString> written;
    {
        std::shared_lock lock(indexMutex_);
        if (!index_)
            return false;
        written = IndexCache::save(path, *index_, settings);
    }
    if (!written)
        qWarning("searchd: %s", qPrintable(written.error()));
    return written.has_value();
}

// The flag is registered before the task is queued, so cancel() can reach a search that has not
// started yet. A cancel that came first is used up here and answered without searching. Since a
// cancel arriving after its search has ended is remembered too, callers need a fresh id for each
// search.
void SearchEngine::search(const QByteArray& query, qint64 limit, bool caseInsensitive, const QString& requestId,
                          SearchDone done)
{
    auto flag = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(searchesMutex_);
        if (cancelledEarly_.remove(requestId)) {
            done(cancelledReply(), {});
            return;
        }
        running_.insert(requestId, flag);
    }
    searches_.start([this, query, limit, caseInsensitive, requestId, flag, done = std::move(done)] {
        auto finish = [&](QByteArray reply, QByteArrayList paths = {}) {
            {
                std::lock_guard lock(searchesMutex_);
                // A second search with the same id has replaced the flag; the first must not
                // remove that entry when it ends.
                if (running_.value(requestId) == flag)
                    running_.remove(requestId);
            }
            done(std::move(reply), std::move(paths));
        };
        bool open;
        {
            std::lock_guard lock(stateMutex_);
            open = isOpen_;
        }
        SearchOutcome outcome;
        QList<QByteArray> candidates;
        SearchQuery parsed;
        {
            // Held while the query is parsed as well as run, because isFolder looks paths up in
            // the index.
            std::shared_lock lock(indexMutex_);
            if (!open || !index_)
                return finish(failureReply(QStringLiteral("The index is not open.")));
            const NameIndex& index = *index_;
            auto isFolder = [&index](const QByteArray& path) {
                const std::optional<uint32_t> e = index.find(std::string_view(path.constData(), size_t(path.size())));
                return e && index.kind(*e) == EntryKind::Folder;
            };
            std::expected<SearchQuery, QString> q = SearchQuery::parse(query, caseInsensitive, isFolder);
            if (!q)
                return finish(failureReply(q.error()));
            parsed = std::move(*q);
            outcome = SearchExecutor::run(index, parsed, limit, *flag, &scanners_,
                                          parsed.content.isEmpty() ? nullptr : &candidates);
        }
        // File contents are read after the index lock is released, so slow files do not hold up
        // changes to the index. This works because the candidates are paths, not entry numbers,
        // which a compaction could change.
        if (!outcome.cancelled && !parsed.content.isEmpty())
            outcome = SearchExecutor::readContents(candidates, parsed, limit, *flag);
        if (outcome.cancelled || flag->load())
            return finish(cancelledReply());
        finish(replyText({{QStringLiteral("status"), QStringLiteral("ok")}, {QStringLiteral("total"), qint64(outcome.total)}}),
               std::move(outcome.paths));
    });
}

void SearchEngine::cancel(const QString& requestId)
{
    std::lock_guard lock(searchesMutex_);
    if (const auto flag = running_.value(requestId)) {
        flag->store(true);
        return;
    }
    // Ids whose search has already ended are never claimed, so at 256 the whole set is emptied
    // before the new id goes in.
    if (cancelledEarly_.size() >= MaxRememberedCancels)
        cancelledEarly_.clear();
    cancelledEarly_.insert(requestId);
}

QString SearchEngine::health() const
{
    std::lock_guard lock(stateMutex_);
    return health_;
}

quint64 SearchEngine::itemCount() const
{
    std::shared_lock lock(indexMutex_);
    return index_ ? index_->itemCount() : 0;
}

size_t SearchEngine::indexMemoryBytes() const
{
    std::shared_lock lock(indexMutex_);
    return index_ ? index_->memoryBytes() : 0;
}

// Works out the health line and does nothing more if it is unchanged. The fallback rescan timer
// runs while changes may go unnoticed, either because the watches ran out or because there is no
// event client. exhausted_ is reset by each rebuild, so a later one can clear the message.
void SearchEngine::updateHealth()
{
    const bool exhausted = exhausted_.load() || client_ == 0;
    const QString text = exhausted
        ? QStringLiteral("The system allows no more folder watches (fs.inotify.max_user_watches), so changes are "
                         "picked up by a rescan every %1 minutes.")
              .arg(std::max<qint64>(1, timing_.fallbackRescan.count() / 60000))
        : QString();
    {
        std::lock_guard lock(stateMutex_);
        if (health_ == text)
            return;
        health_ = text;
    }
    if (exhausted)
        qWarning("searchd: %s", qPrintable(text));
    // Queued to this object's thread, because a QTimer may only be started and stopped in the
    // thread it lives in.
    QMetaObject::invokeMethod(this, [this, exhausted, text] {
        if (exhausted)
            fallbackTimer_.start();
        else
            fallbackTimer_.stop();
        Q_EMIT healthChanged(text);
    }, Qt::QueuedConnection);
}

bool SearchEngine::isExcluded(const QByteArray& path) const
{
    if (IndexBuilder::isPseudoPath(path))
        return true;
    std::lock_guard lock(stateMutex_);
    return settings_.excludes.contains(path);
}

void SearchEngine::receive(const QList<FileSystemEvents::Event>& events)
{
    // The reader thread only hands over; the work runs on the applier.
    std::lock_guard lock(inboxMutex_);
    inbox_.append(events);
    if (draining_)
        return;
    draining_ = true;
    // At most one drain is waiting at a time. It takes the inbox and clears draining_ under the
    // same lock, so events that arrive later post a new drain and none are left behind.
    applier_->async([this] {
        QList<FileSystemEvents::Event> batch;
        {
            std::lock_guard lock(inboxMutex_);
            batch.swap(inbox_);
            draining_ = false;
        }
        onEvents(std::move(batch));
    });
}

void SearchEngine::onEvents(QList<FileSystemEvents::Event> events)
{
    std::lock_guard lock(eventsMutex_);
    if (rebuilding_) {
        for (const FileSystemEvents::Event& e : std::as_const(events))
            if (e.mask & IN_Q_OVERFLOW)
                pendingOverflow_ = true;
        if (size_t(pending_.size() + events.size()) > MaxPendingEvents)
            pendingOverflow_ = true;
        else
            pending_.append(events);
        return;
    }
    applyEvents(events);
}

// Called for folders met by a walk, with building_ during a rebuild and watched_ for a newly found
// folder. Running out of watches sets exhausted_ and the walk goes on; any other error just leaves
// this folder unwatched.
void SearchEngine::watchFolder(const QByteArray& path, int fd, QSet<QByteArray>& into)
{
    if (!client_)
        return;
    if (timing_.watchLimit > 0 && events_->watchCount(client_) >= timing_.watchLimit) {
        exhausted_ = true;
        return;
    }
    // By path (links are not followed): the walk has only just opened the
    // folder, and naming it through its descriptor costs a third more time.
    Q_UNUSED(fd);
    const std::expected<void, int> watched = events_->watch(client_, path);
    if (!watched) {
        if (watched.error() == ENOSPC)
            exhausted_ = true;
        return;
    }
    std::lock_guard lock(watchMutex_);
    into.insert(path);
}

void SearchEngine::unwatchBelow(const QByteArray& path)
{
    // The added slash keeps "/data/ab" from counting as below "/data/a"; the root "/" already ends
    // in one.
    const QByteArray prefix = path.endsWith('/') ? path : path + '/';
    std::lock_guard lock(watchMutex_);
    for (auto it = watched_.begin(); it != watched_.end();) {
        if (*it == path || it->startsWith(prefix)) {
            events_->unwatch(client_, *it);
            it = watched_.erase(it);
        } else {
            ++it;
        }
    }
}

// Needs eventsMutex_ held. Events only say where to look: the batch is reduced to distinct folder
// and name pairs, and reconcile() then compares each with the disk. A file created and written ten
// times in one batch is thus looked at once.
void SearchEngine::applyEvents(const QList<FileSystemEvents::Event>& events)
{
    struct Target {
        QByteArray folder;
        QByteArray name;
    };
    std::vector<Target> targets;
    QSet<QByteArray> seen; // folder, NUL, name: each entry is looked at once per batch
    for (const FileSystemEvents::Event& e : events) {
        if (e.mask & IN_Q_OVERFLOW) {
            // What was lost is unknown, so the whole batch is left to the rescan, which reads
            // everything again.
            scheduleRescan();
            return;
        }
        if (e.folder.isEmpty())
            continue;
        // The kernel has already dropped this watch, so only our record of it goes.
        if (e.mask & IN_IGNORED) {
            std::lock_guard lock(watchMutex_);
            watched_.remove(e.folder);
            continue;
        }
        // An event without a name is about the watched folder itself.
        if (e.name.isEmpty()) {
            if (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF))
                dropTop(e.folder);
            continue;
        }
        QByteArray key = e.folder;
        key.append('\0').append(e.name);
        if (!seen.contains(key)) {
            seen.insert(key);
            targets.push_back({e.folder, e.name});
        }
    }
    for (const Target& t : targets)
        reconcile(t.folder, t.name);
    // Only after the loop, since compaction renumbers entries and reconcile() keeps entry numbers
    // across separate locks.
    compactIfWorthIt();
}

// Brings one name in line with what the disk shows now, whatever the event said, so the order of
// events within a batch does not matter. A missing item is removed, one that is still a folder or
// still not a folder is updated in place, and a new folder is read with everything below it. The
// disk is read without the index lock.
void SearchEngine::reconcile(const QByteArray& folderPath, const QByteArray& name)
{
    const QByteArray path = BytePath::join(folderPath, name);
    const std::string_view nameView(name.constData(), size_t(name.size()));
    uint32_t folder;
    std::optional<uint32_t> existing;
    {
        std::shared_lock lock(indexMutex_);
        if (!index_)
            return;
        // A folder that moved is still reported under its old path for a
        // moment; that path is no longer in the index.
        const std::optional<uint32_t> found = index_->find(std::string_view(folderPath.constData(), size_t(folderPath.size())));
        if (!found || index_->kind(*found) != EntryKind::Folder)
            return;
        folder = *found;
        existing = index_->child(folder, nameView);
    }
    if (isExcluded(path))
        return;
    std::optional<IndexBuilder::Facts> facts = IndexBuilder::factsOf(path);
    auto removeExisting = [&] {
        bool wasFolder;
        {
            std::unique_lock lock(indexMutex_);
            wasFolder = index_->kind(*existing) == EntryKind::Folder;
            index_->remove(*existing);
        }
        if (wasFolder)
            unwatchBelow(path);
    };
    if (!facts) {
        if (existing)
            removeExisting();
        return;
    }
    if (existing) {
        {
            std::unique_lock lock(indexMutex_);
            const bool wasFolder = index_->kind(*existing) == EntryKind::Folder;
            // An entry keeps its place unless a folder became something else or the reverse. Then
            // it is removed with all below it, and a new entry is added further down.
            if (wasFolder == (facts->kind == EntryKind::Folder)) {
                facts->entry = *existing;
                IndexBuilder::apply(*index_, {*facts});
                return;
            }
        }
        removeExisting();
    }
    if (facts->kind != EntryKind::Folder) {
        std::unique_lock lock(indexMutex_);
        facts->entry = index_->add(folder, nameView, facts->kind);
        IndexBuilder::apply(*index_, {*facts});
        return;
    }
    IndexSettings settings;
    {
        std::lock_guard lock(stateMutex_);
        settings = settings_;
    }
    // The new folder is read into a tree of its own while searches go on. Watches are set during
    // the walk, so items created meanwhile raise events. stop_ is used rather than abandon_, so
    // only shutdown cuts this short.
    WalkOptions options;
    options.excludes = settings.excludes;
    options.stop = &stop_;
    options.watch = [this](const QByteArray& p, int fd) { watchFolder(p, fd, watched_); };
    IndexBuilder::Walk walk = IndexBuilder::walkOne(path, options);
    NameIndex& tree = *walk.index;
    IndexBuilder::stat(
        walk.folders, [&tree](const std::function<void(const NameIndex&)>& fn) { fn(tree); },
        [&tree](const std::vector<IndexBuilder::Facts>& f) { IndexBuilder::apply(tree, f); }, 2, &stop_);
    {
        // Folder and contents go in under one exclusive lock, so no search sees the folder without
        // them. The tree's top entry stands for the entry just added.
        std::unique_lock lock(indexMutex_);
        facts->entry = index_->add(folder, nameView, EntryKind::Folder);
        IndexBuilder::apply(*index_, {*facts});
        index_->graft(facts->entry, tree);
    }
    if (exhausted_.load())
        updateHealth();
}

void SearchEngine::dropTop(const QByteArray& folder)
{
    // An indexed folder itself went away; below the root, the parent's own
    // events tell the same and are handled there.
    std::unique_lock lock(indexMutex_);
    if (!index_)
        return;
    const std::optional<uint32_t> entry = index_->find(std::string_view(folder.constData(), size_t(folder.size())));
    if (entry && index_->isTop(*entry))
        index_->remove(*entry);
}

void SearchEngine::compactIfWorthIt()
{
    if (statsRunning_.load())
        return;
    std::unique_lock lock(indexMutex_);
    // Both limits must be reached: with 100,000 live entries compaction waits for 25,000 dead
    // ones, with 8,000 the floor of 4096 decides.
    if (!index_ || index_->deadCount() < 4096 || index_->deadCount() < index_->liveCount() / 4)
        return;
    index_->compact();
}
