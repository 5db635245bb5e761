#include "core/compare/TextDiff.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;
using Kind = DiffRow::Kind;

// A row as left:right and its kind, for failure messages.
void PrintTo(const DiffRow& row, std::ostream* out)
{
    const char* kinds[] = {"same", "changed", "leftOnly", "rightOnly"};
    *out << (row.left ? std::to_string(*row.left) : "-") << ':' << (row.right ? std::to_string(*row.right) : "-") << ' '
         << kinds[int(row.kind)];
}

namespace {

QStringList split(const char* letters)
{
    QStringList lines;
    for (const char* p = letters; *p; ++p)
        lines.append(QString(QChar::fromLatin1(*p)));
    return lines;
}

QList<Kind> kinds(const QList<DiffRow>& rows)
{
    QList<Kind> result;
    for (const DiffRow& row : rows)
        result.append(row.kind);
    return result;
}

// Every line of each side once and in order; same rows hold equal lines.
void expectValidRows(const QList<DiffRow>& rows, const QStringList& left, const QStringList& right)
{
    int nextLeft = 0, nextRight = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const DiffRow& row = rows[i];
        ASSERT_EQ(row.id, i);
        ASSERT_EQ(row.left.has_value(), row.kind != Kind::rightOnly);
        ASSERT_EQ(row.right.has_value(), row.kind != Kind::leftOnly);
        if (row.left) {
            ASSERT_EQ(*row.left, nextLeft++);
        }
        if (row.right) {
            ASSERT_EQ(*row.right, nextRight++);
        }
        if (row.kind == Kind::same) {
            ASSERT_EQ(left[*row.left], right[*row.right]);
        }
    }
    ASSERT_EQ(nextLeft, left.size());
    ASSERT_EQ(nextRight, right.size());
}

int longestCommonSubsequence(const QStringList& a, const QStringList& b)
{
    // One row of the table at a time.
    std::vector<int> below(size_t(b.size() + 1), 0), row(size_t(b.size() + 1), 0);
    for (int i = a.size() - 1; i >= 0; --i) {
        for (int j = b.size() - 1; j >= 0; --j)
            row[size_t(j)] = a[i] == b[j] ? below[size_t(j + 1)] + 1 : std::max(below[size_t(j)], row[size_t(j + 1)]);
        std::swap(row, below);
    }
    return below[0];
}

// The rows of the published greedy search, kept plain: a copy of the
// furthest points of every pass, read back along the same choices, then
// each removed run paired in order with the inserted run after it.
QList<DiffRow> greedyRows(const QStringList& a, const QStringList& b)
{
    const int n = int(a.size()), m = int(b.size()), offset = n + m + 1;
    std::vector<int> v(size_t(2 * offset + 1), 0);
    std::vector<std::vector<int>> before; // v as each pass found it
    int endPass = -1, endK = 0;
    for (int d = 0; endPass < 0; ++d) {
        before.push_back(v);
        for (int k = -d; k <= d && endPass < 0; k += 2) {
            int x = k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)])
                ? v[size_t(offset + k + 1)]
                : v[size_t(offset + k - 1)] + 1;
            int y = x - k;
            while (x < n && y < m && a[x] == b[y])
                ++x, ++y;
            v[size_t(offset + k)] = x;
            if (x >= n && y >= m)
                endPass = d, endK = k;
        }
    }
    std::vector<bool> removed(size_t(n), false), inserted(size_t(m), false);
    for (int d = endPass, k = endK; d > 0; --d) {
        const std::vector<int>& w = before[size_t(d)];
        const bool down = k == -d || (k != d && w[size_t(offset + k - 1)] < w[size_t(offset + k + 1)]);
        const int from = down ? k + 1 : k - 1, x = w[size_t(offset + from)];
        if (down)
            inserted[size_t(x - from)] = true;
        else
            removed[size_t(x)] = true;
        k = from;
    }

    QList<DiffRow> rows;
    const auto add = [&](std::optional<int> l, std::optional<int> r, Kind kind) {
        rows.append(DiffRow{int(rows.size()), l, r, kind});
    };
    int i = 0, j = 0;
    while (i < n || j < m) {
        if ((i < n && removed[size_t(i)]) || (j < m && inserted[size_t(j)])) {
            QList<int> lefts, rights;
            for (; i < n && removed[size_t(i)]; ++i)
                lefts.append(i);
            for (; j < m && inserted[size_t(j)]; ++j)
                rights.append(j);
            for (int k = 0; k < std::max(lefts.size(), rights.size()); ++k) {
                if (k < lefts.size() && k < rights.size())
                    add(lefts[k], rights[k], Kind::changed);
                else if (k < lefts.size())
                    add(lefts[k], std::nullopt, Kind::leftOnly);
                else
                    add(std::nullopt, rights[k], Kind::rightOnly);
            }
        } else if (i < n && j < m) {
            add(i++, j++, Kind::same);
        } else if (i < n) {
            add(i++, std::nullopt, Kind::leftOnly);
        } else {
            add(std::nullopt, j++, Kind::rightOnly);
        }
    }
    return rows;
}

