#include "DuplicateFinder.h"

#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/HiddenList.h"
#include "core/filemodel/NameOrder.h"
#include "core/platform/Digest.h"
#include "core/platform/DirectoryReader.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/UniqueFd.h"
#include "core/platform/WorkerGroup.h"

#include <QByteArray>
#include <QCollatorSortKey>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Raw = Digest::Sha256::Raw;

constexpr int duplicateFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// A file is opened without following a link: the walk saw a regular file there.
constexpr int duplicateFileFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW;
// Files up to this size are read whole at once: their first and last block are all of them.
constexpr int64_t wholeAtOnce = 2 * DuplicateFinder::blockLength;
constexpr size_t bufferSize = size_t(wholeAtOnce); // each reading thread's
// Files above partLimit are read in parts of at least minimumPart bytes,
// at most maximumParts a file, each part on whichever thread is free.
constexpr int64_t minimumPart = 8 << 20;
constexpr int64_t maximumParts = 64;
// Files handed to a reading thread at a time in the first pass.
constexpr size_t firstPassBatch = 16;

// The paths the walk met, relative to the searched folder and ended by a
// NUL, in blocks that never move: a path is kept as its place in the pool.
class PathPool {
public:
    uint64_t add(QByteArrayView folder, QByteArrayView name)
    {
        const size_t length = size_t(folder.size()) + (folder.isEmpty() ? 0 : 1) + size_t(name.size()) + 1;
        if (blocks_.empty() || used_ + length > blocks_.back().size) {
            const size_t size = std::max(blockSize, length);
            blocks_.push_back({std::make_unique_for_overwrite<char[]>(size), size});
            used_ = 0;
        }
        char* at = blocks_.back().bytes.get() + used_;
        const uint64_t place = (uint64_t(blocks_.size() - 1) << 32) | used_;
        if (!folder.isEmpty()) {
            std::memcpy(at, folder.data(), size_t(folder.size()));
            at += folder.size();
            *at++ = '/';
        }
        std::memcpy(at, name.data(), size_t(name.size()));
        at[name.size()] = '\0';
        used_ += length;
        return place;
    }

    const char* at(uint64_t place) const { return blocks_[place >> 32].bytes.get() + uint32_t(place); }

private:
    static constexpr size_t blockSize = 1 << 20;
    struct Block {
        std::unique_ptr<char[]> bytes;
        size_t size;
    };
    std::vector<Block> blocks_;
    size_t used_ = 0;
};

// A file the walk met: its path (in the pool), size and modification time then.
struct SeenFile {
    uint64_t path;
    int64_t size;
    FileTimestamp modified;
};

// Walks the tree once: the folders are listed one at a time from the top
// (the entries' types come with their names), then the files found are
// examined on the group's threads. The files that take part stay in the
// order the listing met them.
class DuplicateWalk {
public:
    // `rootPath` ends in "/".
    DuplicateWalk(int rootFd, const QByteArray& rootPath, int64_t minimumSize, const CancelToken& cancel,
                  const DuplicateFinder::LeaveOut& leaveOut)
        : rootFd_(rootFd), rootPath_(rootPath), minimumSize_(minimumSize), cancel_(cancel), leaveOut_(leaveOut)
    {
    }

    // False when cancelled.
    bool walk(WorkerGroup& workers)
    {
        UniqueFd top(::dup(rootFd_)); // the listing moves the descriptor's offset
        if (top.isOpen() && !list(std::move(top), QByteArray()))
            return false;
        return examine(workers);
    }

