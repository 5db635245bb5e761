#include "TextDiff.h"

#include "core/compare/TextInterner.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The removed indices of the old list and the inserted indices of the new
// one, as flags.
struct EditScript {
    std::vector<char> removed;
    std::vector<char> inserted;
};

// Lines that appear on one side only cannot be part of any common
// subsequence: they are marked at once and left out of the search, which
// then runs over the lines both sides share.
//
// The search is Myers' divide and conquer: from both ends at once, to the
// middle snake where the two meet, then each half on its own, in linear
// space. A half whose search runs past `tooExpensive` rounds is split at the
// furthest point either end reached instead (no longer minimal, still near
// it); `costBudget` bounds the whole search, after which what is left of a
// half becomes one block.
class EditSearch {
public:
    EditSearch(const std::vector<int>& a, const std::vector<int>& b, std::size_t costBudget)
        : a_(a), b_(b), budget_(costBudget),
          removed_(a.size(), 0), inserted_(b.size(), 0)
    {
        const std::size_t diagonals = a.size() + b.size() + 3;
        forward_.resize(diagonals);
        backward_.resize(diagonals);
        offset_ = int(b.size()) + 1;
        // About the square root of the sizes, never below 4096 rounds.
        long long rounds = 1;
        for (std::size_t d = diagonals; d != 0; d >>= 2)
            rounds <<= 1;
        tooExpensive_ = std::max(4096LL, rounds);
    }

    void run()
    {
        struct Range {
            int xoff, xlim, yoff, ylim;
            bool minimal;
        };
        std::vector<Range> pending{{0, int(a_.size()), 0, int(b_.size()), false}};
        while (!pending.empty()) {
            Range r = pending.back();
            pending.pop_back();
            while (r.xoff < r.xlim && r.yoff < r.ylim && a_[std::size_t(r.xoff)] == b_[std::size_t(r.yoff)])
                ++r.xoff, ++r.yoff, ++spent_;
            while (r.xoff < r.xlim && r.yoff < r.ylim
                   && a_[std::size_t(r.xlim - 1)] == b_[std::size_t(r.ylim - 1)])
                --r.xlim, --r.ylim, ++spent_;
            if (r.xoff == r.xlim || r.yoff == r.ylim) {
                markBlock(r.xoff, r.xlim, r.yoff, r.ylim);
                continue;
            }
            const std::optional<Split> split = middle(r.xoff, r.xlim, r.yoff, r.ylim, r.minimal);
            if (!split) {
                markBlock(r.xoff, r.xlim, r.yoff, r.ylim);
                continue;
            }
            pending.push_back({split->x, r.xlim, split->y, r.ylim, split->highMinimal});
            pending.push_back({r.xoff, split->x, r.yoff, split->y, split->lowMinimal});
        }
    }

    std::vector<char> removed() && { return std::move(removed_); }
    std::vector<char> inserted() && { return std::move(inserted_); }

private:
    struct Split {
        int x, y;
        bool lowMinimal, highMinimal;
    };

    void markBlock(int xoff, int xlim, int yoff, int ylim)
    {
        std::fill(removed_.begin() + xoff, removed_.begin() + xlim, 1);
        std::fill(inserted_.begin() + yoff, inserted_.begin() + ylim, 1);
    }

    int& fd(int diagonal) { return forward_[std::size_t(offset_ + diagonal)]; }
    int& bd(int diagonal) { return backward_[std::size_t(offset_ + diagonal)]; }

