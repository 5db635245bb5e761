#include "RemoteEntry.h"

#include "core/filemodel/NameOrder.h"

#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Names whose sort keys one task makes: a key takes the collator a while,
// so a large listing makes them on several threads.
constexpr qsizetype keysPerTask = 2048;

// The entries a ListingSorter gathers before it sorts them on the pool.
constexpr qsizetype sorterBlock = 1024;

// The listing order: folders first, then the names' order.
bool listedBefore(bool aFolder, const QCollatorSortKey& aKey, bool bFolder, const QCollatorSortKey& bKey)
{
    if (aFolder != bFolder)
        return aFolder;
    return aKey.compare(bKey) < 0;
}

// The places of `entries` in the listing order; `keyAt(i)` is the name key
// of entry i. Equal entries keep their order.
template <typename KeyAt>
std::vector<qsizetype> listingOrder(const QList<RemoteEntry>& entries, KeyAt keyAt)
{
    std::vector<qsizetype> order(size_t(entries.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::ranges::stable_sort(order, [&](qsizetype a, qsizetype b) {
        return listedBefore(entries[a].kind == RemoteEntry::Kind::folder, keyAt(a),
                            entries[b].kind == RemoteEntry::Kind::folder, keyAt(b));
    });
    return order;
}

ListingSorter::Block sortedBlock(QList<RemoteEntry> entries)
{
    ListingSorter::Block block;
    block.keys.reserve(size_t(entries.size()));
    for (const RemoteEntry& entry : std::as_const(entries))
        block.keys.push_back(NameOrder::sortKey(entry.name));
    block.order = listingOrder(entries, [&](qsizetype i) -> const QCollatorSortKey& { return block.keys[size_t(i)]; });
    block.entries = std::move(entries);
    return block;
}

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

ChangeGuard::Listed RemoteEntry::listed() const
{
    using Shown = ChangeGuard::Listed::Kind;
    Shown shown = kind == Kind::folder ? Shown::folder : kind == Kind::link ? Shown::link : Shown::file;
    if (!permissions.isEmpty()) {
        switch (permissions.front().unicode()) {
        case u'-': shown = Shown::file; break;
        case u'd': shown = Shown::folder; break;
        case u'l': shown = Shown::link; break;
        default: shown = Shown::other; break;
        }
    }
    return {shown, size, modified};
}

QList<RemoteEntry> RemoteEntry::sortForListing(QList<RemoteEntry> entries)
{
    const std::vector<std::optional<QCollatorSortKey>> keys = nameKeys(entries);
    const std::vector<qsizetype> order =
        listingOrder(entries, [&](qsizetype i) -> const QCollatorSortKey& { return *keys[size_t(i)]; });
    QList<RemoteEntry> sorted;
    sorted.reserve(entries.size());
    for (const qsizetype index : order)
        sorted.append(std::move(entries[index]));
    return sorted;
}

void ListingSorter::add(RemoteEntry entry)
{
    filling_.append(std::move(entry));
    if (filling_.size() >= sorterBlock)
        blocks_.push_back(QtConcurrent::run(sortedBlock, std::exchange(filling_, QList<RemoteEntry>())));
}

void ListingSorter::addMade(std::function<QList<RemoteEntry>()> make)
{
    // Blocks stay in the order their entries came.
    if (!filling_.isEmpty())
        blocks_.push_back(QtConcurrent::run(sortedBlock, std::exchange(filling_, QList<RemoteEntry>())));
    blocks_.push_back(QtConcurrent::run([make = std::move(make)] { return sortedBlock(make()); }));
}

QList<RemoteEntry> ListingSorter::sorted()
{
    std::vector<Block> done;
    done.reserve(blocks_.size() + 1);
    for (QFuture<Block>& block : blocks_)
        done.push_back(block.takeResult());
    blocks_.clear();
    done.push_back(sortedBlock(std::exchange(filling_, QList<RemoteEntry>())));

    // Each block's order is a run of places; neighbouring runs are merged,
    // the earlier one first among equals, which keeps the order the entries
    // came in as a stable sort does.
    struct Place {
        quint32 block;
        quint32 index;
    };
    const auto before = [&done](Place a, Place b) {
        const Block& x = done[a.block];
        const Block& y = done[b.block];
        return listedBefore(x.entries[a.index].kind == RemoteEntry::Kind::folder, x.keys[a.index],
                            y.entries[b.index].kind == RemoteEntry::Kind::folder, y.keys[b.index]);
    };
    std::vector<std::vector<Place>> runs;
    runs.reserve(done.size());
    for (quint32 b = 0; b < done.size(); ++b) {
        std::vector<Place> run;
        run.reserve(done[b].order.size());
        for (const qsizetype index : done[b].order)
            run.push_back({b, quint32(index)});
        runs.push_back(std::move(run));
    }
    while (runs.size() > 1) {
        std::vector<std::vector<Place>> merged;
        merged.reserve((runs.size() + 1) / 2);
        for (size_t i = 0; i + 1 < runs.size(); i += 2) {
            std::vector<Place> both;
            both.reserve(runs[i].size() + runs[i + 1].size());
            std::ranges::merge(runs[i], runs[i + 1], std::back_inserter(both), before);
            merged.push_back(std::move(both));
        }
        if (runs.size() % 2 == 1)
            merged.push_back(std::move(runs.back()));
        runs = std::move(merged);
    }
    QList<RemoteEntry> sorted;
    sorted.reserve(qsizetype(runs.front().size()));
    for (const Place place : runs.front())
        sorted.append(std::move(done[place.block].entries[place.index]));
    // The keys go on the pool: freeing thousands of them would hold the
    // caller up for nothing.
    static_cast<void>(QtConcurrent::run([finished = std::move(done)] {}));
    return sorted;
}
