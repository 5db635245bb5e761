#include "TerminalScreen.h"

#include <vterm.h>

#include <algorithm>
#include <cstring>

namespace {

// libvterm 0.1.4 crashes on a wide character in a grid one column wide, so
// the grid is never narrower than two.
constexpr int terminalLeastColumns = 2;

// libvterm 0.1.4 makes room on the stack for every byte of a write still to
// come each time it reads a run of text, so a write of a few megabytes (or a
// few repeats written out) overflows the stack: it is given short pieces,
// and a long sequence a write of its own. A piece never ends inside a
// sequence or a UTF-8 character (libvterm 0.1.4 shows each half of a
// character cut between two writes as a replacement character: it keeps
// two decoders and picks one by the first byte of each write).
constexpr qsizetype terminalWritePiece = 4096;

// What a sequence may hold (see TerminalScreen::scan): libvterm keeps 15
// leader and intermediate bytes and has room for 16 arguments; no program
// means a number above the largest here; a string (a title, a folder, text
// for the clipboard) longer than the longest is dropped.
constexpr qsizetype terminalSequencePartLimit = 15;
constexpr size_t terminalMostArguments = 16;
constexpr qint32 terminalLargestArgument = 65535;
constexpr qsizetype terminalLongestString = 4 * 1024 * 1024;

// The length of the UTF-8 character that `lead` starts, 0 when no
// character starts with it (a continuation byte, C0, C1, F5 to FF).
int terminalCharacterLength(unsigned char lead)
{
    return lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
}

// Whether `byte` may follow `begun`, the first bytes of a UTF-8 character,
// in well-formed UTF-8 (no overlong form, no surrogate, nothing past
// U+10FFFF).
bool terminalContinues(const QByteArray& begun, unsigned char byte)
{
    if (byte < 0x80 || byte > 0xBF)
        return false;
    if (begun.size() > 1)
        return true;
    switch (static_cast<unsigned char>(begun.front())) {
    case 0xE0: return byte >= 0xA0;
    case 0xED: return byte <= 0x9F;
    case 0xF0: return byte >= 0x90;
    case 0xF4: return byte <= 0x8F;
    default: return true;
    }
}

constexpr char terminalReplacementCharacter[] = "\xef\xbf\xbd";

// The settings libvterm 0.1.4 answers a question (DCS $ q) about: graphic
// rendition, the scrolling margins, the cursor's shape, protection.
bool terminalKnownSetting(const QByteArray& setting)
{
    return setting == "m" || setting == "r" || setting == "s" || setting == " q" || setting == "\"q";
}

quint32 terminalRgb(const VTermColor& color)
{
    return (quint32(color.rgb.red) << 16) | (quint32(color.rgb.green) << 8) | quint32(color.rgb.blue);
}

VTermColor terminalVTermColor(quint32 rgb)
{
    VTermColor color;
    vterm_color_rgb(&color, quint8(rgb >> 16), quint8(rgb >> 8), quint8(rgb));
    return color;
}

struct TerminalKeyEntry {
    TerminalScreen::Key key;
    VTermKey vtermKey;
};

constexpr TerminalKeyEntry terminalKeyTable[] = {
    {TerminalScreen::Key::enter, VTERM_KEY_ENTER},
    {TerminalScreen::Key::tab, VTERM_KEY_TAB},
    {TerminalScreen::Key::backspace, VTERM_KEY_BACKSPACE},
    {TerminalScreen::Key::escape, VTERM_KEY_ESCAPE},
    {TerminalScreen::Key::up, VTERM_KEY_UP},
    {TerminalScreen::Key::down, VTERM_KEY_DOWN},
    {TerminalScreen::Key::left, VTERM_KEY_LEFT},
    {TerminalScreen::Key::right, VTERM_KEY_RIGHT},
    {TerminalScreen::Key::insert, VTERM_KEY_INS},
    {TerminalScreen::Key::del, VTERM_KEY_DEL},
    {TerminalScreen::Key::home, VTERM_KEY_HOME},
    {TerminalScreen::Key::end, VTERM_KEY_END},
    {TerminalScreen::Key::pageUp, VTERM_KEY_PAGEUP},
    {TerminalScreen::Key::pageDown, VTERM_KEY_PAGEDOWN},
    {TerminalScreen::Key::keypad0, VTERM_KEY_KP_0},
    {TerminalScreen::Key::keypad1, VTERM_KEY_KP_1},
    {TerminalScreen::Key::keypad2, VTERM_KEY_KP_2},
    {TerminalScreen::Key::keypad3, VTERM_KEY_KP_3},
    {TerminalScreen::Key::keypad4, VTERM_KEY_KP_4},
    {TerminalScreen::Key::keypad5, VTERM_KEY_KP_5},
    {TerminalScreen::Key::keypad6, VTERM_KEY_KP_6},
    {TerminalScreen::Key::keypad7, VTERM_KEY_KP_7},
    {TerminalScreen::Key::keypad8, VTERM_KEY_KP_8},
    {TerminalScreen::Key::keypad9, VTERM_KEY_KP_9},
    {TerminalScreen::Key::keypadMultiply, VTERM_KEY_KP_MULT},
    {TerminalScreen::Key::keypadPlus, VTERM_KEY_KP_PLUS},
    {TerminalScreen::Key::keypadComma, VTERM_KEY_KP_COMMA},
    {TerminalScreen::Key::keypadMinus, VTERM_KEY_KP_MINUS},
    {TerminalScreen::Key::keypadPeriod, VTERM_KEY_KP_PERIOD},
    {TerminalScreen::Key::keypadDivide, VTERM_KEY_KP_DIVIDE},
    {TerminalScreen::Key::keypadEnter, VTERM_KEY_KP_ENTER},
    {TerminalScreen::Key::keypadEqual, VTERM_KEY_KP_EQUAL},
};

VTermModifier terminalModifiers(int modifiers)
{
    return VTermModifier(modifiers & VTERM_ALL_MODS_MASK);
}

} // namespace

