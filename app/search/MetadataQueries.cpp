/*
 * Finds recently used files and files that carry a tag, each within a time limit. A tag search
 * goes to the index engine when one is set and its root and the home folder lie one within the
 * other; otherwise, or when the engine fails, a pool thread walks the home folder while reader
 * threads read the tags. Each query starts its timer first, and timer and finished work compete to
 * answer the same OneShot. For tags they share one TagSearch, whose mutex guards the entries found
 * and whose cancel token stops the work when time runs out.
 */
#include "MetadataQueries.h"

#include "core/filemodel/FinderTags.h"
#include "core/platform/AppPaths.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/Threading.h"
#include "core/platform/UniqueFd.h"
#include "core/platform/WorkerGroup.h"
#include "core/recentfiles/RecentFiles.h"
#include "core/search/SearchService.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// False as long as no application object exists, so the asserts that use it need one as well.
bool isMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Answers `result` with `value` after `delay` on the main thread, unless it has been answered.
template <typename T>
void answerAfter(std::chrono::milliseconds delay, const OneShot<T>& result, std::function<T()> value)
{
    // With the application as context the timer fires on the main thread, where the finished work
    // posts its answers too, so none of those can slip in between the check and the resume.
    // `value` runs only when the answer is still open; for a tag search it also cancels the work.
    QTimer::singleShot(delay, QCoreApplication::instance(), [result, value = std::move(value)] {
        if (!result.isResumed())
            result.resume(value());
    });
}

// One tag query: what its walk has found so far, and its single answer.
struct TagSearch {
    struct Found {
        QByteArray path;
        QUrl url;
        qint64 modified = 0; // nanoseconds since 1970
        QList<FinderTag> tags;
    };

    QString tag;
    // Must not be negative, or answer() would sort up to a point before the first entry;
    // filesTaggedWithTags raises such a limit to 0.
    int limit = 0;
    CancelToken cancel;
    OneShot<QList<MetadataQueries::TaggedFile>> result;

    std::mutex mutex;
    QList<Found> found;

    void add(QList<Found>&& more)
    {
        std::lock_guard lock(mutex);
        found.append(std::move(more));
    }

    // Newest first (equal dates by path), at most the limit.
    QList<MetadataQueries::TaggedFile> answer()
    {
        // At the time limit the readers may still be adding, so sorting and copying both happen
        // under the lock. Only the entries to return are put in order: with 1000 found and a limit
        // of 20, the other 980 stay behind them unsorted.
        std::lock_guard lock(mutex);
        const qsizetype count = std::min<qsizetype>(found.size(), limit);
        std::partial_sort(found.begin(), found.begin() + count, found.end(), [](const Found& a, const Found& b) {
            return a.modified != b.modified ? a.modified > b.modified : a.path < b.path;
        });
        QList<MetadataQueries::TaggedFile> files;
        files.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            files.append({found[i].url, found[i].tags});
        return files;
    }
};

