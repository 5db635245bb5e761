#include "RemoteEntry.h"

#include "core/filemodel/NameOrder.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace {

// Names whose sort keys one task makes: a key takes the collator a while,
// so a large listing makes them on several threads.
constexpr qsizetype keysPerTask = 2048;

std::vector<std::optional<QCollatorSortKey>> nameKeys(const QList<RemoteEntry>& entries)
{
    std::vector<std::optional<QCollatorSortKey>> made(size_t(entries.size()));
    std::vector<qsizetype> starts;
    for (qsizetype start = 0; start < entries.size(); start += keysPerTask)
        starts.push_back(start);
    const auto make = [&](qsizetype start) {
        for (qsizetype i = start; i < std::min(entries.size(), start + keysPerTask); ++i)
            made[size_t(i)].emplace(NameOrder::sortKey(entries[i].name));
    };
    if (starts.size() > 1)
        QtConcurrent::blockingMap(starts, make);
    else if (!starts.empty())
        make(0);
    return made;
}

} // namespace

QList<RemoteEntry> RemoteEntry::sortForListing(QList<RemoteEntry> entries)
{
    const std::vector<std::optional<QCollatorSortKey>> keys = nameKeys(entries);
    std::vector<qsizetype> order(size_t(entries.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::ranges::stable_sort(order, [&](qsizetype a, qsizetype b) {
        const bool aFolder = std::as_const(entries)[a].kind == Kind::folder;
        const bool bFolder = std::as_const(entries)[b].kind == Kind::folder;
        if (aFolder != bFolder)
            return aFolder;
        return keys[size_t(a)]->compare(*keys[size_t(b)]) < 0;
    });
    QList<RemoteEntry> sorted;
    sorted.reserve(entries.size());
    for (const qsizetype index : order)
        sorted.append(std::move(entries[index]));
    return sorted;
}
