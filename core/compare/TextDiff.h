#pragma once
// The line diff of the two-file text compare: which line of each side stands
// in each row of the side-by-side view, the runs of rows that differ
// (hunks), and the characters that differ inside a changed pair of lines.
//
// Lines are compared after normalising: with ignoresWhitespace every
// user-perceived character that is a space, a tab or an ideographic space is
// removed; with ignoresCase the result is lower-cased (full Unicode case
// mapping); two lines match when their canonical compositions (NFC) are
// equal. Lines found on one side only are changes before any search; over
// the rest runs Myers' search from both ends to the middle snake, divide and
// conquer, in linear space. A part whose search grows too long is split at
// the furthest point reached (near the least change, no longer always the
// least), and runs of changes then slide along equal lines so that they
// merge and stand beside the other side's changes. A removed run and the
// inserted run after it become changed pairs in order, then one-sided rows.
//
// Past `costBudget` units of work (diagonals visited plus lines followed)
// the search stops splitting: each part still open becomes one block of
// changed pairs and one-sided rows. The rows are still valid (every line
// once, in order), no longer minimal. Pure functions: safe on any thread.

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

// Work units the edit-script search may spend before it settles for a
// valid but coarse result; the search itself needs memory only in
// proportion to the two sides.
inline constexpr std::size_t defaultCostBudget = 400'000'000;

QList<DiffRow> rows(const QStringList& left, const QStringList& right, const TextDiffOptions& options,
                    std::size_t costBudget = defaultCostBudget);

QList<DiffHunk> hunks(const QList<DiffRow>& rows);

// Character ranges (in user-perceived characters) that differ inside a pair
// of lines, left then right; a line longer than `limit` characters on either
// side is marked whole on both.
std::pair<QList<IndexRange>, QList<IndexRange>> inlineRanges(const QString& left, const QString& right,
                                                             bool ignoresCase, int limit,
                                                             std::size_t costBudget = defaultCostBudget);

// The user-perceived characters (grapheme clusters) of a text, in order.
QStringList graphemes(const QString& text);

} // namespace TextDiff
