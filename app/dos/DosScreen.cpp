/*
 * Draws a whole file pane as a text screen and runs it from the keyboard. Key events reach
 * handleKey() through a KeyCatcher that holds the focus; they move the cursor, change marks in the
 * pane or open a question, whose answer submit() carries out. The listing belongs to the pane:
 * entries() caches pointers into it, and the pane's signals drop that cache before anything reads
 * it again. Painting, mouse hits and cursor moves share one grid, filled column by column, whose
 * page follows from the cursor. Commands go to pane 0 of the model.
 */
#include "DosScreen.h"

#include "app/dos/DosModeButton.h"
#include "app/dos/DosPalette.h"
#include "app/dos/DoubleFrame.h"
#include "app/explorer/FileCommands.h"
#include "app/explorer/FileOperationsController.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/KeyCatcher.h"
#include "app/localization/Localization.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/looks/OneLineText.h"
#include "app/looks/WrappingToolTip.h"
#include "app/platform/SystemBeep.h"
#include "app/window/TabBar.h"
#include "core/filemodel/FileMetadata.h"
#include "core/localization/TextFormat.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using ActionKind = FileMenuAction::Kind;

// What a key of the screen's table does.
enum class DosKey {
    up,
    down,
    left,
    right,
    pageUp,
    pageDown,
    first,
    last,
    open,
    goUp,
    mark,
    help,
    rename,
    view,
    edit,
    copy,
    move,
    makeFolder,
    // Both F8 and Delete lead here, and the command asks before it acts.
    trash,
    terminal,
    quit,
};

struct DosKeyBinding {
    int key = 0;
    DosKey action = DosKey::up;
};

// Backspace goes up, Delete trashes, Insert marks, as on a text screen.
constexpr std::array dosKeys{
    DosKeyBinding{Qt::Key_Up, DosKey::up},          DosKeyBinding{Qt::Key_Down, DosKey::down},
    DosKeyBinding{Qt::Key_Left, DosKey::left},      DosKeyBinding{Qt::Key_Right, DosKey::right},
    DosKeyBinding{Qt::Key_PageUp, DosKey::pageUp},  DosKeyBinding{Qt::Key_PageDown, DosKey::pageDown},
    DosKeyBinding{Qt::Key_Home, DosKey::first},     DosKeyBinding{Qt::Key_End, DosKey::last},
    DosKeyBinding{Qt::Key_Return, DosKey::open},    DosKeyBinding{Qt::Key_Enter, DosKey::open},
    DosKeyBinding{Qt::Key_Backspace, DosKey::goUp}, DosKeyBinding{Qt::Key_Space, DosKey::mark},
    DosKeyBinding{Qt::Key_Insert, DosKey::mark},    DosKeyBinding{Qt::Key_F1, DosKey::help},
    DosKeyBinding{Qt::Key_F2, DosKey::rename},      DosKeyBinding{Qt::Key_F3, DosKey::view},
    DosKeyBinding{Qt::Key_F4, DosKey::edit},        DosKeyBinding{Qt::Key_F5, DosKey::copy},
    DosKeyBinding{Qt::Key_F6, DosKey::move},        DosKeyBinding{Qt::Key_F7, DosKey::makeFolder},
    DosKeyBinding{Qt::Key_F8, DosKey::trash},       DosKeyBinding{Qt::Key_Delete, DosKey::trash},
    DosKeyBinding{Qt::Key_F9, DosKey::terminal},    DosKeyBinding{Qt::Key_F10, DosKey::quit},
    DosKeyBinding{Qt::Key_Escape, DosKey::quit},
};

std::optional<DosKey> dosKeyFor(int key)
{
    // Several keys may share one action, as Return and Enter do; a key that is not in the table
    // gives none and is then tried as a letter by handleKey().
    for (const DosKeyBinding& binding : dosKeys)
        if (binding.key == key)
            return binding.action;
    return std::nullopt;
}

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

// The sort keys "s" steps through.
constexpr std::array dosSortCycle{FileSort::Key::name, FileSort::Key::kind, FileSort::Key::size,
                                  FileSort::Key::modified};

const QStringList& dosProgramExtensions()
{
    // Written in lower case without the dot, as entryColor() lowers the extension before it looks
    // here.
    static const QStringList list{u"sh"_s, u"command"_s, u"app"_s, u"exe"_s, u"bat"_s,
                                  u"com"_s, u"py"_s,      u"pl"_s,  u"rb"_s};
    return list;
}

const QStringList& dosArchiveExtensions()
{
    static const QStringList list{u"zip"_s, u"tar"_s, u"gz"_s,  u"tgz"_s, u"bz2"_s, u"xz"_s,
                                  u"7z"_s,  u"rar"_s, u"dmg"_s, u"pkg"_s, u"iso"_s};
    return list;
}

const QStringList& dosImageExtensions()
{
    static const QStringList list{u"jpg"_s, u"jpeg"_s, u"png"_s, u"gif"_s,  u"heic"_s,
                                  u"bmp"_s, u"tif"_s,  u"tiff"_s, u"webp"_s, u"svg"_s};
    return list;
}

qreal dosTextWidth(const QString& text)
{
    return QFontMetricsF(DosPalette::font()).horizontalAdvance(text);
}

void dosDrawText(QPainter& painter, const QRectF& rect, const QString& text, const QColor& color,
                 Qt::Alignment alignment = Qt::AlignLeft)
{
    painter.setPen(color);
    // Kept on a single line and centred in the height of the rectangle, so a row's text sits the
    // same whatever part of the row it is drawn in.
    painter.drawText(rect, int(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, text);
}

// A name's field of the grid, from its left end on. A replacement mark (one
// for each byte of the name that is not UTF-8) takes one character cell of
// its own, drawn as a text screen shows a character it has no letter for: a
// cell-wide box in the text colour holding "?" in the ground colour, at the
// grid's size. The font's own mark is taller than the letters and as wide as
// the cell, so side by side it ran into the letters next to it.
void dosDrawField(QPainter& painter, const QRectF& field, const QString& text, const QColor& color,
                  const QColor& ground)
{
    // Draws the text as runs between the marks and moves x on after each piece. For "ab", a mark
    // and "cd", the run "ab" is drawn at the left end, the box in the third cell, and "cd" from
    // the fourth.
    const qreal cw = DosPalette::cellWidth();
    const qreal markHeight = std::ceil(QFontMetricsF(DosPalette::font()).height());
    qreal x = field.left();
    qsizetype runStart = 0;
    const auto drawRun = [&](qsizetype end) {
        // Nothing to draw when a mark comes first or two marks stand side by side.
        if (end <= runStart)
            return;
        const QString run = text.mid(runStart, end - runStart);
        // The width is what is left of the field, and not below zero once earlier runs have used
        // it up.
        dosDrawText(painter, QRectF(x, field.top(), std::max(field.right() - x, 0.0), field.height()), run, color);
        x += dosTextWidth(run);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QChar::ReplacementCharacter)
            continue;
        drawRun(i);
        const QRectF cell(x, field.top(), cw, field.height());
        // Half a pixel is left free on both sides, so neighbouring boxes stay a pixel apart.
        const QRectF box(cell.left() + 0.5, cell.center().y() - markHeight / 2, cw - 1, markHeight);
        painter.fillRect(box, color);
        dosDrawText(painter, cell, u"?"_s, ground, Qt::AlignHCenter);
        x += cw;
        // The next run starts after the mark, which is therefore not drawn by the font.
        runStart = i + 1;
    }
    // The text after the last mark, or the whole text when it has none.
    drawRun(text.size());
}