QStringList words(const char* text)
{
    return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

TEST(TextDiffTest, RowsAndHunksOfSmallLists)
{
    struct Case {
        const char* left;
        const char* right;
        QList<Kind> kinds;
        QList<DiffHunk> hunks;
    };
    const Case cases[] = {
        {"", "", {}, {}},
        {"", "abc", {Kind::rightOnly, Kind::rightOnly, Kind::rightOnly}, {{{0, 3}, {0, 0}, {0, 3}}}},
        {"abc", "", {Kind::leftOnly, Kind::leftOnly, Kind::leftOnly}, {{{0, 3}, {0, 3}, {0, 0}}}},
        {"abc", "abc", {Kind::same, Kind::same, Kind::same}, {}},
        {"AXB", "AYB", {Kind::same, Kind::changed, Kind::same}, {{{1, 2}, {1, 2}, {1, 2}}}},
        {"AXC", "ACY", {Kind::same, Kind::leftOnly, Kind::same, Kind::rightOnly},
         {{{1, 2}, {1, 2}, {1, 1}}, {{3, 4}, {3, 3}, {2, 3}}}},
        // Three removed against two inserted: two changed pairs, then the rest.
        {"AxyzB", "AuvB", {Kind::same, Kind::changed, Kind::changed, Kind::leftOnly, Kind::same},
         {{{1, 4}, {1, 4}, {1, 3}}}},
        // One equal row between two runs keeps them apart.
        {"xAy", "uAv", {Kind::changed, Kind::same, Kind::changed}, {{{0, 1}, {0, 1}, {0, 1}}, {{2, 3}, {2, 3}, {2, 3}}}},
    };
    for (const Case& c : cases) {
        const QStringList left = split(c.left), right = split(c.right);
        const QList<DiffRow> rows = TextDiff::rows(left, right, {});
        EXPECT_EQ(kinds(rows), c.kinds) << c.left << " / " << c.right;
        EXPECT_EQ(TextDiff::hunks(rows), c.hunks) << c.left << " / " << c.right;
        expectValidRows(rows, left, right);
    }
    // The left indices of a changed block pair up in order.
    const QList<DiffRow> rows = TextDiff::rows(split("AXC"), split("ACY"), {});
    EXPECT_EQ(rows[1], (DiffRow{1, 1, std::nullopt, Kind::leftOnly}));
    EXPECT_EQ(rows[2], (DiffRow{2, 2, 1, Kind::same}));
}

TEST(TextDiffTest, TheTieRuleOfTheSearchDecidesBetweenEqualScripts)
{
    // "ab" against "ba": removing a first and inserting it after b, or the
    // reverse, cost the same; the search takes the removal of a first.
    const QList<DiffRow> rows = TextDiff::rows(split("ab"), split("ba"), {});
    EXPECT_EQ(kinds(rows), (QList<Kind>{Kind::leftOnly, Kind::same, Kind::rightOnly}));
}

TEST(TextDiffTest, AmongScriptsOfTheLeastSizeTheGreedySearchChooses)
{
    // Few distinct lines make many scripts of the least size; the rows must
    // be the ones the greedy search reads back, with no runs moved. Long
    // lists with few edits follow long runs of equal lines.
    QRandomGenerator random(2026);
    const auto letterLines = [&](int count, int letters) {
        QStringList result;
        for (int i = 0; i < count; ++i)
            result.append(QString(QChar(u'a' + random.bounded(letters))));
        return result;
    };
    const struct {
        const char* name;
        int rounds;
        std::function<std::pair<QStringList, QStringList>()> make;
    } kinds[] = {
        {"short", 400,
         [&] {
             const int letters = 2 + random.bounded(3);
             const QStringList left = letterLines(random.bounded(25), letters);
             return std::pair{left, letterLines(random.bounded(25), letters)};
         }},
        {"long runs", 40,
         [&] {
             const int letters = 2 + random.bounded(3);
             const QStringList left = letterLines(300 + random.bounded(700), letters);
             QStringList right = left;
             for (int e = 1 + random.bounded(6); e > 0; --e) {
                 const int at = random.bounded(int(right.size()));
                 if (random.bounded(2))
                     right.removeAt(at);
                 else
                     right.insert(at, letterLines(1, letters).first());
             }
             return std::pair{left, right};
         }},
    };
    for (const auto& kind : kinds) {
        for (int round = 0; round < kind.rounds; ++round) {
            const auto [left, right] = kind.make();
            ASSERT_EQ(TextDiff::rows(left, right, {}), greedyRows(left, right))
                << kind.name << ": " << left.join(u' ').toStdString() << " / " << right.join(u' ').toStdString();
        }
    }

    // One such pair, with the hunks spelled out: 14 changed lines either
    // way, and these are the search's.
    const QStringList left = words("a b b b a b b b b b a b a b b b b a a");
    const QStringList right = words("b a a a a b a a b a b b b a a b a");
    const QList<DiffHunk> hunks = TextDiff::hunks(TextDiff::rows(left, right, {}));
    QList<std::pair<IndexRange, IndexRange>> lines;
    for (const DiffHunk& hunk : hunks)
        lines.append({hunk.leftLines, hunk.rightLines});
    EXPECT_EQ(lines, (QList<std::pair<IndexRange, IndexRange>>{{{0, 1}, {0, 0}},
                                                              {{2, 4}, {1, 1}},
                                                              {{5, 5}, {2, 5}},
                                                              {{6, 10}, {6, 6}},
                                                              {{11, 11}, {7, 8}},
                                                              {{16, 17}, {13, 13}},
                                                              {{19, 19}, {15, 17}}}));
}

TEST(TextDiffTest, AnUnlimitedBudgetGivesTheLeastChange)
{
    // 8,000 lines a side drawn from 100 alike: over 10,000 differences, so
    // that a search which cuts long ones short would show it.
    QRandomGenerator random(17);
    QStringList left, right;
    for (int i = 0; i < 8000; ++i) {
        left.append(u"line %1"_s.arg(random.bounded(100)));
        right.append(u"line %1"_s.arg(random.bounded(100)));
    }
    const QList<DiffRow> rows = TextDiff::rows(left, right, {}, std::numeric_limits<std::size_t>::max());
    expectValidRows(rows, left, right);
    const auto same = std::count_if(rows.begin(), rows.end(), [](const DiffRow& r) { return r.kind == Kind::same; });
    EXPECT_EQ(same, longestCommonSubsequence(left, right));
}

TEST(TextDiffTest, NormalisingFollowsTheOptions)
{
    struct Case {
        QString left;
        QString right;
        TextDiffOptions options;
        Kind kind;
    };
    const QString blanks = u"int  x =\t1;\u3000"_s;
    const Case cases[] = {
        {blanks, u"intx=1;"_s, {false, true}, Kind::same},
        {blanks, u"intx=1;"_s, {false, false}, Kind::changed},
        {u"a\u00A0b"_s, u"ab"_s, {false, true}, Kind::changed}, // a no-break space stays
        {u"Hello World"_s, u"hello world"_s, {true, false}, Kind::same},
        {u"Hello World"_s, u"hello world"_s, {false, false}, Kind::changed},
        {u"STRASSE"_s, u"strasse"_s, {true, false}, Kind::same},
        {u"\u0130"_s, u"i\u0307"_s, {true, false}, Kind::same}, // full lower case of dotted I
        {u"e\u0301"_s, u"\u00E9"_s, {false, false}, Kind::same}, // canonically equivalent
        // A space carrying a combining mark is one character and not a blank.
        {u"a \u0301b"_s, u"a\u0301b"_s, {false, true}, Kind::changed},
        {u"A B"_s, u"ab"_s, {true, true}, Kind::same},
    };
    for (const Case& c : cases) {
        const QList<DiffRow> rows = TextDiff::rows({c.left}, {c.right}, c.options);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].kind, c.kind) << c.left.toStdString() << " / " << c.right.toStdString();
    }
}

