#include "TextDiff.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace {

bool isAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// The removed indices of the old list and the inserted indices of the new
// one, as flags.
struct EditScript {
    std::vector<char> removed;
    std::vector<char> inserted;
};

// Myers' greedy search from (0, 0) to (n, m), read back along its own choices.
// `a` and `b` are the interned lines (equal numbers for matching lines).
EditScript shortestEdit(const std::vector<int>& a, const std::vector<int>& b, std::size_t costBudget)
{
    const int n = int(a.size());
    const int m = int(b.size());
    EditScript script{std::vector<char>(std::size_t(n), 0), std::vector<char>(std::size_t(m), 0)};

    // A common prefix is what pass 0 follows anyway: leave it out of the search.
    int prefix = 0;
    while (prefix < n && prefix < m && a[std::size_t(prefix)] == b[std::size_t(prefix)])
        ++prefix;
    const int* A = a.data() + prefix;
    const int* B = b.data() + prefix;
    const int N = n - prefix;
    const int M = m - prefix;
    if (N == 0 || M == 0) {
        for (int x = 0; x < N; ++x)
            script.removed[std::size_t(prefix + x)] = 1;
        for (int y = 0; y < M; ++y)
            script.inserted[std::size_t(prefix + y)] = 1;
        return script;
    }

    const int max = N + M;
    std::vector<int> v(std::size_t(2 * max + 3), 0);
    const int offset = max + 1;
    // Pass d keeps the d + 1 furthest points of diagonals -d, -d + 2, ... d.
    std::vector<int> trace;
    std::vector<std::size_t> passStart;
    std::size_t cost = 0;
    int endPass = -1, endK = 0;
    for (int d = 0; d <= max; ++d) {
        if (d > 0 && cost + std::size_t(d) + 1 > costBudget)
            break;
        passStart.push_back(trace.size());
        for (int k = -d; k <= d; k += 2) {
            int x;
            if (d == 0)
                x = 0;
            else if (k == -d || (k != d && v[std::size_t(offset + k - 1)] < v[std::size_t(offset + k + 1)]))
                x = v[std::size_t(offset + k + 1)];
            else
                x = v[std::size_t(offset + k - 1)] + 1;
            int y = x - k;
            const int start = x;
            while (x < N && y < M && A[x] == B[y]) {
                ++x;
                ++y;
            }
            cost += std::size_t(x - start) + 1;
            v[std::size_t(offset + k)] = x;
            trace.push_back(x);
            if (endPass < 0 && x >= N && y >= M) {
                endPass = d;
                endK = k;
            }
        }
        if (endPass >= 0)
            break;
    }

    const auto furthest = [&](int d, int k) { return trace[passStart[std::size_t(d)] + std::size_t((k + d) / 2)]; };
    int x, y, k, d;
    if (endPass >= 0) {
        d = endPass;
        k = endK;
        x = N;
        y = M;
    } else {
        // Over budget: the furthest valid point of the last full pass.
        d = int(passStart.size()) - 1;
        k = -d;
        int bestSum = -1;
        for (int diagonal = -d; diagonal <= d; diagonal += 2) {
            const int px = furthest(d, diagonal);
            const int py = px - diagonal;
            if (px <= N && py >= 0 && py <= M && px + py > bestSum) {
                bestSum = px + py;
                k = diagonal;
            }
        }
        x = furthest(d, k);
        y = x - k;
        // What is left: its common tail stays equal, the middle is one block.
        int tail = 0;
        while (N - tail > x && M - tail > y && A[N - tail - 1] == B[M - tail - 1])
            ++tail;
        for (int i = x; i < N - tail; ++i)
            script.removed[std::size_t(prefix + i)] = 1;
        for (int j = y; j < M - tail; ++j)
            script.inserted[std::size_t(prefix + j)] = 1;
    }
    for (; d > 0; --d) {
        const bool down = k == -d || (k != d && furthest(d - 1, k - 1) < furthest(d - 1, k + 1));
        const int previousK = down ? k + 1 : k - 1;
        const int px = furthest(d - 1, previousK);
        const int py = px - previousK;
        if (down)
            script.inserted[std::size_t(prefix + py)] = 1;
        else
            script.removed[std::size_t(prefix + px)] = 1;
        k = previousK;
    }
    return script;
}

// Removes every user-perceived character that is a space, a tab or an
// ideographic space.
QString withoutBlanks(const QString& line)
{
    if (isAscii(line)) {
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
    if (!isAscii(result))
        result = result.normalized(QString::NormalizationForm_C);
    return result;
}

// Numbers equal strings alike, in the order first seen.
class Interner {
public:
    int operator()(const QString& text)
    {
        if (const auto found = numbers_.constFind(text); found != numbers_.cend())
            return found.value();
        const int number = int(numbers_.size());
        numbers_.insert(text, number);
        return number;
    }

private:
    QHash<QString, int> numbers_;
};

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

} // namespace

namespace TextDiff {

QStringList graphemes(const QString& text)
{
    QStringList characters;
    if (isAscii(text) && !text.contains(u'\r')) {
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
    Interner intern;
    std::vector<int> a, b;
    a.reserve(std::size_t(left.size()));
    b.reserve(std::size_t(right.size()));
    for (const QString& line : left)
        a.push_back(intern(normalisedLine(line, options)));
    for (const QString& line : right)
        b.push_back(intern(normalisedLine(line, options)));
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
    const QStringList leftCharacters = graphemes(left);
    const QStringList rightCharacters = graphemes(right);
    const int a = int(leftCharacters.size()), b = int(rightCharacters.size());
    if (a > limit || b > limit) {
        const auto whole = [](int count) { return count > 0 ? QList<IndexRange>{{0, count}} : QList<IndexRange>{}; };
        return {whole(a), whole(b)};
    }
    Interner intern;
    const auto number = [&](const QString& character) {
        QString key = ignoresCase ? character.toLower() : character;
        if (!isAscii(key))
            key = key.normalized(QString::NormalizationForm_C);
        return intern(key);
    };
    std::vector<int> leftNumbers, rightNumbers;
    for (const QString& character : leftCharacters)
        leftNumbers.push_back(number(character));
    for (const QString& character : rightCharacters)
        rightNumbers.push_back(number(character));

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

} // namespace TextDiff
