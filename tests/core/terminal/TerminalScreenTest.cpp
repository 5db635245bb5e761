/*
 * Feeds terminal output to TerminalScreen and checks what it leaves: cells, line text, cursor,
 * scrollback, and the requests it passes on through its events. Many tests are tables whose rows
 * run on a screen of their own, so no parser state or text passes from one row to the next.
 * recordInto fills a ScreenRecord from the events and differingCells compares two grids; together
 * they let the tests of cut input demand the same result from one feed and from several. Lines
 * count from 0 at the top of the grid, and negative lines lie in the scrollback, -1 being the
 * newest.
 */
#include "core/terminal/TerminalScreen.h"
#include "tests/support/QtPrinters.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace Qt::StringLiterals;

namespace {

// What a screen told, in the order it told it.
struct ScreenRecord {
    // Replies are joined into one array, so two records match even if the screens sent the same
    // bytes in different portions. Titles, folders and clipboard texts stay separate entries,
    // because there the number of events matters too.
    QByteArray output;
    QStringList titles;
    int bells = 0;
    QStringList directories;
    QList<QByteArray> clipboard;
    QList<bool> alternate;
    // Compares all fields, so a lost, doubled or reordered event within a field makes two records
    // differ.
    bool operator==(const ScreenRecord&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and calls it when a comparison fails. Output
// is percent-encoded so that ESC and other control bytes stay readable in the log, and clipboard
// texts are cut down to their number and the size of the last one, since a row below copies 640
// bytes.
void PrintTo(const ScreenRecord& record, std::ostream* out)
{
    *out << "titles " << record.titles.join(u'|').toStdString() << ", directories "
         << record.directories.join(u'|').toStdString() << ", " << record.clipboard.size() << " clipboard texts of "
         << (record.clipboard.isEmpty() ? 0 : record.clipboard.back().size()) << " bytes, output "
         << record.output.toPercentEncoding().toStdString() << ", " << record.bells << " bells, "
         << record.alternate.size() << " screen changes";
}

// Ties a screen's events to a record. The callbacks hold a reference, so the record must be alive
// whenever the screen is fed, pasted into or sent mouse input. Call it before the first feed, or
// earlier events are missing from the record.
void recordInto(TerminalScreen& screen, ScreenRecord& record)
{
    TerminalScreen::Events events;
    events.output = [&record](const QByteArray& bytes) { record.output += bytes; };
    events.titleChanged = [&record](const QString& title) { record.titles.append(title); };
    events.bell = [&record] { ++record.bells; };
    events.directoryReported = [&record](const QString& text) { record.directories.append(text); };
    events.clipboardSet = [&record](const QByteArray& bytes) { record.clipboard.append(bytes); };
    events.alternateScreenChanged = [&record](bool shows) { record.alternate.append(shows); };
    screen.setEvents(events);
}

// Cells that differ between two screens of one size, scrollback included.
int differingCells(const TerminalScreen& a, const TerminalScreen& b)
{
    // Screens with different scrollback can't be compared line by line, as one lacks lines the
    // other has. The -1 still fails a check for 0 differences.
    if (a.scrollbackSize() != b.scrollbackSize())
        return -1;
    int differing = 0;
    // Starts at the oldest scrollback line and runs through the last grid row. The bounds come
    // from the first screen, which is why both must have the same size.
    for (int line = -a.scrollbackSize(); line < a.rows(); ++line) {
        for (int column = 0; column < a.columns(); ++column)
            differing += a.cell(line, column) == b.cell(line, column) ? 0 : 1;
    }
    return differing;
}

TEST(TerminalScreenTest, BytesBecomeCells)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        std::function<void(const TerminalScreen&)> check;
    };
    const Case cases[] = {
        {"plain text and a line break", "ab\r\ncd",
         [](const TerminalScreen& s) {
             EXPECT_EQ(s.lineText(0), u"ab"_s);
             EXPECT_EQ(s.lineText(1), u"cd"_s);
             EXPECT_EQ(s.cursor().row, 1);
             EXPECT_EQ(s.cursor().column, 2);
         }},
        {"a basic colour and bold", "\x1b[1;31mR\x1b[0mn",
         [](const TerminalScreen& s) {
             const TerminalCell red = s.cell(0, 0);
             EXPECT_TRUE(red.has(TerminalCell::bold));
             EXPECT_FALSE(red.defaultForeground);
             // The reset comes between the two letters, so neither the colour nor the weight of R
             // may reach n.
             EXPECT_TRUE(s.cell(0, 1).defaultForeground);
             EXPECT_FALSE(s.cell(0, 1).has(TerminalCell::bold));
         }},
        {"one of 256 colours", "\x1b[38;5;196mX\x1b[48;5;21mY",
         [](const TerminalScreen& s) {
             // Colours from 16 on form a cube of 6 by 6 by 6: 196 - 16 = 180 = 5 * 36, which is
             // full red with no green or blue, and 21 - 16 = 5 is full blue.
             EXPECT_EQ(s.cell(0, 0).foreground, 0xFF0000u);
             EXPECT_EQ(s.cell(0, 1).background, 0x0000FFu);
             EXPECT_FALSE(s.cell(0, 1).defaultBackground);
         }},
        {"an RGB colour", "\x1b[38;2;1;2;3mX",
         [](const TerminalScreen& s) { EXPECT_EQ(s.cell(0, 0).foreground, 0x010203u); }},
        {"attributes", "\x1b[3;4;7;9mA\x1b[21mB",
         [](const TerminalScreen& s) {
             const TerminalCell a = s.cell(0, 0);
             EXPECT_TRUE(a.has(TerminalCell::italic));
             EXPECT_TRUE(a.has(TerminalCell::underline));
             EXPECT_TRUE(a.has(TerminalCell::reverse));
             EXPECT_TRUE(a.has(TerminalCell::strike));
             // Code 21 is taken as double underline here, not as the end of bold, which some
             // terminals make of it.
             EXPECT_TRUE(s.cell(0, 1).has(TerminalCell::doubleUnderline));
         }},
        {"a wide character takes two cells", "\xe6\x97\xa5x",
         [](const TerminalScreen& s) {
             EXPECT_EQ(s.cell(0, 0).width, 2);
             EXPECT_EQ(s.cell(0, 0).text(), u"日"_s);
             // Width 0 marks the cell covered by the wide character to its left. The next letter
             // therefore lands in column 2, while lineText leaves the covered cell out and shows
             // no gap.
             EXPECT_EQ(s.cell(0, 1).width, 0);
             EXPECT_EQ(s.cell(0, 2).text(), u"x"_s);
             EXPECT_EQ(s.lineText(0), u"日x"_s);
         }},
        {"a combining mark stays with its letter", "e\xcc\x81!",
         [](const TerminalScreen& s) { EXPECT_EQ(s.lineText(0), u"e\u0301!"_s); }},
        {"erase to the end of the line", "abcdef\x1b[3D\x1b[K",
         [](const TerminalScreen& s) { EXPECT_EQ(s.lineText(0), u"abc"_s); }},
        {"erase the whole screen", "one\r\ntwo\x1b[2J",
         [](const TerminalScreen& s) {
             EXPECT_EQ(s.lineText(0), QString());
             EXPECT_EQ(s.lineText(1), QString());
         }},
        {"cursor movement and overwrite", "hello\x1b[1;2HA",
         [](const TerminalScreen& s) { EXPECT_EQ(s.lineText(0), u"hAllo"_s); }},
        {"the cursor hidden and its shape", "\x1b[?25l\x1b[6 q",
         [](const TerminalScreen& s) {
             EXPECT_FALSE(s.cursor().visible);
             EXPECT_EQ(s.cursor().shape, TerminalScreen::CursorShape::bar);
         }},
        {"mouse reports asked for", "\x1b[?1002h",
         [](const TerminalScreen& s) { EXPECT_EQ(s.mouseMode(), TerminalScreen::MouseMode::drag); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScreen screen(5, 20);
        screen.feed(c.bytes);
        c.check(screen);
    }
}

TEST(TerminalScreenTest, ScrollbackKeepsWhatScrollsOffAndComesBackOnGrowing)
{
    TerminalScreen screen(3, 10);
    // Five lines, each with a break, need six rows counting the one the cursor ends on, and the
    // grid has three.
    for (int i = 1; i <= 5; ++i)
        screen.feed(QByteArray::number(i) + "\r\n");
    // Lines 1..3 scrolled off; 4, 5 and the empty cursor line remain.
    ASSERT_EQ(screen.scrollbackSize(), 3);
    EXPECT_EQ(screen.lineText(-3), u"1"_s);
    EXPECT_EQ(screen.lineText(-1), u"3"_s);
    EXPECT_EQ(screen.lineText(0), u"4"_s);
    EXPECT_EQ(screen.lineText(-4), QString()); // past the oldest line

    screen.feed("\x1b[32mg");
    // The g stands on the last row, so each break scrolls one line off: 4, 5 and g follow 1 to 3
    // into the scrollback, and g becomes line -1.
    screen.feed("\r\n\r\n\r\n");
    ASSERT_EQ(screen.lineText(-1), u"g"_s);
    EXPECT_FALSE(screen.cell(-1, 0).defaultForeground) << "colours survive the scrollback";

    screen.resize(6, 10);
    EXPECT_EQ(screen.rows(), 6);
    EXPECT_EQ(screen.lineText(0), u"4"_s) << "lines come back from the scrollback";
    EXPECT_EQ(screen.lineText(2), u"g"_s);

    // A reset empties the grid and the scrollback but keeps the size from the last resize.
    screen.reset();
    EXPECT_EQ(screen.scrollbackSize(), 0);
    EXPECT_EQ(screen.lineText(0), QString());
    EXPECT_EQ(screen.rows(), 6);
}

TEST(TerminalScreenTest, RepeatsAreWrittenOut)
{
    struct Case {
        const char* name;
        QList<QByteArray> pieces;
        QString line;
    };
    const Case cases[] = {
        {"a count", {"ab\x1b[3b"}, u"abbbb"_s},
        {"no count repeats once", {"x\x1b[b"}, u"xx"_s},
        {"cut between two pieces", {"x\x1b[", "2by"}, u"xxxy"_s},
        {"a wide character", {"\xe6\x97\xa5\x1b[1b"}, u"日日"_s},
        {"other sequences pass", {"ab\x1b[1Dc\x1b[?25l"}, u"ac"_s},
        {"a count with leading zeros", {"x\x1b[0000003b"}, u"xxxx"_s},
        {"a count and a separator", {"x\x1b[3;b"}, u"xxxx"_s},
        {"a count and a sub-argument", {"x\x1b[3:9b"}, u"xxxx"_s},
        {"a count cut after its separator", {"x\x1b[2;", "by"}, u"xxxy"_s},
        {"a count of 260 digits fills the screen at most", {"\x1b[3;1Hx\x1b[" + QByteArray(260, '9') + "b"},
         QString(20, u'x')},
        {"with a leader it is no repeat", {"x\x1b[?3by"}, u"xy"_s},
        {"with an intermediate it is no repeat", {"x\x1b[3 by"}, u"xy"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScreen screen(3, 20);
        // Pieces go to one screen, so a sequence begun in one feed has to be finished by the next.
        for (const QByteArray& piece : c.pieces)
            screen.feed(piece);
        EXPECT_EQ(screen.lineText(0), c.line);
    }
}

// A UTF-8 character cut between two pieces of output (reads of the terminal
// end anywhere) shows as it does when it comes in one piece.
TEST(TerminalScreenTest, ACharacterCutBetweenPiecesStaysWhole)
{
    struct Case {
        const char* name;
        QList<QByteArray> pieces;
        bool replaced; // the output itself holds a broken character
    };
    QList<QByteArray> bytewise;
    // Holds characters of two, three and four bytes, then a two-byte combining mark and an ASCII
    // letter's worth of punctuation. Fed bytewise, each multi-byte character is cut at all its
    // inner boundaries.
    for (const char byte : QByteArray("\xc3\xbc\xe6\xbc\xa2\xf0\x9f\x98\x80\xcc\x81!"))
        bytewise.append(QByteArray(1, byte));
    // After 4095 letters of one byte, the first three-byte character covers offsets 4095 to 4097
    // and so lies across offset 4096. A letter right after a \x escape must not be a hex digit, or
    // the compiler reads it as part of the escape; z is none.
    const Case cases[] = {
        {"two bytes", {"a\xc3", "\xbcz"}, false},
        {"three bytes after the first", {"a\xe6", "\xbc\xa2z"}, false},
        {"three bytes after the second", {"a\xe6\xbc", "\xa2z"}, false},
        {"four bytes", {"a\xf0\x9f\x98", "\x80z"}, false},
        {"a combining mark", {"ae\xcc", "\x81z"}, false},
        {"a wide character repeated", {"\xe6\x97", "\xa5\x1b[2b"}, false},
        {"one byte at a time", bytewise, false},
        {"megabytes with characters across libvterm's pieces",
         {QByteArray(4095, 'x') + QByteArray("\xe6\xbc\xa2").repeated(100000)}, false},
        {"a first byte whose character never comes", {"a\xe6", "z"}, true},
        {"bytes that make no character, cut between them", {"ab\xf2\xf2", "\xf2\xf2\xbfz"}, true},
        {"a character a sequence breaks, cut before the sequence", {"a\xe6", "\x1b[mz\xbc"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScreen cut(4, 20);
        TerminalScreen whole(4, 20);
        for (const QByteArray& piece : c.pieces)
            cut.feed(piece);
        whole.feed(c.pieces.join());
        // Comparing the two screens isn't enough, since both could break a character in the same
        // way, and the row with a single piece feeds both alike. So the grid and scrollback are
        // also searched for U+FFFD, which must turn up exactly in the rows that expect it.
        bool replaced = false;
        for (int line = -cut.scrollbackSize(); line < cut.rows(); ++line) {
            for (int column = 0; column < cut.columns(); ++column)
                replaced = replaced || cut.cell(line, column).character == U'\uFFFD';
        }
        EXPECT_EQ(replaced, c.replaced) << cut.lineText(0).toStdString();
        EXPECT_EQ(differingCells(cut, whole), 0) << cut.lineText(0).toStdString() << " | " << whole.lineText(0).toStdString();
        EXPECT_EQ(cut.cursor(), whole.cursor());
    }
}

// A wide character placed at each of the last columns of a 90-column
// screen, then repeated.
QByteArray wideRepeatedAtColumns(const QByteArray& repeat)
{
    QByteArray bytes;
    // Column 90 is the last one and has a single cell left for a character that needs two; at 89
    // it just fits and the repeats start at the edge. Every round goes back to row 1, so later
    // characters overwrite cells of earlier wide ones.
    for (int column = 80; column <= 90; ++column)
        bytes += "\x1b[1;" + QByteArray::number(column) + "H\xe4\xb8\xad" + repeat;
    return bytes;
}

// Reads of the terminal end anywhere, so a sequence may come in two pieces
// or more: cut at every offset around each sequence, or fed a byte at a
// time, output leaves the screen and tells the program's requests as it
// does in one piece, and that is what its sequences mean.
TEST(TerminalScreenTest, ASequenceCutAnywhereActsAsWhole)
{
    struct Case {
        const char* name;
        QList<QByteArray> parts; // those that start with ESC are cut around
        std::function<void(const ScreenRecord&, const TerminalScreen&)> check;
    };
    // 16 bytes 40 times make 640, which base64 turns into 856 characters, so the clipboard text
    // has to be put together from more than one part.
    const QByteArray copied = QByteArray("0123456789abcdef").repeated(40);
    const Case cases[] = {
        {"titles ended by BEL and by ST, between text",
         {"ab", "\x1b[1m", "c", "\x1b]2;first title\x07", "d", "\x1b]0;second\x1b\\", "e\r\n"},
         [](const ScreenRecord& r, const TerminalScreen& s) {
             EXPECT_EQ(r.titles, (QStringList{u"first title"_s, u"second"_s}));
             EXPECT_EQ(s.lineText(0), u"abcde"_s);
             EXPECT_TRUE(s.cell(0, 2).has(TerminalCell::bold));
         }},
        {"a folder report and a clipboard text longer than libvterm keeps",
         {"x", "\x1b]7;file://host/srv/a%20b\x07", "y", "\x1b]52;c;" + copied.toBase64() + "\x1b\\", "z"},
         [&copied](const ScreenRecord& r, const TerminalScreen& s) {
             EXPECT_EQ(r.directories, QStringList{u"file://host/srv/a%20b"_s});
             EXPECT_EQ(r.clipboard, QList<QByteArray>{copied});
             EXPECT_EQ(s.lineText(0), u"xyz"_s);
         }},
        {"a settings query (DCS) is answered",
         {"\x1b[1m", "\x1bP$qm\x1b\\", "k"},
         [](const ScreenRecord& r, const TerminalScreen& s) {
             // Bold was set before the question, so the answer names it with 1m. The 1 after ESC P
             // says that the setting is known; ProgramRequests covers the 0 for an unknown one.
             EXPECT_EQ(r.output, QByteArray("\x1bP1$r1m\x1b\\"));
             EXPECT_EQ(s.lineText(0), u"k"_s);
         }},
        {"cursor moves, colours, modes and repeats",
         {"\x1b[2;3H", "x", "\x1b[0003b", "\x1b[38;2;1;2;3m", "y", "\x1b[?1049h", "\x1b[?1049l", "\x1b[?2004h", "\x1b[1;4m",
          "z", "\x1b[22;24m", "\x1b[1D", "\x1b[K"},
         [](const ScreenRecord& r, const TerminalScreen& s) {
             EXPECT_EQ(s.lineText(1), u"  xxxxy"_s);
             EXPECT_EQ(s.cell(1, 6).foreground, 0x010203u);
             EXPECT_EQ(r.alternate, (QList<bool>{true, false}));
             EXPECT_EQ(s.cursor().column, 7);
         }},
        {"a control character inside a sequence",
         {"a", "\x1b[3\r;2H", "b", "\x1b]2;t\x08i\x07"},
         [](const ScreenRecord& r, const TerminalScreen& s) {
             EXPECT_EQ(s.lineText(2), u" b"_s);
             EXPECT_EQ(r.titles, QStringList{u"ti"_s});
         }},
        {"a title astride libvterm's pieces of one write",
         {QByteArray(4090, 'w'), "\x1b]2;astride\x1b\\", "v"},
         [](const ScreenRecord& r, const TerminalScreen&) { EXPECT_EQ(r.titles, QStringList{u"astride"_s}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.parts.join();
        TerminalScreen whole(4, 20);
        ScreenRecord wholeRecord;
        recordInto(whole, wholeRecord);
        whole.feed(bytes);
        // The output in one piece is checked for its meaning first. The cut runs are then measured
        // against it, and without this step they could agree on a wrong result.
        c.check(wholeRecord, whole);

        QList<qsizetype> cuts;
        qsizetype start = 0;
        for (const QByteArray& part : c.parts) {
            if (part.startsWith('\x1b')) {
                // Cuts run from one byte before the sequence to one byte after it, and both pieces
                // keep at least one byte. In the first row the bold sequence covers offsets 2 to
                // 5, so the cuts are 1 to 7. Sequences that stand close together give some offsets
                // twice, which merely repeats a run.
                for (qsizetype cut = std::max<qsizetype>(start - 1, 1); cut <= start + part.size() + 1 && cut < bytes.size(); ++cut)
                    cuts.append(cut);
            }
            start += part.size();
        }
        for (const qsizetype cut : cuts) {
            SCOPED_TRACE(cut);
            // A new screen for each cut, so that a sequence left open by one cut can't disturb the
            // next.
            TerminalScreen screen(4, 20);
            ScreenRecord record;
            recordInto(screen, record);
            screen.feed(bytes.first(cut));
            screen.feed(bytes.sliced(cut));
            EXPECT_EQ(record, wholeRecord);
            EXPECT_EQ(differingCells(screen, whole), 0) << screen.lineText(0).toStdString();
            EXPECT_EQ(screen.cursor(), whole.cursor());
            // One bad cut usually means many, so the loop stops at the first. HasFailure looks at
            // the whole test: after a failure in an earlier row, later rows try a single cut as
            // well.
            if (HasFailure())
                break;
        }

        TerminalScreen bytewise(4, 20);
        ScreenRecord bytewiseRecord;
        recordInto(bytewise, bytewiseRecord);
        // Splits a sequence at all its inner offsets at once, whereas the runs above split the
        // output in two.
        for (const char byte : bytes)
            bytewise.feed(QByteArray(1, byte));
        EXPECT_EQ(bytewiseRecord, wholeRecord) << "a byte at a time";
        EXPECT_EQ(differingCells(bytewise, whole), 0) << "a byte at a time";
    }
}

// Output that once crashed libvterm underneath: each must leave a readable screen.
TEST(TerminalScreenTest, HostileOutputLeavesAReadableScreen)
{
    struct Case {
        const char* name;
        int rows;
        int columns;
        QByteArray before;
        int newRows;
        int newColumns;
        QByteArray after;
    };
    // Two complete three-byte characters, with one continuation byte left over after the first and
    // 11 after the second.
    const QByteArray strayBytes = "~1\xe5\xb3\xb3\xb3\xe5" + QByteArray(13, '\xb3');
    // Each row fills a grid, changes its size and writes again. In the last repeat row 259 zeros
    // precede the 5, so the count is 5 however long it is written. The argument row has 40
    // separators, hence 41 empty arguments, and then one argument of 31 parts.
    const Case cases[] = {
        {"a wide character in one column", 1, 1, "b\xe6\x97\xa5\x01", 1, 1, "\xe6\x97\xa5"},
        {"a control character nothing handles", 2, 10, "a\x01\x02\x1b[5q", 2, 10, "b"},
        {"a line with a wide character comes back narrower", 2, 16, strayBytes, 3, 6,
         "\x0a\x68\x00\x00\x32\x34\x00\x00\x34\x00\x3d\xff\xff\xff\xff\xff\xff\x34"},
        {"a wide character repeated onto the last column", 2, 16, "\xffrgb\xe6\x97\xa5\x05\n", 3, 6,
         "\x1b]\xeb\xa4\x33\x1b[1bh]2;t"},
        {"megabytes of text in one piece", 24, 80, QByteArray(3 * 1024 * 1024, 'x'), 24, 80, "\r\n"},
        {"a few repeats that make megabytes", 24, 80, "a" + QByteArray("\x1b[9999b").repeated(2000), 24, 80, "\r\n"},
        {"a wide character repeated at the last columns, the count in leading zeros", 24, 90,
         wideRepeatedAtColumns("\x1b[0000050b"), 24, 90, "\r\n"},
        {"the same with a separator after the count", 24, 90, wideRepeatedAtColumns("\x1b[50;b"), 24, 90, "\r\n"},
        {"the same with a count of 260 digits", 24, 90,
         wideRepeatedAtColumns("\x1b[" + QByteArray(259, '0') + "5b"), 24, 90, "\r\n"},
        {"more arguments than libvterm has room for", 4, 20, "\x1b[" + QByteArray(40, ';') + "m", 4, 20,
         "\x1b[" + QByteArray("1:").repeated(30) + "1m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScreen screen(c.rows, c.columns);
        screen.feed(c.before);
        // The resize comes between the two feeds because it has to move lines that already hold
        // wide or broken characters, and the second feed then writes to the moved grid.
        screen.resize(c.newRows, c.newColumns);
        screen.feed(c.after);
        // The text itself doesn't matter here; reading every line, scrollback included, shows that
        // the grid can still be walked after such output.
        for (int line = -screen.scrollbackSize(); line < screen.rows(); ++line)
            (void)screen.lineText(line);
        // The first row asks for one column, yet the screen keeps at least two, which gives a wide
        // character room.
        EXPECT_GE(screen.columns(), 2);
    }
}

// The grid gets shorter while the cursor is well above a line written at
// the bottom: the cursor stays on the grid, and what comes next shows.
TEST(TerminalScreenTest, AShorterGridKeepsTheCursorOnIt)
{
    TerminalScreen screen(24, 20);
    screen.feed("\x1b[24;1Hbottom\x1b[13;1H");
    screen.resize(8, 20);
    EXPECT_EQ(screen.cursor().row, 0);
    EXPECT_EQ(screen.lineText(7), u"bottom"_s);
    screen.feed("here");
    EXPECT_EQ(screen.lineText(0), u"here"_s);
    EXPECT_EQ(screen.cursor().row, 0);
    EXPECT_EQ(screen.cursor().column, 4);
}

TEST(TerminalScreenTest, ScrollbackHasALimit)
{
    TerminalScreen screen(2, 10);
    QByteArray lines;
    // With the limit called L, L + 50 lines and the empty cursor line make L + 51. Two stay on the
    // grid and L + 49 scroll off, so the oldest 49, numbered 0 to 48, are dropped and 49 is the
    // oldest kept.
    for (int i = 0; i < TerminalScreen::scrollbackLimit + 50; ++i)
        lines += QByteArray::number(i) + "\r\n";
    screen.feed(lines);
    EXPECT_EQ(screen.scrollbackSize(), TerminalScreen::scrollbackLimit);
    // The last line stays on screen above the empty cursor line.
    EXPECT_EQ(screen.lineText(-1), QString::number(TerminalScreen::scrollbackLimit + 48));
    EXPECT_EQ(screen.lineText(-TerminalScreen::scrollbackLimit), u"49"_s);
}

TEST(TerminalScreenTest, AlternateScreenKeepsTheMainOne)
{
    TerminalScreen screen(4, 10);
    ScreenRecord record;
    recordInto(screen, record);
    screen.feed("main");
    screen.feed("\x1b[?1049h");
    EXPECT_TRUE(screen.showsAlternateScreen());
    // The alternate screen starts empty, and what is written to it must be gone once the main one
    // returns.
    EXPECT_EQ(screen.lineText(0), QString());
    screen.feed("editor");
    screen.feed("\x1b[?1049l");
    EXPECT_FALSE(screen.showsAlternateScreen());
    EXPECT_EQ(screen.lineText(0), u"main"_s);
    EXPECT_EQ(record.alternate, (QList<bool>{true, false}));
}

TEST(TerminalScreenTest, ProgramRequests)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        std::function<void(const ScreenRecord&, const TerminalScreen&)> check;
    };
    // The bell row splits its literal because \x07b would be read as one escape. An empty title is
    // expected as one empty entry, which differs from no event at all. A question mark in place of
    // the clipboard data asks for its content, so neither a clipboard event nor a reply may
    // follow.
    const Case cases[] = {
        {"a title", "\x1b]2;build: make\x07",
         [](const ScreenRecord& r, const TerminalScreen& s) {
             EXPECT_EQ(r.titles, QStringList{u"build: make"_s});
             EXPECT_EQ(s.title(), u"build: make"_s);
         }},
        {"an empty title is still told", "\x1b]0;\x07",
         [](const ScreenRecord& r, const TerminalScreen&) { EXPECT_EQ(r.titles, QStringList{QString()}); }},
        {"the bell", "a\x07" "b\x07",
         [](const ScreenRecord& r, const TerminalScreen& s) {
             EXPECT_EQ(r.bells, 2);
             EXPECT_EQ(s.lineText(0), u"ab"_s);
         }},
        {"a folder report ended by BEL", "\x1b]7;file://h/x%20y\x07",
         [](const ScreenRecord& r, const TerminalScreen&) { EXPECT_EQ(r.directories, QStringList{u"file://h/x%20y"_s}); }},
        {"a folder report ended by ST", "\x1b]7;file:///srv\x1b\\",
         [](const ScreenRecord& r, const TerminalScreen&) { EXPECT_EQ(r.directories, QStringList{u"file:///srv"_s}); }},
        {"text for the clipboard", "\x1b]52;c;aGVsbG8=\x07",
         [](const ScreenRecord& r, const TerminalScreen&) { EXPECT_EQ(r.clipboard, QList<QByteArray>{"hello"}); }},
        {"a request to read the clipboard gets no answer", "\x1b]52;c;?\x07",
         [](const ScreenRecord& r, const TerminalScreen&) {
             EXPECT_TRUE(r.clipboard.isEmpty());
             EXPECT_TRUE(r.output.isEmpty());
         }},
        {"broken base64 sets nothing", "\x1b]52;c;@@@\x07",
         [](const ScreenRecord& r, const TerminalScreen&) { EXPECT_TRUE(r.clipboard.isEmpty()); }},
        {"a device attribute query is answered", "\x1b[c",
         [](const ScreenRecord& r, const TerminalScreen&) { EXPECT_TRUE(r.output.startsWith("\x1b[?")); }},
        {"a question about a setting there is none of is answered so", "\x1b[c\x1bP$qx\x1b\\",
         [](const ScreenRecord& r, const TerminalScreen&) {
             EXPECT_TRUE(r.output.startsWith("\x1b[?"));
             // Both questions are answered in the order asked: the reply to the first ends in c,
             // and the 0 in the second says that no such setting exists.
             EXPECT_TRUE(r.output.endsWith("c\x1bP0$r\x1b\\")) << r.output.toStdString();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScreen screen(4, 20);
        ScreenRecord record;
        recordInto(screen, record);
        screen.feed(c.bytes);
        c.check(record, screen);
    }
}

TEST(TerminalScreenTest, PastesAreBracketedOnlyWhenAsked)
{
    TerminalScreen screen(4, 20);
    ScreenRecord record;
    recordInto(screen, record);
    screen.paste(u"ls\r\npwd\n"_s);
    // Both kinds of line break go out as a single carriage return, which is what the Enter key
    // sends.
    EXPECT_EQ(record.output, QByteArray("ls\rpwd\r"));

    // Replies pile up in the record, so the first paste has to go before the second is compared.
    // The line break between the brackets is still turned into a carriage return.
    record.output.clear();
    screen.feed("\x1b[?2004h");
    screen.paste(u"a\nb"_s);
    EXPECT_EQ(record.output, QByteArray("\x1b[200~a\rb\x1b[201~"));
}

TEST(TerminalScreenTest, MouseReportsOnlyWhenAsked)
{
    TerminalScreen screen(10, 40);
    ScreenRecord record;
    recordInto(screen, record);
    screen.mouseButton(2, 3, 1, true, 0);
    screen.mouseButton(2, 3, 1, false, 0);
    screen.mouseMove(4, 4, 0);
    EXPECT_TRUE(record.output.isEmpty()) << "no reports before the program asks";
    // Mode 1000 turns on reports of button presses and releases, and 1006 chooses their text form,
    // which starts with ESC [ <. The comparison below needs both.
    screen.feed("\x1b[?1000h\x1b[?1006h");
    screen.mouseButton(2, 3, 1, true, 0);
    EXPECT_EQ(record.output, QByteArray("\x1b[<0;4;3M"));
}

} // namespace