    const std::vector<SeenFile>& files() const { return files_; }
    const PathPool& paths() const { return paths_; }

private:
    // Adds the regular files below the folder, each with its path alone.
    bool list(UniqueFd folder, const QByteArray& relative)
    {
        const QSet<QByteArray> hidden = HiddenList::read(folder.get());
        QByteArray names;
        std::vector<std::pair<uint32_t, unsigned char>> entries; // each name's place and type
        // What was read before a failure still counts.
        reader_.read(folder.get(), [&](const char* name, unsigned char type) {
            const QByteArray bytes = QByteArray::fromRawData(name, qsizetype(std::strlen(name)));
            if (!bytes.startsWith('.') && (hidden.isEmpty() || !hidden.contains(bytes))) {
                entries.emplace_back(uint32_t(names.size()), type);
                names.append(bytes).append('\0');
            }
            return true;
        });
        // A file system that does not tell the type: the entry's own values do.
        for (auto& [at, type] : entries) {
            if (type != DT_UNKNOWN)
                continue;
            const std::expected<FileStat, int> stat = FileStat::at(folder.get(), names.constData() + at);
            type = !stat ? DT_UNKNOWN : stat->isDirectory() ? DT_DIR : stat->isRegular() ? DT_REG : DT_UNKNOWN;
        }
        folder.reset(); // at most one listing open at a time, whatever the depth
        for (const auto& [at, type] : entries) {
            if (++count_ % DuplicateFinder::checkInterval == 0 && cancel_.isCancelled())
                return false;
            const QByteArrayView name(names.constData() + at);
            if (type == DT_DIR) {
                if (FileMetadata::hasPackageExtension(FileOps::decodePath(name.toByteArray())))
                    continue;
                const QByteArray path = relative.isEmpty() ? name.toByteArray() : relative + '/' + name;
                if (leaveOut_ && leaveOut_(rootPath_ + path))
                    continue;
                UniqueFd child(::openat(rootFd_, path.constData(), duplicateFolderFlags | O_NOFOLLOW));
                if (child.isOpen() && !list(std::move(child), path))
                    return false;
            } else if (type == DT_REG) {
                files_.push_back({paths_.add(relative, name), -1, {}});
            }
        }
        return true;
    }

    // Reads every file's values on the threads, then keeps the regular
    // files of at least the minimum size, a file with several links once.
    bool examine(WorkerGroup& workers)
    {
        struct Linked {
            size_t file;
            dev_t device;
            ino_t inode;
        };
        std::vector<Linked> linked;
        std::mutex linkedMutex;
        std::atomic<size_t> next{0};
        constexpr size_t batch = 64;
        for (int worker = 0; !files_.empty() && worker < workers.threads(); ++worker)
            workers.run([&](int) {
                for (size_t begin; (begin = next.fetch_add(batch)) < files_.size();) {
                    if (cancel_.isCancelled())
                        return;
                    for (size_t i = begin; i < std::min(begin + batch, files_.size()); ++i) {
                        SeenFile& file = files_[i];
                        const std::expected<FileStat, int> stat = FileStat::at(rootFd_, paths_.at(file.path));
                        if (!stat || !stat->isRegular() || int64_t(stat->size) < minimumSize_)
                            continue; // stays without a size
                        file.size = int64_t(stat->size);
                        file.modified = stat->modified;
                        if (stat->nlink > 1) {
                            std::lock_guard lock(linkedMutex);
                            linked.push_back({i, stat->dev, stat->ino});
                        }
                    }
                }
            });
        workers.wait();
        if (cancel_.isCancelled())
            return false;
        // A file with one link cannot be met again under another name; of
        // several links, the first met stays.
        std::sort(linked.begin(), linked.end(), [](const Linked& a, const Linked& b) { return a.file < b.file; });
        std::set<std::pair<dev_t, ino_t>> seen;
        for (const Linked& link : linked)
            if (!seen.insert({link.device, link.inode}).second)
                files_[link.file].size = -1;
        std::erase_if(files_, [](const SeenFile& file) { return file.size < 0; });
        return true;
    }

    int rootFd_;
    const QByteArray& rootPath_;
    int64_t minimumSize_;
    const CancelToken& cancel_;
    const DuplicateFinder::LeaveOut& leaveOut_;
    int64_t count_ = 0;
    PathPool paths_;
    std::vector<SeenFile> files_;
    DirectoryReader reader_;
};

// The files that share their size with another, as places in the walk's
// list: sizes in the order the walk first met them, each size's files in
// the order met; `sizeEnds` holds where each size's run ends.
struct SharedSizes {
    std::vector<uint32_t> files;
    std::vector<uint32_t> sizeEnds;
};

SharedSizes sharedSizes(const std::vector<SeenFile>& files)
{
    std::vector<uint32_t> bySize(files.size());
    std::iota(bySize.begin(), bySize.end(), uint32_t(0));
    std::stable_sort(bySize.begin(), bySize.end(),
                     [&](uint32_t a, uint32_t b) { return files[a].size < files[b].size; });
    struct Run {
        size_t begin, end;
    };
    std::vector<Run> runs;
    for (size_t begin = 0; begin < bySize.size();) {
        size_t end = begin + 1;
        while (end < bySize.size() && files[bySize[end]].size == files[bySize[begin]].size)
            ++end;
        if (end - begin >= 2)
            runs.push_back({begin, end});
        begin = end;
    }
    // A run's first file is the first of its size the walk met.
    std::sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) { return bySize[a.begin] < bySize[b.begin]; });
    SharedSizes shared;
    for (const Run& run : runs) {
        shared.files.insert(shared.files.end(), bySize.begin() + ptrdiff_t(run.begin), bySize.begin() + ptrdiff_t(run.end));
        shared.sizeEnds.push_back(uint32_t(shared.files.size()));
    }
    return shared;
}