// Reads the tags of the walk's entries on a few threads while the walk goes
// on listing: the entries of a folder go over in batches, each with its own
// descriptor of the folder, so that they are read by name in it. At most
// `queueCap` batches wait, which bounds the descriptors held; the walk waits
// when the readers fall behind.
class TagReaders {
public:
    TagReaders(std::shared_ptr<TagSearch> search, int threads) : search_(std::move(search))
    {
        // With 4 threads 16 batches may wait; together with the 4 being read and the one being
        // filled, that makes at most 21 folder descriptors.
        queueCap_ = size_t(threads) * 4;
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { read(); });
    }
    ~TagReaders() { finish(); }
    TagReaders(const TagReaders&) = delete;
    TagReaders& operator=(const TagReaders&) = delete;

    // An entry the walk listed in the open folder `folderFd` at `folderPath`.
    void add(int folderFd, const QByteArray& folderPath, QByteArrayView name)
    {
        // A batch never mixes folders, because its names are read against a single descriptor. A
        // folder of 600 names listed in one run gives batches of 256, 256 and 88.
        if (!batch_.folder.isOpen() || batch_.count >= batchSize || batch_.folderPath != folderPath) {
            handIn();
            // The batch is read after this call has returned, so it holds a duplicate that stays
            // open whatever the caller does with its own descriptor.
            batch_.folder = UniqueFd(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
            batch_.folderPath = folderPath;
            if (!batch_.folder.isOpen()) { // out of descriptors: read this one by its path
                // Runs on the walk's own thread. The copy supplies the closing NUL that a view
                // does not promise, and since the batch stays without a folder, the next entry
                // tries to duplicate the descriptor again.
                readOne(-1, folderPath, name.toByteArray().constData(), pendingFound_);
                if (!pendingFound_.isEmpty())
                    search_->add(std::exchange(pendingFound_, {}));
                return;
            }
        }
        batch_.names.append(name);
        batch_.names.append('\0');
        ++batch_.count;
    }

    // Hands in the last batch and waits until every batch is read.
    void finish()
    {
        // Makes a second call harmless, such as the destructor's after an explicit finish().
        if (threads_.empty())
            return;
        // Must come before `done_` is set: a reader leaves once it sees `done_` with an empty
        // queue, so a batch queued later might find nobody to read it.
        handIn();
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        // The lock is released by now, as it has to be: the readers need it to drain the queue and
        // see `done_` before they can be joined.
        threads_.clear(); // joins
    }

private:
    static constexpr int batchSize = 256;

    struct Batch {
        UniqueFd folder;
        QByteArray folderPath;
        QByteArray names; // each ends in a NUL
        int count = 0;
    };

    void handIn()
    {
        if (!batch_.folder.isOpen() || batch_.count == 0) {
            batch_ = Batch();
            return;
        }
        {
            std::unique_lock lock(mutex_);
            // Blocks the walk until a reader takes a batch, so the readers must keep taking them
            // until finish(), even after a cancel.
            room_.wait(lock, [&] { return queue_.size() < queueCap_; });
            queue_.push_back(std::exchange(batch_, Batch()));
        }
        wake_.notify_one();
    }

    void read()
    {
        for (;;) {
            Batch batch;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return done_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                batch = std::move(queue_.front());
                queue_.pop_front();
            }
            room_.notify_one();
            // A cancelled search still empties the queue, dropping each batch unread. If the
            // readers returned here instead, the walk could wait for room forever. A batch already
            // being read is completed.
            if (search_->cancel.isCancelled())
                continue;
            // Collected per batch, so the search's mutex is taken at most once for up to 256
            // names.
            QList<TagSearch::Found> found;
            // Steps from NUL to NUL: for the names "a" and "bc" the buffer holds 5 bytes, and
            // `name` stands at 0, then 2, then 5, which is the end.
            for (const char *name = batch.names.constData(), *end = name + batch.names.size(); name < end;
                 name += std::strlen(name) + 1)
                readOne(batch.folder.get(), batch.folderPath, name, found);
            if (!found.isEmpty())
                search_->add(std::move(found));
        }
    }

    // Reads `name` in the folder (by its path when `folderFd` is -1) and
    // keeps it when it carries the tag.
    void readOne(int folderFd, const QByteArray& folderPath, const char* name, QList<TagSearch::Found>& found) const
    {
        const QByteArray path = folderFd < 0 ? BytePath::join(folderPath, QByteArrayView(name)) : QByteArray();
        QList<FinderTag> tags = folderFd < 0 ? FinderTags::tags(path) : FinderTags::tagsAt(folderFd, folderPath, name);
        // The whole name must match, apart from case: "red" finds "Red" but not "Reddish".
        const bool carries = std::any_of(tags.begin(), tags.end(), [&](const FinderTag& tag) {
            return tag.name.compare(search_->tag, Qt::CaseInsensitive) == 0;
        });
        if (!carries)
            return;
        // Asked only for entries that carry the tag, which spares the others a status call. An
        // entry without a status has no date to sort by and is left out.
        const auto status = folderFd < 0 ? FileStat::of(path, false) : FileStat::at(folderFd, name);
        if (!status)
            return;
        QByteArray full = folderFd < 0 ? path : BytePath::join(folderPath, QByteArrayView(name));
        // Made before the append, which moves `full` away.
        QUrl url = LocalURL::fromPath(full);
        found.append({std::move(full), std::move(url),
                      status->modified.seconds * 1000000000 + status->modified.nanoseconds, std::move(tags)});
    }

    std::shared_ptr<TagSearch> search_;
    size_t queueCap_ = 0;
    Batch batch_;                         // the walk's thread only
    QList<TagSearch::Found> pendingFound_; // likewise
    std::mutex mutex_;
    std::condition_variable wake_; // a batch is queued, or the walk is done
    std::condition_variable room_; // a batch was taken
    std::deque<Batch> queue_;      // guarded
    bool done_ = false;            // guarded
    // Started in the constructor's body, when the mutex, the conditions and the queue they use
    // already exist.
    std::vector<std::jthread> threads_;
};