    // Where to split [xoff, xlim) x [yoff, ylim), whose first lines differ and
    // whose last lines differ; nothing when the budget is spent or the point
    // found does not lie strictly inside.
    std::optional<Split> middle(int xoff, int xlim, int yoff, int ylim, bool minimal)
    {
        const int* A = a_.data();
        const int* B = b_.data();
        const int dmin = xoff - ylim, dmax = xlim - yoff;
        const int fmid = xoff - yoff, bmid = xlim - ylim;
        int fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
        const bool odd = ((fmid - bmid) & 1) != 0;
        fd(fmid) = xoff;
        bd(bmid) = xlim;
        const auto inside = [&](int x, int y) -> std::optional<Split> {
            if (x < xoff || x > xlim || y < yoff || y > ylim || (x == xoff && y == yoff) || (x == xlim && y == ylim))
                return std::nullopt;
            return Split{x, y, true, true};
        };
        for (long long c = 1;; ++c) {
            if (spent_ > budget_)
                return std::nullopt;
            if (fmin > dmin)
                fd(--fmin - 1) = -1;
            else
                ++fmin;
            if (fmax < dmax)
                fd(++fmax + 1) = -1;
            else
                --fmax;
            for (int d = fmax; d >= fmin; d -= 2) {
                const int low = fd(d - 1), high = fd(d + 1);
                int x = low < high ? high : low + 1;
                int y = x - d;
                const int start = x;
                while (x < xlim && y < ylim && A[x] == B[y])
                    ++x, ++y;
                spent_ += std::size_t(x - start) + 1;
                fd(d) = x;
                if (odd && bmin <= d && d <= bmax && bd(d) <= x)
                    return inside(x, y);
            }
            if (bmin > dmin)
                bd(--bmin - 1) = std::numeric_limits<int>::max();
            else
                ++bmin;
            if (bmax < dmax)
                bd(++bmax + 1) = std::numeric_limits<int>::max();
            else
                --bmax;
            for (int d = bmax; d >= bmin; d -= 2) {
                const int low = bd(d - 1), high = bd(d + 1);
                int x = low < high ? low : high - 1;
                int y = x - d;
                const int start = x;
                while (x > xoff && y > yoff && A[x - 1] == B[y - 1])
                    --x, --y;
                spent_ += std::size_t(start - x) + 1;
                bd(d) = x;
                if (!odd && fmin <= d && d <= fmax && x <= fd(d))
                    return inside(x, y);
            }
            if (minimal || c < tooExpensive_)
                continue;

            // Too long a search: split at the point furthest along either way.
            int forwardBest = -1, forwardX = xoff;
            for (int d = fmax; d >= fmin; d -= 2) {
                int x = std::min(fd(d), xlim);
                int y = x - d;
                if (y > ylim)
                    x = ylim + d, y = ylim;
                if (forwardBest < x + y)
                    forwardBest = x + y, forwardX = x;
            }
            int backwardBest = std::numeric_limits<int>::max(), backwardX = xlim;
            for (int d = bmax; d >= bmin; d -= 2) {
                int x = std::max(xoff, bd(d));
                int y = x - d;
                if (y < yoff)
                    x = yoff + d, y = yoff;
                if (x + y < backwardBest)
                    backwardBest = x + y, backwardX = x;
            }
            std::optional<Split> split;
            if ((xlim + ylim) - backwardBest < forwardBest - (xoff + yoff)) {
                split = inside(forwardX, forwardBest - forwardX);
                if (split)
                    split->highMinimal = false;
            } else {
                split = inside(backwardX, backwardBest - backwardX);
                if (split)
                    split->lowMinimal = false;
            }
            return split;
        }
    }

    const std::vector<int>& a_;
    const std::vector<int>& b_;
    std::size_t budget_;
    std::size_t spent_ = 0;
    long long tooExpensive_ = 4096;
    int offset_ = 0;
    std::vector<int> forward_, backward_;
    std::vector<char> removed_, inserted_;
};