// What one reading thread keeps for itself.
struct Reader {
    Digest::Sha256 digest;
    std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
};

// A file the walk met, open, while it is still a regular file of the size
// the walk saw (else closed).
UniqueFd openSeen(int rootFd, const char* path, int64_t size)
{
    UniqueFd file(::openat(rootFd, path, duplicateFileFlags));
    if (!file.isOpen())
        return file;
    const std::expected<FileStat, int> stat = FileStat::ofDescriptor(file.get());
    if (!stat || !stat->isRegular() || int64_t(stat->size) != size)
        file.reset();
    return file;
}

// Feeds `length` bytes of a file just opened, from `offset`, to the reader's
// digest. False on a read error or an end before them: a digest of part of
// the bytes would call two damaged files equal.
bool digestRange(int fd, int64_t offset, int64_t length, Reader& reader, CopyIO& io)
{
    if (offset != 0 && ::lseek(fd, offset, SEEK_SET) != offset)
        return false;
    while (length > 0) {
        const ssize_t got = io.read(fd, reader.buffer.get(), size_t(std::min<int64_t>(length, int64_t(bufferSize))));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        reader.digest.update(reader.buffer.get(), size_t(got));
        length -= got;
    }
    return true;
}

// The first pass: the digest of the whole file when it is at most
// wholeAtOnce bytes (then it is the digest of its contents), else of its
// first and last block.
bool endsDigest(int rootFd, const char* path, int64_t size, Reader& reader, CopyIO& io, Raw& out)
{
    const UniqueFd file = openSeen(rootFd, path, size);
    if (!file.isOpen())
        return false;
    reader.digest.reset();
    const int64_t block = DuplicateFinder::blockLength;
    const bool read = size <= wholeAtOnce ? digestRange(file.get(), 0, size, reader, io)
                                          : digestRange(file.get(), 0, block, reader, io)
                                                && digestRange(file.get(), size - block, block, reader, io);
    return read && reader.digest.finish(out);
}

// The length of the parts a file of `size` bytes is read in by the second pass.
int64_t partLength(int64_t size)
{
    if (size <= DuplicateFinder::partLimit)
        return std::max<int64_t>(size, 1);
    const int64_t even = (size + maximumParts - 1) / maximumParts;
    return std::max(minimumPart, (even + DuplicateFinder::blockLength - 1) / DuplicateFinder::blockLength
                                     * DuplicateFinder::blockLength);
}

int64_t partCount(int64_t size)
{
    return std::max<int64_t>(1, (size + partLength(size) - 1) / partLength(size));
}

// The digest the second pass gives a file of `size` bytes, read here on
// one thread: of its contents, or of its parts' digests.
bool contentsDigest(int fd, int64_t size, Reader& reader, CopyIO& io, Raw& out)
{
    const int64_t parts = partCount(size);
    if (parts == 1) {
        reader.digest.reset();
        return digestRange(fd, 0, size, reader, io) && reader.digest.finish(out);
    }
    std::vector<Raw> digests(static_cast<size_t>(parts));
    for (int64_t part = 0; part < parts; ++part) {
        const int64_t offset = part * partLength(size);
        reader.digest.reset();
        if (!digestRange(fd, offset, std::min(partLength(size), size - offset), reader, io)
            || !reader.digest.finish(digests[size_t(part)]))
            return false;
    }
    Digest::Sha256 combined;
    for (const Raw& digest : digests)
        combined.update(digest.data(), digest.size());
    return combined.finish(out);
}