bool TerminalCell::isBlank() const
{
    return (character == 0 || character == U' ') && defaultBackground
        && (attributes & (underline | doubleUnderline | reverse | strike)) == 0;
}

QString TerminalCell::text() const
{
    QString text;
    if (character == 0 || width == 0)
        return text;
    text += QString::fromUcs4(&character, 1);
    if (combining != 0)
        text += QString::fromUcs4(&combining, 1);
    return text;
}

struct TerminalScreen::Private {
    VTerm* vterm = nullptr;
    VTermScreen* screen = nullptr;
    VTermState* state = nullptr;
};

struct TerminalScreenCallbacks {
    static TerminalCell toCell(const TerminalScreen& owner, const VTermScreenCell& in)
    {
        TerminalCell cell;
        if (in.chars[0] == uint32_t(-1)) {
            cell.width = 0;
        } else {
            cell.character = in.chars[0];
            cell.combining = in.chars[0] != 0 ? in.chars[1] : 0;
            cell.width = quint8(std::clamp(int(in.width), 1, 2));
        }
        quint8 attributes = 0;
        if (in.attrs.bold)
            attributes |= TerminalCell::bold;
        if (in.attrs.italic)
            attributes |= TerminalCell::italic;
        if (in.attrs.underline == VTERM_UNDERLINE_DOUBLE)
            attributes |= TerminalCell::doubleUnderline;
        else if (in.attrs.underline != VTERM_UNDERLINE_OFF)
            attributes |= TerminalCell::underline;
        if (in.attrs.reverse)
            attributes |= TerminalCell::reverse;
        if (in.attrs.strike)
            attributes |= TerminalCell::strike;
        if (in.attrs.blink)
            attributes |= TerminalCell::blink;
        cell.attributes = attributes;
        // Default colours stay a flag (the view draws them in its own); only
        // the others are looked up, which keeps plain text cheap.
        cell.defaultForeground = VTERM_COLOR_IS_DEFAULT_FG(&in.fg);
        cell.defaultBackground = VTERM_COLOR_IS_DEFAULT_BG(&in.bg);
        if (!cell.defaultForeground) {
            VTermColor foreground = in.fg;
            vterm_screen_convert_color_to_rgb(owner.d_->screen, &foreground);
            cell.foreground = terminalRgb(foreground);
        }
        if (!cell.defaultBackground) {
            VTermColor background = in.bg;
            vterm_screen_convert_color_to_rgb(owner.d_->screen, &background);
            cell.background = terminalRgb(background);
        }
        return cell;
    }

