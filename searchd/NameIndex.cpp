/*
 * Keeps a forest of file names in parallel columns, where an entry is just its position. The names
 * lie in one arena, closed by zero bytes, and their folded forms in a second arena at the same
 * offsets. Entries are appended with the parent before its children, and removal, grafting and
 * compaction rely on that order to finish in one forward pass. A hash table keyed by parent and
 * name serves lookups by path; top entries stay out of it and are listed in tops_. Removed entries
 * keep their place until compact() renumbers the rest.
 */
#include "NameIndex.h"

#include "core/search/NameFold.h"

#include <QChar>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {
// Bucket contents that are not entries; entry numbers must stay below both.
constexpr uint32_t EmptyBucket = 0xFFFFFFFFu;
constexpr uint32_t Tombstone = 0xFFFFFFFEu;

} // namespace

NameIndex::NameIndex()
{
    // Both arenas open with a zero byte, so the first name starts at offset 1 and has a zero
    // before it like the others.
    names_.push_back('\0');
    folded_.push_back('\0');
}

void NameIndex::foldInto(std::string_view text, char* out)
{
    NameFold::foldInto(text, out);
}

QByteArray NameIndex::fold(std::string_view text)
{
    return NameFold::fold(text);
}

// Adds a row to the columns and the name to both arenas but leaves the hash table to the caller.
// The name must not be a view into this index's own arena, which may move while it grows.
uint32_t NameIndex::append(uint32_t parent, std::string_view name, uint8_t flags)
{
    const auto entry = uint32_t(parent_.size());
    parent_.push_back(parent);
    nameOffset_.push_back(uint32_t(names_.size()));
    flags_.push_back(flags);
    size_.push_back(0);
    modified_.push_back(UnknownTime);
    const size_t at = names_.size();
    names_.insert(names_.end(), name.begin(), name.end());
    names_.push_back('\0');
    folded_.resize(names_.size());
    // The folded name takes as many bytes as the original, so one offset column serves both
    // arenas.
    foldInto(name, folded_.data() + at);
    folded_.back() = '\0';
    return entry;
}

uint32_t NameIndex::addTop(std::string_view absolutePath)
{
    const uint32_t entry = append(None, absolutePath, uint8_t(EntryKind::Folder) | TopFlag);
    tops_.push_back(entry);
    return entry;
}

// The entry must be in the columns before it is hashed, because hashInsert() reads its parent and
// name from there. Duplicates are not looked for: the same name added twice gives two entries.
uint32_t NameIndex::add(uint32_t parent, std::string_view name, EntryKind kind)
{
    const uint32_t entry = append(parent, name, uint8_t(kind));
    hashInsert(entry);
    return entry;
}

// Skips folding and hashing to make mass insertion cheap. Until finishBulk() has run, child() and
// find() miss these entries and foldedName() must not be used on them.
uint32_t NameIndex::addBulk(uint32_t parent, std::string_view name, EntryKind kind)
{
    const auto entry = uint32_t(parent_.size());
    parent_.push_back(parent);
    nameOffset_.push_back(uint32_t(names_.size()));
    flags_.push_back(uint8_t(kind));
    size_.push_back(0);
    modified_.push_back(UnknownTime);
    names_.insert(names_.end(), name.begin(), name.end());
    names_.push_back('\0');
    return entry;
}

void NameIndex::finishBulk()
{
    // Folding never joins bytes across a '\0', so the arena folds in one go.
    folded_.resize(names_.size());
    foldInto(std::string_view(names_.data(), names_.size()), folded_.data());
    rehash(0);
}

void NameIndex::setStat(uint32_t entry, uint64_t size, int64_t modified)
{
    size_[entry] = size;
    modified_[entry] = modified;
}

void NameIndex::setKind(uint32_t entry, EntryKind kind)
{
    flags_[entry] = uint8_t((flags_[entry] & ~KindMask) | uint8_t(kind));
}

// An empty list removes the record, so tags() gives null for an entry without tags and not an
// empty list.
void NameIndex::setTags(uint32_t entry, QList<QByteArray> tags)
{
    if (tags.isEmpty())
        tags_.erase(entry);
    else
        tags_[entry] = std::move(tags);
}