// Places in a list of digests (those that were read), grouped by equal
// digests; groups of at least two, in the order of their first place, each
// in the order of its places.
template <typename DigestOf>
std::vector<std::vector<uint32_t>> equalDigests(std::vector<uint32_t> places, DigestOf digestOf)
{
    std::sort(places.begin(), places.end(), [&](uint32_t a, uint32_t b) {
        const int order = std::memcmp(digestOf(a).data(), digestOf(b).data(), sizeof(Raw));
        return order != 0 ? order < 0 : a < b;
    });
    std::vector<std::vector<uint32_t>> lists;
    for (size_t begin = 0; begin < places.size();) {
        size_t end = begin + 1;
        while (end < places.size() && digestOf(places[end]) == digestOf(places[begin]))
            ++end;
        if (end - begin >= 2)
            lists.emplace_back(places.begin() + ptrdiff_t(begin), places.begin() + ptrdiff_t(end));
        begin = end;
    }
    std::sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    return lists;
}

// Files of one size whose first pass matched.
struct Candidate {
    int64_t size;
    std::vector<uint32_t> files; // places in the walk's list
    Raw digest;                  // of the contents, when the first pass read them whole
};

// The first pass, over every file that shares its size, on the group's
// threads: the candidates, sizes in the order the walk met them and each
// size's candidates in the order of their first file. Absent when cancelled.
std::optional<std::vector<Candidate>> candidatesOf(const std::vector<SeenFile>& files, const PathPool& paths, int rootFd,
                                                   CopyIO& io, const CancelToken& cancel, WorkerGroup& workers,
                                                   std::vector<Reader>& readers)
{
    const SharedSizes shared = sharedSizes(files);
    std::vector<Raw> ends(shared.files.size());
    const std::unique_ptr<bool[]> endsRead = std::make_unique<bool[]>(shared.files.size());
    std::atomic<size_t> next{0};
    for (int worker = 0; !shared.files.empty() && worker < workers.threads(); ++worker)
        workers.run([&](int index) {
            Reader& reader = readers[size_t(index)];
            for (size_t begin; (begin = next.fetch_add(firstPassBatch)) < shared.files.size();) {
                if (cancel.isCancelled())
                    return;
                for (size_t i = begin; i < std::min(begin + firstPassBatch, shared.files.size()); ++i) {
                    const SeenFile& file = files[shared.files[i]];
                    endsRead[i] = endsDigest(rootFd, paths.at(file.path), file.size, reader, io, ends[i]);
                }
            }
        });
    workers.wait();
    if (cancel.isCancelled())
        return std::nullopt;

    std::vector<Candidate> candidates;
    uint32_t begin = 0;
    for (const uint32_t end : shared.sizeEnds) {
        std::vector<uint32_t> read;
        for (uint32_t i = begin; i < end; ++i)
            if (endsRead[i])
                read.push_back(i);
        const int64_t size = files[shared.files[begin]].size;
        for (const std::vector<uint32_t>& list : equalDigests(std::move(read), [&](uint32_t i) { return ends[i]; })) {
            Candidate candidate{size, {}, ends[list.front()]};
            for (uint32_t i : list)
                candidate.files.push_back(shared.files[i]);
            candidates.push_back(std::move(candidate));
        }
        begin = end;
    }
    return candidates;
}

// The second pass: every file of the candidates above wholeAtOnce, read
// whole in parts on the reading threads, in candidate order. The searching
// thread waits for one candidate after another while the threads go on.
class WholeReading {
public:
    WholeReading(const std::vector<Candidate>& candidates, const std::vector<SeenFile>& files, const PathPool& paths,
                 int rootFd, CopyIO& io, const CancelToken& cancel)
        : files_(files), paths_(paths), rootFd_(rootFd), io_(io), cancel_(cancel)
    {
        for (uint32_t c = 0; c < candidates.size(); ++c) {
            const Candidate& candidate = candidates[c];
            if (candidate.size <= wholeAtOnce)
                continue;
            firstFile_.push_back(uint32_t(fileParts_.size()));
            candidateOf_.push_back(c);
            const int64_t parts = partCount(candidate.size);
            for (uint32_t file : candidate.files) {
                for (int64_t part = 0; part < parts; ++part)
                    parts_.push_back({file, uint32_t(fileParts_.size()), uint32_t(firstFile_.size() - 1),
                                      part * partLength(candidate.size)});
                fileParts_.push_back(uint32_t(digests_.size()));
                digests_.resize(digests_.size() + size_t(parts));
            }
        }
        firstFile_.push_back(uint32_t(fileParts_.size()));
        fileParts_.push_back(uint32_t(digests_.size()));
        failed_ = std::make_unique<std::atomic<bool>[]>(fileParts_.size());
        remaining_ = std::make_unique<std::atomic<int64_t>[]>(candidateOf_.size());
        for (const Part& part : parts_)
            ++remaining_[part.candidate];
    }