    static void fromCell(const TerminalScreen& owner, const TerminalCell& in, VTermScreenCell& out)
    {
        std::memset(&out, 0, sizeof out);
        if (in.width == 0) {
            out.chars[0] = uint32_t(-1);
            out.width = 1;
        } else {
            out.chars[0] = in.character;
            out.chars[1] = in.character != 0 ? in.combining : 0;
            out.width = char(in.width);
        }
        out.attrs.bold = in.has(TerminalCell::bold);
        out.attrs.italic = in.has(TerminalCell::italic);
        out.attrs.underline = in.has(TerminalCell::doubleUnderline) ? VTERM_UNDERLINE_DOUBLE
            : in.has(TerminalCell::underline)                      ? VTERM_UNDERLINE_SINGLE
                                                                   : VTERM_UNDERLINE_OFF;
        out.attrs.reverse = in.has(TerminalCell::reverse);
        out.attrs.strike = in.has(TerminalCell::strike);
        out.attrs.blink = in.has(TerminalCell::blink);
        VTermColor defaultForeground;
        VTermColor defaultBackground;
        vterm_state_get_default_colors(owner.d_->state, &defaultForeground, &defaultBackground);
        out.fg = in.defaultForeground ? defaultForeground : terminalVTermColor(in.foreground);
        out.bg = in.defaultBackground ? defaultBackground : terminalVTermColor(in.background);
    }

    static TerminalScreen& of(void* user) { return *static_cast<TerminalScreen*>(user); }

    static int damage(VTermRect, void* user)
    {
        of(user).changedPending_ = true;
        return 1;
    }

    static int moveCursor(VTermPos position, VTermPos, int visible, void* user)
    {
        TerminalScreen& owner = of(user);
        owner.cursor_.row = position.row;
        owner.cursor_.column = position.col;
        owner.cursor_.visible = visible != 0;
        owner.changedPending_ = true;
        return 1;
    }

    static int setProperty(VTermProp property, VTermValue* value, void* user)
    {
        TerminalScreen& owner = of(user);
        switch (property) {
        case VTERM_PROP_CURSORVISIBLE:
            owner.cursor_.visible = value->boolean != 0;
            owner.changedPending_ = true;
            break;
        case VTERM_PROP_CURSORBLINK:
            owner.cursor_.blinking = value->boolean != 0;
            break;
        case VTERM_PROP_CURSORSHAPE:
            owner.cursor_.shape = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? TerminalScreen::CursorShape::underline
                : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT                  ? TerminalScreen::CursorShape::bar
                                                                                    : TerminalScreen::CursorShape::block;
            owner.changedPending_ = true;
            break;
        case VTERM_PROP_TITLE: {
            const QString title = QString::fromUtf8(value->string ? value->string : "");
            owner.title_ = title;
            if (owner.events_.titleChanged)
                owner.events_.titleChanged(title);
            break;
        }
        case VTERM_PROP_ALTSCREEN: {
            const bool shows = value->boolean != 0;
            owner.changedPending_ = true;
            if (shows != owner.alternateScreen_) {
                owner.alternateScreen_ = shows;
                if (owner.events_.alternateScreenChanged)
                    owner.events_.alternateScreenChanged(shows);
            }
            break;
        }
        case VTERM_PROP_MOUSE:
            owner.mouseMode_ = value->number == VTERM_PROP_MOUSE_CLICK ? TerminalScreen::MouseMode::click
                : value->number == VTERM_PROP_MOUSE_DRAG               ? TerminalScreen::MouseMode::drag
                : value->number == VTERM_PROP_MOUSE_MOVE               ? TerminalScreen::MouseMode::move
                                                                       : TerminalScreen::MouseMode::none;
            break;
        default:
            break;
        }
        return 1;
    }

