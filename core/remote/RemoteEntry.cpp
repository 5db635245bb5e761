#include "RemoteEntry.h"

#include "core/filemodel/NameOrder.h"

#include <algorithm>
#include <numeric>
#include <vector>

QList<RemoteEntry> RemoteEntry::sortForListing(QList<RemoteEntry> entries)
{
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(entries.size()));
    for (const RemoteEntry& entry : std::as_const(entries))
        keys.push_back(NameOrder::sortKey(entry.name));
    std::vector<qsizetype> order(size_t(entries.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::ranges::stable_sort(order, [&](qsizetype a, qsizetype b) {
        const bool aFolder = entries[a].kind == Kind::folder;
        const bool bFolder = entries[b].kind == Kind::folder;
        if (aFolder != bFolder)
            return aFolder;
        return keys[size_t(a)].compare(keys[size_t(b)]) < 0;
    });
    QList<RemoteEntry> sorted;
    sorted.reserve(entries.size());
    for (const qsizetype index : order)
        sorted.append(std::move(entries[index]));
    return sorted;
}