const QList<QByteArray>* NameIndex::tags(uint32_t e) const
{
    if (tags_.empty())
        return nullptr;
    const auto it = tags_.find(e);
    return it == tags_.end() ? nullptr : &it->second;
}

std::string_view NameIndex::name(uint32_t e) const
{
    const uint32_t begin = nameOffset_[e];
    // The next name's offset less one is this name's closing zero; the last name ends at the
    // arena's final byte. The view therefore leaves the zero out.
    const uint32_t end = e + 1 < nameOffset_.size() ? nameOffset_[e + 1] - 1 : uint32_t(names_.size() - 1);
    return {names_.data() + begin, end - begin};
}

std::string_view NameIndex::foldedName(uint32_t e) const
{
    const std::string_view n = name(e);
    return {folded_.data() + nameOffset_[e], n.size()};
}

// Finds the entry whose name covers an arena position. A caller that scans forward can pass its
// last result as from; that entry must not start after pos, or the subtraction below would wrap.
uint32_t NameIndex::entryAt(size_t pos, uint32_t from) const
{
    const auto count = uint32_t(nameOffset_.size());
    if (count == 0 || pos < nameOffset_[0])
        return None;
    // nameOffset_[low] <= pos < nameOffset_[high] (the arena's end for count)
    uint32_t low = std::min(from, count - 1), high = count;
    // Turns alternate between guessing from the byte distance and halving, so uneven name lengths
    // cannot make the search slow. With 100 names of 10 bytes each, zero included, and pos 505,
    // the first guess is 504 * 100 / 1000 = 50, which is the answer; two more turns confirm it.
    for (bool guess = true; high - low > 1; guess = !guess) {
        uint32_t middle = low + (high - low) / 2;
        if (guess) {
            const size_t lowOffset = nameOffset_[low];
            const size_t highOffset = high < count ? nameOffset_[high] : names_.size();
            if (highOffset > lowOffset) {
                const uint64_t step = uint64_t(pos - lowOffset) * (high - low) / (highOffset - lowOffset);
                // Keeps the guess strictly between low and high; a step of 0 would leave the range
                // unchanged.
                middle = uint32_t(std::clamp<uint64_t>(low + step, uint64_t(low) + 1, uint64_t(high) - 1));
            }
        }
        if (nameOffset_[middle] <= pos)
            low = middle;
        else
            high = middle;
    }
    return low;
}

std::vector<uint32_t> NameIndex::graft(uint32_t at, const NameIndex& other)
{
    std::vector<uint32_t> remap(other.count(), None);
    if (other.count() == 0)
        return remap;
    // The other index's first entry stands for the folder at itself, so only what lies below it is
    // copied.
    remap[0] = at;
    for (uint32_t i = 1; i < other.count(); ++i) {
        const uint32_t p = other.parent(i);
        // A skipped entry keeps None in remap, and its children are then skipped as well.
        if (other.isDead(i) || other.isTop(i) || p == None || remap[p] == None)
            continue;
        const uint32_t e = add(remap[p], other.name(i), other.kind(i));
        setStat(e, other.size(i), other.modified(i));
        if (const QList<QByteArray>* t = other.tags(i))
            setTags(e, *t);
        remap[i] = e;
    }
    return remap;
}

void NameIndex::remove(uint32_t entry)
{
    if (entry >= count() || isDead(entry))
        return;
    // The row and the name bytes stay in place; hashErase() still needs them to find the bucket.
    auto kill = [this](uint32_t e) {
        flags_[e] |= DeadFlag;
        ++dead_;
        if (!isTop(e))
            hashErase(e);
        tags_.erase(e);
    };
    kill(entry);
    if (kind(entry) != EntryKind::Folder)
        return;
    const uint32_t n = count();
    // One pass is enough: a parent has a smaller number, so it is already marked when its children
    // are reached. The cost is a scan to the end of the index for each folder removed.
    for (uint32_t i = entry + 1; i < n; ++i) {
        const uint32_t p = parent_[i];
        if (p != None && p >= entry && !isDead(i) && isDead(p))
            kill(i);
    }
}

