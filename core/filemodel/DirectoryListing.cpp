#include "DirectoryListing.h"

#include "FileSort.h"
#include "FinderTags.h"
#include "HiddenList.h"
#include "NameOrder.h"
#include "ShownName.h"
#include "core/platform/BytePath.h"
#include "core/platform/DirectoryReader.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"
#include "core/platform/UniqueFd.h"

#include <QFile>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace DirectoryListing {

namespace {

constexpr QByteArrayView placeholderSuffix = ".icloud";
// Folders with fewer entries than this are built on the calling thread.
constexpr size_t entriesPerTask = 2048;

// The entry names in the order the file system gives them, kept end to end
// in one buffer (each followed by a NUL, so it can be handed to the system).
struct Names {
    std::vector<char> bytes;
    std::vector<std::pair<uint32_t, uint32_t>> spans; // offset and length in bytes

    QByteArray at(size_t i) const { return QByteArray::fromRawData(bytes.data() + spans[i].first, spans[i].second); }
};

std::expected<Names, int> readNames(int folderFd)
{
    Names names;
    DirectoryReader reader;
    const UniqueFd listFd(::dup(folderFd)); // the listing moves the descriptor's offset
    if (!listFd.isOpen())
        return std::unexpected(errno);
    const DirectoryReader::Outcome outcome = reader.read(listFd.get(), [&](const char* name, unsigned char) {
        const size_t length = std::strlen(name);
        names.spans.emplace_back(uint32_t(names.bytes.size()), uint32_t(length));
        names.bytes.insert(names.bytes.end(), name, name + length + 1);
        return true;
    });
    if (outcome == DirectoryReader::Outcome::failed)
        return std::unexpected(errno);
    return names;
}

// ".name.icloud" stands for "name"; one whose name would be empty, "." or
// ".." (which would list as the folder or its parent) is a plain dot-file.
bool isPlaceholder(QByteArrayView name)
{
    if (!name.startsWith('.') || !name.endsWith(placeholderSuffix) || name.size() <= placeholderSuffix.size())
        return false;
    return BytePath::isPlainName(QByteArrayView(name).sliced(1, name.size() - 1 - placeholderSuffix.size()));
}

// One item to build: an entry of the folder, or the item a placeholder
// stands for. Both names point into the folder's Names.
struct Job {
    QByteArray rawName;  // the entry on disk, NUL-terminated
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
        item.name = ShownName::ofBytes(job.itemName);
        item.cloudState = CloudState::cloudOnly;
        if (status)
            item.modifiedAt = status->modified.toDateTime();
        return item;
    }

    const bool writable = FileItem::isWritableAt(context.folderFd, rawName.constData());
    QList<FinderTag> tags;
    if (context.readTags)
        tags = FinderTags::tagsAt(context.folderFd, context.folderPath, rawName.constData());
    return FileItem::fromStatus(LocalURL::child(context.folderPath, rawName), rawName, status, writable,
                                std::move(tags));
}

// The items in job order, with the keys of their names for the sort.
struct Built {
    QList<FileItem> items;
    FileSort::NameKeys nameKeys;
};

Built buildAll(const Context& context, const std::vector<Job>& jobs)
{
    Built built{QList<FileItem>(qsizetype(jobs.size())), FileSort::NameKeys(jobs.size())};
    FileItem* items = built.items.data();
    std::optional<QCollatorSortKey>* keys = built.nameKeys.data();
    const auto build = [&](size_t start, size_t end) {
        for (size_t i = start; i < end; ++i) {
            items[i] = buildEntry(context, jobs[i]);
            keys[i] = NameOrder::sortKey(items[i].name);
        }
    };
    if (jobs.size() < entriesPerTask) {
        build(0, jobs.size());
        return built;
    }
    std::vector<size_t> starts;
    for (size_t start = 0; start < jobs.size(); start += entriesPerTask)
        starts.push_back(start);
    QtConcurrent::blockingMap(starts, [&](size_t start) { build(start, std::min(jobs.size(), start + entriesPerTask)); });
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

    const std::expected<Names, int> names = readNames(folderFd);
    if (!names)
        return std::unexpected(PlatformError::posix(names.error(), folderPath));
    const size_t count = names->spans.size();

    const QSet<QByteArray> hiddenList = includeHidden ? QSet<QByteArray>() : HiddenList::read(folderFd);
    bool hasPlaceholders = false;
    for (size_t i = 0; i < count && !hasPlaceholders; ++i)
        hasPlaceholders = isPlaceholder(names->at(i));

    // Names are compared as bytes: two names that are not UTF-8 may decode
    // to the same text and must both be listed.
    QSet<QByteArray> taken;
    std::vector<Job> jobs;
    jobs.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const QByteArray name = names->at(i);
        if (hasPlaceholders && isPlaceholder(name)) {
            QByteArray itemName = QByteArray::fromRawData(name.constData() + 1, name.size() - 1 - placeholderSuffix.size());
            if (taken.contains(itemName))
                continue;
            taken.insert(itemName);
            jobs.push_back({name, itemName, true});
            continue;
        }
        if (!includeHidden && (name.startsWith('.') || hiddenList.contains(name)))
            continue;
        if (hasPlaceholders)
            taken.insert(name);
        jobs.push_back({name, name, false});
    }

    const Context context{folderFd, folderPath, readTags};
    auto [items, nameKeys] = buildAll(context, jobs);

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
        FileSort::NameKeys keptKeys;
        for (size_t i = 0; i < jobs.size(); ++i) {
            if (keep[i]) {
                kept.append(std::move(items[qsizetype(i)]));
                keptKeys.push_back(std::move(nameKeys[i]));
            }
        }
        items = std::move(kept);
        nameKeys = std::move(keptKeys);
    }
    return FileSort::defaultSort().sorted(std::move(items), std::move(nameKeys));
}

bool listingOrder(const FileItem& a, const FileItem& b)
{
    return FileSort::defaultSort().areInIncreasingOrder(a, b);
}

} // namespace DirectoryListing