    static int bell(void* user)
    {
        TerminalScreen& owner = of(user);
        if (owner.events_.bell)
            owner.events_.bell();
        return 1;
    }

    static int pushLine(int columns, const VTermScreenCell* cells, void* user)
    {
        TerminalScreen& owner = of(user);
        int used = columns;
        while (used > 0) {
            const VTermScreenCell& last = cells[used - 1];
            const bool blank = (last.chars[0] == 0 || last.chars[0] == U' ') && VTERM_COLOR_IS_DEFAULT_BG(&last.bg)
                && !last.attrs.reverse && !last.attrs.underline && !last.attrs.strike;
            if (!blank)
                break;
            --used;
        }
        std::vector<TerminalCell> line;
        if (owner.scrollback_.size() >= size_t(TerminalScreen::scrollbackLimit)) {
            line = std::move(owner.scrollback_.front());
            owner.scrollback_.pop_front();
            line.clear();
        }
        line.reserve(size_t(used));
        for (int column = 0; column < used; ++column)
            line.push_back(toCell(owner, cells[column]));
        owner.scrollback_.push_back(std::move(line));
        owner.changedPending_ = true;
        return 1;
    }

    static int popLine(int columns, VTermScreenCell* cells, void* user)
    {
        TerminalScreen& owner = of(user);
        if (owner.scrollback_.empty())
            return 0;
        const std::vector<TerminalCell> line = std::move(owner.scrollback_.back());
        owner.scrollback_.pop_back();
        // The line may come back narrower than it went: a wide character must
        // not be cut in half (libvterm 0.1.4 crashes on a half at either end).
        const TerminalCell blank;
        for (int column = 0; column < columns; ++column) {
            const TerminalCell& stored = column < int(line.size()) ? line[size_t(column)] : blank;
            const bool firstHalfCut = stored.width == 2 && column + 1 >= columns;
            const bool secondHalfAlone = stored.width == 0 && (column == 0 || line[size_t(column - 1)].width != 2);
            fromCell(owner, firstHalfCut || secondHalfAlone ? blank : stored, cells[column]);
        }
        owner.changedPending_ = true;
        return 1;
    }

    static int osc(const char* command, size_t length, void* user)
    {
        TerminalScreen& owner = of(user);
        const QByteArray text(command, qsizetype(length));
        if (text.startsWith("7;")) {
            if (owner.events_.directoryReported)
                owner.events_.directoryReported(QString::fromUtf8(text.mid(2)));
            return 1;
        }
        if (text.startsWith("52;")) {
            const qsizetype separator = text.indexOf(';', 3);
            if (separator < 0)
                return 1;
            const QByteArray data = text.mid(separator + 1);
            if (data == "?")
                return 1; // a request to read the clipboard: never answered
            const auto decoded = QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
            if (decoded && owner.events_.clipboardSet)
                owner.events_.clipboardSet(*decoded);
            return 1;
        }
        return 0;
    }

    static void output(const char* bytes, size_t length, void* user)
    {
        TerminalScreen& owner = of(user);
        if (owner.events_.output)
            owner.events_.output(QByteArray(bytes, qsizetype(length)));
    }
};