uint32_t NameIndex::liveTops() const
{
    return uint32_t(std::count_if(tops_.begin(), tops_.end(), [this](uint32_t t) { return !isDead(t); }));
}

// Entry numbers change, so callers must translate the ones they hold through the result, where
// None marks a dropped entry. An empty result means that nothing was dead and the numbers still
// hold.
std::vector<uint32_t> NameIndex::compact()
{
    if (dead_ == 0)
        return {};
    const uint32_t n = count();
    std::vector<uint32_t> remap(n, None);
    NameIndex next;
    next.parent_.reserve(liveCount());
    next.nameOffset_.reserve(liveCount());
    next.flags_.reserve(liveCount());
    next.size_.reserve(liveCount());
    next.modified_.reserve(liveCount());
    next.names_.reserve(names_.size());
    next.folded_.reserve(folded_.size());
    for (uint32_t i = 0; i < n; ++i) {
        if (isDead(i))
            continue;
        // The parent was visited earlier in this loop, so its new number is known.
        const uint32_t p = parent_[i] == None ? None : remap[parent_[i]];
        const uint32_t e = next.append(p, name(i), uint8_t(flags_[i]));
        next.size_[e] = size_[i];
        next.modified_[e] = modified_[i];
        if (isTop(i))
            next.tops_.push_back(e);
        remap[i] = e;
    }
    for (auto& [e, tags] : tags_)
        if (remap[e] != None)
            next.tags_.emplace(remap[e], std::move(tags));
    next.rehash(0);
    *this = std::move(next);
    return remap;
}

void NameIndex::shrink()
{
    // A column is copied to fit only where much of it stands empty: copying
    // the large columns of a fresh build costs more than the spare tail.
    auto fit = [](auto& column) {
        // With 80,000 items the limit is 10,000 + 4,096 = 14,096 spare places; only beyond that is
        // the column copied.
        if (column.capacity() - column.size() > column.size() / 8 + 4096)
            column.shrink_to_fit();
    };
    fit(parent_);
    fit(nameOffset_);
    fit(flags_);
    fit(size_);
    fit(modified_);
    fit(names_);
    fit(folded_);
}

void NameIndex::reserve(size_t entries, size_t nameBytes)
{
    parent_.reserve(entries);
    nameOffset_.reserve(entries);
    flags_.reserve(entries);
    size_.reserve(entries);
    modified_.reserve(entries);
    // The folded arena gets no room here, as finishBulk() sizes it in one step.
    names_.reserve(nameBytes);
}

// Mixing in the parent spreads a name that occurs in many folders over different buckets.
// std::hash may differ between library builds, so these keys suit memory only.
uint64_t NameIndex::childKey(uint32_t parent, std::string_view name) const
{
    const uint64_t h = std::hash<std::string_view>{}(name);
    return h ^ (uint64_t(parent) * 0x9E3779B97F4A7C15ull);
}

// Picks a power of two, which the masks need, with at least twice as many buckets as live entries:
// 100 entries need 200 and get 256. At half load, the inserts below cannot trigger another rehash.
// Tombstones vanish.
void NameIndex::rehash(size_t minimum)
{
    const size_t live = liveCount();
    size_t want = 64;
    while (want < std::max(minimum, live * 2))
        want <<= 1;
    buckets_.assign(want, EmptyBucket);
    used_ = 0;
    for (uint32_t i = 0; i < count(); ++i)
        if (!isDead(i) && !isTop(i))
            hashInsert(i);
}

void NameIndex::hashInsert(uint32_t entry)
{
    // Grows at about 70 percent: of 64 buckets 44 may be used, and the 45th triggers it.
    // Tombstones count as used, so an empty bucket remains to end each probe. An empty table also
    // enters here and gets its first buckets.
    if ((used_ + 1) * 10 >= buckets_.size() * 7) {
        rehash(buckets_.size() * 2);
        return; // rehash inserted every live entry, this one included
    }
    const size_t mask = buckets_.size() - 1;
    size_t b = childKey(parent_[entry], name(entry)) & mask;
    while (buckets_[b] != EmptyBucket && buckets_[b] != Tombstone)
        b = (b + 1) & mask;
    if (buckets_[b] == EmptyBucket)
        ++used_;
    buckets_[b] = entry;
}

