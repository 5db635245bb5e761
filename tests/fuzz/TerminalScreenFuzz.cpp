// What a program writes to the terminal, as the terminal view feeds it to its
// screen: in pieces cut anywhere, at a size the input chooses, with a resize
// now and then. Without a resize, the screen must end as the same bytes fed
// in one piece leave it, and tell the same (titles, answers, ...); libvterm
// 0.1.4 joins a combining mark to the character before it at the last
// column only when both come in one write, so with a mark only what the
// screen tells is compared. Besides the input's own bytes, a byte 0xFF
// followed by a number stands for one of the sequences below (wide
// characters at the last columns, repeats written every way, strings left
// open), so the fuzzer reaches them without guessing them byte by byte.
#include "core/terminal/TerminalScreen.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool done() const { return at >= size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
};

QByteArray cursorTo(int row, int column)
{
    return "\x1b[" + QByteArray::number(row) + ';' + QByteArray::number(column) + 'H';
}

// One crafted piece; `columns` is the screen's width when the piece is made.
QByteArray crafted(uint8_t which, int rows, int columns)
{
    switch (which % 25) {
    case 0: return cursorTo(1, columns);
    case 1: return cursorTo(rows, columns - 1);
    case 24: return cursorTo(1 + rows / 2, columns - 2); // a wide character then ends before the last column
    case 2: return "\xe4\xb8\xad";                // a wide character
    case 3: return "\xf0\x9f\x98\x80";            // a wide character of four bytes
    case 4: return "\x1b[0000050b";
    case 5: return "\x1b[50;b";
    case 6: return "\x1b[" + QByteArray(260, '9') + 'b';
    case 7: return "\x1b[b";
    case 8: return "\x1b[2:3b";
    case 9: return "\x1b[?5b";
    case 10: return "\x1b[" + QByteArray(40, ';') + 'm';
    case 11: return "\x1b[" + QByteArray(30, '9') + '@';
    case 12: return "\x1b]2;title";
    case 13: return "\x1b]52;c;aGVsbG8=";
    case 14: return "\x1bP$qm";
    case 15: return "\x1b\\";
    case 16: return "\x07";
    case 17: return "e\xcc\x81";                  // a combining mark
    case 18: return "\x1b[?1049h";
    case 19: return "\x1b[?1049l";
    case 20: return "\x1b[?69h\x1b[2;" + QByteArray::number(columns) + 's';
    case 21: return "\x1b[4h";                    // insert mode
    case 22: return "\x1b[" + QByteArray::number(columns) + "P";
    default: return "\r\n";
    }
}

// What a screen tells, in order, as bytes.
TerminalScreen::Events recordInto(QByteArray& told)
{
    TerminalScreen::Events events;
    events.output = [&told](const QByteArray& bytes) { told += "output " + bytes + '\0'; };
    events.titleChanged = [&told](const QString& title) { told += "title " + title.toUtf8() + '\0'; };
    events.directoryReported = [&told](const QString& report) { told += "folder " + report.toUtf8() + '\0'; };
    events.clipboardSet = [&told](const QByteArray& bytes) { told += "clipboard " + bytes + '\0'; };
    events.bell = [&told] { told += "bell"; };
    events.alternateScreenChanged = [&told](bool shows) { told += shows ? "alternate" : "main"; };
    return events;
}

void readAll(const TerminalScreen& screen)
{
    for (int line = -screen.scrollbackSize(); line < screen.rows(); ++line) {
        for (int column = 0; column < screen.columns(); ++column)
            (void)screen.cell(line, column);
        (void)screen.lineText(line);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    Input input{data, size};
    // Sizes from one column (kept at two) up to a wide window.
    constexpr std::array<int, 8> widths{1, 2, 3, 16, 79, 80, 90, 132};
    int rows = 1 + input.next() % 24;
    int columns = widths[input.next() % widths.size()];
    const uint8_t cuts = input.next();

    TerminalScreen screen(rows, columns);
    QByteArray told;
    screen.setEvents(recordInto(told));

    const int firstRows = rows;
    const int firstColumns = columns;
    QByteArray whole;
    bool resized = false;
    QByteArray piece;
    int pieceLength = 1 + cuts % 64;
    while (!input.done()) {
        const uint8_t byte = input.next();
        if (byte == 0xFF && !input.done()) {
            const uint8_t which = input.next();
            if (which >= 0xF0) {
                // A resize, taking what waits with it.
                screen.feed(piece);
                piece.clear();
                resized = true;
                rows = 1 + which % 8;
                columns = widths[(which / 2) % widths.size()];
                screen.resize(rows, columns);
                continue;
            }
            piece += crafted(which, screen.rows(), screen.columns());
        } else {
            piece += char(byte);
        }
        if (piece.size() >= pieceLength) {
            whole += piece;
            screen.feed(piece);
            piece.clear();
            pieceLength = 1 + (pieceLength * 7 + cuts) % 64;
        }
    }
    whole += piece;
    screen.feed(piece);
    readAll(screen);
    if (resized)
        return 0;

    TerminalScreen reference(firstRows, firstColumns);
    QByteArray referenceTold;
    reference.setEvents(recordInto(referenceTold));
    reference.feed(whole);
    if (referenceTold != told)
        __builtin_trap();
    const QString text = QString::fromUtf8(whole);
    if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isMark() || c.category() == QChar::Other_Format; }))
        return 0;
    if (reference.cursor() != screen.cursor() || reference.scrollbackSize() != screen.scrollbackSize())
        __builtin_trap();
    for (int line = -reference.scrollbackSize(); line < reference.rows(); ++line) {
        for (int column = 0; column < reference.columns(); ++column) {
            if (!(reference.cell(line, column) == screen.cell(line, column)))
                __builtin_trap();
        }
    }
    return 0;
}