    bool empty() const { return parts_.empty(); }

    // Hands the reading to the group's threads.
    void start(WorkerGroup& group, std::vector<Reader>& readers)
    {
        for (int worker = 0; worker < group.threads(); ++worker)
            group.run([this, &readers](int index) { read(readers[size_t(index)]); });
    }

    // Stops the threads before the parts they have not begun.
    void stop() { stopped_ = true; }

    // The contents' digest of each file of the candidate at `index` among
    // the candidates (waiting until they are read); absent for a file that
    // could not be read. A file read in several parts has the digest of its
    // parts' digests.
    std::vector<std::optional<Raw>> digests(uint32_t candidate)
    {
        const size_t at = size_t(std::lower_bound(candidateOf_.begin(), candidateOf_.end(), candidate) - candidateOf_.begin());
        {
            std::unique_lock lock(mutex_);
            done_.wait(lock, [&] { return remaining_[at].load() == 0; });
        }
        std::vector<std::optional<Raw>> result;
        Digest::Sha256 combined;
        for (uint32_t file = firstFile_[at]; file < firstFile_[at + 1]; ++file) {
            const uint32_t begin = fileParts_[file];
            const uint32_t end = fileParts_[file + 1];
            if (failed_[file].load()) {
                result.emplace_back();
                continue;
            }
            if (end - begin == 1) {
                result.emplace_back(digests_[begin]);
                continue;
            }
            combined.reset();
            for (uint32_t part = begin; part < end; ++part)
                combined.update(digests_[part].data(), digests_[part].size());
            Raw raw;
            result.push_back(combined.finish(raw) ? std::optional<Raw>(raw) : std::nullopt);
        }
        return result;
    }

private:
    struct Part {
        uint32_t file;      // place in the walk's list
        uint32_t slot;      // the file among the read ones
        uint32_t candidate; // among the candidates read here
        int64_t offset;
    };

    void read(Reader& reader)
    {
        for (size_t next; (next = next_++) < parts_.size();) {
            const Part& part = parts_[next];
            // A part left unread leaves its file without a digest.
            if (stopped_ || cancel_.isCancelled() || (!failed_[part.slot].load() && !readPart(part, reader)))
                failed_[part.slot] = true;
            if (--remaining_[part.candidate] == 0) {
                { std::lock_guard lock(mutex_); }
                done_.notify_all();
            }
        }
    }

    bool readPart(const Part& part, Reader& reader)
    {
        const SeenFile& file = files_[part.file];
        const UniqueFd fd = openSeen(rootFd_, paths_.at(file.path), file.size);
        if (!fd.isOpen())
            return false;
        reader.digest.reset();
        const int64_t length = std::min(partLength(file.size), file.size - part.offset);
        const uint32_t index = fileParts_[part.slot] + uint32_t(part.offset / partLength(file.size));
        return digestRange(fd.get(), part.offset, length, reader, io_) && reader.digest.finish(digests_[index]);
    }

    const std::vector<SeenFile>& files_;
    const PathPool& paths_;
    int rootFd_;
    CopyIO& io_;
    const CancelToken& cancel_;
    std::vector<Part> parts_;
    std::vector<uint32_t> candidateOf_; // the candidates read here, ascending
    std::vector<uint32_t> firstFile_;   // each one's first slot, and the end
    std::vector<uint32_t> fileParts_;   // each slot's first digest, and the end
    std::vector<Raw> digests_;          // of each part
    std::unique_ptr<std::atomic<bool>[]> failed_;
    std::unique_ptr<std::atomic<int64_t>[]> remaining_; // parts of each candidate not yet done
    std::atomic<size_t> next_{0};
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::condition_variable done_;
};

// `digest` is the hexadecimal digest of the contents, or empty.
DuplicateGroup duplicateGroup(const QByteArray& rootPath, const std::vector<SeenFile>& files, const PathPool& paths,
                              const std::vector<uint32_t>& list, int64_t size, QByteArray digest)
{
    struct Keyed {
        QCollatorSortKey key;
        QString path;
        QUrl url;
        FileTimestamp modified;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(list.size());
    for (uint32_t place : list) {
        const QByteArray bytes = rootPath + paths.at(files[place].path);
        const QString path = FileOps::decodePath(bytes);
        keyed.push_back({NameOrder::sortKey(path), path, LocalURL::fromPath(bytes), files[place].modified});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const int order = a.key.compare(b.key);
        return order != 0 ? order < 0 : a.path < b.path; // ties in a fixed order
    });
    DuplicateGroup group{keyed.front().path, size, {}, std::move(digest), {}};
    group.files.reserve(qsizetype(keyed.size()));
    for (const Keyed& entry : keyed)
        group.files.append(entry.url);
    group.modified.reserve(qsizetype(keyed.size()));
    for (const Keyed& entry : keyed)
        group.modified.append({entry.url, entry.modified});
    return group;
}