// Slides each run of changed lines of one side along equal lines: up as far
// as it goes, merging with the runs it meets, then down as far as it goes,
// and back up to the last place where it stood beside a change of the other
// side, so that removals and insertions pair up and runs merge. The number
// of changed lines stays the same.
void shiftBoundaries(const std::vector<int>& lines, std::vector<char>& changed, const std::vector<char>& other)
{
    const int n = int(lines.size()), m = int(other.size());
    // The other side's line that each unchanged line stands for.
    std::vector<int> match(std::size_t(n), -1);
    for (int i = 0, j = 0; i < n; ++i) {
        if (changed[std::size_t(i)])
            continue;
        while (j < m && other[std::size_t(j)])
            ++j;
        match[std::size_t(i)] = j++;
    }
    const auto besideOther = [&](int start, int end) {
        const int low = start > 0 ? match[std::size_t(start - 1)] : -1;
        const int high = end < n ? match[std::size_t(end)] : m;
        return high - low > 1;
    };
    int i = 0;
    while (i < n) {
        if (!changed[std::size_t(i)]) {
            ++i;
            continue;
        }
        int start = i, end = i;
        while (end < n && changed[std::size_t(end)])
            ++end;
        int aligned = -1;
        for (;;) {
            const int length = end - start;
            while (start > 0 && lines[std::size_t(start - 1)] == lines[std::size_t(end - 1)]) {
                changed[std::size_t(--start)] = 1;
                changed[std::size_t(--end)] = 0;
                match[std::size_t(end)] = match[std::size_t(start)];
                while (start > 0 && changed[std::size_t(start - 1)])
                    --start;
            }
            aligned = besideOther(start, end) ? end : -1;
            while (end < n && lines[std::size_t(start)] == lines[std::size_t(end)]) {
                match[std::size_t(start)] = match[std::size_t(end)];
                changed[std::size_t(start++)] = 0;
                changed[std::size_t(end++)] = 1;
                while (end < n && changed[std::size_t(end)])
                    ++end;
                if (besideOther(start, end))
                    aligned = end;
            }
            if (end - start == length)
                break;
        }
        while (aligned >= 0 && aligned < end) {
            changed[std::size_t(--start)] = 1;
            changed[std::size_t(--end)] = 0;
            match[std::size_t(end)] = match[std::size_t(start)];
        }
        i = end;
    }
}

// One byte per diagonal visited, pass by pass, each pass in one piece; held
// in blocks so that growing never copies what is there.
class PassTrace {
public:
    // Room for the `count` entries of the next pass.
    unsigned char* addPass(std::size_t count)
    {
        if (blocks_.empty() || used_ + count > size_) {
            size_ = std::max(blockSize, count);
            blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(size_));
            used_ = 0;
        }
        unsigned char* pass = blocks_.back().get() + used_;
        used_ += count;
        passes_.push_back(pass);
        return pass;
    }
    const unsigned char* pass(int d) const { return passes_[std::size_t(d)]; }

private:
    static constexpr std::size_t blockSize = std::size_t(1) << 20;
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    std::vector<unsigned char*> passes_;
    std::size_t used_ = 0, size_ = 0;
};

