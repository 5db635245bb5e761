/*
 * Draws a TerminalScreen as a grid of equal cells and turns Qt input into calls on it. Bytes enter
 * through feed; the screen's changed event starts a single-shot timer whose timeout repaints.
 * Keys, pastes and reported mouse actions go to the screen, and its output event leaves as
 * bytesTyped. Scrolling and selection are kept here: scrollOffset_ counts lines up from the live
 * screen, while selection places number lines from the oldest scrollback line, so the two must be
 * converted through scrollbackSize.
 */
#include "TerminalView.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QStyleHints>

#include <algorithm>

namespace {

// typeKey matches qtKey and keypad together, so a digit of the main row finds no entry and is
// typed as text.
struct TerminalViewKey {
    Qt::Key qtKey;
    bool keypad;
    TerminalScreen::Key key;
};

// Keys that are no text. Keypad keys count only with Qt::KeypadModifier;
// the keypad's Enter is Return, as programs at a prompt expect.
constexpr TerminalViewKey terminalViewKeys[] = {
    {Qt::Key_Return, false, TerminalScreen::Key::enter},
    {Qt::Key_Enter, false, TerminalScreen::Key::enter},
    {Qt::Key_Tab, false, TerminalScreen::Key::tab},
    {Qt::Key_Backtab, false, TerminalScreen::Key::tab},
    {Qt::Key_Backspace, false, TerminalScreen::Key::backspace},
    {Qt::Key_Escape, false, TerminalScreen::Key::escape},
    {Qt::Key_Up, false, TerminalScreen::Key::up},
    {Qt::Key_Down, false, TerminalScreen::Key::down},
    {Qt::Key_Left, false, TerminalScreen::Key::left},
    {Qt::Key_Right, false, TerminalScreen::Key::right},
    {Qt::Key_Insert, false, TerminalScreen::Key::insert},
    {Qt::Key_Delete, false, TerminalScreen::Key::del},
    {Qt::Key_Home, false, TerminalScreen::Key::home},
    {Qt::Key_End, false, TerminalScreen::Key::end},
    {Qt::Key_PageUp, false, TerminalScreen::Key::pageUp},
    {Qt::Key_PageDown, false, TerminalScreen::Key::pageDown},
    {Qt::Key_0, true, TerminalScreen::Key::keypad0},
    {Qt::Key_1, true, TerminalScreen::Key::keypad1},
    {Qt::Key_2, true, TerminalScreen::Key::keypad2},
    {Qt::Key_3, true, TerminalScreen::Key::keypad3},
    {Qt::Key_4, true, TerminalScreen::Key::keypad4},
    {Qt::Key_5, true, TerminalScreen::Key::keypad5},
    {Qt::Key_6, true, TerminalScreen::Key::keypad6},
    {Qt::Key_7, true, TerminalScreen::Key::keypad7},
    {Qt::Key_8, true, TerminalScreen::Key::keypad8},
    {Qt::Key_9, true, TerminalScreen::Key::keypad9},
    {Qt::Key_Asterisk, true, TerminalScreen::Key::keypadMultiply},
    {Qt::Key_Plus, true, TerminalScreen::Key::keypadPlus},
    {Qt::Key_Comma, true, TerminalScreen::Key::keypadComma},
    {Qt::Key_Minus, true, TerminalScreen::Key::keypadMinus},
    {Qt::Key_Period, true, TerminalScreen::Key::keypadPeriod},
    {Qt::Key_Slash, true, TerminalScreen::Key::keypadDivide},
    {Qt::Key_Equal, true, TerminalScreen::Key::keypadEqual},
};

int terminalModifiersOf(Qt::KeyboardModifiers modifiers)
{
    int result = TerminalScreen::noModifier;
    if (modifiers & Qt::ShiftModifier)
        result |= TerminalScreen::shift;
    if (modifiers & Qt::AltModifier)
        result |= TerminalScreen::alt;
    if (modifiers & Qt::ControlModifier)
        result |= TerminalScreen::control;
    return result;
}

// The character a Ctrl or Alt chord stands for (Qt may already have turned
// Ctrl+A into 0x01, or give no text at all).
std::optional<char32_t> terminalChordCharacter(const QKeyEvent* event)
{
    const int key = event->key();
    const bool shifted = event->modifiers() & Qt::ShiftModifier;
    // Letters come from the key code, as the event's text may hold a control character. Ctrl+C
    // gives 'c' and Ctrl+Shift+C gives 'C'; Caps Lock plays no part.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return char32_t((shifted ? 'A' : 'a') + (key - Qt::Key_A));
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde && !(key >= Qt::Key_A && key <= Qt::Key_Z)) {
        const QString text = event->text();
        // For digits and symbols the printable text wins over the key code. In this range the key
        // code equals the ASCII value, which makes it a usable substitute.
        if (!text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F)
            return char32_t(text.at(0).unicode());
        return char32_t(key);
    }
    return std::nullopt;
}