namespace {

const VTermScreenCallbacks terminalScreenCallbacks = {
    TerminalScreenCallbacks::damage,
    nullptr,
    TerminalScreenCallbacks::moveCursor,
    TerminalScreenCallbacks::setProperty,
    TerminalScreenCallbacks::bell,
    nullptr,
    TerminalScreenCallbacks::pushLine,
    TerminalScreenCallbacks::popLine,
};

// libvterm 0.1.4 calls every fallback it has a table for without looking
// whether the entry is set (a stray control character such as 0x01 called a
// null one), so each entry is a function that declines.
int terminalDeclineText(const char*, size_t, void*) { return 0; }
int terminalDeclineControl(unsigned char, void*) { return 0; }
int terminalDeclineCsi(const char*, const long[], int, const char*, char, void*) { return 0; }
int terminalDeclineResize(int, int, void*) { return 0; }

const VTermParserCallbacks terminalFallbacks = {
    terminalDeclineText, terminalDeclineControl, terminalDeclineText, terminalDeclineCsi,
    TerminalScreenCallbacks::osc, terminalDeclineText, terminalDeclineResize,
};

} // namespace

TerminalScreen::TerminalScreen(int rows, int columns)
    : d_(std::make_unique<Private>()), rows_(std::max(rows, 1)), columns_(std::max(columns, terminalLeastColumns))
{
    d_->vterm = vterm_new(rows_, columns_);
    vterm_set_utf8(d_->vterm, 1);
    vterm_output_set_callback(d_->vterm, TerminalScreenCallbacks::output, this);
    d_->state = vterm_obtain_state(d_->vterm);
    d_->screen = vterm_obtain_screen(d_->vterm);
    vterm_screen_set_callbacks(d_->screen, &terminalScreenCallbacks, this);
    vterm_screen_set_unrecognised_fallbacks(d_->screen, &terminalFallbacks, this);
    vterm_screen_enable_altscreen(d_->screen, 1);
    vterm_screen_set_damage_merge(d_->screen, VTERM_DAMAGE_SCREEN);
    vterm_state_set_bold_highbright(d_->state, 1);
    vterm_screen_reset(d_->screen, 1);
}

TerminalScreen::~TerminalScreen()
{
    vterm_free(d_->vterm);
}

void TerminalScreen::setEvents(Events events)
{
    events_ = std::move(events);
}

void TerminalScreen::setDefaultColors(quint32 foreground, quint32 background)
{
    const VTermColor fg = terminalVTermColor(foreground);
    const VTermColor bg = terminalVTermColor(background);
    vterm_state_set_default_colors(d_->state, &fg, &bg);
    changedPending_ = true;
    readCursorAndNotify();
}

void TerminalScreen::readCursorAndNotify()
{
    vterm_screen_flush_damage(d_->screen);
    if (changedPending_) {
        changedPending_ = false;
        if (events_.changed)
            events_.changed();
    }
}

void TerminalScreen::feed(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    scan(bytes);
    writeToLibrary(ready_.size());
    readCursorAndNotify();
}