// Myers' greedy search as published: pass d tries the diagonals -d to d in
// steps of 2, each coming down from diagonal k + 1 when k = -d or when the
// furthest point of k - 1 lies before that of k + 1, else right from k - 1,
// then following equal lines; it stops at the first pass that reaches both
// ends and is read back along the same choices. Diagonals off the grid are
// visited as the published search visits them: their points never lie on
// the path that ends at both ends. A common head is what pass 0 follows
// anyway and is left out.
//
// The trace keeps one byte per diagonal visited: whether the step came down,
// and how many equal lines followed it (longer runs are kept aside). Pass d
// costs d + 1 units plus the lines it follows; nothing is returned when the
// budget cannot carry the search to its end, which the lines that one side
// holds more often than the other tell before any pass is made.
std::optional<EditScript> greedyEdit(const std::vector<int>& a, const std::vector<int>& b, std::size_t costBudget)
{
    const int n = int(a.size()), m = int(b.size());
    EditScript script{std::vector<char>(a.size(), 0), std::vector<char>(b.size(), 0)};
    int head = 0;
    while (head < n && head < m && a[std::size_t(head)] == b[std::size_t(head)])
        ++head;
    const int* A = a.data() + head;
    const int* B = b.data() + head;
    const int N = n - head, M = m - head;
    if (N == 0 || M == 0) {
        std::fill(script.removed.begin() + head, script.removed.end(), 1);
        std::fill(script.inserted.begin() + head, script.inserted.end(), 1);
        return script;
    }

    // Each surplus line of one side takes a step of its own, and the search
    // spends (D + 1)(D + 2) / 2 units at least to finish in pass D.
    int largest = 0;
    for (int x = 0; x < N; ++x)
        largest = std::max(largest, A[x]);
    for (int y = 0; y < M; ++y)
        largest = std::max(largest, B[y]);
    std::vector<int> surplus(std::size_t(largest) + 1, 0);
    for (int x = 0; x < N; ++x)
        ++surplus[std::size_t(A[x])];
    for (int y = 0; y < M; ++y)
        --surplus[std::size_t(B[y])];
    std::size_t least = 0;
    for (const int count : surplus)
        least += std::size_t(std::abs(count));
    if ((least + 1) * (least + 2) / 2 > costBudget)
        return std::nullopt;

    constexpr unsigned char cameDown = 0x80, longRun = 0x7F;
    PassTrace trace;
    // Runs of longRun lines or more: (pass, slot in the pass) and the run, in
    // the order found.
    std::vector<std::pair<std::pair<int, int>, int>> longRuns;
    const int offset = N + M + 1;
    std::vector<int> furthest(std::size_t(2 * offset + 1), 0);
    int* const v = furthest.data() + offset;
    std::size_t spent = 0;
    int endPass = -1;
    for (int d = 0; endPass < 0; ++d) {
        if (spent + std::size_t(d) + 1 > costBudget)
            return std::nullopt;
        spent += std::size_t(d) + 1;
        unsigned char* const steps = trace.addPass(std::size_t(d) + 1);
        for (int k = -d, slot = 0; k <= d; k += 2, ++slot) {
            const bool down = k == -d || (k != d && v[k - 1] < v[k + 1]);
            int x = down ? v[k + 1] : v[k - 1] + 1;
            int y = x - k;
            const int start = x;
            while (x < N && y < M && A[x] == B[y])
                ++x, ++y;
            const int run = x - start;
            spent += std::size_t(run);
            if (run >= longRun) [[unlikely]]
                longRuns.push_back({{d, slot}, run});
            steps[slot] = static_cast<unsigned char>((down ? cameDown : 0) | std::min(run, int(longRun)));
            v[k] = x;
            if (x >= N && y >= M) {
                endPass = d;
                break;
            }
        }
    }

    // Back from both ends: each pass's step ends where the equal lines it
    // followed begin.
    int k = N - M, x = N;
    for (int d = endPass; d > 0; --d) {
        const int slot = (k + d) / 2;
        const unsigned char step = trace.pass(d)[slot];
        int run = step & longRun;
        if (run == longRun)
            run = std::lower_bound(longRuns.begin(), longRuns.end(), std::pair{std::pair{d, slot}, 0})->second;
        const int start = x - run;
        if (step & cameDown) {
            script.inserted[std::size_t(head + start - k - 1)] = 1;
            ++k;
            x = start;
        } else {
            script.removed[std::size_t(head + start - 1)] = 1;
            --k;
            x = start - 1;
        }
    }
    return script;
}

// The search for pairs past the greedy search's budget: lines of one side
// only first, then the search from both ends over the rest, then the runs
// slid to merge and pair up.
EditScript boundedEdit(const std::vector<int>& a, const std::vector<int>& b, std::size_t costBudget)
{
    int largest = -1;
    for (const int number : a)
        largest = std::max(largest, number);
    for (const int number : b)
        largest = std::max(largest, number);
    std::vector<char> inA(std::size_t(largest + 1), 0), inB(std::size_t(largest + 1), 0);
    for (const int number : a)
        inA[std::size_t(number)] = 1;
    for (const int number : b)
        inB[std::size_t(number)] = 1;

    EditScript script{std::vector<char>(a.size(), 0), std::vector<char>(b.size(), 0)};
    std::vector<int> sharedA, sharedB, indexA, indexB;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (inB[std::size_t(a[i])]) {
            sharedA.push_back(a[i]);
            indexA.push_back(int(i));
        } else {
            script.removed[i] = 1;
        }
    }
    for (std::size_t j = 0; j < b.size(); ++j) {
        if (inA[std::size_t(b[j])]) {
            sharedB.push_back(b[j]);
            indexB.push_back(int(j));
        } else {
            script.inserted[j] = 1;
        }
    }

    EditSearch search(sharedA, sharedB, costBudget);
    search.run();
    const std::vector<char> removed = std::move(search).removed();
    const std::vector<char> inserted = std::move(search).inserted();
    for (std::size_t i = 0; i < removed.size(); ++i)
        if (removed[i])
            script.removed[std::size_t(indexA[i])] = 1;
    for (std::size_t j = 0; j < inserted.size(); ++j)
        if (inserted[j])
            script.inserted[std::size_t(indexB[j])] = 1;

    shiftBoundaries(a, script.removed, script.inserted);
    shiftBoundaries(b, script.inserted, script.removed);
    return script;
}