QColor terminalColor(quint32 rgb)
{
    return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

quint32 terminalRgbOf(const QColor& color)
{
    return (quint32(color.red()) << 16) | (quint32(color.green()) << 8) | quint32(color.blue());
}

// Decides how far a double click reaches. The punctuation keeps paths, addresses and options such
// as "--name=value" in one piece.
bool terminalWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || QStringLiteral("-_./~:@%+#=?&").contains(c);
}

} // namespace

TerminalView::TerminalView(QWidget* parent) : QWidget(parent), screen_(24, 80)
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the widget before painting, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setAcceptDrops(true);
    setCursor(Qt::IBeamCursor);
    // Without tracking, Qt sends moves only while a button is held, and MouseMode::move needs the
    // others too.
    setMouseTracking(true);

    font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font_.setPixelSize(fontPixelSize);
    font_.setStyleHint(QFont::Monospace);
    // Runs of cells are drawn as one string, and kerning would pull their glyphs off the grid.
    font_.setKerning(false);
    const QFontMetrics metrics(font_);
    // Both sides are at least 1 because the size is a divisor wherever pixels become cells.
    cellSize_ = QSize(std::max(1, metrics.horizontalAdvance(QLatin1Char('M'))), std::max(1, metrics.height()));
    ascent_ = metrics.ascent();

    frame_.setSingleShot(true);
    frame_.setInterval(frameMilliseconds);
    connect(&frame_, &QTimer::timeout, this, qOverload<>(&QWidget::update));

    TerminalScreen::Events events;
    events.output = [this](const QByteArray& bytes) { Q_EMIT bytesTyped(bytes); };
    events.titleChanged = [this](const QString& title) { Q_EMIT titleChanged(title); };
    events.bell = [this] { Q_EMIT bellRang(); };
    events.directoryReported = [this](const QString& report) { Q_EMIT directoryReported(report); };
    events.clipboardSet = [this](const QByteArray& bytes) { Q_EMIT textCopied(bytes); };
    events.alternateScreenChanged = [this](bool shows) {
        scrollOffset_ = 0;
        Q_EMIT alternateScreenChanged(shows);
    };
    events.changed = [this] { screenChanged(); };
    screen_.setEvents(std::move(events));
    applyColors();
}

TerminalView::~TerminalView() = default;

void TerminalView::applyColors()
{
    // Passed as 0xRRGGBB. paintEvent reads the same two palette roles directly for cells with
    // default colours, so a change of role has to be made in both places.
    screen_.setDefaultColors(terminalRgbOf(palette().color(QPalette::Text)), terminalRgbOf(palette().color(QPalette::Base)));
}

void TerminalView::screenChanged()
{
    // The scrollback may have become shorter, and an offset beyond it would address lines that no
    // longer exist.
    scrollOffset_ = std::min(scrollOffset_, screen_.scrollbackSize());
    // A running timer is left alone. Restarting it on each change would let steady output put the
    // repaint off again and again; this way a burst of changes shares one repaint.
    if (!frame_.isActive())
        frame_.start();
}