TEST(TextDiffTest, RandomListsKeepBothSidesOnceAndInOrderAndAreMinimalWithinTheBudget)
{
    QRandomGenerator random(7);
    const auto letter = [&](int letters) { return QString(QChar(u'a' + random.bounded(letters))); };
    // Two unrelated short lists, and longer lists where one is an edit of
    // the other over few distinct lines (many equal-cost paths, long searches).
    const struct {
        const char* name;
        int rounds;
        std::function<std::pair<QStringList, QStringList>()> make;
    } kinds[] = {
        {"unrelated", 300,
         [&] {
             QStringList left, right;
             for (int i = random.bounded(30); i > 0; --i)
                 left.append(letter(4));
             for (int i = random.bounded(30); i > 0; --i)
                 right.append(letter(4));
             return std::pair{left, right};
         }},
        {"edited", 60,
         [&] {
             const int letters = 2 + random.bounded(12);
             QStringList left;
             for (int i = random.bounded(150); i > 0; --i)
                 left.append(letter(letters));
             QStringList right = left;
             for (int e = random.bounded(40); e > 0; --e) {
                 const int at = right.isEmpty() ? 0 : random.bounded(int(right.size()));
                 if (random.bounded(2) && !right.isEmpty())
                     right.removeAt(at);
                 else
                     right.insert(at, letter(letters));
             }
             for (int i = random.bounded(40); i > 0; --i)
                 right.append(letter(letters));
             return std::pair{left, right};
         }},
    };
    for (const auto& kind : kinds) {
        for (int round = 0; round < kind.rounds; ++round) {
            const auto [left, right] = kind.make();
            const QList<DiffRow> rows = TextDiff::rows(left, right, {});
            expectValidRows(rows, left, right);
            if (::testing::Test::HasFatalFailure())
                return;
            const auto same =
                std::count_if(rows.begin(), rows.end(), [](const DiffRow& r) { return r.kind == Kind::same; });
            EXPECT_EQ(same, longestCommonSubsequence(left, right)) << kind.name << " " << round;
            // A budget far too small for the differences still gives valid rows.
            for (const std::size_t budget : {std::size_t(0), std::size_t(5), std::size_t(40)}) {
                expectValidRows(TextDiff::rows(left, right, {}, budget), left, right);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }
    }
}

TEST(TextDiffTest, TwoUnlikeLargeListsEndWithinTheBudget)
{
    // Without the budget the search would keep a trace of about 10^10 entries.
    QStringList left, right;
    for (int i = 0; i < 100000; ++i) {
        left.append(u"left %1"_s.arg(i));
        right.append(u"right %1"_s.arg(i));
    }
    // The same first and last lines still pair up as equal rows.
    left.prepend(u"head"_s);
    right.prepend(u"head"_s);
    left.append(u"tail"_s);
    right.append(u"tail"_s);
    const QList<DiffRow> rows = TextDiff::rows(left, right, {});
    expectValidRows(rows, left, right);
    EXPECT_EQ(rows.first().kind, Kind::same);
    EXPECT_EQ(rows.last().kind, Kind::same);
    EXPECT_EQ(rows.size(), 100002);
    EXPECT_EQ(TextDiff::hunks(rows).size(), 1);
}

namespace {

// Lines changed, removed or inserted on either side, as GNU diff counts
// them in its normal output.
qsizetype diffToolCount(const QStringList& left, const QStringList& right)
{
    QTemporaryDir folder;
    const auto write = [&](const QString& name, const QStringList& lines) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write((lines.join(u'\n') + u'\n').toUtf8());
        return true;
    };
    if (!write(u"left"_s, left) || !write(u"right"_s, right))
        return -1;
    QProcess diff;
    diff.start(u"diff"_s, {folder.filePath(u"left"_s), folder.filePath(u"right"_s)});
    if (!diff.waitForFinished(60000))
        return -1;
    qsizetype count = 0;
    for (const QByteArray& line : diff.readAllStandardOutput().split('\n'))
        if (line.startsWith("< ") || line.startsWith("> "))
            ++count;
    return count;
}

qsizetype changedLines(const QList<DiffRow>& rows)
{
    qsizetype count = 0;
    for (const DiffRow& row : rows)
        count += row.kind == Kind::changed ? 2 : row.kind == Kind::same ? 0 : 1;
    return count;
}

} // namespace

