#include "MetadataQueries.h"

#include "filemodel/FinderTags.h"
#include "platform/AppPaths.h"
#include "platform/BytePath.h"
#include "platform/FileOps.h"
#include "platform/FileStat.h"
#include "platform/LocalURL.h"
#include "platform/Threading.h"
#include "recentfiles/RecentFiles.h"
#include "search/SearchService.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

bool isMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Answers `result` with `value` after `delay` on the main thread, unless it has been answered.
template <typename T>
void answerAfter(std::chrono::milliseconds delay, const OneShot<T>& result, std::function<T()> value)
{
    QTimer::singleShot(delay, QCoreApplication::instance(), [result, value = std::move(value)] {
        if (!result.isResumed())
            result.resume(value());
    });
}

// One tag query: what its walk has found so far, and its single answer.
struct TagSearch {
    struct Found {
        QByteArray path;
        qint64 modified = 0; // nanoseconds since 1970
        QList<FinderTag> tags;
    };

    QString tag;
    int limit = 0;
    CancelToken cancel;
    OneShot<QList<MetadataQueries::TaggedFile>> result;

    std::mutex mutex;
    QList<Found> found;

    void add(const QByteArray& path, qint64 modified, QList<FinderTag> tags)
    {
        std::lock_guard lock(mutex);
        found.append({path, modified, std::move(tags)});
    }

    // Newest first (equal dates by path), at most the limit.
    QList<MetadataQueries::TaggedFile> answer()
    {
        std::lock_guard lock(mutex);
        const qsizetype count = std::min<qsizetype>(found.size(), limit);
        std::partial_sort(found.begin(), found.begin() + count, found.end(), [](const Found& a, const Found& b) {
            return a.modified != b.modified ? a.modified > b.modified : a.path < b.path;
        });
        QList<MetadataQueries::TaggedFile> files;
        files.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            files.append({LocalURL::fromPath(found[i].path), found[i].tags});
        return files;
    }
};

void walkHome(const std::shared_ptr<TagSearch>& search, const BoundedTreeWalk::Limits& limits)
{
    const QByteArray home = FileOps::encodePath(AppPaths::home());
    const QList<QByteArray> skip{FileOps::encodePath(AppPaths::dataHome() + u"/Trash"_s),
                                 FileOps::encodePath(AppPaths::cacheHome())};
    QThreadPool::globalInstance()->start([search, home, skip, limits] {
        BoundedTreeWalk::walkInFolders({home}, skip, limits, search->cancel,
                                       [&](int folderFd, const QByteArray& folderPath, const QByteArray& path,
                                           QByteArrayView name, bool) {
            // By name in the listed folder: no walk along the whole path per entry.
            QList<FinderTag> tags = FinderTags::tagsAt(folderFd, folderPath, name.data());
            const bool carries = std::any_of(tags.begin(), tags.end(), [&](const FinderTag& tag) {
                return tag.name.compare(search->tag, Qt::CaseInsensitive) == 0;
            });
            if (!carries)
                return;
            if (const auto status = FileStat::at(folderFd, name.data()))
                search->add(path, status->modified.seconds * 1000000000 + status->modified.nanoseconds,
                            std::move(tags));
        });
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
    if (BytePath::isAtOrBelow(QStringView(root), QStringView(homeFolder)))
        return SearchScope::allIndexed();
    if (BytePath::isAtOrBelow(QStringView(homeFolder), QStringView(root)))
        return SearchScope::folder(QUrl::fromLocalFile(homeFolder), true);
    return std::nullopt;
}

std::optional<QString> MetadataQueries::tagQuery(const QString& tag)
{
    if (tag.isEmpty() || tag.contains(u'"'))
        return std::nullopt;
    return u"tag:\""_s + tag + u"\" sort:modified"_s;
}

OneShot<QList<QUrl>> MetadataQueries::recentFiles(int limit) const
{
    Q_ASSERT(isMainThread());
    OneShot<QList<QUrl>> result;
    answerAfter<QList<QUrl>>(options_.timeLimit, result, [] { return QList<QUrl>(); });

    const QString path = RecentFiles::defaultPath();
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
    tagIndex_->search(request, search->cancel).then([search, limits = options_.walkLimits](SearchResult outcome) {
        if (outcome) {
            QList<TaggedFile> files;
            for (const SearchHit& hit : outcome->hits)
                if (hit.indexStatus != IndexStatus::stale)
                    files.append({hit.fileURL, std::nullopt});
            postToMain([search, files = std::move(files)] { search->result.resume(files); });
            return;
        }
        if (isCancellation(outcome.error()))
            return; // the time limit has answered
        walkHome(search, limits);
    });
    return search->result;
}
