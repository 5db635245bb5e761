/*
 * Answers a query over the index in two passes: a cheap one that picks candidate entries, then
 * Matcher's full check of each, giving a sort key per match. Where the query has a usable literal,
 * candidates come from searching the packed name text for it; otherwise the entries are walked one
 * by one. Parts run in parallel, each filling its own result list, and are merged before ranking
 * by key and then path. The index and query are held by reference and must stay unchanged until
 * run() returns. Text inside files is not looked at there: for that, run() fills a candidate list
 * which readContents() then reads through.
 */
#include "SearchExecutor.h"

#include "NeedleFinder.h"

#include <QThreadPool>

#include <algorithm>
#include <cstring>
#include <latch>

namespace {

constexpr uint32_t None = NameIndex::None;

// The literal pieces one of which every match must contain (a union).
struct Driver {
    std::vector<QByteArray> needles; // may start or end with '\0' (anchored at a name's edge)
    size_t score = 0;                // the shortest needle's length
};

// The longest literal run of a glob, anchored with '\0' where the glob is.
QByteArray globNeedle(const QByteArray& glob)
{
    // For "rep*.cpp" the runs are "\0rep" (4 bytes) and ".cpp\0" (5), so the second wins; a tie
    // keeps the earlier run. The loop goes one step past the end to close the last run. A glob of
    // wildcards alone gives an empty result, which chooseDriver() takes as unusable.
    QByteArray best;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= glob.size(); ++i) {
        if (i < glob.size() && glob[i] != '*' && glob[i] != '?')
            continue;
        QByteArray run = glob.mid(start, i - start);
        if (!run.isEmpty()) {
            if (start == 0)
                run.prepend('\0');
            if (i == glob.size())
                run.append('\0');
            if (run.size() > best.size())
                best = run;
        }
        start = i + 1;
    }
    return best;
}

// Picks the one condition whose literals narrow the scan best. Every match has to meet each
// positive term and the extension list, so any one of them can supply candidates; Matcher checks
// the rest. Returns nothing when no condition has a usable literal, and run() then walks the
// entries.
std::optional<Driver> chooseDriver(const SearchQuery& query)
{
    std::optional<Driver> best;
    auto offer = [&](Driver candidate) {
        if (candidate.needles.empty())
            return;
        // A union is only as selective as its shortest needle: "report" alone scores 6, while
        // "report" or "ab" scores 2 and loses to a single three-byte needle.
        candidate.score = SIZE_MAX;
        for (const QByteArray& n : candidate.needles)
            candidate.score = std::min(candidate.score, size_t(n.size()));
        if (candidate.score > 0 && (!best || candidate.score > best->score))
            best = std::move(candidate);
    };
    for (const NameTerm& term : query.terms) {
        if (term.negated)
            continue;
        Driver d;
        bool usable = true;
        for (const NamePattern& p : term.alternatives) {
            // Only names are in the searched text, so a pattern on the path can't be found there.
            // One such alternative rules out the whole term, since entries matching only through
            // it would be missed.
            if (p.matchesPath) {
                usable = false;
                break;
            }
            QByteArray needle = p.isGlob ? globNeedle(p.text) : p.text;
            if (needle.isEmpty() || needle == QByteArray(1, '\0') || needle == QByteArray(2, '\0')) {
                usable = false;
                break;
            }
            d.needles.push_back(needle);
        }
        if (usable)
            offer(std::move(d));
    }
    if (!query.extensions.isEmpty()) {
        Driver d;
        // The closing '\0' ties the extension to the end of the name, so ".c" does not hit
        // "a.cpp".
        for (const QByteArray& ext : query.extensions)
            d.needles.push_back('.' + ext + '\0');
        offer(std::move(d));
    }
    return best;
}

class Matcher {
public:
    Matcher(const NameIndex& index, const SearchQuery& query, uint32_t scopeEntry)
        : index_(index), query_(query), scope_(scopeEntry)
    {
        // Only the first positive term sets the word for ranking. If it starts with a glob or a
        // path pattern, primary_ stays null and keyOf() orders by name length alone. Each positive
        // term needs at least one alternative, as first() requires a non-empty list.
        for (const NameTerm& term : query.terms) {
            if (term.negated)
                continue;
            const NamePattern& first = term.alternatives.first();
            if (!first.isGlob && !first.matchesPath)
                primary_ = &first.text;
            break;
        }
    }

    std::string_view nameOf(uint32_t e) const { return query_.caseInsensitive ? index_.foldedName(e) : index_.name(e); }