// Spaces and tabs at both ends; line breaks stay.
QString dosTrimmed(const QString& text)
{
    // QString::trimmed() would take line breaks too, and a name may end with one.
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    // The bound is start, not 0: for a text of three blanks start is already 3, the loop does not
    // run and the result is empty.
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

// The screen's rows, top to bottom, for its size now.
struct DosScreen::Rows {
    QRectF title;
    QRectF header;
    // Present while the pane has lost its share; the grid is then one row shorter.
    std::optional<QRectF> banner;
    QRectF grid;
    QRectF status;
    QRectF prompt;
    QRectF keyBar;
};

// ---------------------------------------------------------------- geometry and texts

DosScreen::Grid DosScreen::gridFor(qreal width, qreal height, qreal cw)
{
    Grid grid;
    // At least one row, however low the screen is, as later code divides by the number of rows.
    grid.rows = std::max(1, int(std::floor((height - gridChrome) / rowHeight)));
    // The number of columns that keep their least width, before it is held between 1 and
    // mostColumns. A character width of 0 gives one column instead of a division by zero.
    const int fit = cw > 0 ? int(std::floor(width / (narrowestColumn * cw))) : 1;
    grid.columns = std::clamp(fit, 1, mostColumns);
    // The columns share the width inside the frame evenly, so they are mostly wider than the least
    // width and need not be a whole number of characters.
    grid.columnWidth = (width - gridChrome) / grid.columns;
    return grid;
}

DosScreen::CellLayout DosScreen::cellLayoutFor(qreal columnWidth, qreal cw)
{
    CellLayout layout;
    const qreal chars = cw > 0 ? columnWidth / cw : 0;
    layout.showsDate = chars >= dateFromColumn;
    // The cells not given to the name: 1 for the mark, 5 for the extension, 10 for the size, 9 for
    // the date when shown, and 1 left blank at the end. With the date, 50 cells leave 24 for the
    // name; without it, 40 cells leave 23. paintGrid() steps through the same widths.
    const int kept = layout.showsDate ? 26 : 17;
    // The name keeps its least width in a very narrow column; the cell's clip then cuts what no
    // longer fits at the right.
    layout.nameWidth = std::max(columnWidth - kept * cw, narrowestName * cw);
    return layout;
}

qsizetype DosScreen::pageStart(qsizetype cursor, int rows, int columns)
{
    const qsizetype page = std::max(qsizetype(rows) * columns, qsizetype(1));
    // Whole pages, not scrolling by lines. With 20 rows and 2 columns a page is 40 entries, so
    // cursor 57 gives 57 / 40 = 1 and the page starts at 40. A negative cursor counts as 0.
    return (std::max(cursor, qsizetype(0)) / page) * page;
}

QString DosScreen::bytesText(qint64 bytes)
{
    const QString text = panelNumberFormatter().toString(bytes);
    // Falls back to plain digits should the formatter give nothing.
    return text.isEmpty() ? QString::number(bytes) : text;
}

QString DosScreen::entryLabel(const DosEntry& entry)
{
    if (entry.isParent())
        return u"<UP-DIR>"_s;
    const FileItem& item = *entry.item;
    // Packages are folders on disk but are shown as one thing, so they are told apart before the
    // folder test.
    if (item.kind == ItemKind::package || item.kind == ItemKind::application)
        return u"<APP>"_s;
    if (item.kind == ItemKind::folder)
        return u"<SUB-DIR>"_s;
    // An unknown size leaves the field blank rather than showing 0.
    if (!item.byteSize)
        return {};
    return bytesText(*item.byteSize);
}

QColor DosScreen::entryColor(const DosEntry& entry)
{
    if (entry.isParent())
        return DosPalette::white();
    const FileItem& item = *entry.item;
    if (item.kind == ItemKind::application)
        return DosPalette::brightGreen();
    if (item.kind == ItemKind::folder)
        return DosPalette::white();
    // Folders have been dealt with above, so a folder named "a.zip" stays white. The extension is
    // lowered so that "ZIP" and "zip" match the lists alike.
    const QString extension = FileMetadata::pathExtension(item.name).toString().toLower();
    if (dosProgramExtensions().contains(extension))
        return DosPalette::brightGreen();
    if (dosArchiveExtensions().contains(extension))
        return DosPalette::brightMagenta();
    if (dosImageExtensions().contains(extension))
        return DosPalette::brightCyan();
    return DosPalette::lightGray();
}

QColor DosScreen::cellTextColor(const DosEntry& entry, bool atCursor, bool marked)
{
    // The cursor wins over the mark, since yellow would be hard to read on the cyan bar. A marked
    // entry under the cursor is still known by its check sign.
    if (atCursor)
        return DosPalette::black();
    if (marked)
        return DosPalette::brightYellow();
    return entryColor(entry);
}

std::pair<QString, QString> DosScreen::entryNameAndExtension(const DosEntry& entry)
{
    if (entry.isParent())
        return {u".."_s, QString()};
    // Each field is one row of the grid: a line break or a tab shows as its mark.
    const auto [name, extension] = fileNameAndExtension(*entry.item);
    return {oneLineText(name), oneLineText(extension)};
}

QString DosScreen::dateText(const DosEntry& entry)
{
    if (entry.isParent() || !entry.item->modifiedAt)
        return {};
    // Eight characters, drawn at the right end of a field of nine cells, which leaves a blank
    // before the date.
    return entry.item->modifiedAt->toLocalTime().toString(u"yy-MM-dd"_s);
}

QString DosScreen::truncatedMiddle(const QString& text, int chars)
{
    // Counts UTF-16 units, as the callers' cell widths do.
    if (text.size() <= chars)
        return text;
    // No room for a letter and the ellipsis: one cell shows the ellipsis alone, none or fewer show
    // nothing.
    if (chars <= 1)
        return chars == 1 ? u"…"_s : QString();
    // One place goes to the ellipsis and the head takes the odd one of the rest. For 10 characters
    // the head is 5 and the tail 4; for 9 both are 4.
    const int head = (chars - 1 + 1) / 2;
    const int tail = chars - 1 - head;
    return text.left(head) + u'…' + text.right(tail);
}

QString DosScreen::sortName(FileSort::Key key)
{
    switch (key) {
    case FileSort::Key::name:
        return localized(u"Name"_s);
    case FileSort::Key::modified:
        return localized(u"Date"_s);
    case FileSort::Key::added:
        return localized(u"Added"_s);
    case FileSort::Key::kind:
        return localized(u"Ext"_s);
    case FileSort::Key::size:
        return localized(u"Size"_s);
    }
    return {};
}

const QList<std::pair<QString, QString>>& DosScreen::keyBarItems()
{
    // The numbers stand for F1 to F10 and the labels are independent of the dosKeys table, so a
    // changed key has to be changed in both. The texts are looked up once, on first use.
    static const QList<std::pair<QString, QString>> items{
        {u"1"_s, localized(u"Help"_s)},   {u"2"_s, localized(u"Rename"_s)}, {u"3"_s, localized(u"View"_s)},
        {u"4"_s, localized(u"Edit"_s)},   {u"5"_s, localized(u"Copy"_s)},   {u"6"_s, localized(u"Move"_s)},
        {u"7"_s, localized(u"MkDir"_s)},  {u"8"_s, localized(u"Delete"_s)}, {u"9"_s, localized(u"Shell"_s)},
        {u"10"_s, localized(u"Quit"_s)},
    };
    return items;
}

const QStringList& DosScreen::helpLines()
{
    // The blanks inside the lines make up the columns: paintHelp() puts each character in its own
    // cell, and helpRect() takes the box's width from the longest line.
    static const QStringList lines{
        localized(u"↑ ↓ ← →  PgUp PgDn Home End   Move the cursor"_s),
        localized(u"Enter    Open the file or folder;  Backspace  Parent folder;  \\  Root"_s),
        localized(u"Space    Mark or unmark;  A / *  Mark all or invert;  U  Unmark all"_s),
        localized(u"C / F5   Copy to a folder        M / F6   Move to a folder"_s),
        localized(u"R / F2   Rename                  K / F7   Make a folder"_s),
        localized(u"D / F8   Move to the Trash       V / F3   View (Quick Look)"_s),
        localized(u"E / F4   Edit in the text editor S        Change the sort order"_s),
        localized(u"H        Show or hide hidden files"_s),
        localized(u"T / F9   Open the folder in Terminal"_s),
        localized(u"Q / F10  Leave DOS mode for the Ruduzova layout"_s),
    };
    return lines;
}

// ---------------------------------------------------------------- life

DosScreen::DosScreen(RuduzovaModel* model, PaneModel* pane, QWidget* parent)
    : QWidget(parent), model_(model), pane_(pane)
{
    setMinimumSize(760, 440);
    setFont(DosPalette::font());
    // Tells Qt not to clear the background first; paintEvent() has to fill the whole widget, which
    // it does before anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The screen takes no focus itself. The key catcher has it, or the answer field while a typed
    // answer is wanted.
    setFocusPolicy(Qt::NoFocus);

    catcher_ = new KeyCatcher(this);
    catcher_->move(0, 0);
    catcher_->onKey = [this](QKeyEvent* event) { return handleKey(event); };
    catcher_->onFocus = [this] {
        if (model_)
            model_->setActivePaneIndex(0);
    };
    // Copy works on the items the model names for pane 0, the same that the copy and Trash
    // commands use.
    catcher_->onCopy = [this] {
        if (model_)
            model_->perform(ActionKind::copyToPasteboard, model_->actionItems(0), 0);
    };
    catcher_->onPaste = [this] {
        if (model_)
            model_->perform(ActionKind::paste, {}, 0);
    };
    catcher_->onSelectAll = [this] { setAllMarks(1); };

    dragArea_ = new WindowDragArea(this);
    modeButton_ = new DosModeButton(this);

    answerField_ = new QLineEdit(this);
    answerField_->setFrame(false);
    answerField_->setFont(DosPalette::font());
    answerField_->setTextMargins(0, 0, 0, 0);
    answerField_->setContentsMargins(0, 0, 0, 0);
    QPalette colours = answerField_->palette();
    // All three groups get the same colours, so the field does not change its look when the window
    // is no longer the active one.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Base, DosPalette::blue());
        colours.setColor(group, QPalette::Text, DosPalette::white());
        colours.setColor(group, QPalette::Highlight, DosPalette::cyan());
        colours.setColor(group, QPalette::HighlightedText, DosPalette::black());
    }
    answerField_->setPalette(colours);
    answerField_->hide();
    // The filter is there for Escape, which has to cancel the question from inside the field.
    answerField_->installEventFilter(this);
    connect(answerField_, &QLineEdit::returnPressed, this, [this] { submit(); });

    if (pane_) {
        connect(pane_, &PaneModel::itemsChanged, this, &DosScreen::listingChanged);
        connect(pane_, &PaneModel::listingVersionChanged, this, [this] {
            // The caches have to go first: clampCursor() reads entries(), which would otherwise
            // give the old listing.
            listingChanged();
            clampCursor();
        });
        connect(pane_, &PaneModel::urlChanged, this, &DosScreen::folderChanged);
        connect(pane_, &PaneModel::selectionChanged, this, &DosScreen::selectionChanged);
        // A new item (or the folder just left) takes the cursor; it is never marked.
        connect(pane_, &PaneModel::arrivalListed, this, [this](const QUrl& url) {
            // The item is looked up in the fresh list by URL; when it is not listed, the cursor
            // stays where it is.
            const QList<DosEntry>& all = entries();
            for (qsizetype i = 0; i < all.size(); ++i)
                if (!all[i].isParent() && all[i].url == url) {
                    setCursor(i);
                    return;
                }
        });
        connect(pane_, &PaneModel::lostShareChanged, this, [this] {
            // The banner takes a row from the grid or gives it back, so the number of rows per
            // column has to be worked out again.
            layoutChildren();
            update();
        });
        for (auto signal : {&PaneModel::errorMessageChanged, &PaneModel::freeSpaceChanged,
                            &PaneModel::virtualLocationChanged})
            connect(pane_, signal, this, qOverload<>(&QWidget::update));
        connect(pane_, &PaneModel::isLoadingChanged, this, qOverload<>(&QWidget::update));
        connect(pane_, &PaneModel::sortChanged, this, qOverload<>(&QWidget::update));
        connect(pane_, &PaneModel::addressEditingRequested, this, [this] {
            // The field is offered the current folder, ready to be changed.
            if (pane_)
                showPrompt({DosPrompt::Kind::goTo, {}}, pane_->url().toLocalFile());
        });
    }
}