// Within the budget, the greedy search's script; past it, the bounded
// search's, near the least change but no longer always the least nor the
// greedy search's choice among equal scripts. The bounded search keeps
// nothing per unit and spends each faster, so it may spend
// `boundedBudgetFactor` times as many.
EditScript shortestEdit(const std::vector<int>& a, const std::vector<int>& b, std::size_t costBudget)
{
    if (std::optional<EditScript> script = greedyEdit(a, b, costBudget))
        return *std::move(script);
    const std::size_t factor = TextDiff::boundedBudgetFactor;
    const std::size_t boundedBudget =
        costBudget > std::numeric_limits<std::size_t>::max() / factor ? std::numeric_limits<std::size_t>::max()
                                                                       : costBudget * factor;
    return boundedEdit(a, b, boundedBudget);
}

// Removes every user-perceived character that is a space, a tab or an
// ideographic space.
QString withoutBlanks(const QString& line)
{
    if (QtPrivate::isAscii(line)) {
        QString kept = line;
        kept.removeIf([](QChar c) { return c == u' ' || c == u'\t'; });
        return kept;
    }
    QString kept;
    kept.reserve(line.size());
    for (const QString& character : TextDiff::graphemes(line))
        if (character != u" " && character != u"\t" && character != QStringView(u"\u3000"))
            kept += character;
    return kept;
}

QString normalisedLine(const QString& line, const TextDiffOptions& options)
{
    QString result = options.ignoresWhitespace ? withoutBlanks(line) : line;
    if (options.ignoresCase)
        result = result.toLower();
    if (!QtPrivate::isAscii(result))
        result = result.normalized(QString::NormalizationForm_C);
    return result;
}

// The number of each line, left and right: lines equal after normalising
// get equal numbers. A line that normalising leaves as it is is borrowed,
// not copied.
std::pair<std::vector<int>, std::vector<int>> lineNumbers(const QStringList& left, const QStringList& right,
                                                          const TextDiffOptions& options)
{
    const bool plain = !options.ignoresCase && !options.ignoresWhitespace;
    // The normal forms that differ from their lines; a string's units stay
    // where they are when the list moves it.
    QStringList normalised;
    const auto lineAt = [&](std::size_t i) -> QStringView {
        const QString& line = i < std::size_t(left.size()) ? left[qsizetype(i)] : right[qsizetype(i) - left.size()];
        if (plain && QtPrivate::isAscii(line))
            return line;
        normalised.append(normalisedLine(line, options));
        return normalised.last();
    };
    const std::size_t count = std::size_t(left.size() + right.size());
    TextInterner intern(count);
    std::vector<int> numbers = intern.numbers(count, lineAt);
    std::vector<int> rightNumbers(numbers.begin() + left.size(), numbers.end());
    numbers.resize(std::size_t(left.size()));
    return {std::move(numbers), std::move(rightNumbers)};
}

QList<IndexRange> mergedOffsets(const std::vector<char>& flags, int base)
{
    QList<IndexRange> ranges;
    for (int i = 0; i < int(flags.size()); ++i) {
        if (!flags[std::size_t(i)])
            continue;
        const int offset = base + i;
        if (!ranges.isEmpty() && ranges.last().upperBound == offset)
            ranges.last().upperBound = offset + 1;
        else
            ranges.append({offset, offset + 1});
    }
    return ranges;
}

// A user-perceived character as the intraline comparison sees it: lowered
// when case is ignored, composed.
QString characterKey(const QString& character, bool ignoresCase)
{
    QString key = ignoresCase ? character.toLower() : character;
    if (!QtPrivate::isAscii(key))
        key = key.normalized(QString::NormalizationForm_C);
    return key;
}

} // namespace

