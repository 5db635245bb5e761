#include "FileSort.h"

#include "core/platform/NameTable.h"

#include "NameOrder.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Below this many items the plain comparison is quicker than making keys.
constexpr qsizetype sortKeyThreshold = 64;
// Items per task when sort keys are made on several threads.
constexpr qsizetype keysPerTask = 4096;
// Items per run sorted on one thread before the runs are merged.
constexpr qsizetype sortRunSize = 8192;

constexpr qint64 absentDate = std::numeric_limits<qint64>::min();

qint64 dateValue(const std::optional<QDateTime>& date)
{
    return date ? date->toMSecsSinceEpoch() : absentDate;
}

int compareValues(qint64 a, qint64 b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

int sign(int value)
{
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

// What the keyed sort compares: everything one comparison needs, read once.
// The name key is pointed to, not held: a key has no cheap move (each copy
// is a reference count change out of line), and the sort moves entries a lot.
struct SortEntry {
    const QCollatorSortKey* name = nullptr; // always set before sorting
    qint64 number = 0;   // date, size, or the rank of the type description
    qsizetype index = 0; // position in the input
    bool isFolder = false;
};

// A stable sort on several threads: runs sorted in parallel, then merged
// pairwise (a merge takes equal elements from the earlier run first).
template <typename T, typename Less>
void parallelStableSort(std::vector<T>& values, Less less)
{
    const size_t size = values.size();
    std::vector<size_t> bounds;
    for (size_t start = 0; start < size; start += size_t(sortRunSize))
        bounds.push_back(start);
    bounds.push_back(size);
    std::vector<size_t> runs(bounds.size() - 1);
    std::iota(runs.begin(), runs.end(), size_t(0));
    QtConcurrent::blockingMap(runs, [&](size_t run) {
        std::stable_sort(values.begin() + bounds[run], values.begin() + bounds[run + 1], less);
    });

    std::vector<T> buffer(size);
    while (bounds.size() > 2) {
        std::vector<size_t> pairs;
        for (size_t i = 0; i + 1 < bounds.size() - 1; i += 2)
            pairs.push_back(i);
        QtConcurrent::blockingMap(pairs, [&](size_t i) {
            const auto first = std::make_move_iterator(values.begin() + bounds[i]);
            const auto middle = std::make_move_iterator(values.begin() + bounds[i + 1]);
            const auto last = std::make_move_iterator(values.begin() + bounds[i + 2]);
            std::merge(first, middle, middle, last, buffer.begin() + bounds[i], less);
        });
        std::vector<size_t> next;
        for (size_t i = 0; i < bounds.size() - 1; i += 2)
            next.push_back(bounds[i]);
        if ((bounds.size() - 1) % 2 == 1) // an odd last run moves over unmerged
            std::move(values.begin() + bounds[bounds.size() - 2], values.end(), buffer.begin() + bounds[bounds.size() - 2]);
        next.push_back(size);
        values.swap(buffer);
        bounds = std::move(next);
    }
}

} // namespace

namespace {

constexpr auto fileSortKeyNames = nameTable<FileSort::Key>({{FileSort::Key::name, u"name"},
    {FileSort::Key::modified, u"modified"}, {FileSort::Key::added, u"added"}, {FileSort::Key::kind, u"kind"},
    {FileSort::Key::size, u"size"}});

} // namespace

QString FileSort::toString(Key key)
{
    return fileSortKeyNames.name(key);
}

std::optional<FileSort::Key> FileSort::keyFromString(QStringView rawValue)
{
    return fileSortKeyNames.value(rawValue);
}

int FileSort::compareKeys(const FileItem& a, const FileItem& b, Key key)
{
    switch (key) {
    case Key::name: return NameOrder::compare(a.name, b.name);
    case Key::modified: return compareValues(dateValue(a.modifiedAt), dateValue(b.modifiedAt));
    case Key::added: return compareValues(dateValue(a.addedAt), dateValue(b.addedAt));
    case Key::kind:
        return NameOrder::compare(a.typeDescription.value_or(QString()), b.typeDescription.value_or(QString()));
    case Key::size: return compareValues(a.byteSize.value_or(-1), b.byteSize.value_or(-1));
    }
    return 0;
}

bool FileSort::areInIncreasingOrder(const FileItem& a, const FileItem& b) const
{
    const bool aIsFolder = a.kind == ItemKind::folder;
    const bool bIsFolder = b.kind == ItemKind::folder;
    if (aIsFolder != bIsFolder)
        return aIsFolder;
    if (const int c = compareKeys(a, b, key); c != 0)
        return ascending ? c < 0 : c > 0;
    if (key == Key::name)
        return false;
    return NameOrder::compare(a.name, b.name) < 0;
}

QList<FileItem> FileSort::sorted(QList<FileItem> items) const
{
    if (items.size() < sortKeyThreshold) {
        std::stable_sort(items.begin(), items.end(),
                         [this](const FileItem& a, const FileItem& b) { return areInIncreasingOrder(a, b); });
        return items;
    }
    return sorted(std::move(items), {});
}

QList<FileItem> FileSort::sorted(QList<FileItem> items, NameKeys nameKeys) const
{
    const bool keysGiven = !nameKeys.empty();
    // Type descriptions are few: rank the distinct ones once.
    QHash<QString, qint64> descriptionRank;
    if (key == Key::kind) {
        QStringList distinct;
        for (const FileItem& item : items) {
            const QString description = item.typeDescription.value_or(QString());
            if (!descriptionRank.contains(description)) {
                descriptionRank.insert(description, 0);
                distinct.append(description);
            }
        }
        std::stable_sort(distinct.begin(), distinct.end(),
                         [](const QString& a, const QString& b) { return NameOrder::compare(a, b) < 0; });
        qint64 rank = 0;
        for (qsizetype i = 0; i < distinct.size(); ++i) {
            if (i > 0 && NameOrder::compare(distinct[i - 1], distinct[i]) != 0)
                ++rank;
            descriptionRank[distinct[i]] = rank;
        }
    }

    if (!keysGiven)
        nameKeys.resize(size_t(items.size()));
    std::vector<SortEntry> entries;
    entries.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        entries.push_back({nullptr, 0, i, items[i].kind == ItemKind::folder});

    const auto fill = [&](SortEntry& entry) {
        const FileItem& item = items[entry.index];
        std::optional<QCollatorSortKey>& nameKey = nameKeys[size_t(entry.index)];
        if (!keysGiven)
            nameKey.emplace(NameOrder::sortKey(item.name));
        entry.name = &*nameKey;
        switch (key) {
        case Key::name: break;
        case Key::modified: entry.number = dateValue(item.modifiedAt); break;
        case Key::added: entry.number = dateValue(item.addedAt); break;
        case Key::kind: entry.number = descriptionRank.value(item.typeDescription.value_or(QString())); break;
        case Key::size: entry.number = item.byteSize.value_or(-1); break;
        }
    };
    {
        std::vector<std::pair<SortEntry*, SortEntry*>> chunks;
        for (size_t start = 0; start < entries.size(); start += keysPerTask)
            chunks.emplace_back(entries.data() + start,
                                entries.data() + std::min(entries.size(), start + size_t(keysPerTask)));
        QtConcurrent::blockingMap(chunks, [&](const std::pair<SortEntry*, SortEntry*>& chunk) {
            for (SortEntry* entry = chunk.first; entry != chunk.second; ++entry)
                fill(*entry);
        });
    }

    const bool byName = key == Key::name;
    const bool up = ascending;
    parallelStableSort(entries, [byName, up](const SortEntry& a, const SortEntry& b) {
        if (a.isFolder != b.isFolder)
            return a.isFolder;
        if (!byName) {
            if (a.number != b.number)
                return up ? a.number < b.number : a.number > b.number;
            return a.name->compare(*b.name) < 0;
        }
        const int c = sign(a.name->compare(*b.name));
        return up ? c < 0 : c > 0;
    });

    // The items move to their places on several threads too: one after the
    // other they would be read in random order, a cache miss each.
    QList<FileItem> result(items.size());
    FileItem* source = items.data();
    FileItem* target = result.data();
    std::vector<size_t> starts;
    for (size_t start = 0; start < entries.size(); start += keysPerTask)
        starts.push_back(start);
    QtConcurrent::blockingMap(starts, [&](size_t start) {
        const size_t end = std::min(entries.size(), start + size_t(keysPerTask));
        for (size_t i = start; i < end; ++i)
            target[i] = std::move(source[entries[i].index]);
    });
    return result;
}