DosScreen::~DosScreen() = default;

void DosScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Laid out on showing as well as on resizing, so the child widgets are in place before the
    // first painting.
    layoutChildren();
    // The steps of the first appearance run once; a window that is hidden and shown again keeps
    // its cursor.
    if (!appeared_) {
        appeared_ = true;
        screenDidAppear();
    }
}

void DosScreen::screenDidAppear()
{
    if (model_)
        model_->setActivePaneIndex(0);
    if (pane_) {
        // The cursor starts on the first marked item when the pane comes here with marks from
        // elsewhere. With no marks, or with that item not listed, it stays where it was.
        const QList<FileItem> marked = pane_->selectedItems();
        if (!marked.isEmpty()) {
            const QList<DosEntry>& all = entries();
            for (qsizetype i = 0; i < all.size(); ++i)
                if (all[i].url == marked.first().url) {
                    cursor_ = i;
                    break;
                }
        }
    }
    // Published after the search, because cursor_ was set directly and not through setCursor().
    publishCursor();
    raiseFocusRequest();
}

void DosScreen::raiseFocusRequest()
{
    // The number goes up on each call, so a repeated request differs from the one before it.
    catcher_->setFocusRequest(++focusRequest_);
}

// ---------------------------------------------------------------- entries and cursor

std::optional<QUrl> DosScreen::parentURL() const
{
    return pane_ ? pane_->parentURL() : std::nullopt;
}

const QList<DosEntry>& DosScreen::entries() const
{
    // The list is built when it is first asked for after a change. Its entries point into the
    // pane's own items, so entriesValid_ has to be cleared whenever those may have moved.
    if (!entriesValid_) {
        entries_.clear();
        // The parent entry comes first: with it, the pane's item 0 is entry 1; at a place without
        // a parent the two indexes are equal.
        if (const std::optional<QUrl> parent = parentURL())
            entries_.append(DosEntry{*parent, nullptr});
        if (pane_) {
            const QList<FileItem>& items = pane_->items();
            entries_.reserve(entries_.size() + items.size());
            for (const FileItem& item : items)
                entries_.append(DosEntry{item.url, &item});
        }
        entriesValid_ = true;
    }
    return entries_;
}

std::optional<DosEntry> DosScreen::currentEntry() const
{
    const QList<DosEntry>& all = entries();
    // The cursor may stand past the end for a moment after the listing has shrunk, and on 0 in an
    // empty one; both give no entry.
    if (cursor_ < 0 || cursor_ >= all.size())
        return std::nullopt;
    return all[cursor_];
}

bool DosScreen::isMarked(const DosEntry& entry) const
{
    // Marks are the pane's selection, held by URL, so they do not depend on the cached list or on
    // the order of the entries.
    return !entry.isParent() && pane_ && pane_->selection().contains(entry.url);
}

void DosScreen::setCursor(qsizetype index)
{
    // Takes the index as it is; callers keep it within the list.
    cursor_ = index;
    publishCursor();
    update();
}

void DosScreen::publishCursor()
{
    if (!model_)
        return;
    const std::optional<DosEntry> entry = currentEntry();
    // On the parent entry the model is told of no cursor item, so ".." is not offered to a command
    // as a file.
    model_->panelCursors[0] = entry && !entry->isParent() ? std::optional<QUrl>(entry->url) : std::nullopt;
}

void DosScreen::clampCursor()
{
    const qsizetype count = entries().size();
    // With the cursor on 9 and 6 entries left it moves to 5; for an empty list it becomes 0, not
    // -1.
    setCursor(std::min(cursor_, std::max(count - 1, qsizetype(0))));
}

void DosScreen::tapEntry(qsizetype index)
{
    setCursor(index);
    // A click brings the keyboard back to the screen from wherever the focus was.
    raiseFocusRequest();
}

