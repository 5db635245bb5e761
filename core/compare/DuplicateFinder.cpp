#include "DuplicateFinder.h"

#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/HiddenList.h"
#include "core/filemodel/NameOrder.h"
#include "core/platform/DirectoryReader.h"
#include "core/platform/FileDigest.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/UniqueFd.h"

#include <QByteArray>
#include <QCollatorSortKey>
#include <QHash>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr int duplicateFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

struct DuplicateEntry {
    QByteArray name;
    std::optional<FileStat> stat;
};

// A file the walk met (its path as bytes: a URL is made only for the files
// that end up in a group), with its modification time then.
struct SeenFile {
    QByteArray path;
    FileTimestamp modified;
};

// Files of one size, in the order the walk met them.
struct SizeBucket {
    int64_t size = 0;
    std::vector<SeenFile> files;
};

// Walks the tree once and fills the size table.
class DuplicateWalk {
public:
    DuplicateWalk(QByteArray rootPath, int rootFd, int64_t minimumSize, const CancelToken& cancel)
        : rootPath_(std::move(rootPath)), rootFd_(rootFd), minimumSize_(minimumSize), cancel_(cancel)
    {
        if (!rootPath_.endsWith('/'))
            rootPath_ += '/';
    }

    // False when cancelled.
    bool walk(UniqueFd folder, const QByteArray& relative)
    {
        std::vector<DuplicateEntry> entries = list(folder.get());
        folder.reset(); // at most one listing open at a time, whatever the depth
        for (const DuplicateEntry& entry : entries) {
            if (++count_ % DuplicateFinder::checkInterval == 0 && cancel_.isCancelled())
                return false;
            if (!entry.stat)
                continue;
            const QByteArray path = relative.isEmpty() ? entry.name : relative + '/' + entry.name;
            if (entry.stat->isDirectory()) {
                if (FileMetadata::hasPackageExtension(FileOps::decodePath(entry.name)))
                    continue;
                UniqueFd child(::openat(rootFd_, path.constData(), duplicateFolderFlags | O_NOFOLLOW));
                if (child.isOpen() && !walk(std::move(child), path))
                    return false;
                continue;
            }
            if (!entry.stat->isRegular() || int64_t(entry.stat->size) < minimumSize_)
                continue;
            // A file with one link cannot be met again under another name.
            if (entry.stat->nlink > 1 && !seen_.insert({entry.stat->dev, entry.stat->ino}).second)
                continue;
            const int64_t size = int64_t(entry.stat->size);
            auto [at, added] = bucketIndex_.try_emplace(size, buckets_.size());
            if (added)
                buckets_.push_back({size, {}});
            buckets_[at->second].files.push_back({rootPath_ + path, entry.stat->modified});
        }
        return true;
    }

    std::vector<SizeBucket>& buckets() { return buckets_; }

private:
    // The folder's entries that are not hidden, each with its values (absent
    // when they cannot be read).
    std::vector<DuplicateEntry> list(int folderFd)
    {
        const QSet<QByteArray> hidden = HiddenList::read(folderFd);
        std::vector<DuplicateEntry> entries;
        // What was read before a failure still counts.
        reader_.read(folderFd, [&](const char* name, unsigned char) {
            const QByteArray bytes(name, qsizetype(std::strlen(name)));
            if (!bytes.startsWith('.') && !hidden.contains(bytes))
                entries.push_back({bytes, std::nullopt});
            return true;
        });
        for (DuplicateEntry& entry : entries)
            if (std::expected<FileStat, int> stat = FileStat::at(folderFd, entry.name.constData()))
                entry.stat = *stat;
        return entries;
    }

    QByteArray rootPath_;
    int rootFd_;
    int64_t minimumSize_;
    const CancelToken& cancel_;
    int64_t count_ = 0;
    std::set<std::pair<dev_t, ino_t>> seen_;
    std::unordered_map<int64_t, size_t> bucketIndex_;
    std::vector<SizeBucket> buckets_;
    DirectoryReader reader_;
};

using Digests = std::vector<std::optional<QByteArray>>;

// The digests of the files, in their order, read on the pool.
Digests duplicateDigests(const std::vector<SeenFile>& files, std::optional<int64_t> limit, CopyIO& io, QThreadPool& pool)
{
    Digests digests(files.size());
    if (files.size() < 2) {
        for (size_t i = 0; i < files.size(); ++i)
            digests[i] = FileDigest::sha256Hex(files[i].path, limit, io);
        return digests;
    }
    std::vector<size_t> indexes(files.size());
    std::iota(indexes.begin(), indexes.end(), size_t(0));
    QtConcurrent::blockingMap(&pool, indexes,
                              [&](size_t i) { digests[i] = FileDigest::sha256Hex(files[i].path, limit, io); });
    return digests;
}