void NameIndex::hashErase(uint32_t entry)
{
    if (buckets_.empty())
        return;
    const size_t mask = buckets_.size() - 1;
    size_t b = childKey(parent_[entry], name(entry)) & mask;
    while (buckets_[b] != EmptyBucket) {
        if (buckets_[b] == entry) {
            // Marking the bucket empty would cut the probe chain and hide entries stored behind
            // it.
            buckets_[b] = Tombstone;
            return;
        }
        b = (b + 1) & mask;
    }
}

// Matches the name byte for byte, without folding. A bucket may hold an entry with another key,
// hence the comparison of parent and name.
std::optional<uint32_t> NameIndex::child(uint32_t parent, std::string_view name) const
{
    if (buckets_.empty())
        return std::nullopt;
    const size_t mask = buckets_.size() - 1;
    size_t b = childKey(parent, name) & mask;
    while (buckets_[b] != EmptyBucket) {
        const uint32_t e = buckets_[b];
        if (e != Tombstone && parent_[e] == parent && this->name(e) == name)
            return e;
        b = (b + 1) & mask;
    }
    return std::nullopt;
}

// Looks up an absolute path by choosing a top and stepping down one component at a time. Extra
// slashes are ignored; "." and ".." are not resolved but looked up as names.
std::optional<uint32_t> NameIndex::find(std::string_view path) const
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    for (uint32_t top : tops_) {
        if (isDead(top))
            continue;
        const std::string_view topPath = name(top);
        if (!path.starts_with(topPath))
            continue;
        std::string_view rest = path.substr(topPath.size());
        // The top must end at a component border: "/home" is no match for "/home2", where "2" is
        // left over. The top "/" ends in its own slash and is exempt.
        if (!rest.empty() && rest.front() != '/' && topPath != "/")
            continue;
        uint32_t at = top;
        bool found = true;
        while (!rest.empty()) {
            while (!rest.empty() && rest.front() == '/')
                rest.remove_prefix(1);
            if (rest.empty())
                break;
            const size_t slash = rest.find('/');
            const std::string_view component = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
            const std::optional<uint32_t> next = child(at, component);
            if (!next) {
                found = false;
                break;
            }
            at = *next;
        }
        if (found)
            return at;
    }
    return std::nullopt;
}

QByteArray NameIndex::path(uint32_t entry) const
{
    // Kept per thread, so repeated calls reuse its memory and threads do not share it.
    thread_local std::vector<uint32_t> chain;
    chain.clear();
    size_t length = 0;
    for (uint32_t e = entry; e != None; e = parent_[e]) {
        chain.push_back(e);
        length += name(e).size() + 1;
    }
    const int depth = int(chain.size());
    QByteArray out;
    out.reserve(qsizetype(length));
    for (int i = depth - 1; i >= 0; --i) {
        const std::string_view n = name(chain[i]);
        // A top of "/" already ends in a slash, so "usr" below it gives "/usr" and not "//usr".
        if (i != depth - 1 && !out.endsWith('/'))
            out.append('/');
        out.append(n.data(), qsizetype(n.size()));
    }
    return out;
}

// An entry counts as being within itself.
bool NameIndex::isWithin(uint32_t entry, uint32_t ancestor) const
{
    for (uint32_t e = entry; e != None; e = parent_[e])
        if (e == ancestor)
            return true;
    return false;
}

size_t NameIndex::memoryBytes() const
{
    // Capacity is counted, not size, so spare room left by growth shows up until shrink() gives it
    // back.
    size_t bytes = parent_.capacity() * 4 + nameOffset_.capacity() * 4 + flags_.capacity() + size_.capacity() * 8
        + modified_.capacity() * 8 + names_.capacity() + folded_.capacity() + buckets_.capacity() * 4;
    for (const auto& [e, tags] : tags_) {
        bytes += 48;
        for (const QByteArray& t : tags)
            bytes += size_t(t.size()) + 32;
    }
    return bytes;
}