// libvterm 0.1.4 keeps a sequence cut between two writes badly (a title
// cut there is lost, a long one cut short) and trusts the numbers of a CSI
// (more than 16 arguments write past its table; "repeat" places a wide
// character without the wrap check and crashes on the last column). So the
// output is read here as libvterm reads it, byte by byte, and each sequence
// is handed on whole, in one write, once its last byte came: a CSI rebuilt
// from what it means (at most 16 arguments, each at most
// `terminalLargestArgument`), "repeat" written out as the characters
// themselves, a string as it came. Control characters inside a sequence act
// where they stand, as libvterm makes them; NUL, DEL, CAN and SUB never
// reach it (it ignores the first two; the others only end a sequence).
// Text reaches it in whole, well-formed UTF-8 characters: the start of one
// waits for the rest, and bytes that make none are each written as U+FFFD.
// So what libvterm is given is the same however the output was cut, and it
// is always given it at a place where nothing is left half read.
void TerminalScreen::scan(const QByteArray& bytes)
{
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (b == 0x00 || b == 0x7F)
            continue;
        if (b == 0x18 || b == 0x1A) {
            scanMode_ = ScanMode::ground;
            string_.clear();
            continue;
        }
        if (b == 0x1B) {
            if (scanMode_ == ScanMode::ground)
                endBrokenCharacter();
            if (scanMode_ == ScanMode::string) {
                scanMode_ = ScanMode::stringEscape;
            } else {
                scanMode_ = ScanMode::escape;
                intermediates_.clear();
                string_.clear();
            }
            continue;
        }
        if (scanMode_ == ScanMode::ground) {
            scanText(b);
            continue;
        }
        if (b == 0x07 && scanMode_ == ScanMode::string) {
            finishString(QByteArray(1, byte));
            continue;
        }
        if (b < 0x20) {
            take(QByteArray(1, byte));
            continue;
        }
        switch (scanMode_) {
        case ScanMode::ground:
            break;
        case ScanMode::stringEscape:
            if (b == '\\') {
                finishString("\x1b\\");
                break;
            }
            // Another sequence begins; the string is given up.
            scanMode_ = ScanMode::escape;
            intermediates_.clear();
            string_.clear();
            [[fallthrough]];
        case ScanMode::escape:
            if (b == 'P' || b == ']') {
                scanMode_ = ScanMode::string;
                stringKind_ = char(b);
                string_.clear();
                stringTooLong_ = false;
            } else if (b == '[') {
                scanMode_ = ScanMode::csiLeader;
                csiLeader_.clear();
                csiArguments_.clear();
                csiArgumentsDropped_ = false;
                intermediates_.clear();
            } else if (b < 0x30) {
                if (intermediates_.size() < terminalSequencePartLimit)
                    intermediates_ += byte;
            } else if (b < 0x7F) {
                take("\x1b" + intermediates_ + byte);
                scanMode_ = ScanMode::ground;
            }
            // A byte above 0x7F is ignored: the escape waits for its end.
            break;
        case ScanMode::csiLeader:
        case ScanMode::csiArguments:
        case ScanMode::csiIntermediates:
            scanCsiByte(b);
            break;
        case ScanMode::string:
            if (stringTooLong_)
                break;
            if (string_.size() >= terminalLongestString) {
                // Longer than any a program means: read to its end, given up.
                stringTooLong_ = true;
                string_.clear();
                break;
            }
            string_ += byte;
            break;
        }
    }
}

void TerminalScreen::scanText(unsigned char byte)
{
    if (!partialCharacter_.isEmpty()) {
        if (terminalContinues(partialCharacter_, byte)) {
            partialCharacter_ += char(byte);
            if (partialCharacter_.size() == terminalCharacterLength(static_cast<unsigned char>(partialCharacter_.front()))) {
                writeCharacter(partialCharacter_);
                partialCharacter_.clear();
            }
            return;
        }
        endBrokenCharacter();
    }
    if (byte < 0x80) {
        if (byte >= 0x20)
            lastCharacter_ = QByteArray(1, char(byte));
        ready_ += char(byte);
        if (ready_.size() >= terminalWritePiece)
            writeToLibrary(ready_.size());
    } else if (terminalCharacterLength(byte) > 0) {
        partialCharacter_ = QByteArray(1, char(byte));
    } else {
        writeCharacter(terminalReplacementCharacter);
    }
}

// The start of a character that something other than its next byte follows.
void TerminalScreen::endBrokenCharacter()
{
    if (partialCharacter_.isEmpty())
        return;
    partialCharacter_.clear();
    writeCharacter(terminalReplacementCharacter);
}

void TerminalScreen::writeCharacter(const QByteArray& character)
{
    lastCharacter_ = character;
    ready_ += character;
    if (ready_.size() >= terminalWritePiece)
        writeToLibrary(ready_.size());
}