int tagReaderThreads()
{
    return WorkerGroup::processorThreads();
}

void walkHome(const std::shared_ptr<TagSearch>& search, const BoundedTreeWalk::Limits& limits)
{
    const QByteArray home = FileOps::encodePath(AppPaths::home());
    const QList<QByteArray> skip{FileOps::encodePath(AppPaths::dataHome() + u"/Trash"_s),
                                 FileOps::encodePath(AppPaths::cacheHome())};
    QThreadPool::globalInstance()->start([search, home, skip, limits] {
        {
            // Leaving this inner block destroys `readers`, which hands in the last batch and joins
            // the threads. Without the block the answer could be posted while tags are still being
            // read.
            TagReaders readers(search, tagReaderThreads());
            BoundedTreeWalk::walkInFolders({home}, skip, limits, search->cancel,
                                           [&](int folderFd, const QByteArray& folderPath, const QByteArray&,
                                               QByteArrayView name, bool) { readers.add(folderFd, folderPath, name); });
        }
        postToMain([search] { search->result.resume(search->answer()); });
    });
}

} // namespace

MetadataQueries::MetadataQueries() : MetadataQueries(Options{}) {}

MetadataQueries::MetadataQueries(Options options) : options_(std::move(options)) {}

MetadataQueries& MetadataQueries::shared()
{
    Q_ASSERT(isMainThread());
    static MetadataQueries queries;
    return queries;
}

void MetadataQueries::setTagIndex(std::shared_ptr<SearchService> engine, const QUrl& indexRoot)
{
    // These two fields have no lock and are read by filesTaggedWithTags on the main thread, so set
    // them there too. With a null engine, tag searches walk the home folder.
    tagIndex_ = std::move(engine);
    indexRoot_ = indexRoot;
}

QDateTime MetadataQueries::now() const
{
    return options_.now ? options_.now() : QDateTime::currentDateTimeUtc();
}

std::optional<SearchScope> MetadataQueries::tagScope(const QString& indexRoot, const QString& home)
{
    const QString root = QDir::cleanPath(indexRoot);
    const QString homeFolder = QDir::cleanPath(home);
    if (root.isEmpty() || homeFolder.isEmpty())
        return std::nullopt;
    // For the home /home/u, a root of /home/u or /home/u/docs takes this branch, and the query
    // needs no narrowing.
    if (BytePath::isAtOrBelow(QStringView(root), QStringView(homeFolder)))
        return SearchScope::allIndexed();
    // A root of / or /home also holds files outside /home/u, so the search is limited to the home
    // folder. A root of /srv matches neither branch, and the caller walks instead.
    if (BytePath::isAtOrBelow(QStringView(homeFolder), QStringView(root)))
        return SearchScope::folder(QUrl::fromLocalFile(homeFolder), true);
    return std::nullopt;
}

