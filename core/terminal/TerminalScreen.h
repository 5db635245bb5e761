#pragma once
// A terminal's screen without any drawing. libvterm reads what a program
// writes; this keeps the visible grid, the lines that scrolled off its top
// (at most `scrollbackLimit`), and what the program asked of the terminal:
// title, alternate screen, mouse reports, cursor. Keys, pastes, mouse reports
// and the answers the terminal owes the program come out through
// `Events::output`, in order. One thread; events are called synchronously
// from inside the call that caused them.
//
// Lines are numbered from the top of the visible grid: 0 .. rows()-1 are on
// screen, -1 is the newest line of the scrollback, -scrollbackSize() the
// oldest.

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

struct TerminalCell {
    enum Attribute : quint8 {
        bold = 1,
        italic = 2,
        underline = 4,
        reverse = 8,
        strike = 16,
        doubleUnderline = 32,
        blink = 64,
    };

    char32_t character{};  // 0: nothing written here
    char32_t combining{};  // one combining mark after it, 0 when none
    quint32 foreground{};  // 0xRRGGBB, resolved from the palette; 0 for a default colour
    quint32 background{};
    quint8 attributes{};
    quint8 width{1};       // 2: a wide character's first half; 0: its second half
    bool defaultForeground{true};
    bool defaultBackground{true};

    bool has(Attribute attribute) const { return (attributes & attribute) != 0; }
    // Nothing visible: no character (or a blank) on the default background,
    // without underline, reverse or strike.
    bool isBlank() const;
    QString text() const;
    bool operator==(const TerminalCell&) const = default;
};

class TerminalScreen {
public:
    static constexpr int scrollbackLimit = 10000;

    enum Modifier { noModifier = 0, shift = 1, alt = 2, control = 4 };

    enum class Key {
        enter, tab, backspace, escape,
        up, down, left, right,
        insert, del, home, end, pageUp, pageDown,
        keypad0, keypad1, keypad2, keypad3, keypad4, keypad5, keypad6, keypad7, keypad8, keypad9,
        keypadMultiply, keypadPlus, keypadComma, keypadMinus, keypadPeriod, keypadDivide,
        keypadEnter, keypadEqual,
    };

    enum class MouseMode { none, click, drag, move };
    enum class CursorShape { block, underline, bar };

    struct Cursor {
        int row{};
        int column{};
        bool visible{true};
        bool blinking{true};
        CursorShape shape{CursorShape::block};
        bool operator==(const Cursor&) const = default;
    };

    struct Events {
        std::function<void(const QByteArray& bytes)> output{};
        std::function<void(const QString& title)> titleChanged{};
        std::function<void()> bell{};
        // OSC 7: the text after "7;" (a file URL naming the host and the folder).
        std::function<void(const QString& report)> directoryReported{};
        // OSC 52: the bytes a program put on the clipboard (decoded base64).
        // Requests to read the clipboard are never answered.
        std::function<void(const QByteArray& bytes)> clipboardSet{};
        std::function<void(bool shows)> alternateScreenChanged{};
        // Anything on screen, in the scrollback or of the cursor changed.
        std::function<void()> changed{};
    };

    TerminalScreen(int rows, int columns);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    void setEvents(Events events);
    // The colours of cells without a colour of their own.
    void setDefaultColors(quint32 foreground, quint32 background);

    // Output of the program, in pieces cut anywhere: a sequence or a UTF-8
    // character cut between two pieces waits for the rest.
    void feed(const QByteArray& bytes);
    // Lines that no longer fit move into the scrollback; lines come back from
    // it when the grid grows taller. Nothing is re-wrapped. At least one row
    // and two columns.
    void resize(int rows, int columns);
    // The screen as new: empty grid and scrollback, cursor home, main screen,
    // modes reset; the size stays.
    void reset();

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    int scrollbackSize() const { return int(scrollback_.size()); }
    TerminalCell cell(int line, int column) const;
    // The text of a line from `fromColumn` up to (not including) `toColumn`
    // (-1: the end), blanks at its end left out; a wide character counts once.
    QString lineText(int line, int fromColumn = 0, int toColumn = -1) const;
    Cursor cursor() const { return cursor_; }
    QString title() const { return title_; }
    bool showsAlternateScreen() const { return alternateScreen_; }
    MouseMode mouseMode() const { return mouseMode_; }

    // Typing: a character with modifiers (Ctrl+letter, Alt+letter ...), a key.
    void typeCharacter(char32_t character, int modifiers);
    void typeKey(Key key, int modifiers);
    // F1 .. F12 and beyond.
    void typeFunctionKey(int number, int modifiers);
    // Pasted text: line breaks go in as carriage returns, the whole between
    // the bracketed-paste marks when the program turned that mode on.
    void paste(const QString& text);
    // Mouse reports, when the program asked for them (mouseMode()).
    // Buttons: 1 left, 2 middle, 3 right, 4 and 5 the wheel.
    void mouseMove(int row, int column, int modifiers);
    void mouseButton(int row, int column, int button, bool pressed, int modifiers);
    void focusChanged(bool focused);

    struct Private;

private:
    void readCursorAndNotify();

    // What a program writes reaches libvterm in whole sequences only: a
    // sequence cut between two pieces of output waits here for its end.
    void scan(const QByteArray& bytes);
    void scanText(unsigned char byte);
    void endBrokenCharacter();
    void writeCharacter(const QByteArray& character);
    void scanCsiByte(unsigned char byte);
    void finishCsi(char final);
    void finishString(const QByteArray& terminator);
    void repeatLastCharacter(qint64 count);
    void take(const QByteArray& unit);
    void writeToLibrary(qsizetype end);

    std::unique_ptr<Private> d_;
    enum class ScanMode { ground, escape, csiLeader, csiArguments, csiIntermediates, string, stringEscape };
    ScanMode scanMode_{ScanMode::ground};
    // The sequence being read: the intermediate bytes of an escape or a CSI,
    // the leader and arguments of a CSI, the kind and text of a string.
    QByteArray intermediates_{};
    QByteArray csiLeader_{};
    struct CsiArgument {
        qint32 value{-1}; // -1: missing
        bool more{};      // followed by ':' (a sub-argument comes next)
    };
    std::vector<CsiArgument> csiArguments_{};
    bool csiArgumentsDropped_{};
    char stringKind_{};
    QByteArray string_{};
    bool stringTooLong_{};
    // Whole characters and sequences not yet given to libvterm.
    QByteArray ready_{};
    // The last character written (for the repeat sequence) and the start
    // of a character whose other bytes have not come yet.
    QByteArray lastCharacter_{};
    QByteArray partialCharacter_{};
    int rows_{};
    int columns_{};
    std::deque<std::vector<TerminalCell>> scrollback_;
    Cursor cursor_{};
    QString title_{};
    bool alternateScreen_{};
    MouseMode mouseMode_{MouseMode::none};
    Events events_{};
    bool changedPending_{};

    friend struct TerminalScreenCallbacks;
};
