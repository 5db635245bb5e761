#pragma once
// The line diff of the two-file text compare: which line of each side stands
// in each row of the side-by-side view, the runs of rows that differ
// (hunks), and the characters that differ inside a changed pair of lines.
//
// Lines are compared after normalising: with ignoresWhitespace every
// user-perceived character that is a space, a tab or an ideographic space is
// removed; with ignoresCase the result is lower-cased (full Unicode case
// mapping); two lines match when their canonical compositions (NFC) are
// equal.
//
// The rows follow Myers' greedy search as published: the shortest edit
// script it reaches first, with its choice among scripts of the same size,
// read back along the same choices. Each run of removed lines and the run of
// inserted lines after it become changed pairs in order, then one-sided
// rows; nothing is moved or merged afterwards. The search costs a unit per
// diagonal visited plus one per equal line followed, and keeps a byte per
// diagonal visited (the units grow with the square of the differences).
//
// Past `costBudget` units, or when the lines that one side holds more often
// than the other already show that the search cannot end within it, a
// faster search stands in: lines found on one side only are changes at
// once; over the rest runs Myers' search from both ends to the middle snake,
// divide and conquer, in linear space, splitting a part whose search grows
// too long at the furthest point reached; runs of changes then slide along
// equal lines so that they merge and stand beside the other side's changes.
// Its rows are valid and near the least change, but neither always the least
// nor the greedy search's; with a budget of its own of `boundedBudgetFactor`
// times `costBudget` units, each part still open when that is spent becomes
// one block of changed pairs and one-sided rows. An unlimited budget always
// gives the greedy search's rows. Pure functions: safe on any thread.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <utility>

struct TextDiffOptions {
    bool ignoresCase = false;
    bool ignoresWhitespace = false;

    bool operator==(const TextDiffOptions&) const = default;
};

struct DiffRow {
    enum class Kind { same, changed, leftOnly, rightOnly };

    int id = 0;
    std::optional<int> left;
    std::optional<int> right;
    Kind kind = Kind::same;

    bool operator==(const DiffRow&) const = default;
};

// A half-open range of integers.
struct IndexRange {
    int lowerBound = 0;
    int upperBound = 0;

    int count() const { return upperBound - lowerBound; }
    bool isEmpty() const { return upperBound <= lowerBound; }
    bool contains(int value) const { return value >= lowerBound && value < upperBound; }
    bool operator==(const IndexRange&) const = default;
};

struct DiffHunk {
    IndexRange rows;
    IndexRange leftLines;  // empty at the insertion point when the hunk has no left line
    IndexRange rightLines; // the same for the right side

    bool operator==(const DiffHunk&) const = default;
};

namespace TextDiff {

// Work units the greedy search may spend (and bytes it may keep) before the
// faster search stands in, which may spend `boundedBudgetFactor` times as
// many before it settles for a coarse result. The default carries the greedy
// search through about 4,000 differing lines (some 8 MiB of trace) and the
// faster one near diff's count through differences all over two 20,000-line
// texts: about a second of search at most and a few MiB beyond the lines,
// whatever the pair.
inline constexpr std::size_t defaultCostBudget = std::size_t(1) << 23;
inline constexpr std::size_t boundedBudgetFactor = 16;

QList<DiffRow> rows(const QStringList& left, const QStringList& right, const TextDiffOptions& options,
                    std::size_t costBudget = defaultCostBudget);

QList<DiffHunk> hunks(const QList<DiffRow>& rows);

// Character ranges (in user-perceived characters) that differ inside a pair
// of lines, left then right; a line longer than `limit` characters on either
// side is marked whole on both.
std::pair<QList<IndexRange>, QList<IndexRange>> inlineRanges(const QString& left, const QString& right,
                                                             bool ignoresCase, int limit,
                                                             std::size_t costBudget = defaultCostBudget);

// Where a pair of lines first differs, as inlineRanges compares their
// characters, whatever their length: the number of user-perceived characters
// they begin with alike. None when they are alike.
std::optional<qsizetype> firstDifference(const QString& left, const QString& right, bool ignoresCase);

// The user-perceived characters (grapheme clusters) of a text, in order.
QStringList graphemes(const QString& text);
// How many there are, without making them.
qsizetype graphemeCount(const QString& text);

} // namespace TextDiff