void DosScreen::setGrid(int rows, int columns)
{
    // Remembered for the keys: left and right move by the rows of one column, page keys by rows
    // times columns.
    rowsPerColumn_ = rows;
    columns_ = columns;
}

void DosScreen::listingChanged()
{
    // Dropped at once, as the items the entries point to may be gone. The file counts are derived
    // from the same listing and go with them.
    entriesValid_ = false;
    listedCounts_.reset();
    update();
}

void DosScreen::folderChanged()
{
    // Before the cursor is set, because setCursor() publishes the entry it finds in entries().
    listingChanged();
    setCursor(0);
}

void DosScreen::selectionChanged()
{
    // A repaint is enough: marks are asked for while painting and are not part of the cached
    // entries.
    update();
}

// ---------------------------------------------------------------- rows

DosScreen::Rows DosScreen::rows() const
{
    const qreal w = width();
    const qreal h = height();
    Rows r;
    r.title = QRectF(0, 0, w, titleHeight);
    r.header = QRectF(0, titleHeight, w, rowHeight);
    qreal top = r.header.bottom();
    if (pane_ && pane_->lostShare()) {
        r.banner = QRectF(0, top, w, rowHeight);
        top += rowHeight;
    }
    // The lower rows are placed from the bottom edge upwards and the upper ones from the top, and
    // the grid takes what is left between them.
    r.keyBar = QRectF(0, h - keyBarHeight, w, keyBarHeight);
    r.prompt = QRectF(0, r.keyBar.top() - rowHeight, w, rowHeight);
    r.status = QRectF(0, r.prompt.top() - rowHeight, w, rowHeight);
    const qreal gridBottom = r.status.top() - statusPadding;
    // Held at zero or more, so a very small window gives an empty grid and not a rectangle turned
    // inside out.
    r.grid = QRectF(gridSideMargin, top, std::max(w - 2 * gridSideMargin, 0.0), std::max(gridBottom - top, 0.0));
    return r;
}

QRectF DosScreen::gridRect() const
{
    return rows().grid;
}

QRectF DosScreen::cellRect(qsizetype index) const
{
    const Grid grid = gridFor(gridRect().width(), gridRect().height(), DosPalette::cellWidth());
    const qsizetype start = pageStart(cursor_, grid.rows, grid.columns);
    const qsizetype offset = index - start;
    // An entry on another page has no place on the screen and gives an empty rectangle.
    if (offset < 0 || offset >= qsizetype(grid.rows) * grid.columns)
        return {};
    const QRectF area = gridRect();
    // The grid fills downwards, then to the right. With 20 rows, the entry 25 places after the
    // page's start stands in column 1, row 5.
    const int column = int(offset / grid.rows);
    const int row = int(offset % grid.rows);
    return {area.left() + gridChrome / 2 + column * grid.columnWidth, area.top() + gridChrome / 2 + row * rowHeight,
            grid.columnWidth, rowHeight};
}

std::optional<qsizetype> DosScreen::entryIndexAt(const QPointF& point) const
{
    const QRectF area = gridRect();
    const Grid grid = gridFor(area.width(), area.height(), DosPalette::cellWidth());
    const qreal x = point.x() - area.left() - gridChrome / 2;
    const qreal y = point.y() - area.top() - gridChrome / 2;
    // Tested before the conversion below, which cuts towards zero: a point half a pixel left of
    // the grid would otherwise count as column 0.
    if (x < 0 || y < 0 || grid.columnWidth <= 0)
        return std::nullopt;
    const int column = int(x / grid.columnWidth);
    const int row = int(y / rowHeight);
    if (column >= grid.columns || row >= grid.rows)
        return std::nullopt;
    // The reverse of cellRect(): on a page starting at 40 with 20 rows, column 1 and row 5 give 40
    // + 20 + 5 = 65.
    const qsizetype index = pageStart(cursor_, grid.rows, grid.columns) + qsizetype(column) * grid.rows + row;
    // A click on the blank cells after the last entry hits nothing.
    if (index >= entries().size())
        return std::nullopt;
    return index;
}

void DosScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void DosScreen::layoutChildren()
{
    const Rows r = rows();
    const QSize mode = modeButton_->sizeHint();
    const qreal clock = dosTextWidth(clockText());
    // The button stands directly left of the clock. The clock's text has a fixed number of
    // characters, so with a fixed font the button does not move as time goes on.
    const int modeLeft = int(std::floor(r.title.right() - clock - mode.width()));
    modeButton_->setGeometry(modeLeft, int(r.title.top() + (titleHeight - mode.height()) / 2), mode.width(),
                             mode.height());
    const int dragLeft = int(std::ceil(titleLeading + dosTextWidth(titleText())));
    // The free part of the title line, between the title and the button, serves to drag the
    // window. It shrinks to nothing when the two meet.
    dragArea_->setGeometry(dragLeft, 0, std::max(modeLeft - dragLeft, 0), titleHeight);

    const Grid grid = gridFor(r.grid.width(), r.grid.height(), DosPalette::cellWidth());
    // Keeps the numbers used by the keys equal to those that painting works out from the same
    // size.
    if (grid.rows != rowsPerColumn_ || grid.columns != columns_)
        setGrid(grid.rows, grid.columns);

    if (prompt_ && !prompt_->isYesOrNo()) {
        // The field begins where the painted question ends, so this uses the same text, blanks
        // included, as paintPromptLine(). It keeps at least 20 pixels after a very long question.
        const qreal left = std::ceil(dosTextWidth(u' ' + prompt_->text() + u' '));
        answerField_->setGeometry(int(left), int(r.prompt.top()), std::max(int(r.prompt.width() - left), 20),
                                  rowHeight);
    }
}

// ---------------------------------------------------------------- line texts

QString DosScreen::titleText() const
{
    return localized(u" DOS Mode  Vorel Ruduzova "_s);
}

QString DosScreen::clockText() const
{
    return QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm"_s) + u' ';
}

QString DosScreen::pathText() const
{
    return pane_ ? oneLineText(pane_->url().path()) : QString();
}

QString DosScreen::sortText() const
{
    return u' ' + localized(u"Sort"_s) + u": "_s + sortName(pane_ ? pane_->sort().key : FileSort::Key::name) + u' ';
}

std::optional<QString> DosScreen::bannerText() const
{
    if (!pane_ || !pane_->lostShare())
        return std::nullopt;
    // The two keys named here are caught early in handleKey() while the share is lost.
    return u' ' + localizedFormat(u"“%@” is not connected — F2: connect again, Esc: home"_s, {pane_->lostShare()->name});
}

QString DosScreen::filesText() const
{
    // Counted once for each listing, since this runs at every painting; listingChanged() clears
    // the result.
    if (!listedCounts_) {
        ListedCounts counts;
        if (pane_)
            for (const FileItem& item : pane_->items()) {
                // Packages and applications are of another kind than folders and are counted as
                // files. A file of unknown size adds 0 bytes.
                if (item.kind == ItemKind::folder) {
                    ++counts.folders;
                    continue;
                }
                ++counts.files;
                counts.bytes += item.byteSize.value_or(0);
            }
        listedCounts_ = counts;
    }
    return u' ' + localizedFormat(u"%ld File(s)  %@ Byte(s)  %ld Dir(s)"_s,
                                  {qlonglong(listedCounts_->files), bytesText(listedCounts_->bytes),
                                   qlonglong(listedCounts_->folders)});
}

std::pair<qsizetype, qint64> DosScreen::markedCounts() const
{
    if (!pane_)
        return {0, 0};
    // The pane keeps these per listing and marks; the parent entry is never
    // one of its items.
    const PaneModel::SelectionCounts marked = pane_->selectionCounts();
    return {qsizetype(marked.files + marked.folders), marked.bytes};
}