TEST(TextDiffTest, ManyScatteredEditsStayNearTheLeastChange)
{
    // 50,000 lines drawn from a few thousand (as in source code, many lines
    // repeat), with blocks of 1 to 10 lines changed, removed or inserted.
    for (const int edits : {600, 1000}) {
        QRandomGenerator random{quint32(edits)};
        QStringList left, right;
        const auto line = [&] { return u"line %1"_s.arg(random.bounded(3000)); };
        while (left.size() < 50000) {
            if (random.bounded(50000 / edits) != 0) {
                const QString same = line();
                left.append(same);
                right.append(same);
                continue;
            }
            const int size = 1 + random.bounded(10);
            const int kind = random.bounded(3);
            for (int k = 0; k < size; ++k) {
                if (kind != 2)
                    left.append(line());
                if (kind != 1)
                    right.append(line());
            }
        }
        const QList<DiffRow> rows = TextDiff::rows(left, right, {});
        expectValidRows(rows, left, right);
        const qsizetype ours = changedLines(rows);
        const qsizetype tool = diffToolCount(left, right);
        ASSERT_GT(tool, 0);
        EXPECT_LE(double(ours), 1.2 * double(tool)) << edits << " edits: " << ours << " changed lines, diff " << tool;
    }
}

namespace {

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when missing.
long long statusKiB(const QByteArray& key)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(key + ':')))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace

TEST(TextDiffTest, UnrelatedTextsOfFewDistinctLinesStayBoundedInMemory)
{
    // 20,000 lines a side drawn from the same 100: differences everywhere,
    // equal lines at every step. The search keeps a bounded trace and ends
    // near diff's count of changed lines.
    QRandomGenerator random(112);
    QStringList left, right;
    for (int i = 0; i < 20000; ++i) {
        left.append(u"line %1"_s.arg(random.bounded(100)));
        right.append(u"line %1"_s.arg(random.bounded(100)));
    }
    // The peak resident memory counts from here ("5" resets it).
    QFile clear(u"/proc/self/clear_refs"_s);
    ASSERT_TRUE(clear.open(QIODevice::WriteOnly));
    ASSERT_EQ(clear.write("5"), 1);
    clear.close();
    const long long before = statusKiB("VmRSS");
    const QList<DiffRow> rows = TextDiff::rows(left, right, {});
    const long long peak = statusKiB("VmHWM");
    ASSERT_GT(before, 0);
    EXPECT_LT(peak - before, 64 * 1024) << "the diff took " << (peak - before) / 1024 << " MiB";
    expectValidRows(rows, left, right);
    const qsizetype tool = diffToolCount(left, right);
    ASSERT_GT(tool, 0);
    EXPECT_LE(double(changedLines(rows)), 1.2 * double(tool)) << changedLines(rows) << " changed lines, diff " << tool;
}