void TerminalScreen::scanCsiByte(unsigned char byte)
{
    if (scanMode_ == ScanMode::csiLeader) {
        if (byte >= 0x3C && byte <= 0x3F) {
            if (csiLeader_.size() < terminalSequencePartLimit)
                csiLeader_ += char(byte);
            return;
        }
        scanMode_ = ScanMode::csiArguments;
        csiArguments_.push_back({});
    }
    if (scanMode_ == ScanMode::csiArguments) {
        if (byte >= '0' && byte <= '9') {
            if (csiArgumentsDropped_)
                return;
            qint32& value = csiArguments_.back().value;
            value = std::min(std::max(value, 0) * 10 + (byte - '0'), terminalLargestArgument);
            return;
        }
        if (byte == ':' || byte == ';') {
            if (csiArguments_.size() >= terminalMostArguments) {
                csiArgumentsDropped_ = true;
                return;
            }
            csiArguments_.back().more = byte == ':';
            csiArguments_.push_back({});
            return;
        }
        scanMode_ = ScanMode::csiIntermediates;
    }
    if (byte >= 0x20 && byte <= 0x2F) {
        if (intermediates_.size() < terminalSequencePartLimit)
            intermediates_ += char(byte);
        return;
    }
    scanMode_ = ScanMode::ground;
    if (byte >= 0x40 && byte <= 0x7E)
        finishCsi(char(byte));
    // Any other byte makes the CSI invalid; libvterm drops it and the byte.
}

void TerminalScreen::finishCsi(char final)
{
    if (final == 'b') {
        // "Repeat the last character" is written out; with a leader or an
        // intermediate it is no repeat and libvterm would do nothing.
        if (csiLeader_.isEmpty() && intermediates_.isEmpty())
            repeatLastCharacter(std::max(csiArguments_.front().value, 1));
        return;
    }
    QByteArray sequence = "\x1b[" + csiLeader_;
    for (size_t i = 0; i < csiArguments_.size(); ++i) {
        const CsiArgument& argument = csiArguments_[i];
        if (argument.value >= 0)
            sequence += QByteArray::number(argument.value);
        if (i + 1 < csiArguments_.size())
            sequence += argument.more ? ':' : ';';
    }
    take(sequence + intermediates_ + final);
}

void TerminalScreen::finishString(const QByteArray& terminator)
{
    scanMode_ = ScanMode::ground;
    if (stringKind_ == 'P' && string_.startsWith("$q") && !terminalKnownSetting(string_.sliced(2))) {
        // libvterm 0.1.4 answers a question about a setting it does not
        // know with a format that reads a number as text, and crashes; the
        // answer "not a setting" is given here, after what came before.
        writeToLibrary(ready_.size());
        if (events_.output)
            events_.output("\x1bP0$r\x1b\\");
    } else if (!stringTooLong_) {
        take("\x1b" + QByteArray(1, stringKind_) + string_ + terminator);
    }
    string_.clear();
}

void TerminalScreen::repeatLastCharacter(qint64 count)
{
    if (lastCharacter_.isEmpty())
        return;
    count = std::min(count, qint64(rows_) * columns_);
    const QByteArray character = lastCharacter_;
    for (qint64 i = 0; i < count; ++i)
        writeCharacter(character);
}

// A whole sequence or control character.
void TerminalScreen::take(const QByteArray& unit)
{
    if (ready_.size() + unit.size() > terminalWritePiece)
        writeToLibrary(ready_.size());
    ready_ += unit;
    if (ready_.size() >= terminalWritePiece)
        writeToLibrary(ready_.size());
}

void TerminalScreen::writeToLibrary(qsizetype end)
{
    if (end <= 0)
        return;
    // A copy: what libvterm calls back may reset the screen.
    const QByteArray piece = ready_.first(end);
    ready_.remove(0, end);
    vterm_input_write(d_->vterm, piece.constData(), size_t(piece.size()));
}

void TerminalScreen::resize(int rows, int columns)
{
    rows = std::max(rows, 1);
    columns = std::max(columns, terminalLeastColumns);
    if (rows == rows_ && columns == columns_)
        return;
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(d_->vterm, rows, columns);
    // When the grid gets shorter, libvterm 0.1.4 keeps the lines down to the
    // last one written and may push the cursor's own line into the
    // scrollback: the cursor is then above the grid, and what comes next is
    // written outside it. It is brought down to the top row (a move down
    // that libvterm bounds by the grid).
    VTermPos position;
    vterm_state_get_cursorpos(d_->state, &position);
    if (position.row < 0) {
        const QByteArray down = "\x1b[" + QByteArray::number(-position.row) + 'B';
        vterm_input_write(d_->vterm, down.constData(), size_t(down.size()));
    }
    changedPending_ = true;
    readCursorAndNotify();
}