std::optional<QString> DosScreen::markedText() const
{
    const auto [count, bytes] = markedCounts();
    // Without marks there is no text at all, so the status line shows no "Marked 0".
    if (count == 0)
        return std::nullopt;
    return u"  "_s + localizedFormat(u"Marked %ld: %@ Byte(s)"_s, {qlonglong(count), bytesText(bytes)});
}

QString DosScreen::freeText() const
{
    const qint64 free = pane_ ? pane_->freeSpace().value_or(0) : 0;
    return localizedFormat(u"%@ Byte(s) free"_s, {bytesText(free)}) + u' ';
}

std::pair<QString, QColor> DosScreen::promptLineText() const
{
    // The order is the rank of the texts: a message hides an error, an error hides the loading
    // note, and the folder's path shows when there is none of these.
    if (message_)
        return {u' ' + oneLineText(*message_), DosPalette::brightCyan()};
    if (pane_ && pane_->errorMessage())
        return {u' ' + oneLineText(*pane_->errorMessage()), DosPalette::brightRed()};
    if (pane_ && pane_->isLoading())
        return {u' ' + localized(u"Loading…"_s), DosPalette::brightYellow()};
    QString path = pane_ ? pane_->url().path() : QString();
    const QString home = QDir::homePath();
    // With the home folder "/home/u", the path "/home/u/docs" is shown as "~/docs>". The slash in
    // the second test keeps "/home/ux" from being taken for a folder inside it.
    if (path == home)
        path = u"~"_s;
    else if (path.startsWith(home + u'/'))
        path = u'~' + path.mid(home.size());
    return {u' ' + oneLineText(path) + u'>', DosPalette::lightGray()};
}

// ---------------------------------------------------------------- painting

void DosScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(DosPalette::font());
    // Covers the whole widget, as the opaque attribute set in the constructor requires.
    painter.fillRect(rect(), DosPalette::blue());
    const Rows r = rows();
    paintTitle(painter, r.title);
    paintHeader(painter, r.header);
    if (r.banner) {
        QColor red(255, 59, 48);
        red.setAlphaF(0.6f);
        painter.fillRect(*r.banner, red);
        dosDrawText(painter, *r.banner, bannerText().value_or(QString()), DosPalette::white());
    }
    paintGrid(painter, r.grid);
    paintStatus(painter, r.status);
    paintPromptLine(painter, r.prompt);
    paintKeyBar(painter, r.keyBar);
    // Painted last, over the finished screen.
    if (showsHelp_)
        paintHelp(painter);
}

void DosScreen::paintTitle(QPainter& painter, const QRectF& line) const
{
    painter.fillRect(line, DosPalette::cyan());
    const QRectF text = line.adjusted(titleLeading, 0, 0, 0);
    dosDrawText(painter, text, titleText(), DosPalette::black());
    dosDrawText(painter, line, clockText(), DosPalette::black(), Qt::AlignRight);
}

void DosScreen::paintHeader(QPainter& painter, const QRectF& line) const
{
    const QString label = u' ' + localized(u"Path"_s) + u": "_s;
    const QString sort = sortText();
    const qreal labelWidth = dosTextWidth(label);
    const qreal sortWidth = dosTextWidth(sort);
    dosDrawText(painter, line, label, DosPalette::lightGray());
    const qreal pathWidth = std::max(line.width() - labelWidth - sortWidth, 0.0);
    // Cut at the left, so the folder one stands in stays readable when the path is too long.
    const QString path = QFontMetricsF(DosPalette::font()).elidedText(pathText(), Qt::ElideLeft, pathWidth);
    dosDrawText(painter, QRectF(line.left() + labelWidth, line.top(), pathWidth, line.height()), path,
                DosPalette::white());
    dosDrawText(painter, line, sort, DosPalette::brightCyan(), Qt::AlignRight);
}

void DosScreen::paintGrid(QPainter& painter, const QRectF& area) const
{
    const qreal cw = DosPalette::cellWidth();
    const Grid grid = gridFor(area.width(), area.height(), cw);
    const CellLayout cell = cellLayoutFor(grid.columnWidth, cw);
    // Half of the frame's room lies on each side, matching the offsets in cellRect() and
    // entryIndexAt(); a change here has to be made there too.
    const QRectF inner = area.adjusted(gridChrome / 2, gridChrome / 2, -gridChrome / 2, -gridChrome / 2);
    const QList<DosEntry>& all = entries();
    const qsizetype start = pageStart(cursor_, grid.rows, grid.columns);
    // One blank stays between a cut name and its extension.
    const int nameChars = std::max(int(std::floor(cell.nameWidth / cw + 0.01)) - 1, narrowestName - 1);

    for (int column = 0; column < grid.columns; ++column) {
        const qreal left = inner.left() + column * grid.columnWidth;
        // A line goes between two columns, not after the last one, where the frame stands.
        if (column + 1 < grid.columns)
            painter.fillRect(QRectF(std::round(left + grid.columnWidth) - 1, inner.top(), 1, inner.height()),
                             DosPalette::cyan());
        for (int row = 0; row < grid.rows; ++row) {
            const qsizetype index = start + qsizetype(column) * grid.rows + row;
            // The grid fills column by column, so nothing follows in this column; the later
            // columns stop at their first row as well.
            if (index >= all.size())
                break;
            const DosEntry& entry = all[index];
            const QRectF box(left, inner.top() + row * rowHeight, grid.columnWidth, rowHeight);
            const bool marked = isMarked(entry);
            const QColor color = cellTextColor(entry, index == cursor_, marked);
            // The bar ends a pixel early where a column line stands, so the line is not broken.
            if (index == cursor_)
                painter.fillRect(box.adjusted(0, 0, column + 1 < grid.columns ? -1 : 0, 0), DosPalette::cyan());
            painter.save();
            // Keeps a long text or a wide glyph out of the neighbouring cells; restore() lifts the
            // clip before the next entry.
            painter.setClipRect(box);
            qreal x = box.left();
            dosDrawText(painter, QRectF(x, box.top(), cw, rowHeight), marked ? u"√"_s : u" "_s, color,
                        Qt::AlignHCenter);
            x += cw;
            // The colour behind the cell, needed for the "?" cut out of a replacement mark's box.
            const QColor ground = index == cursor_ ? DosPalette::cyan() : DosPalette::blue();
            const auto [name, extension] = entryNameAndExtension(entry);
            dosDrawField(painter, QRectF(x, box.top(), cell.nameWidth, rowHeight), truncatedMiddle(name, nameChars),
                         color, ground);
            x += cell.nameWidth;
            // A size wider than its ten characters takes room from the extension.
            const QString size = entryLabel(entry);
            // A size of 13 characters overflows by 3, so the extension keeps 2: "jpeg" becomes
            // "j…". With no overflow it has 5, and "torrent" becomes "torr…".
            const int overflow = std::max(int(size.size()) - 10, 0);
            const int extensionChars = std::max(5 - overflow, 0);
            QString shownExtension = extension;
            if (shownExtension.size() > extensionChars)
                shownExtension = extensionChars > 0 ? shownExtension.left(extensionChars - 1) + u'…' : QString();
            dosDrawField(painter, QRectF(x, box.top(), 5 * cw, rowHeight), shownExtension, color, ground);
            x += 5 * cw;
            // The field grows to the left by the overflow while its right end stays, so the sizes
            // remain aligned.
            dosDrawText(painter, QRectF(x - overflow * cw, box.top(), (10 + overflow) * cw, rowHeight), size, color,
                        Qt::AlignRight);
            x += 10 * cw;
            if (cell.showsDate)
                dosDrawText(painter, QRectF(x, box.top(), 9 * cw, rowHeight), dateText(entry), color, Qt::AlignRight);
            painter.restore();
        }
    }
    // Drawn after the cells, so the cursor bar cannot cover the frame.
    DoubleFrame{DosPalette::cyan()}.draw(painter, area);
}