    // Tests run roughly from cheap to costly, with the name and path terms last. Dead entries and
    // the top folders themselves are never results.
    bool matches(uint32_t e) const
    {
        if (index_.isDead(e) || index_.isTop(e))
            return false;
        if (query_.scope == SearchQuery::Scope::DirectlyIn && index_.parent(e) != scope_)
            return false;
        // Entries below a folder are numbered after it, so the comparison rejects earlier ones,
        // and the folder itself, before isWithin() is asked.
        if (query_.scope == SearchQuery::Scope::Below && (e <= scope_ || !index_.isWithin(e, scope_)))
            return false;
        const std::string_view name = nameOf(e);
        if (!query_.hasExtension(name))
            return false;
        if (query_.minimumBytes || query_.maximumBytes) {
            // An unknown time marks an entry whose facts are not read yet, so its size can't be
            // judged either and it is left out.
            if (index_.kind(e) != EntryKind::File || index_.modified(e) == NameIndex::UnknownTime)
                return false;
            const uint64_t size = index_.size(e);
            if ((query_.minimumBytes && size < *query_.minimumBytes) || (query_.maximumBytes && size > *query_.maximumBytes))
                return false;
        }
        if (query_.modifiedFrom || query_.modifiedTo) {
            const int64_t modified = index_.modified(e);
            if (modified == NameIndex::UnknownTime || (query_.modifiedFrom && modified < *query_.modifiedFrom)
                || (query_.modifiedTo && modified > *query_.modifiedTo))
                return false;
        }
        if (!query_.tags.isEmpty() && !hasTags(e))
            return false;
        if (!query_.content.isEmpty() && index_.kind(e) != EntryKind::File)
            return false;
        // The path is passed as a function, so it is built only if termsMatch() calls for it.
        return query_.termsMatch(name, [&] {
            const QByteArray path = index_.path(e);
            return query_.caseInsensitive ? NameIndex::fold(std::string_view(path.constData(), size_t(path.size())))
                                          : path;
        });
    }

    // Smaller keys come first. By date, a later time leaves a smaller remainder, and times below 0
    // count as 0. Otherwise the rank fills the high 32 bits and the name length the low ones: for
    // the word "main", "main" gets (0, 4), "main.cpp" (1, 8) and "domain" (2, 6), so a prefix
    // match beats a shorter name that merely contains the word.
    uint64_t keyOf(uint32_t e) const
    {
        if (query_.newestFirst)
            return uint64_t(INT64_MAX) - uint64_t(std::max<int64_t>(index_.modified(e), 0));
        const std::string_view name = nameOf(e);
        uint64_t rank = 0;
        if (primary_) {
            const std::string_view word(primary_->constData(), size_t(primary_->size()));
            rank = name == word ? 0 : name.starts_with(word) ? 1 : 2;
        }
        return (rank << 32) | std::min<uint64_t>(name.size(), 0xFFFFFFFFu);
    }

private:
    // Every wanted tag must be present. The entry's tags are folded whatever the query's case
    // setting, so the wanted ones have to arrive folded.
    bool hasTags(uint32_t e) const
    {
        const QList<QByteArray>* tags = index_.tags(e);
        if (!tags)
            return false;
        for (const QByteArray& wanted : query_.tags) {
            const bool found = std::any_of(tags->begin(), tags->end(), [&](const QByteArray& t) {
                return NameIndex::fold(std::string_view(t.constData(), size_t(t.size()))) == wanted;
            });
            if (!found)
                return false;
        }
        return true;
    }

    const NameIndex& index_;
    const SearchQuery& query_;
    uint32_t scope_;
    const QByteArray* primary_ = nullptr;
};

// Runs parts [0, n) on the pool and the calling thread; waits for all.
void parallelFor(QThreadPool* pool, int parts, const std::function<void(int)>& fn)
{
    if (parts <= 1 || !pool) {
        for (int i = 0; i < parts; ++i)
            fn(i);
        return;
    }
    // The tasks refer to fn and the latch on this stack frame, so the wait below must not be
    // skipped. The caller should not itself occupy a thread of this pool, or the wait could hold
    // up the very parts it waits for.
    std::latch done(parts - 1);
    for (int i = 1; i < parts; ++i)
        pool->start([&fn, &done, i] {
            fn(i);
            done.count_down();
        });
    fn(0);
    done.wait();
}

// Small jobs stay on the calling thread. The extra one in the limit is that thread: with 7 pool
// threads, 550000 units give min(8, 5) = 5 parts.
int partsFor(QThreadPool* pool, size_t work)
{
    if (!pool || work < 200000)
        return 1;
    return std::max(1, std::min(pool->maxThreadCount() + 1, int(work / 100000)));
}