void TerminalView::feed(const QByteArray& bytes)
{
    screen_.feed(bytes);
}

void TerminalView::resetScreen()
{
    // The selection and the offset refer to lines of the old content, so they go before the screen
    // is reset.
    selection_.reset();
    scrollOffset_ = 0;
    screen_.reset();
    update();
}

void TerminalView::scrollBy(int lines)
{
    // Positive values move towards older lines. With an offset of 2, scrolling by -5 stops at 0,
    // the live screen.
    const int offset = std::clamp(scrollOffset_ + lines, 0, screen_.scrollbackSize());
    if (offset == scrollOffset_)
        return;
    scrollOffset_ = offset;
    update();
}

void TerminalView::scrollToBottom()
{
    if (scrollOffset_ != 0) {
        scrollOffset_ = 0;
        update();
    }
}

void TerminalView::updateGeometryFromSize()
{
    // Only whole cells count, with a minimum of one: 805 by 400 pixels with cells of 8 by 16 give
    // 100 columns and 25 rows. The pixels left over show the background.
    const int rows = std::max(1, height() / cellSize_.height());
    const int columns = std::max(1, width() / cellSize_.width());
    // Most small size changes keep the grid, and then neither the selection is lost nor
    // sizeChanged sent.
    if (rows == screen_.rows() && columns == screen_.columns())
        return;
    // The selected places refer to lines and columns of the old grid.
    selection_.reset();
    screen_.resize(rows, columns);
    Q_EMIT sizeChanged(rows, columns);
}

void TerminalView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateGeometryFromSize();
}

bool TerminalView::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The terminal keeps the keys programs read: plain and shifted keys,
        // Ctrl with a letter or a symbol, Alt chords. Ctrl+Shift chords (copy,
        // paste) and the window's other shortcuts stay with the window.
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad bit is dropped so that keypad keys are judged like the others.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool ctrlShift = (mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier);
        const bool functionKey = key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F35;
        const bool chord = mods & (Qt::ControlModifier | Qt::AltModifier);
        // Accepting the override makes Qt deliver the key as an ordinary press instead of running
        // a shortcut. Ctrl+A is taken. Ctrl+Left is not, as it has no chord character, and F5 and
        // the backquote key are also left for shortcuts; without a matching shortcut they still
        // arrive in keyPressEvent.
        if (!ctrlShift && !functionKey && (!chord || terminalChordCharacter(key))
            && key->key() != Qt::Key_QuoteLeft) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    return QWidget::event(event);
}

// Returning false makes QWidget pass Tab and Backtab on to keyPressEvent instead of moving the
// focus.
bool TerminalView::focusNextPrevChild(bool)
{
    return false; // Tab belongs to the program
}