void DosScreen::paintStatus(QPainter& painter, const QRectF& line) const
{
    // The free space keeps its place at the right end; the counts before it
    // give up their ends when the line is too narrow for all three.
    const QFontMetricsF metrics(DosPalette::font());
    const QString free = freeText();
    const qreal freeWidth = metrics.horizontalAdvance(free);
    // What the free space leaves; the file counts take from it first and the marked counts get the
    // remainder.
    const qreal room = std::max(line.width() - freeWidth, 0.0);
    const QString files = metrics.elidedText(filesText(), Qt::ElideRight, room);
    const qreal filesWidth = metrics.horizontalAdvance(files);
    dosDrawText(painter, line, files, DosPalette::lightGray());
    if (const std::optional<QString> marked = markedText()) {
        const QString shown = metrics.elidedText(*marked, Qt::ElideRight, std::max(room - filesWidth, 0.0));
        dosDrawText(painter, line.adjusted(filesWidth, 0, 0, 0), shown, DosPalette::brightYellow());
    }
    dosDrawText(painter, line, free, DosPalette::white(), Qt::AlignRight);
}

void DosScreen::paintPromptLine(QPainter& painter, const QRectF& line) const
{
    if (prompt_) {
        // A question takes the line over from messages and the path. The typed answer is not
        // painted here, as the field is a widget of its own above it.
        dosDrawText(painter, line, u' ' + prompt_->text() + u' ', DosPalette::brightYellow());
        return;
    }
    dosDrawText(painter, line, shownPromptLineText(), promptLineText().second);
}

QString DosScreen::shownPromptLineText() const
{
    // Shortened in the middle, so both ends of a long message or path can be read.
    return MiddleElidedLabel::elided(QFontMetrics(DosPalette::font()), promptLineText().first,
                                     int(rows().prompt.width()));
}

bool DosScreen::event(QEvent* event)
{
    // A prompt line too long for the screen shows its whole text as a tooltip.
    if (event->type() == QEvent::ToolTip && !prompt_) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QRectF line = rows().prompt;
        if (line.contains(help->pos())) {
            const QString whole = promptLineText().first;
            // A tooltip is shown when the line was in fact shortened; otherwise one left from
            // before is taken away.
            if (shownPromptLineText() != whole)
                QToolTip::showText(help->globalPos(), wrappingToolTip(whole.trimmed()), this, line.toAlignedRect());
            else
                QToolTip::hideText();
            // The event is used up for this line either way, so no other tooltip comes up over it.
            return true;
        }
    }
    return QWidget::event(event);
}

void DosScreen::paintKeyBar(QPainter& painter, const QRectF& line) const
{
    painter.fillRect(line, DosPalette::cyan());
    const QList<std::pair<QString, QString>>& items = keyBarItems();
    // Equal shares of the width: 1000 pixels and ten keys give 100 each.
    const qreal slot = line.width() / items.size();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const qreal left = line.left() + i * slot;
        const qreal keyWidth = dosTextWidth(items[i].first);
        painter.save();
        // A translated label longer than its share is cut here and does not run into the next key.
        painter.setClipRect(QRectF(left, line.top(), slot, line.height()));
        const QRectF key(left, line.top() + 1, keyWidth, line.height() - 2);
        painter.fillRect(key, DosPalette::black());
        dosDrawText(painter, key, items[i].first, DosPalette::white());
        dosDrawText(painter, QRectF(left + keyWidth, line.top(), slot - keyWidth, line.height()), items[i].second,
                    DosPalette::black());
        painter.restore();
    }
}

QRectF DosScreen::helpRect() const
{
    const QFontMetricsF metrics(DosPalette::font());
    // Counted in characters and multiplied by the cell width, because paintHelp() places the text
    // by cells and not by its measured width.
    qsizetype longest = std::max(localized(u"DOS Mode keys"_s).size(), localized(u"Press any key"_s).size());
    for (const QString& line : helpLines())
        longest = std::max(longest, line.size());
    const qreal widest = longest * DosPalette::cellWidth();
    // The four extra lines are the heading, a blank line after it, another before the end, and the
    // closing line.
    const int lines = int(helpLines().size()) + 4;
    const qreal lineHeight = std::ceil(metrics.height());
    // With 14 lines of 17 pixels the height is 238, plus 13 gaps of 2 and margins of 16 on both
    // sides: 238 + 26 + 32 = 296.
    const QSizeF size(std::ceil(widest) + 32, lines * lineHeight + (lines - 1) * 2 + 32);
    return {QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size};
}

void DosScreen::paintHelp(QPainter& painter) const
{
    const QRectF box = helpRect();
    painter.fillRect(box, DosPalette::darkRed());
    DoubleFrame{DosPalette::white()}.draw(painter, box.adjusted(4, 4, -4, -4));
    const qreal lineHeight = std::ceil(QFontMetricsF(DosPalette::font()).height());
    QList<std::pair<QString, QColor>> lines;
    lines.append({localized(u"DOS Mode keys"_s), DosPalette::brightYellow()});
    lines.append({u" "_s, DosPalette::white()});
    for (const QString& line : helpLines())
        lines.append({line, DosPalette::white()});
    lines.append({u" "_s, DosPalette::white()});
    lines.append({localized(u"Press any key"_s), DosPalette::brightCyan()});
    // Character by character, so that a sign the fixed font lacks cannot
    // pull the columns of the key list out of line.
    const qreal cw = DosPalette::cellWidth();
    qreal y = box.top() + 16;
    for (const auto& [text, color] : lines) {
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text[i] != u' ')
                dosDrawText(painter, QRectF(box.left() + 16 + i * cw, y, 2 * cw, lineHeight), QString(text[i]), color);
        // The same gap of 2 that helpRect() counts with; the two have to stay equal for the text
        // to fit the box.
        y += lineHeight + 2;
    }
}

// ---------------------------------------------------------------- mouse

void DosScreen::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (showsHelp_) {
        // A click inside the help closes it and one outside leaves it open; neither reaches the
        // entries beneath.
        if (helpRect().contains(event->position()))
            setShowsHelp(false);
        raiseFocusRequest();
        return;
    }
    if (const std::optional<qsizetype> index = entryIndexAt(event->position()))
        tapEntry(*index);
}

void DosScreen::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || showsHelp_) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The first press of the double click has already put the cursor here through
    // mousePressEvent().
    if (const std::optional<qsizetype> index = entryIndexAt(event->position()))
        openEntry(*index);
}

// ---------------------------------------------------------------- keys and commands