std::optional<QString> MetadataQueries::tagQuery(const QString& tag)
{
    // A quote inside the tag would end the quoted term early, so such a tag gets no query and is
    // searched by a walk. Red becomes tag:"Red" sort:modified, and spaces stay inside the quotes.
    if (tag.isEmpty() || tag.contains(u'"'))
        return std::nullopt;
    return u"tag:\""_s + tag + u"\" sort:modified"_s;
}

OneShot<QList<QUrl>> MetadataQueries::recentFiles(int limit) const
{
    Q_ASSERT(isMainThread());
    OneShot<QList<QUrl>> result;
    // A slow read of the list ends in an empty answer, the same as a list that cannot be read.
    answerAfter<QList<QUrl>>(options_.timeLimit, result, [] { return QList<QUrl>(); });

    const QString path = RecentFiles::defaultPath();
    // Days are subtracted in local time, so the cutoff keeps the same clock time across a daylight
    // saving change.
    const QDateTime cutoff = now().toLocalTime().addDays(-recentDays);
    QThreadPool::globalInstance()->start([result, path, cutoff, limit] {
        const auto entries = RecentFiles::read(path);
        QList<QUrl> urls = entries ? RecentFiles::usedSince(*entries, cutoff, std::max(limit, 0)) : QList<QUrl>();
        postToMain([result, urls = std::move(urls)] { result.resume(urls); });
    });
    return result;
}

OneShot<QList<QUrl>> MetadataQueries::filesTagged(const QString& tag, int limit) const
{
    OneShot<QList<QUrl>> result;
    filesTaggedWithTags(tag, limit).then([result](QList<TaggedFile> files) {
        QList<QUrl> urls;
        urls.reserve(files.size());
        for (const TaggedFile& file : files)
            urls.append(file.url);
        result.resume(std::move(urls));
    });
    return result;
}

OneShot<QList<MetadataQueries::TaggedFile>> MetadataQueries::filesTaggedWithTags(const QString& tag, int limit) const
{
    Q_ASSERT(isMainThread());
    auto search = std::make_shared<TagSearch>();
    search->tag = tag;
    search->limit = std::max(limit, 0);
    // This one limit covers the index search and a walk that may follow it. A walk cut short
    // answers with the newest of what it has found; an index search cut short answers with an
    // empty list, since its hits never enter `found`.
    answerAfter<QList<TaggedFile>>(options_.timeLimit, search->result, [search] {
        search->cancel.cancel();
        return search->answer();
    });
    if (tag.isEmpty()) {
        postToMain([search] { search->result.resume({}); });
        return search->result;
    }

    const std::optional<QString> query = tagQuery(tag);
    const std::optional<SearchScope> scope = tagScope(indexRoot_.toLocalFile(), AppPaths::home());
    if (!tagIndex_ || !query || !scope) {
        walkHome(search, options_.walkLimits);
        return search->result;
    }

    const SearchRequest request{QUuid::createUuid(), *query, *scope, search->limit, std::nullopt};
    // Passing the search's own token lets the time limit end the index search as well.
    tagIndex_->search(request, search->cancel).then([search, limits = options_.walkLimits](SearchResult outcome) {
        if (outcome) {
            // The hits keep the engine's order and are not sorted again. Stale ones are dropped
            // without replacement, so 50 hits with 3 stale give 47 files. Their tags stay unset,
            // whereas a walk returns the tags it read.
            QList<TaggedFile> files;
            for (const SearchHit& hit : outcome->hits)
                if (hit.indexStatus != IndexStatus::stale)
                    files.append({hit.fileURL, std::nullopt});
            postToMain([search, files = std::move(files)] { search->result.resume(files); });
            return;
        }
        if (isCancellation(outcome.error()))
            return; // the time limit has answered
        // Any other failure falls back to the walk, which has only the time left on the timer
        // already running.
        walkHome(search, limits);
    });
    return search->result;
}