void TerminalScreen::reset()
{
    scrollback_.clear();
    scanMode_ = ScanMode::ground;
    string_.clear();
    ready_.clear();
    lastCharacter_.clear();
    partialCharacter_.clear();
    vterm_screen_reset(d_->screen, 1);
    if (alternateScreen_) {
        alternateScreen_ = false;
        if (events_.alternateScreenChanged)
            events_.alternateScreenChanged(false);
    }
    mouseMode_ = MouseMode::none;
    cursor_ = Cursor{};
    changedPending_ = true;
    readCursorAndNotify();
}

TerminalCell TerminalScreen::cell(int line, int column) const
{
    if (column < 0 || column >= columns_)
        return {};
    if (line >= 0) {
        if (line >= rows_)
            return {};
        VTermScreenCell in;
        if (!vterm_screen_get_cell(d_->screen, VTermPos{line, column}, &in))
            return {};
        return TerminalScreenCallbacks::toCell(*this, in);
    }
    const qsizetype index = qsizetype(scrollback_.size()) + line;
    if (index < 0)
        return {};
    const std::vector<TerminalCell>& stored = scrollback_[size_t(index)];
    return column < int(stored.size()) ? stored[size_t(column)] : TerminalCell{};
}

QString TerminalScreen::lineText(int line, int fromColumn, int toColumn) const
{
    const int end = toColumn < 0 ? columns_ : std::min(toColumn, columns_);
    QString text;
    int kept = 0; // length of `text` up to its last character that is not blank
    for (int column = std::max(fromColumn, 0); column < end; ++column) {
        const TerminalCell c = cell(line, column);
        if (c.width == 0)
            continue;
        if (c.character == 0 || c.character == U' ') {
            text += u' ';
            continue;
        }
        text += c.text();
        kept = int(text.size());
    }
    text.truncate(kept);
    return text;
}

void TerminalScreen::typeCharacter(char32_t character, int modifiers)
{
    vterm_keyboard_unichar(d_->vterm, uint32_t(character), terminalModifiers(modifiers));
}

void TerminalScreen::typeKey(Key key, int modifiers)
{
    for (const TerminalKeyEntry& entry : terminalKeyTable) {
        if (entry.key == key) {
            vterm_keyboard_key(d_->vterm, entry.vtermKey, terminalModifiers(modifiers));
            return;
        }
    }
}

void TerminalScreen::typeFunctionKey(int number, int modifiers)
{
    if (number >= 1 && number <= 255)
        vterm_keyboard_key(d_->vterm, VTermKey(VTERM_KEY_FUNCTION(number)), terminalModifiers(modifiers));
}

void TerminalScreen::paste(const QString& text)
{
    QString typed = text;
    typed.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    typed.replace(u'\n', u'\r');
    vterm_keyboard_start_paste(d_->vterm);
    if (events_.output && !typed.isEmpty())
        events_.output(typed.toUtf8());
    vterm_keyboard_end_paste(d_->vterm);
}

// libvterm reports the mouse whether or not the program asked for it, so
// nothing reaches it before the program turns reports on.
void TerminalScreen::mouseMove(int row, int column, int modifiers)
{
    if (mouseMode_ == MouseMode::none || mouseMode_ == MouseMode::click)
        return;
    vterm_mouse_move(d_->vterm, row, column, terminalModifiers(modifiers));
}

void TerminalScreen::mouseButton(int row, int column, int button, bool pressed, int modifiers)
{
    if (mouseMode_ == MouseMode::none)
        return;
    vterm_mouse_move(d_->vterm, row, column, terminalModifiers(modifiers));
    vterm_mouse_button(d_->vterm, button, pressed, terminalModifiers(modifiers));
}

void TerminalScreen::focusChanged(bool focused)
{
    if (focused)
        vterm_state_focus_in(d_->state);
    else
        vterm_state_focus_out(d_->state);
}