bool DosScreen::handleKey(QKeyEvent* event)
{
    // A modifier pressed alone is no key of its own: it must not close the
    // help or answer a question before the key it goes with.
    if (isModifierKey(event->key()))
        return false;
    // Any other key closes the help and is used up by that, so it does not also run its command.
    if (showsHelp_) {
        setShowsHelp(false);
        return true;
    }
    if (prompt_ && prompt_->isYesOrNo()) {
        // Compares the typed text, so "y" and "Y" both agree. Anything else, Return included,
        // means no.
        if (event->text().toLower() == u"y"_s)
            submit();
        else
            cancelPrompt();
        return true;
    }
    // A message lasts until the next key. It is cleared before the commands run, so one that they
    // set stays visible.
    setMessage(std::nullopt);
    // Ahead of the key table, where Escape would ask to leave the mode and F2 would rename.
    if (pane_ && pane_->lostShare() && event->modifiers() == Qt::NoModifier) {
        if (event->key() == Qt::Key_Escape) {
            pane_->navigate(QUrl::fromLocalFile(QDir::homePath()), QSet<QUrl>{});
            return true;
        }
        if (event->key() == Qt::Key_F2) {
            pane_->reconnectLostShare();
            return true;
        }
    }
    // Drops the keypad flag, so that Enter and the arrows of the number pad count as keys without
    // a modifier.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        if (modifiers == Qt::ControlModifier && event->key() == Qt::Key_A) {
            setAllMarks(1);
            return true;
        }
        // Other combinations with Control, Alt or Meta are not handled here, which leaves them to
        // the rest of the window.
        return false;
    }
    const std::optional<DosKey> key = dosKeyFor(event->key());
    // A table key pressed with Shift is not that key; it goes the way of typed characters instead.
    // "*" and "?" arrive here as well, whether or not the keyboard needs Shift for them.
    if (!key || modifiers != Qt::NoModifier) {
        const QString text = event->text().toLower();
        if (text.isEmpty())
            return false;
        return runLetterCommand(text);
    }
    const qsizetype page = qsizetype(rowsPerColumn_) * columns_;
    switch (*key) {
    case DosKey::up:
        moveCursor(-1);
        break;
    case DosKey::down:
        moveCursor(1);
        break;
    case DosKey::left:
        // A step of one whole column keeps the row, since entries run downwards first.
        moveCursor(-rowsPerColumn_);
        break;
    case DosKey::right:
        moveCursor(rowsPerColumn_);
        break;
    case DosKey::pageUp:
        moveCursor(-page);
        break;
    case DosKey::pageDown:
        moveCursor(page);
        break;
    case DosKey::first:
        setCursor(0);
        break;
    case DosKey::last:
        setCursor(std::max(entries().size() - 1, qsizetype(0)));
        break;
    case DosKey::open:
        openEntry(cursor_);
        break;
    case DosKey::goUp:
        goUp();
        break;
    case DosKey::mark:
        // The mark is set before the cursor moves on, so repeated presses mark a run of entries
        // one after another.
        toggleMarkAtCursor();
        moveCursor(1);
        break;
    case DosKey::help:
        setShowsHelp(true);
        break;
    case DosKey::rename:
        askRename();
        break;
    case DosKey::view:
        viewItems();
        break;
    case DosKey::edit:
        editItems();
        break;
    case DosKey::copy:
        transferItems(false);
        break;
    case DosKey::move:
        transferItems(true);
        break;
    case DosKey::makeFolder:
        askMakeFolder();
        break;
    case DosKey::trash:
        askTrash();
        break;
    case DosKey::terminal:
        openTerminal();
        break;
    case DosKey::quit:
        showPrompt({DosPrompt::Kind::quit, {}}, QString());
        break;
    }
    return true;
}

bool DosScreen::runLetterCommand(const QString& text)
{
    // Commands are single characters, compared after the caller has lowered them, so "C" and "c"
    // do the same.
    if (text.size() != 1)
        return false;
    // Chosen by the character and not by the key's position, so the letters follow the user's
    // keyboard layout.
    switch (text.front().unicode()) {
    case u'c':
        transferItems(false);
        return true;
    case u'm':
        transferItems(true);
        return true;
    case u'd':
        askTrash();
        return true;
    case u'r':
        askRename();
        return true;
    case u'k':
        askMakeFolder();
        return true;
    case u'e':
        editItems();
        return true;
    case u'v':
        viewItems();
        return true;
    case u't':
        openTerminal();
        return true;
    case u'q':
        showPrompt({DosPrompt::Kind::quit, {}}, QString());
        return true;
    case u'h': {
        RuduzovaPreferences& preferences = RuduzovaPreferences::shared();
        // Changes the shared preference, not a setting of this screen alone.
        preferences.setShowsHiddenFiles(!preferences.showsHiddenFiles());
        return true;
    }
    case u'a':
        setAllMarks(1);
        return true;
    case u'*':
        setAllMarks(-1);
        return true;
    case u'u':
        setAllMarks(0);
        return true;
    case u's':
        cycleSort();
        return true;
    case u'?':
        setShowsHelp(true);
        return true;
    // Both slashes lead to the root, so it does not matter which one is easier to type.
    case u'\\':
    case u'/':
        goToRoot();
        return true;
    default:
        return false;
    }
}

void DosScreen::moveCursor(qsizetype by)
{
    const qsizetype count = entries().size();
    // An empty list would give std::clamp an upper bound of -1, below its lower bound, which is
    // undefined.
    if (count == 0)
        return;
    // Stops at the ends and does not wrap: from 5, a step of 20 in a list of 12 goes to 11.
    setCursor(std::clamp(cursor_ + by, qsizetype(0), count - 1));
}

void DosScreen::toggleMarkAtCursor()
{
    const std::optional<DosEntry> entry = currentEntry();
    if (!entry || entry->isParent() || !pane_)
        return;
    QSet<QUrl> marks = pane_->selection();
    // remove() tells whether the mark was there: when it was, it is now off; when not, it is put
    // on.
    if (!marks.remove(entry->url))
        marks.insert(entry->url);
    pane_->setSelection(marks);
}

void DosScreen::setAllMarks(int how)
{
    if (!pane_)
        return;
    // The sign chooses: above 0 marks all, below 0 inverts, 0 clears the marks.
    if (how > 0)
        pane_->selectAll();
    else if (how < 0)
        pane_->invertSelection();
    else
        pane_->setSelection({});
}

void DosScreen::openEntry(qsizetype index)
{
    const QList<DosEntry>& all = entries();
    if (index < 0 || index >= all.size() || !pane_)
        return;
    if (all[index].isParent()) {
        goUp();
        return;
    }
    const FileItem opened = *all[index].item; // opening may replace the listing
    pane_->openItem(opened);
}

void DosScreen::goUp()
{
    const std::optional<QUrl> parent = parentURL();
    if (!parent || !pane_)
        return;
    // The folder left is not marked: a mark on it would make the next
    // command act on it rather than on the cursor.
    const QUrl left = pane_->url();
    // The old URL is read before this call, which changes the pane's folder. The empty set asks
    // for no marks in the new one.
    pane_->navigate(*parent, QSet<QUrl>{});
    // A change of folder puts the cursor on 0, so the folder just left is looked for afterwards.
    seekFolder(left);
}