// Handles the view's own copy, paste and scroll keys; true means the key is used up and must not
// reach the program. Modifiers are compared for equality, so Ctrl+Alt+Shift+C is not a copy.
bool TerminalView::handleOwnKeys(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (event->key() == Qt::Key_C) {
            copySelection();
            return true;
        }
        if (event->key() == Qt::Key_V) {
            pasteText(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
            return true;
        }
    }
    if (mods == Qt::ShiftModifier) {
        switch (event->key()) {
        case Qt::Key_Insert:
            pasteText(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
            return true;
        case Qt::Key_PageUp:
            // One line less than a full page, so a line stays in sight for orientation: 24 rows
            // scroll by 23.
            scrollBy(std::max(1, screen_.rows() - 1));
            return true;
        case Qt::Key_PageDown:
            scrollBy(-std::max(1, screen_.rows() - 1));
            return true;
        default:
            break;
        }
    }
    return false;
}

// Tries the key table, then function keys, then Ctrl and Alt chords, then plain text; the first
// that fits ends the search. The order matters because Return, Tab and Escape also carry text,
// which would otherwise be looked at as characters.
void TerminalView::typeKey(QKeyEvent* event)
{
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    const int modifiers = terminalModifiersOf(event->modifiers());
    const int key = event->key();
    // The keypad's own meaning first; keypad keys without one (arrows with
    // Num Lock off) are the ordinary keys.
    for (const bool wantKeypad : {keypad, false}) {
        // The keypad's Enter shows why two passes are needed: it has no keypad entry, so the first
        // finds nothing and the second matches the ordinary one.
        for (const TerminalViewKey& entry : terminalViewKeys) {
            if (entry.qtKey != key || entry.keypad != wantKeypad)
                continue;
            // Tab and Backtab share one screen key, so Shift is what tells them apart and is added
            // even if the event lacks it.
            screen_.typeKey(entry.key, key == Qt::Key_Backtab ? (modifiers | TerminalScreen::shift) : modifiers);
            return;
        }
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        screen_.typeFunctionKey(key - Qt::Key_F1 + 1, modifiers);
        return;
    }
    if (modifiers & (TerminalScreen::control | TerminalScreen::alt)) {
        // Without a chord character, as for a letter outside ASCII, the key goes on to the text
        // below.
        if (const std::optional<char32_t> c = terminalChordCharacter(event)) {
            // Shift is already in the character.
            screen_.typeCharacter(*c, modifiers & ~TerminalScreen::shift);
            return;
        }
    }
    const QString text = event->text();
    // UCS-4 keeps a character beyond the basic plane whole, where the two halves of its surrogate
    // pair would be typed separately.
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x20 || c == 0x7F)
            continue; // a control character with no key behind it
        // The text already reflects Shift and Control, so of the modifiers Alt alone is passed on.
        screen_.typeCharacter(c, modifiers & ~(TerminalScreen::shift | TerminalScreen::control));
    }
}

void TerminalView::keyPressEvent(QKeyEvent* event)
{
    if (handleOwnKeys(event))
        return;
    const int key = event->key();
    // A modifier pressed by itself must not scroll to the bottom; otherwise pressing Ctrl to click
    // a link in the scrollback would move the link away.
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta
        || key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R) {
        return;
    }
    scrollToBottom();
    typeKey(event);
}

TerminalView::Place TerminalView::placeAt(const QPoint& point) const
{
    // Clamping lets a drag that leaves the widget go on selecting at the nearest edge cell.
    const int row = std::clamp(point.y() / cellSize_.height(), 0, screen_.rows() - 1);
    const int column = std::clamp(point.x() / cellSize_.width(), 0, screen_.columns() - 1);
    return {qsizetype(screen_.scrollbackSize()) + row - scrollOffset_, column};
}

int TerminalView::screenLineOf(qsizetype absoluteLine) const
{
    return int(absoluteLine - screen_.scrollbackSize());
}

// Gives the selection in reading order with both ends included, widened to whole words or lines
// according to its unit. selection_ must hold a value; isSelected and selectedText check that
// first.
std::pair<TerminalView::Place, TerminalView::Place> TerminalView::selectionRange() const
{
    // A drag may run backwards, leaving the head before the anchor.
    Place from = std::min(selection_->anchor, selection_->head);
    Place to = std::max(selection_->anchor, selection_->head);
    switch (selection_->unit) {
    case SelectionUnit::character:
        break;
    case SelectionUnit::line:
        from.column = 0;
        to.column = screen_.columns() - 1;
        break;
    case SelectionUnit::word: {
        const auto expand = [this](Place place, int step) {
            const QString text = screen_.lineText(screenLineOf(place.line));
            // Columns past the end of the text count as blanks, which stops the word there.
            const auto at = [&text](int column) { return column < text.size() ? text.at(column) : QChar(u' '); };
            if (!terminalWordCharacter(at(place.column)))
                return place;
            while (place.column + step >= 0 && place.column + step < screen_.columns()
                   && terminalWordCharacter(at(place.column + step))) {
                place.column += step;
            }
            return place;
        };
        // The first end grows to the left and the last to the right, within their own lines. In
        // "ls /usr/bin" a double click on column 5 gives columns 3 to 10. An end on a non-word
        // character stays where it is.
        from = expand(from, -1);
        to = expand(to, +1);
        break;
    }
    }
    return {from, to};
}