namespace TextDiff {

qsizetype graphemeCount(const QString& text)
{
    if (QtPrivate::isAscii(text) && !text.contains(u'\r'))
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary())
        ++count;
    return count;
}

QStringList graphemes(const QString& text)
{
    QStringList characters;
    if (QtPrivate::isAscii(text) && !text.contains(u'\r')) {
        characters.reserve(text.size());
        for (const QChar c : text)
            characters.append(QString(c));
        return characters;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        characters.append(text.mid(start, end - start));
        start = end;
    }
    return characters;
}

QList<DiffRow> rows(const QStringList& left, const QStringList& right, const TextDiffOptions& options,
                    std::size_t costBudget)
{
    const auto [a, b] = lineNumbers(left, right, options);
    const EditScript script = shortestEdit(a, b, costBudget);

    QList<DiffRow> result;
    result.reserve(std::max(left.size(), right.size()));
    const int n = int(left.size()), m = int(right.size());
    const auto add = [&](std::optional<int> l, std::optional<int> r, DiffRow::Kind kind) {
        result.append(DiffRow{int(result.size()), l, r, kind});
    };
    int i = 0, j = 0;
    while (i < n || j < m) {
        const bool removed = i < n && script.removed[std::size_t(i)];
        const bool inserted = j < m && script.inserted[std::size_t(j)];
        if (removed || inserted) {
            const int leftStart = i, rightStart = j;
            while (i < n && script.removed[std::size_t(i)])
                ++i;
            while (j < m && script.inserted[std::size_t(j)])
                ++j;
            const int leftRun = i - leftStart, rightRun = j - rightStart;
            const int paired = std::min(leftRun, rightRun);
            for (int k = 0; k < paired; ++k)
                add(leftStart + k, rightStart + k, DiffRow::Kind::changed);
            for (int k = paired; k < leftRun; ++k)
                add(leftStart + k, std::nullopt, DiffRow::Kind::leftOnly);
            for (int k = paired; k < rightRun; ++k)
                add(std::nullopt, rightStart + k, DiffRow::Kind::rightOnly);
        } else if (i < n && j < m) {
            add(i++, j++, DiffRow::Kind::same);
        } else if (i < n) {
            add(i++, std::nullopt, DiffRow::Kind::leftOnly);
        } else {
            add(std::nullopt, j++, DiffRow::Kind::rightOnly);
        }
    }
    return result;
}

QList<DiffHunk> hunks(const QList<DiffRow>& rows)
{
    QList<DiffHunk> result;
    int nextLeft = 0, nextRight = 0; // one past the last index seen on each side
    int at = 0;
    const int count = int(rows.size());
    while (at < count) {
        const DiffRow& row = rows[at];
        if (row.kind == DiffRow::Kind::same) {
            nextLeft = *row.left + 1;
            nextRight = *row.right + 1;
            ++at;
            continue;
        }
        DiffHunk hunk{{at, at}, {nextLeft, nextLeft}, {nextRight, nextRight}};
        bool leftSeen = false, rightSeen = false;
        for (; at < count && rows[at].kind != DiffRow::Kind::same; ++at) {
            const DiffRow& r = rows[at];
            if (r.left) {
                if (!leftSeen)
                    hunk.leftLines = {*r.left, *r.left};
                leftSeen = true;
                ++hunk.leftLines.upperBound;
                nextLeft = *r.left + 1;
            }
            if (r.right) {
                if (!rightSeen)
                    hunk.rightLines = {*r.right, *r.right};
                rightSeen = true;
                ++hunk.rightLines.upperBound;
                nextRight = *r.right + 1;
            }
        }
        hunk.rows.upperBound = at;
        result.append(hunk);
    }
    return result;
}