constexpr uint32_t CancelCheckEvery = 4096;

} // namespace

// An unknown scope folder gives an empty outcome, not a cancelled one. With `candidates` set, the
// limit is ignored and all paths go there, leaving out.paths empty.
SearchOutcome SearchExecutor::run(const NameIndex& index, const SearchQuery& query, int64_t limit,
                                  const std::atomic<bool>& cancel, QThreadPool* pool, QList<QByteArray>* candidates)
{
    SearchOutcome out;
    uint32_t scope = None;
    if (query.scope != SearchQuery::Scope::All) {
        const std::optional<uint32_t> found = index.find(std::string_view(query.scopePath.constData(), size_t(query.scopePath.size())));
        if (!found)
            return out;
        scope = *found;
    }
    const Matcher matcher(index, query, scope);
    const std::optional<Driver> driver = chooseDriver(query);
    std::vector<std::vector<Match>> found;

    if (driver) {
        const std::vector<char>& arena = query.caseInsensitive ? index.foldedNames() : index.names();
        const size_t size = arena.size();
        const int parts = partsFor(pool, size);
        std::vector<size_t> bounds(size_t(parts) + 1, size);
        bounds[0] = 0;
        // Cuts are moved forward to the next '\0', so a name and the '\0' before it fall in one
        // part and no entry is reported by two. Cuts may coincide, which leaves a part empty.
        for (int k = 1; k < parts; ++k) {
            const void* nul = std::memchr(arena.data() + size * size_t(k) / size_t(parts), '\0',
                                          size - size * size_t(k) / size_t(parts));
            bounds[size_t(k)] = nul ? size_t(static_cast<const char*>(nul) - arena.data()) : size;
        }
        std::vector<NeedleFinder> finders;
        finders.reserve(driver->needles.size());
        for (const QByteArray& needle : driver->needles)
            finders.emplace_back(needle);
        found.resize(size_t(parts));
        parallelFor(pool, parts, [&](int k) {
            std::vector<Match>& mine = found[size_t(k)];
            std::vector<uint32_t> hits;
            const size_t begin = bounds[size_t(k)], end = std::max(begin, bounds[size_t(k) + 1]);
            for (const NeedleFinder& finder : finders) {
                const size_t n = size_t(finder.needle().size());
                // A needle anchored at the start hits the '\0' before the name, so the lookup
                // moves one byte on to land in the right entry.
                const size_t skip = finder.needle().startsWith('\0') ? 1 : 0;
                // A hit must start before `end` but may finish beyond it: a 5-byte needle starting
                // at end - 1 reaches end + 3, hence the limit end + 4.
                const size_t limitPos = std::min(size, end + n - 1);
                size_t at = begin;
                uint32_t checks = 0;
                uint32_t previous = None;
                while (at < end) {
                    const size_t pos = finder.find(arena.data(), at, limitPos);
                    if (pos == NeedleFinder::NotFound || pos >= end)
                        break;
                    const uint32_t e = index.entryAt(pos + skip, previous == None ? 0 : previous);
                    if (e == None)
                        break;
                    previous = e;
                    hits.push_back(e);
                    // One hit per name is enough, so the search resumes at the '\0' before the
                    // next name, where an anchored needle can still match. The check below
                    // guarantees progress.
                    at = e + 1 < index.count() ? index.nameOffset(e + 1) - 1 : size;
                    if (at <= pos)
                        at = pos + 1;
                    if (++checks % CancelCheckEvery == 0 && cancel.load(std::memory_order_relaxed))
                        return;
                }
            }
            // A single needle yields rising, distinct entries. With several, one name may hit more
            // than once and would be counted twice in the total.
            if (driver->needles.size() > 1) {
                std::sort(hits.begin(), hits.end());
                hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
            }
            for (const uint32_t e : hits)
                if (matcher.matches(e))
                    mine.push_back({matcher.keyOf(e), e});
        });
    } else {
        const uint32_t first = scope == None ? 0 : scope + 1;
        const uint32_t count = index.count();
        // Each entry is weighed as 16 units, so a second part starts at 12500 entries.
        const int parts = partsFor(pool, size_t(count - std::min(first, count)) * 16);
        found.resize(size_t(parts));
        parallelFor(pool, parts, [&](int k) {
            const uint64_t span = count - std::min(first, count);
            const uint32_t lo = first + uint32_t(span * uint64_t(k) / uint64_t(parts));
            const uint32_t hi = first + uint32_t(span * uint64_t(k + 1) / uint64_t(parts));
            std::vector<Match>& mine = found[size_t(k)];
            for (uint32_t e = lo; e < hi; ++e) {
                if ((e - lo) % CancelCheckEvery == 0 && cancel.load(std::memory_order_relaxed))
                    return;
                if (matcher.matches(e))
                    mine.push_back({matcher.keyOf(e), e});
            }
        });
    }
    // Cancelled parts return early with incomplete lists, so nothing found is passed on.
    if (cancel.load()) {
        out.cancelled = true;
        return out;
    }

    std::vector<Match> all;
    size_t total = 0;
    for (const auto& part : found)
        total += part.size();
    all.reserve(total);
    for (auto& part : found)
        all.insert(all.end(), part.begin(), part.end());
    out.total = all.size();

    auto byKey = [](const Match& a, const Match& b) { return a.key < b.key; };
    const bool wantsAll = candidates != nullptr;
    // The total above counts every match, even when the limit is 0; a negative limit acts as 0.
    const size_t wanted = wantsAll ? all.size() : size_t(std::clamp<int64_t>(limit, 0, int64_t(all.size())));
    if (wanted == 0)
        return out;
    // Paths are made only for what is kept: every match whose key is below
    // the boundary key, and of those on it only the first ones in path
    // order (kept in a bounded heap, however many share the boundary).
    std::vector<Match> ties;
    // With keys 4, 4, 7, 7, 7, 9 and 3 wanted, the boundary is 7: both 4s stay in `all`, the three
    // 7s go to `ties`, and one place is left for the smallest path among them.
    if (wanted < all.size()) {
        std::nth_element(all.begin(), all.begin() + qsizetype(wanted - 1), all.end(), byKey);
        const uint64_t boundary = all[wanted - 1].key;
        const auto tiesBegin = std::partition(all.begin(), all.end(), [&](const Match& m) { return m.key < boundary; });
        const auto tiesEnd = std::partition(tiesBegin, all.end(), [&](const Match& m) { return m.key == boundary; });
        ties.assign(tiesBegin, tiesEnd);
        all.erase(tiesBegin, all.end());
    }
    struct Ranked {
        uint64_t key;
        QByteArray path;
        bool operator<(const Ranked& other) const { return key != other.key ? key < other.key : path < other.path; }
    };
    std::vector<Ranked> ranked;
    ranked.reserve(wanted);
    for (const Match& m : all)
        ranked.push_back({m.key, index.path(m.entry)});
    std::sort(ranked.begin(), ranked.end());
    const size_t room = wanted - std::min(wanted, ranked.size());
    std::vector<Ranked> heap; // the `room` smallest paths on the boundary, largest on top
    for (const Match& m : ties) {
        QByteArray path = index.path(m.entry);
        if (heap.size() < room) {
            heap.push_back({m.key, std::move(path)});
            std::push_heap(heap.begin(), heap.end());
        } else if (room > 0 && path < heap.front().path) {
            std::pop_heap(heap.begin(), heap.end());
            heap.back() = {m.key, std::move(path)};
            std::push_heap(heap.begin(), heap.end());
        }
    }
    std::sort_heap(heap.begin(), heap.end());
    // Keys in `ranked` are all below the boundary, so appending the sorted heap after it keeps the
    // whole list in order.
    QList<QByteArray>& target = wantsAll ? *candidates : out.paths;
    target.reserve(qsizetype(ranked.size() + heap.size()));
    for (Ranked& r : ranked)
        target.append(std::move(r.path));
    for (Ranked& r : heap)
        target.append(std::move(r.path));
    return out;
}

// Keeps the candidates' order, so the best-ranked files come first. Reading goes on after the
// limit is reached, because the total counts every file that contains the text.
SearchOutcome SearchExecutor::readContents(const QList<QByteArray>& candidates, const SearchQuery& query, int64_t limit,
                                           const std::atomic<bool>& cancel)
{
    SearchOutcome out;
    for (const QByteArray& path : candidates) {
        if (cancel.load(std::memory_order_relaxed)) {
            out.cancelled = true;
            return out;
        }
        if (!SearchQuery::fileContains(path, query.content, query.caseInsensitive, cancel))
            continue;
        ++out.total;
        if (int64_t(out.paths.size()) < limit)
            out.paths.append(path);
    }
    // The flag may have been set during the last read, after the loop's own check, so that file's
    // answer can't be relied on.
    if (cancel.load()) {
        out.cancelled = true;
        out.paths.clear();
        out.total = 0;
    }
    return out;
}
