#include "DirectoryListing.h"

#include "FileSort.h"
#include "FinderTags.h"
#include "NameOrder.h"
#include "platform/BytePath.h"
#include "platform/FileOps.h"
#include "platform/LocalURL.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace DirectoryListing {

namespace {

constexpr QByteArrayView placeholderSuffix = ".icloud";
// A ".hidden" file larger than this is not a list of names: it is not read.
constexpr qsizetype hiddenListLimit = 1024 * 1024;
// Folders with fewer entries than this are built on the calling thread.
constexpr size_t entriesPerTask = 2048;

// Reads the entry names in the order the file system gives them.
std::expected<std::vector<QByteArray>, int> readNames(int folderFd)
{
    const int listFd = ::dup(folderFd);
    if (listFd < 0)
        return std::unexpected(errno);
    UniqueDir dir(::fdopendir(listFd));
    if (!dir) {
        const int error = errno;
        ::close(listFd);
        return std::unexpected(error);
    }
    std::vector<QByteArray> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                return std::unexpected(errno);
            break;
        }
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        names.emplace_back(name.toByteArray());
    }
    return names;
}

// The names listed one a line in the folder's ".hidden" file.
QSet<QByteArray> readHiddenList(int folderFd)
{
    const auto contents = FileOps::readSmallFile(".hidden", hiddenListLimit, folderFd, O_NOFOLLOW);
    if (!contents)
        return {};
    QSet<QByteArray> names;
    for (const QByteArray& line : contents->split('\n')) {
        if (!line.isEmpty())
            names.insert(line);
    }
    return names;
}

// ".name.icloud" stands for "name"; one whose name would be empty, "." or
// ".." (which would list as the folder or its parent) is a plain dot-file.
bool isPlaceholder(const QByteArray& name)
{
    if (!name.startsWith('.') || !name.endsWith(placeholderSuffix) || name.size() <= placeholderSuffix.size())
        return false;
    return BytePath::isPlainName(QByteArrayView(name).sliced(1, name.size() - 1 - placeholderSuffix.size()));
}

// One item to build: an entry of the folder, or the item a placeholder
// stands for.
struct Job {
    QByteArray rawName;  // the entry on disk
    QByteArray itemName; // the listed name (differs for placeholders)
    bool placeholder = false;
};

struct Context {
    int folderFd;
    QByteArray folderPath;
    bool readTags;
};

FileItem buildEntry(const Context& context, const Job& job)
{
    const QByteArray& rawName = job.rawName;
    std::optional<FileStat> status;
    if (std::expected<FileStat, int> result = FileStat::at(context.folderFd, rawName.constData()))
        status = *result;

    if (job.placeholder) {
        FileItem item;
        item.url = LocalURL::child(context.folderPath, job.itemName);
        item.name = QFile::decodeName(job.itemName);
        item.cloudState = CloudState::cloudOnly;
        if (status)
            item.modifiedAt = status->modified.toDateTime();
        return item;
    }

    const bool writable = FileItem::isWritableAt(context.folderFd, rawName.constData());
    QList<FinderTag> tags;
    if (context.readTags) {
        QByteArray path = context.folderPath;
        if (!path.endsWith('/'))
            path.append('/');
        tags = FinderTags::tags(path + rawName);
    }
    return FileItem::fromStatus(LocalURL::child(context.folderPath, rawName), rawName, status, writable,
                                std::move(tags));
}

QList<FileItem> buildAll(const Context& context, const std::vector<Job>& jobs)
{
    QList<FileItem> built(qsizetype(jobs.size()));
    FileItem* items = built.data();
    if (jobs.size() < entriesPerTask) {
        for (size_t i = 0; i < jobs.size(); ++i)
            items[i] = buildEntry(context, jobs[i]);
        return built;
    }
    std::vector<size_t> starts;
    for (size_t start = 0; start < jobs.size(); start += entriesPerTask)
        starts.push_back(start);
    QtConcurrent::blockingMap(starts, [&](size_t start) {
        const size_t end = std::min(jobs.size(), start + entriesPerTask);
        for (size_t i = start; i < end; ++i)
            items[i] = buildEntry(context, jobs[i]);
    });
    return built;
}

} // namespace

std::expected<QList<FileItem>, PlatformError> contents(const QUrl& of, bool includeHidden, bool readTags)
{
    const QByteArray folderPath = LocalURL::path(of);
    if (folderPath.isEmpty())
        return std::unexpected(PlatformError::posix(ENOENT, of.toString()));
    const UniqueFd folder(::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen())
        return std::unexpected(PlatformError::posix(errno, folderPath));
    const int folderFd = folder.get();

    std::expected<std::vector<QByteArray>, int> names = readNames(folderFd);
    if (!names)
        return std::unexpected(PlatformError::posix(names.error(), folderPath));

    const QSet<QByteArray> hiddenList = includeHidden ? QSet<QByteArray>() : readHiddenList(folderFd);
    const bool hasPlaceholders = std::any_of(names->begin(), names->end(), isPlaceholder);

    // Names are compared as bytes: two names that are not UTF-8 may decode
    // to the same text and must both be listed.
    QSet<QByteArray> taken;
    std::vector<Job> jobs;
    jobs.reserve(names->size());
    for (QByteArray& name : *names) {
        if (isPlaceholder(name)) {
            QByteArray itemName = name.mid(1, name.size() - 1 - placeholderSuffix.size());
            if (taken.contains(itemName))
                continue;
            taken.insert(itemName);
            jobs.push_back({std::move(name), std::move(itemName), true});
            continue;
        }
        if (!includeHidden && (name.startsWith('.') || hiddenList.contains(name)))
            continue;
        if (hasPlaceholders)
            taken.insert(name);
        QByteArray itemName = name;
        jobs.push_back({std::move(name), std::move(itemName), false});
    }

    const Context context{folderFd, folderPath, readTags};
    QList<FileItem> items = buildAll(context, jobs);

    // Of several items with one name the one collected last survives, so a
    // local file wins over the placeholder of the same name.
    if (hasPlaceholders) {
        QSet<QByteArray> seen;
        std::vector<bool> keep(jobs.size(), false);
        for (size_t i = jobs.size(); i-- > 0;) {
            if (!seen.contains(jobs[i].itemName)) {
                seen.insert(jobs[i].itemName);
                keep[i] = true;
            }
        }
        QList<FileItem> kept;
        for (size_t i = 0; i < jobs.size(); ++i) {
            if (keep[i])
                kept.append(std::move(items[qsizetype(i)]));
        }
        items = std::move(kept);
    }
    return FileSort::defaultSort().sorted(std::move(items));
}

bool listingOrder(const FileItem& a, const FileItem& b)
{
    return FileSort::defaultSort().areInIncreasingOrder(a, b);
}

} // namespace DirectoryListing