void DosScreen::seekFolder(const QUrl& left)
{
    // Both sides are brought to one form, so "/a/b/" and "/a/b" compare as equal.
    const QUrl wanted = left.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
    // Looks repeatedly rather than once, because the new listing may arrive only after navigate()
    // has returned. The timer is a child of the screen and dies with it.
    auto* timer = new QTimer(this);
    timer->setInterval(settleInterval);
    // The count is shared through a pointer, as a plain captured int could not be changed inside
    // the lambda.
    auto looks = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, this, [this, timer, looks, wanted] {
        ++*looks;
        // While the pane is still loading, the listing may be the old one, so this turn counts as
        // a look but searches nothing.
        if (!pane_ || !pane_->isLoading()) {
            const QList<DosEntry>& all = entries();
            for (qsizetype i = 0; i < all.size(); ++i)
                if (all[i].url.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash) == wanted) {
                    setCursor(i);
                    timer->deleteLater();
                    timer->stop();
                    return;
                }
        }
        // Gives up after settleLooks turns, so a folder that is hidden or gone does not keep the
        // timer running.
        if (*looks >= settleLooks) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

void DosScreen::cycleSort()
{
    if (!pane_)
        return;
    const FileSort::Key current = pane_->sort().key;
    const auto found = std::find(dosSortCycle.begin(), dosSortCycle.end(), current);
    // A sort key outside the cycle, such as the date added, counts as the first one, so the next
    // is "kind". Inside it the order is name, kind, size, modified and then name again.
    const size_t index = found == dosSortCycle.end() ? 0 : size_t(found - dosSortCycle.begin());
    const FileSort::Key next = dosSortCycle[(index + 1) % dosSortCycle.size()];
    pane_->setSort(FileSort{next, true});
    setMessage(localizedFormat(u"Sorted by %@"_s, {sortName(next)}));
}

void DosScreen::goToRoot()
{
    if (!pane_)
        return;
    pane_->navigate(QUrl::fromLocalFile(u"/"_s), QSet<QUrl>{});
    setCursor(0);
}

void DosScreen::activate()
{
    if (model_)
        model_->setActivePaneIndex(0);
}

void DosScreen::viewItems()
{
    activate();
    // The hook is a callable that may not be set, so it is tested like the model.
    if (model_ && model_->toggleQuickLook)
        model_->toggleQuickLook();
}

void DosScreen::editItems()
{
    activate();
    if (model_)
        RuduzovaModel::editInTextEditor(model_->actionItems(0));
}

void DosScreen::openTerminal()
{
    activate();
    if (model_)
        model_->perform(ActionKind::openInTerminal, {}, 0);
}

void DosScreen::transferItems(bool move)
{
    const QList<FileItem> items = model_ ? model_->actionItems(0) : QList<FileItem>();
    // With no model or nothing to act on there is no question to ask, and a beep says so.
    if (items.isEmpty()) {
        SystemBeep::beep();
        return;
    }
    askTransfer(items, move);
}

void DosScreen::setShowsHelp(bool shows)
{
    if (showsHelp_ == shows)
        return;
    showsHelp_ = shows;
    update();
}

void DosScreen::setMessage(const std::optional<QString>& message)
{
    // An unchanged message causes no repaint; handleKey() clears it on nearly every key.
    if (message_ == message)
        return;
    message_ = message;
    update();
}

// ---------------------------------------------------------------- prompts

QString DosScreen::answer() const
{
    return answerField_->text();
}

void DosScreen::showPrompt(const DosPrompt& prompt, const QString& answer)
{
    setMessage(std::nullopt);
    // Set before layoutChildren() below, which reads the question to find where the field begins.
    prompt_ = prompt;
    answerField_->setText(answer);
    if (prompt.isYesOrNo()) {
        // A yes or no question is answered through the key catcher, so the field must not stand in
        // the way.
        answerField_->hide();
    } else {
        layoutChildren();
        answerField_->show();
        QPointer<QLineEdit> field = answerField_;
        // The focus moves on a later turn, after the key event that opened the question has been
        // dealt with. If the question was cancelled meanwhile, the field is hidden and gets no
        // focus.
        QTimer::singleShot(0, this, [field] {
            if (field && field->isVisible())
                field->setFocus(Qt::OtherFocusReason);
        });
    }
    update();
}

void DosScreen::askTransfer(const QList<FileItem>& items, bool move)
{
    // The last target that was found is offered again; before there is one, the current folder is.
    const QString offered = !lastTarget_.isEmpty() ? lastTarget_ : (pane_ ? pane_->url().path() : QString());
    showPrompt({move ? DosPrompt::Kind::move : DosPrompt::Kind::copy, items}, offered);
}

void DosScreen::askRename()
{
    // Renaming takes the entry under the cursor and pays no heed to marks. The parent entry cannot
    // be renamed.
    const std::optional<DosEntry> entry = currentEntry();
    if (!entry || entry->isParent()) {
        SystemBeep::beep();
        return;
    }
    // On one line, as the listing shows it: a line break or a tab as its mark.
    showPrompt({DosPrompt::Kind::rename, {*entry->item}}, oneLineField(entry->item->name));
}

void DosScreen::askTrash()
{
    const QList<FileItem> items = model_ ? model_->actionItems(0) : QList<FileItem>();
    if (items.isEmpty()) {
        SystemBeep::beep();
        return;
    }
    // The question keeps its own copy of the items, so the answer applies to those it named even
    // if marks or cursor change meanwhile.
    showPrompt({DosPrompt::Kind::trash, items}, QString());
}

void DosScreen::cancelPrompt()
{
    // Also called by submit(), so a question is put away in the same manner whether it was
    // answered or dropped, and the keys go back to the screen.
    prompt_.reset();
    answerField_->clear();
    answerField_->hide();
    raiseFocusRequest();
    update();
}

void DosScreen::askMakeFolder()
{
    // A folder that is not there or is closed to the user takes no new
    // folder: the line says why instead of asking for a name.
    if (const std::optional<QString> refusal = pane_ ? pane_->folderRefusal() : std::nullopt) {
        SystemBeep::beep();
        setMessage(*refusal);
        return;
    }
    showPrompt({DosPrompt::Kind::makeFolder, {}}, QString());
}

void DosScreen::submit()
{
    if (!prompt_)
        return;
    // Question and answer are both copied out first, as cancelPrompt() clears them.
    const DosPrompt asked = *prompt_;
    const QString typed = dosTrimmed(answerField_->text());
    // Closed before the command runs: a question hides messages on the line, so a refusal set
    // below would not be seen while it is open.
    cancelPrompt();
    switch (asked.kind) {
    case DosPrompt::Kind::copy:
    case DosPrompt::Kind::move: {
        const std::optional<QUrl> destination = resolveTarget(typed);
        if (!destination) {
            setMessage(localizedFormat(u"Path not found: %@"_s, {typed}));
            return;
        }
        // Kept as typed and only once it was found, so a mistyped path is not offered again. A
        // relative one is resolved anew against the folder of that time.
        lastTarget_ = typed;
        if (model_ && model_->fileOperations) {
            QList<QUrl> sources;
            for (const FileItem& item : asked.items)
                sources.append(item.url);
            // The items were fixed when the question was asked; the question's kind alone tells a
            // move from a copy.
            model_->fileOperations->transfer(
                sources, asked.kind == DosPrompt::Kind::move ? TransferKind::move : TransferKind::copy, *destination,
                false);
        }
        return;
    }
    case DosPrompt::Kind::rename: {
        if (asked.items.isEmpty() || typed.isEmpty())
            return;
        const FileItem& item = asked.items.first();
        // The field showed marks: what the user left of the name keeps its
        // line breaks and tabs; an edit that cannot be told apart from them
        // is refused rather than guessed. Only the spaces and tabs typed at
        // the ends are trimmed: a line break the name ends with stays.
        const std::optional<QString> name = nameFromOneLineField(item.name, typed);
        if (!name) {
            setMessage(oneLineFieldRefusal(item.name));
            return;
        }
        // An unchanged name is no rename and ends quietly.
        if (*name == item.name)
            return;
        // Through the window's file operations: a taken name, "/" and the
        // like are refused with their sentence and nothing is replaced.
        if (model_ && model_->fileOperations)
            if (const std::optional<QString> failure =
                    model_->fileOperations->renameItem(item, *name, FileOperationsController::NameEnds::asGiven))
                setMessage(*failure);
        return;
    }
    case DosPrompt::Kind::trash:
        if (model_)
            model_->perform(ActionKind::moveToTrash, asked.items, 0);
        return;
    case DosPrompt::Kind::makeFolder:
        // An empty answer drops the request without a message.
        if (typed.isEmpty() || !pane_)
            return;
        if (const std::optional<QString> failure = pane_->createNewFolder(typed))
            setMessage(*failure);
        return;
    case DosPrompt::Kind::goTo: {
        const std::optional<QUrl> destination = resolveTarget(typed);
        if (!destination) {
            setMessage(localizedFormat(u"Path not found: %@"_s, {typed}));
            return;
        }
        if (pane_)
            pane_->navigate(*destination, QSet<QUrl>{});
        return;
    }
    case DosPrompt::Kind::quit:
        // The window puts another layout in place on a later turn.
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
        return;
    }
}

std::optional<QUrl> DosScreen::resolveTarget(const QString& typed) const
{
    if (typed.isEmpty())
        return std::nullopt;
    QString path = PathExpander::expand(typed, QDir::homePath());
    // A relative path starts from the pane's folder: "docs" typed in "/srv/www" becomes
    // "/srv/www/docs".
    if (!path.startsWith(u'/')) {
        if (!pane_)
            return std::nullopt;
        path = pane_->url().toLocalFile() + u'/' + path;
    }
    const QFileInfo info(path);
    // The target has to be there and be a folder; a file or a missing path gives none, and the
    // caller shows its message.
    if (!info.exists() || !info.isDir())
        return std::nullopt;
    // Cleaned of "." and "..", so "/srv/www/.." becomes "/srv".
    return QUrl::fromLocalFile(QDir::cleanPath(path));
}

bool DosScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == answerField_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancelPrompt();
        return true;
    }
    if (watched == answerField_ && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // This event comes before the key press. Accepting it tells Qt that the field wants
        // Escape, so a window shortcut on that key does not take it, and the press then arrives
        // above and cancels the question.
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