TEST(TextDiffTest, InlineRangesOverCharacters)
{
    struct Case {
        QString left;
        QString right;
        bool ignoresCase;
        int limit;
        QList<IndexRange> leftRanges;
        QList<IndexRange> rightRanges;
    };
    const Case cases[] = {
        {u"abcdef"_s, u"abXdef"_s, false, 2000, {{2, 3}}, {{2, 3}}},
        {u"abc"_s, u""_s, false, 2000, {{0, 3}}, {}},
        {u"abc"_s, u"ABC"_s, true, 2000, {}, {}},
        {u"abc"_s, u"ABC"_s, false, 2000, {{0, 3}}, {{0, 3}}},
        {u"abcd"_s, u"abce"_s, false, 3, {{0, 4}}, {{0, 4}}}, // over the limit: whole lines
        {u"aXbYc"_s, u"abc"_s, false, 2000, {{1, 2}, {3, 4}}, {}},
        // Offsets count user-perceived characters: the flag and the accented
        // e are one character each.
        {u"🇰🇷e\u0301x"_s, u"🇰🇷e\u0301y"_s, false, 2000, {{2, 3}}, {{2, 3}}},
        // The limit counts characters too: longer only in UTF-16 units is
        // within it; over it, each side is counted (CR LF is one character).
        {u"🇰🇷e\u0301x"_s, u"🇰🇷e\u0301y"_s, false, 3, {{2, 3}}, {{2, 3}}},
        {u"🇰🇷e\u0301xy"_s, u"a\r\nb"_s, false, 3, {{0, 4}}, {{0, 3}}},
    };
    for (const Case& c : cases) {
        const auto [left, right] = TextDiff::inlineRanges(c.left, c.right, c.ignoresCase, c.limit);
        EXPECT_EQ(left, c.leftRanges) << c.left.toStdString() << " / " << c.right.toStdString();
        EXPECT_EQ(right, c.rightRanges) << c.left.toStdString() << " / " << c.right.toStdString();
    }
}

// Where two lines first differ, in user-perceived characters as the
// intraline ranges count them, whatever their length.
TEST(TextDiffTest, WhereTwoLinesFirstDiffer)
{
    const QString records = u"{\"id\":1,\"name\":\"item\"},"_s.repeated(4000);
    QString changedFar = records;
    changedFar[70'001] = u'#';
    struct Case {
        const char* what;
        QString left;
        QString right;
        bool ignoresCase;
        std::optional<qsizetype> alike;
    };
    const QList<Case> cases{
        {"alike", u"abc"_s, u"abc"_s, false, std::nullopt},
        {"both empty", {}, {}, false, std::nullopt},
        {"a character apart", u"abcdef"_s, u"abXdef"_s, false, 2},
        {"at the start", u"abc"_s, u"xbc"_s, false, 0},
        {"one goes on", u"abc"_s, u"abcd"_s, false, 3},
        {"one is empty", u"abc"_s, {}, false, 0},
        {"case apart", u"abc"_s, u"aBc"_s, false, 1},
        {"case ignored", u"abc"_s, u"ABC"_s, true, std::nullopt},
        {"case ignored, then apart", u"abcd"_s, u"ABCe"_s, true, 3},
        {"far past the start of a long line", records, changedFar, false, 70'001},
        // Counted in user-perceived characters: the flag and the accented e
        // are one each; a mark added to a character makes that one differ.
        {"after a flag and an accent", u"🇰🇷e\u0301x"_s, u"🇰🇷e\u0301y"_s, false, 2},
        {"a mark added", u"🇰🇷ex"_s, u"🇰🇷e\u0301x"_s, false, 1},
        {"composed and decomposed alike", u"caf\u00e9!"_s, u"cafe\u0301!"_s, false, std::nullopt},
        {"CR LF is one character", u"a\r\nb"_s, u"a\r\nc"_s, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TextDiff::firstDifference(c.left, c.right, c.ignoresCase), c.alike);
        EXPECT_EQ(TextDiff::firstDifference(c.right, c.left, c.ignoresCase), c.alike) << "either way round";
    }
}