std::pair<QList<IndexRange>, QList<IndexRange>> inlineRanges(const QString& left, const QString& right,
                                                             bool ignoresCase, int limit, std::size_t costBudget)
{
    // A pair over the limit is only counted: a long line is not split into a string a character.
    if (left.size() > limit || right.size() > limit) {
        const int a = int(graphemeCount(left)), b = int(graphemeCount(right));
        if (a > limit || b > limit) {
            const auto whole = [](int count) { return count > 0 ? QList<IndexRange>{{0, count}} : QList<IndexRange>{}; };
            return {whole(a), whole(b)};
        }
    }
    const QStringList leftCharacters = graphemes(left);
    const QStringList rightCharacters = graphemes(right);
    const int a = int(leftCharacters.size()), b = int(rightCharacters.size());
    // The characters as compared: lowered when asked, composed.
    const auto keys = [&](const QStringList& characters) {
        QStringList result;
        result.reserve(characters.size());
        for (const QString& character : characters)
            result.append(characterKey(character, ignoresCase));
        return result;
    };
    const QStringList leftKeys = keys(leftCharacters), rightKeys = keys(rightCharacters);
    TextInterner intern(std::size_t(a + b));
    const std::vector<int> numbers = intern.numbers(std::size_t(a + b), [&](std::size_t i) -> QStringView {
        return int(i) < a ? leftKeys[qsizetype(i)] : rightKeys[qsizetype(i) - a];
    });
    const std::vector<int> leftNumbers(numbers.begin(), numbers.begin() + a);
    const std::vector<int> rightNumbers(numbers.begin() + a, numbers.end());

    int prefix = 0;
    while (prefix < std::min(a, b) && leftNumbers[std::size_t(prefix)] == rightNumbers[std::size_t(prefix)])
        ++prefix;
    int suffix = 0;
    while (suffix < std::min(a - prefix, b - prefix)
           && leftNumbers[std::size_t(a - 1 - suffix)] == rightNumbers[std::size_t(b - 1 - suffix)])
        ++suffix;
    const std::vector<int> leftMiddle(leftNumbers.begin() + prefix, leftNumbers.end() - suffix);
    const std::vector<int> rightMiddle(rightNumbers.begin() + prefix, rightNumbers.end() - suffix);
    const EditScript script = shortestEdit(leftMiddle, rightMiddle, costBudget);
    return {mergedOffsets(script.removed, prefix), mergedOffsets(script.inserted, prefix)};
}

std::optional<qsizetype> firstDifference(const QString& left, const QString& right, bool ignoresCase)
{
    // What the two begin with unit for unit is alike however it is compared:
    // the walk by characters starts at the last place before the first unit
    // apart where both have a character boundary (a boundary depends only on
    // the units around it, so any one before that place is both sides').
    const qsizetype shorter = std::min(left.size(), right.size());
    qsizetype apart = 0;
    while (apart < shorter && left[apart] == right[apart])
        ++apart;
    if (apart == left.size() && apart == right.size())
        return std::nullopt;
    QTextBoundaryFinder leftFinder(QTextBoundaryFinder::Grapheme, left);
    QTextBoundaryFinder rightFinder(QTextBoundaryFinder::Grapheme, right);
    qsizetype start = apart;
    leftFinder.setPosition(start);
    if (!leftFinder.isAtBoundary())
        start = leftFinder.toPreviousBoundary();
    rightFinder.setPosition(start);
    if (!rightFinder.isAtBoundary()) {
        leftFinder.setPosition(start);
        start = leftFinder.toPreviousBoundary();
    }
    start = std::max<qsizetype>(start, 0);
    leftFinder.setPosition(start);
    rightFinder.setPosition(start);
    qsizetype alike = graphemeCount(left.first(start));
    for (qsizetype leftFrom = start, rightFrom = start;; ++alike) {
        const qsizetype leftEnd = leftFinder.toNextBoundary();
        const qsizetype rightEnd = rightFinder.toNextBoundary();
        if (leftEnd < 0 || rightEnd < 0)
            return leftEnd < 0 && rightEnd < 0 ? std::nullopt : std::optional(alike);
        if (characterKey(left.sliced(leftFrom, leftEnd - leftFrom), ignoresCase)
            != characterKey(right.sliced(rightFrom, rightEnd - rightFrom), ignoresCase))
            return alike;
        leftFrom = leftEnd;
        rightFrom = rightEnd;
    }
}

} // namespace TextDiff