// Files that share one digest.
struct DigestList {
    QByteArray digest;
    std::vector<SeenFile> files;
};

// The files grouped by digest, groups in the order of their first file;
// files without a digest are left out.
std::vector<DigestList> groupedByDigest(const std::vector<SeenFile>& files, const Digests& digests)
{
    std::vector<DigestList> lists;
    QHash<QByteArray, size_t> index;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!digests[i])
            continue;
        auto at = index.constFind(*digests[i]);
        if (at == index.cend()) {
            at = index.insert(*digests[i], lists.size());
            lists.push_back({*digests[i], {}});
        }
        lists[*at].files.push_back(files[i]);
    }
    return lists;
}

// `digest` is the digest of the whole contents.
DuplicateGroup duplicateGroup(int64_t size, const DigestList& list)
{
    struct Keyed {
        QCollatorSortKey key;
        QString path;
        QUrl url;
        FileTimestamp modified;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(list.files.size());
    for (const SeenFile& file : list.files) {
        const QString path = FileOps::decodePath(file.path);
        keyed.push_back({NameOrder::sortKey(path), path, LocalURL::fromPath(file.path), file.modified});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const int order = a.key.compare(b.key);
        return order != 0 ? order < 0 : a.path < b.path; // ties in a fixed order
    });
    DuplicateGroup group{keyed.front().path, size, {}, list.digest, {}};
    group.files.reserve(qsizetype(keyed.size()));
    for (const Keyed& entry : keyed)
        group.files.append(entry.url);
    for (const Keyed& entry : keyed)
        group.modified.insert(entry.url, entry.modified);
    return group;
}

} // namespace

namespace DuplicateFinder {

std::optional<QList<DuplicateGroup>> findDuplicates(const QUrl& in, int64_t minimumSize, const Progress& progress,
                                                    const CancelToken& cancel, CopyIO& io)
{
    const QByteArray rootPath = LocalURL::path(in);
    UniqueFd rootFd(rootPath.isEmpty() ? -1 : ::open(rootPath.constData(), duplicateFolderFlags));
    if (!rootFd.isOpen())
        return QList<DuplicateGroup>();
    UniqueFd top(::dup(rootFd.get())); // the listing moves the descriptor's offset
    if (!top.isOpen())
        return QList<DuplicateGroup>();
    DuplicateWalk walk(rootPath, rootFd.get(), minimumSize, cancel);
    if (!walk.walk(std::move(top), QByteArray()))
        return std::nullopt;

    std::vector<SizeBucket>& buckets = walk.buckets();
    std::erase_if(buckets, [](const SizeBucket& bucket) { return bucket.files.size() < 2; });

    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));

    // The first 64 KiB of every file that shares its size, read at once.
    std::vector<SeenFile> sharing;
    for (const SizeBucket& bucket : buckets)
        sharing.insert(sharing.end(), bucket.files.begin(), bucket.files.end());
    const Digests prefixes = duplicateDigests(sharing, prefixLength, io, pool);

    QList<DuplicateGroup> groups;
    int compared = 0;
    size_t offset = 0;
    for (const SizeBucket& bucket : buckets) {
        const Digests bucketPrefixes(prefixes.begin() + ptrdiff_t(offset),
                                     prefixes.begin() + ptrdiff_t(offset + bucket.files.size()));
        offset += bucket.files.size();
        for (const DigestList& candidate : groupedByDigest(bucket.files, bucketPrefixes)) {
            if (candidate.files.size() < 2)
                continue;
            if (cancel.isCancelled())
                return std::nullopt;
            std::vector<DigestList> results;
            if (bucket.size > prefixLength)
                results = groupedByDigest(candidate.files, duplicateDigests(candidate.files, std::nullopt, io, pool));
            else
                results.push_back(candidate); // the first 64 KiB were the whole files
            compared += int(candidate.files.size());
            if (progress)
                progress(compared);
            for (const DigestList& result : results)
                if (result.files.size() >= 2)
                    groups.append(duplicateGroup(bucket.size, result));
        }
    }
    std::stable_sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        return a.reclaimableBytes() > b.reclaimableBytes();
    });
    return groups;
}

bool isUnchanged(const DuplicateGroup& group, const QUrl& file, CopyIO& io)
{
    const auto seen = group.modified.constFind(file);
    if (seen == group.modified.cend())
        return false;
    const std::expected<FileStat, int> now = FileStat::of(LocalURL::path(file));
    if (!now || !now->isRegular() || int64_t(now->size) != group.size || now->modified != *seen)
        return false;
    if (group.digest.isEmpty() || group.size > checkLimit)
        return true;
    return FileDigest::sha256Hex(file, std::nullopt, io) == group.digest;
}

} // namespace DuplicateFinder