QByteArray hex(const Raw& raw)
{
    return Digest::hex(QByteArrayView(reinterpret_cast<const char*>(raw.data()), qsizetype(raw.size())));
}

} // namespace

namespace DuplicateFinder {

std::optional<QList<DuplicateGroup>> findDuplicates(const QUrl& in, int64_t minimumSize, const Progress& progress,
                                                    const CancelToken& cancel, CopyIO& io, const LeaveOut& leaveOut)
{
    QByteArray rootPath = LocalURL::path(in);
    UniqueFd rootFd(rootPath.isEmpty() ? -1 : ::open(rootPath.constData(), duplicateFolderFlags));
    if (!rootFd.isOpen())
        return QList<DuplicateGroup>();
    if (!rootPath.endsWith('/'))
        rootPath += '/';
    const int threads = WorkerGroup::processorThreads();
    std::vector<Reader> readers(static_cast<size_t>(threads));
    std::optional<DuplicateWalk> walk;
    std::optional<WholeReading> whole;
    WorkerGroup workers(threads); // declared last: it ends, waiting for its threads, before what they use

    walk.emplace(rootFd.get(), rootPath, minimumSize, cancel, leaveOut);
    if (!walk->walk(workers))
        return std::nullopt;
    const std::vector<SeenFile>& files = walk->files();
    const PathPool& paths = walk->paths();

    const std::optional<std::vector<Candidate>> found =
        candidatesOf(files, paths, rootFd.get(), io, cancel, workers, readers);
    if (!found)
        return std::nullopt;
    const std::vector<Candidate>& candidates = *found;

    // The second pass, read on the threads while the candidates are judged in order.
    whole.emplace(candidates, files, paths, rootFd.get(), io, cancel);
    if (!whole->empty())
        whole->start(workers, readers);
    QList<DuplicateGroup> groups;
    int compared = 0;
    for (uint32_t c = 0; c < candidates.size(); ++c) {
        const Candidate& candidate = candidates[c];
        if (cancel.isCancelled()) {
            whole->stop();
            workers.wait();
            return std::nullopt;
        }
        if (candidate.size <= wholeAtOnce) {
            groups.append(duplicateGroup(rootPath, files, paths, candidate.files, candidate.size, hex(candidate.digest)));
        } else {
            const std::vector<std::optional<Raw>> digests = whole->digests(c);
            std::vector<uint32_t> read;
            for (uint32_t i = 0; i < digests.size(); ++i)
                if (digests[i])
                    read.push_back(i);
            for (const std::vector<uint32_t>& list : equalDigests(std::move(read), [&](uint32_t i) { return *digests[i]; })) {
                std::vector<uint32_t> places;
                for (uint32_t i : list)
                    places.push_back(candidate.files[i]);
                groups.append(duplicateGroup(rootPath, files, paths, places, candidate.size, hex(*digests[list.front()])));
            }
        }
        compared += int(candidate.files.size());
        if (progress)
            progress(compared);
    }
    workers.wait();
    std::stable_sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        return a.reclaimableBytes() > b.reclaimableBytes();
    });
    return groups;
}

bool isUnchanged(const DuplicateGroup& group, const QUrl& file, CopyIO& io)
{
    const std::optional<FileTimestamp> seen = group.modifiedOf(file);
    if (!seen)
        return false;
    const UniqueFd fd(::open(LocalURL::path(file).constData(), duplicateFileFlags));
    if (!fd.isOpen())
        return false;
    const std::expected<FileStat, int> now = FileStat::ofDescriptor(fd.get());
    if (!now || !now->isRegular() || int64_t(now->size) != group.size || now->modified != *seen)
        return false;
    if (group.digest.isEmpty())
        return true;
    // Whole, whatever the size: bytes rewritten and the time put back leave
    // nothing else to tell.
    Reader reader;
    Raw digest;
    return contentsDigest(fd.get(), group.size, reader, io, digest) && hex(digest) == group.digest;
}

} // namespace DuplicateFinder