bool TerminalView::isSelected(qsizetype absoluteLine, int column) const
{
    if (!selection_)
        return false;
    const auto [from, to] = selectionRange();
    const Place place{absoluteLine, column};
    return from <= place && place <= to;
}

QString TerminalView::selectedText() const
{
    if (!selection_)
        return {};
    const auto [from, to] = selectionRange();
    QStringList lines;
    for (qsizetype line = from.line; line <= to.line; ++line) {
        const int first = line == from.line ? from.column : 0;
        // The inclusive end column becomes one past the end. Earlier lines have no end column of
        // their own and pass -1.
        const int last = line == to.line ? to.column + 1 : -1;
        lines.append(screen_.lineText(screenLineOf(line), first, last));
    }
    return lines.join(u'\n');
}

void TerminalView::copySelection()
{
    const QString text = selectedText();
    // An empty selection leaves the clipboard's present content alone.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void TerminalView::publishSelection()
{
    const QString text = selectedText();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // This is the separate selection clipboard that a middle click pastes from; platforms without
    // one are skipped, and the ordinary clipboard is not touched.
    if (!text.isEmpty() && clipboard->supportsSelection())
        clipboard->setText(text, QClipboard::Selection);
}

bool TerminalView::allowsPasteOf(const QString&)
{
    return true;
}

// The paste keys, the middle click and drops all come through here, so a rule in allowsPasteOf
// covers the three of them.
void TerminalView::pasteText(const QString& text)
{
    if (text.isEmpty() || !allowsPasteOf(text))
        return;
    scrollToBottom();
    screen_.paste(text);
}

QString TerminalView::linkAt(int row, int column) const
{
    // Same numbering as screenLineOf gives: row 3 at an offset of 10 is line -7.
    const int line = row - scrollOffset_;
    // Text and columns line up one to one only without wide characters, so
    // map the clicked column to its place in the text first.
    QString text;
    int clicked = -1;
    for (int c = 0; c < screen_.columns(); ++c) {
        const TerminalCell cell = screen_.cell(line, c);
        if (cell.width == 0)
            continue;
        // A click on a cell of width 0 has no text position, so it takes that of the next glyph.
        // If none follows on the line, clicked stays -1 and there is no link.
        if (c == column || (clicked < 0 && c > column))
            clicked = int(text.size());
        const QString glyph = cell.text();
        // Empty cells become spaces, which end an address and keep separate columns of output
        // apart.
        text += glyph.isEmpty() ? QStringLiteral(" ") : glyph;
    }
    if (clicked < 0)
        return {};
    static const QRegularExpression address(QStringLiteral(R"((?:https?://|mailto:)[^\s<>"'`]+)"));
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString link = match.captured();
        // Punctuation at the end usually belongs to the sentence around the address: a match
        // ending in ")." loses both characters.
        while (!link.isEmpty() && QStringLiteral(".,;:!?)]}").contains(link.back()))
            link.chop(1);
        // Measured against the shortened link, so a click on the punctuation cut off opens
        // nothing.
        if (clicked >= match.capturedStart() && clicked < match.capturedStart() + link.size())
            return link;
    }
    return {};
}

// Decides whether the program or the view gets the mouse. Holding Shift gives it to the view, so
// text can be selected even while a program asks for mouse reports.
bool TerminalView::wantsMouseReports(Qt::KeyboardModifiers modifiers) const
{
    return screen_.mouseMode() != TerminalScreen::MouseMode::none && !(modifiers & Qt::ShiftModifier);
}

void TerminalView::reportMouse(QMouseEvent* event, bool pressed)
{
    const QPoint point = event->position().toPoint();
    const int row = std::clamp(point.y() / cellSize_.height(), 0, screen_.rows() - 1);
    const int column = std::clamp(point.x() / cellSize_.width(), 0, screen_.columns() - 1);
    const int modifiers = terminalModifiersOf(event->modifiers());
    int button = 0;
    switch (event->button()) {
    case Qt::LeftButton:
        button = 1;
        break;
    case Qt::MiddleButton:
        button = 2;
        break;
    case Qt::RightButton:
        button = 3;
        break;
    default:
        break;
    }
    // Button 0 stands for a button outside the three known ones, which is reported as a movement.
    if (button == 0)
        screen_.mouseMove(row, column, modifiers);
    else
        screen_.mouseButton(row, column, button, pressed, modifiers);
}

void TerminalView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    if (wantsMouseReports(event->modifiers())) {
        reportMouse(event, true);
        return;
    }
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::MiddleButton) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        pasteText(clipboard->text(clipboard->supportsSelection() ? QClipboard::Selection : QClipboard::Clipboard));
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (event->modifiers() & Qt::ControlModifier) {
        const QString link = linkAt(std::clamp(point.y() / cellSize_.height(), 0, screen_.rows() - 1),
                                    std::clamp(point.x() / cellSize_.width(), 0, screen_.columns() - 1));
        // With no link under the pointer, Ctrl+click goes on as an ordinary click.
        if (!link.isEmpty()) {
            Q_EMIT linkOpened(link);
            return;
        }
    }
    const Place place = placeAt(point);
    // Qt has no triple-click event: the third press arrives as a plain press, recognised here by
    // its closeness in time and place to the last double click. A value of -1 means there was
    // none.
    const bool triple = lastDoubleClick_ >= 0
        && QDateTime::currentMSecsSinceEpoch() - lastDoubleClick_ < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (point - lastDoubleClickPoint_).manhattanLength() < QGuiApplication::styleHints()->startDragDistance();
    // Cleared so that a fourth press starts afresh.
    lastDoubleClick_ = -1;
    selection_.reset();
    if (triple) {
        selection_ = Selection{place, place, SelectionUnit::line};
        publishSelection();
    }
    selecting_ = true;
    // A plain click leaves no selection. The place is kept so that mouseMoveEvent can create one
    // once the pointer reaches another cell.
    pressPlace_ = place;
    update();
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (wantsMouseReports(event->modifiers())) {
        reportMouse(event, true);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const Place place = placeAt(event->position().toPoint());
    // Anchor and head start on the same cell and selectionRange widens them to the word. A drag
    // from here moves the head and so grows by whole words.
    selection_ = Selection{place, place, SelectionUnit::word};
    selecting_ = true;
    lastDoubleClick_ = QDateTime::currentMSecsSinceEpoch();
    lastDoubleClickPoint_ = event->position().toPoint();
    publishSelection();
    update();
}

void TerminalView::mouseMoveEvent(QMouseEvent* event)
{
    if (wantsMouseReports(event->modifiers())) {
        const bool dragging = event->buttons() != Qt::NoButton;
        // In move mode movements are reported with or without a button, in drag mode only with one
        // held. In the other modes nothing is sent, and the view does not select either.
        if (screen_.mouseMode() == TerminalScreen::MouseMode::move
            || (dragging && screen_.mouseMode() == TerminalScreen::MouseMode::drag)) {
            const QPoint point = event->position().toPoint();
            screen_.mouseMove(std::clamp(point.y() / cellSize_.height(), 0, screen_.rows() - 1),
                              std::clamp(point.x() / cellSize_.width(), 0, screen_.columns() - 1),
                              terminalModifiersOf(event->modifiers()));
        }
        return;
    }
    if (!selecting_ || !(event->buttons() & Qt::LeftButton))
        return;
    const Place place = placeAt(event->position().toPoint());
    if (!selection_) {
        if (place == pressPlace_)
            return;
        selection_ = Selection{pressPlace_, place, SelectionUnit::character};
    } else {
        // The unit stays as it was, so a drag after a double or triple click extends by words or
        // lines.
        selection_->head = place;
    }
    update();
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event)
{
    if (wantsMouseReports(event->modifiers())) {
        reportMouse(event, false);
        return;
    }
    if (event->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
        // Published at the end of the drag, not at each movement.
        publishSelection();
    }
}

void TerminalView::wheelEvent(QWheelEvent* event)
{
    // Qt reports 120 units for one notch of a common wheel, so 240 gives 2; positive means away
    // from the user.
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0)
        return;
    if (wantsMouseReports(event->modifiers())) {
        const QPoint point = event->position().toPoint();
        const int row = std::clamp(point.y() / cellSize_.height(), 0, screen_.rows() - 1);
        const int column = std::clamp(point.x() / cellSize_.width(), 0, screen_.columns() - 1);
        // Terminals report the wheel as buttons 4 for up and 5 for down, with one press for each
        // notch and no release.
        for (int i = 0; i < std::abs(notches); ++i)
            screen_.mouseButton(row, column, notches > 0 ? 4 : 5, true, terminalModifiersOf(event->modifiers()));
        return;
    }
    scrollBy(notches * wheelLines);
}

void TerminalView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    screen_.focusChanged(true);
    // The cursor is filled with focus and outlined without, so it has to be redrawn.
    update();
}

void TerminalView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    screen_.focusChanged(false);
    update();
}

void TerminalView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void TerminalView::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasText())
        return;
    event->acceptProposedAction();
    pasteText(event->mimeData()->text());
}

// Paints row by row. Neighbouring cells of one style are gathered into a run and drawn with a
// single call, while backgrounds are filled as the cells are met, before flush puts the text over
// them. Backgrounds are not part of the style and do not split a run.
void TerminalView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor defaultForeground = palette().color(QPalette::Text);
    const QColor defaultBackground = palette().color(QPalette::Base);
    painter.fillRect(rect(), defaultBackground);
    painter.setFont(font_);

    const int rows = screen_.rows();
    const int columns = screen_.columns();
    const int cellWidth = cellSize_.width();
    const int cellHeight = cellSize_.height();
    const qsizetype firstAbsolute = qsizetype(screen_.scrollbackSize()) - scrollOffset_;

    struct Style {
        QColor foreground;
        quint8 attributes = 0;
        bool operator==(const Style&) const = default;
    };
    QFont bold = font_;
    bold.setBold(true);
    QFont italic = font_;
    italic.setItalic(true);
    QFont boldItalic = bold;
    boldItalic.setItalic(true);

    for (int row = 0; row < rows; ++row) {
        const int line = row - scrollOffset_;
        const qsizetype absolute = firstAbsolute + row;
        const int y = row * cellHeight;
        QString run;
        int runStart = 0;
        Style runStyle;
        const auto flush = [&] {
            if (run.isEmpty())
                return;
            const bool isBold = runStyle.attributes & TerminalCell::bold;
            const bool isItalic = runStyle.attributes & TerminalCell::italic;
            painter.setFont(isBold && isItalic ? boldItalic : isBold ? bold : isItalic ? italic : font_);
            painter.setPen(runStyle.foreground);
            // drawText takes the baseline, which lies ascent_ pixels below the top of the row.
            painter.drawText(QPoint(runStart * cellWidth, y + ascent_), run);
            const int width = int(run.size()) * cellWidth;
            if (runStyle.attributes & (TerminalCell::underline | TerminalCell::doubleUnderline))
                painter.drawLine(runStart * cellWidth, y + ascent_ + 1, runStart * cellWidth + width - 1, y + ascent_ + 1);
            if (runStyle.attributes & TerminalCell::doubleUnderline)
                painter.drawLine(runStart * cellWidth, y + ascent_ + 3, runStart * cellWidth + width - 1, y + ascent_ + 3);
            if (runStyle.attributes & TerminalCell::strike)
                painter.drawLine(runStart * cellWidth, y + cellHeight / 2, runStart * cellWidth + width - 1, y + cellHeight / 2);
            run.clear();
        };
        for (int column = 0; column < columns; ++column) {
            const TerminalCell cell = screen_.cell(line, column);
            if (cell.width == 0)
                continue;
            QColor foreground = cell.defaultForeground ? defaultForeground : terminalColor(cell.foreground);
            QColor background = cell.defaultBackground ? defaultBackground : terminalColor(cell.background);
            bool paintBackground = !cell.defaultBackground;
            // Selecting a cell that is already reversed turns it back, so it still stands out from
            // its reversed neighbours. After a swap the background is the text colour and must be
            // painted, even for a cell with default colours.
            if (cell.has(TerminalCell::reverse) != isSelected(absolute, column)) {
                std::swap(foreground, background);
                paintBackground = true;
            }
            const int x = column * cellWidth;
            if (paintBackground)
                painter.fillRect(QRect(x, y, cellWidth * cell.width, cellHeight), background);
            const QString text = cell.text();
            // Reverse is already expressed in the swapped colours, so it must not split runs as
            // well.
            const Style style{foreground, quint8(cell.attributes & ~TerminalCell::reverse)};
            if (cell.width == 2) {
                // A wide glyph is drawn by itself at its own column, so its real width cannot
                // shift the cells after it.
                flush();
                runStart = column;
                runStyle = style;
                run = text;
                flush();
                continue;
            }
            // A blank cell ends the run unless it carries a line, in which case a space is added
            // so that the underline or strike continues through it.
            if (text.isEmpty() && !(style.attributes & (TerminalCell::underline | TerminalCell::doubleUnderline | TerminalCell::strike))) {
                flush();
                continue;
            }
            // A cell may hold several UTF-16 units, such as a letter with a combining mark, and
            // then the length no longer gives the column. A run from column 4 whose second cell
            // has two units is 3 long; at column 6 the sum is 7, so a new run starts.
            if (run.isEmpty() || !(style == runStyle) || runStart + run.size() != column) {
                flush();
                runStart = column;
                runStyle = style;
            }
            run += text.isEmpty() ? QStringLiteral(" ") : text;
        }
        // The last run of the row has no following cell to flush it.
        flush();
    }

    const TerminalScreen::Cursor cursor = screen_.cursor();
    // Cursor rows count on the live screen and match the widget's rows at offset 0 alone.
    if (scrollOffset_ == 0 && cursor.visible && cursor.row < rows && cursor.column < columns) {
        const QRect cellRect(cursor.column * cellWidth, cursor.row * cellHeight, cellWidth, cellHeight);
        painter.setPen(defaultForeground);
        if (!hasFocus()) {
            // drawRect puts its right and bottom edges one pixel outside the rectangle, hence the
            // -1.
            painter.drawRect(cellRect.adjusted(0, 0, -1, -1));
        } else if (cursor.shape == TerminalScreen::CursorShape::underline) {
            // bottom() is the last pixel row inside the cell, so starting one above it fills the
            // lowest two.
            painter.fillRect(QRect(cellRect.left(), cellRect.bottom() - 1, cellWidth, 2), defaultForeground);
        } else if (cursor.shape == TerminalScreen::CursorShape::bar) {
            painter.fillRect(QRect(cellRect.left(), cellRect.top(), 2, cellHeight), defaultForeground);
        } else {
            // The block covers the glyph, which is drawn again in the background colour.
            painter.fillRect(cellRect, defaultForeground);
            painter.setPen(defaultBackground);
            painter.setFont(font_);
            painter.drawText(QPoint(cellRect.left(), cellRect.top() + ascent_), screen_.cell(cursor.row, cursor.column).text());
        }
    }
}
