/*
 * Runs one side of the two-panel view: it joins the pane's listing, a cursor of its own and the
 * pane's selection, which serves as the marks. Keys arrive through the KeyCatcher, are looked up
 * in a table and become cursor moves, changes to the pane or commands to the model. Signals from
 * the pane come back to drop cached rows and status text, which are rebuilt when next asked for.
 * The cursor is kept as a URL, not an index, so it survives re-sorting, and each change is
 * published to the model.
 */
#include "CommanderPanel.h"

#include "app/commander/CommanderColumnHeader.h"
#include "app/commander/CommanderRowList.h"
#include "app/commander/CommanderStatusLine.h"
#include "app/commander/CommanderTitleLine.h"
#include "app/commander/CommanderToolbar.h"
#include "app/commander/DriveBar.h"
#include "app/explorer/FileCommands.h"
#include "app/explorer/FileOperationsController.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/filelist/FileDrop.h"
#include "app/filelist/KeyCatcher.h"
#include "app/localization/Localization.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/ChromeColors.h"
#include "app/platform/SystemBeep.h"
#include "core/filemodel/FileMetadata.h"
#include "core/localization/TextFormat.h"

#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

using Kind = FileMenuAction::Kind;

// What a key of the panel does.
enum class PanelKey {
    up,
    down,
    markUp,
    markDown,
    open,
    first,
    last,
    pageUp,
    pageDown,
    goUp,
    mark,
    // left and right name fixed sides, 0 and 1, whichever panel has the key; otherPanel is
    // relative to this one.
    left,
    right,
    otherPanel,
    view,
    edit,
    copy,
    move,
    rename,
    newFolder,
    trash,
    deletePermanently,
    markAll,
    unmarkAll,
    invert,
    refresh,
    forward,
    back,
    sameFolder,
    swap,
    contextMenu,
    // Clears the quick search but is still reported as unhandled.
    escape,
};

struct PanelKeyBinding {
    int key = 0;
    Qt::KeyboardModifiers modifiers{};
    bool keypad = false; // only from the numeric keypad
    PanelKey action = PanelKey::up;
};

// Command keys are held with Ctrl; Insert stands for the key that marks,
// Backspace for the one that goes up, Delete for the one that deletes.
const PanelKeyBinding panelKeys[] = {
    {Qt::Key_Up, Qt::NoModifier, false, PanelKey::up},
    {Qt::Key_Down, Qt::NoModifier, false, PanelKey::down},
    {Qt::Key_Up, Qt::ShiftModifier, false, PanelKey::markUp},
    {Qt::Key_Down, Qt::ShiftModifier, false, PanelKey::markDown},
    {Qt::Key_Return, Qt::NoModifier, false, PanelKey::open},
    {Qt::Key_Enter, Qt::NoModifier, false, PanelKey::open},
    {Qt::Key_Down, Qt::ControlModifier, false, PanelKey::open},
    {Qt::Key_Home, Qt::NoModifier, false, PanelKey::first},
    {Qt::Key_End, Qt::NoModifier, false, PanelKey::last},
    {Qt::Key_PageUp, Qt::NoModifier, false, PanelKey::pageUp},
    {Qt::Key_PageDown, Qt::NoModifier, false, PanelKey::pageDown},
    {Qt::Key_Up, Qt::ControlModifier, false, PanelKey::goUp},
    {Qt::Key_Backspace, Qt::NoModifier, false, PanelKey::goUp},
    {Qt::Key_Space, Qt::NoModifier, false, PanelKey::mark},
    {Qt::Key_Insert, Qt::NoModifier, false, PanelKey::mark},
    {Qt::Key_Left, Qt::NoModifier, false, PanelKey::left},
    {Qt::Key_Right, Qt::NoModifier, false, PanelKey::right},
    {Qt::Key_Tab, Qt::NoModifier, false, PanelKey::otherPanel},
    {Qt::Key_Tab, Qt::ShiftModifier, false, PanelKey::otherPanel},
    {Qt::Key_Backtab, Qt::ShiftModifier, false, PanelKey::otherPanel},
    {Qt::Key_F3, Qt::NoModifier, false, PanelKey::view},
    {Qt::Key_F4, Qt::NoModifier, false, PanelKey::edit},
    {Qt::Key_F5, Qt::NoModifier, false, PanelKey::copy},
    {Qt::Key_F6, Qt::NoModifier, false, PanelKey::move},
    {Qt::Key_F6, Qt::ShiftModifier, false, PanelKey::rename},
    {Qt::Key_F7, Qt::NoModifier, false, PanelKey::newFolder},
    {Qt::Key_F8, Qt::NoModifier, false, PanelKey::trash},
    {Qt::Key_Delete, Qt::NoModifier, false, PanelKey::trash},
    {Qt::Key_F8, Qt::ShiftModifier, false, PanelKey::deletePermanently},
    {Qt::Key_Delete, Qt::ShiftModifier, false, PanelKey::deletePermanently},
    {Qt::Key_A, Qt::ControlModifier, false, PanelKey::markAll},
    {Qt::Key_Plus, Qt::NoModifier, true, PanelKey::markAll},
    {Qt::Key_D, Qt::ControlModifier, false, PanelKey::unmarkAll},
    {Qt::Key_Minus, Qt::NoModifier, true, PanelKey::unmarkAll},
    {Qt::Key_Asterisk, Qt::NoModifier, true, PanelKey::invert},
    {Qt::Key_R, Qt::ControlModifier, false, PanelKey::refresh},
    {Qt::Key_BracketRight, Qt::ControlModifier, false, PanelKey::forward},
    {Qt::Key_BracketLeft, Qt::ControlModifier, false, PanelKey::back},
    {Qt::Key_Equal, Qt::NoModifier, false, PanelKey::sameFolder},
    {Qt::Key_U, Qt::ControlModifier, false, PanelKey::swap},
    {Qt::Key_F10, Qt::ShiftModifier, false, PanelKey::contextMenu},
    {Qt::Key_Menu, Qt::NoModifier, false, PanelKey::contextMenu},
    {Qt::Key_Escape, Qt::NoModifier, false, PanelKey::escape},
};

std::optional<PanelKey> panelKeyFor(const QKeyEvent* event)
{
    // The keypad flag is left out of the comparison, so a key that carries it still matches its
    // plain binding. It counts only for bindings that demand it: "-" on the keypad unmarks all,
    // while "-" on the main keys finds no binding and goes on to the type-ahead.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool keypad = event->modifiers().testFlag(Qt::KeypadModifier);
    auto matches = [&](const PanelKeyBinding& binding) {
        return binding.key == event->key() && binding.modifiers == modifiers && (!binding.keypad || keypad);
    };
    for (const PanelKeyBinding& binding : panelKeys)
        if (matches(binding))
            return binding.action;
    return std::nullopt;
}

// Text with any other character is turned away by typeAhead(). A plain space never gets that far,
// since the key table takes it for marking.
bool isTypeAheadCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_' || c == u' ';
}

} // namespace

CommanderPanel::Clock& CommanderPanel::clock()
{
    // A steady clock, so a change of the system time cannot stretch or cut the type-ahead's
    // one-second window. The reference lets a caller put another source in its place.
    static Clock now = [] { return std::chrono::steady_clock::now(); };
    return now;
}

CommanderPanel::CommanderPanel(RuduzovaModel* model, PaneModel* pane, int paneIndex, std::function<void(int)> focus,
                               QWidget* parent)
    : QWidget(parent), model_(model), pane_(pane), paneIndex_(paneIndex), focus_(std::move(focus))
{
    auto* layout = new QVBoxLayout(this);
    // The one-pixel margin leaves room for the border that paintEvent() draws.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    catcher_ = new KeyCatcher(this);
    catcher_->claimsControlKeys = true;
    catcher_->onKey = [this](QKeyEvent* event) { return handleKey(event); };
    catcher_->onFocus = [this] {
        // An index that is already right is not set again.
        if (model_ && model_->activePaneIndex() != paneIndex_)
            model_->setActivePaneIndex(paneIndex_);
    };
    catcher_->onCopy = [this] {
        if (model_)
            model_->perform(Kind::copyToPasteboard, model_->actionItems(paneIndex_), paneIndex_);
    };
    catcher_->onPaste = [this] {
        if (model_)
            model_->perform(Kind::paste, {}, paneIndex_);
    };
    catcher_->onSelectAll = [this] { setAllMarks(1); };

    driveBar_ = new DriveBar(pane, this);
    titleLine_ = new CommanderTitleLine(this);
    header_ = new CommanderColumnHeader(this);
    list_ = new CommanderRowList(this);
    status_ = new CommanderStatusLine(this);
    layout->addWidget(catcher_);
    layout->addWidget(driveBar_);
    layout->addWidget(titleLine_);
    layout->addWidget(header_);
    layout->addWidget(list_, 1);
    layout->addWidget(status_);
    // Needs the layout filled as above, because the banner is inserted by position.
    rebuildBanner();

    if (pane_) {
        listedFolder_ = pane_->url();
        connect(pane_, &PaneModel::itemsChanged, this, &CommanderPanel::listingChanged);
        connect(pane_, &PaneModel::urlChanged, this, &CommanderPanel::listingChanged);
        // The order matters: listingChanged() drops the cached rows first, so that
        // keepCursorInRows() looks for the cursor in the new listing and not in the old one.
        connect(pane_, &PaneModel::listingVersionChanged, this, [this] {
            listingChanged();
            keepCursorInRows();
        });
        connect(pane_, &PaneModel::selectionChanged, this, &CommanderPanel::selectionChanged);
        // New items are never marked. One takes the cursor only when the
        // cursor's own item went (a rename, the folder left when going back),
        // so a command after F7 or a copy still acts on the item it was on.
        connect(pane_, &PaneModel::arrivalListed, this, [this](const QUrl& url) {
            // cursorLost_ was set by keepCursorInRows() for the latest listing. The exchange uses
            // it up even if the arrived item is not listed, so of several arrivals only the first
            // can take the cursor.
            if (std::exchange(cursorLost_, false) && rowIndex(url))
                setCursor(url);
        });
        connect(pane_, &PaneModel::sortChanged, header_, qOverload<>(&QWidget::update));
        for (auto signal : {&PaneModel::virtualLocationChanged, &PaneModel::errorMessageChanged})
            connect(pane_, signal, this, [this] {
                titleLine_->update();
                list_->viewport()->update();
            });
        connect(pane_, &PaneModel::filterTextChanged, titleLine_, qOverload<>(&QWidget::update));
        // listedFolder_ moves on only when loading ends; until then title() keeps naming the
        // folder whose items were listed last.
        connect(pane_, &PaneModel::isLoadingChanged, this, [this](bool loading) {
            if (!loading)
                listedFolder_ = pane_->url();
            titleLine_->update();
            list_->viewport()->update();
        });
        connect(pane_, &PaneModel::lostShareChanged, this, &CommanderPanel::rebuildBanner);
    }
    if (model_)
        connect(model_, &RuduzovaModel::activePaneIndexChanged, this, [this] {
            titleLine_->update();
            list_->viewport()->update();
        });
    placeCursorOnAppear();
}

CommanderPanel::~CommanderPanel() = default;

bool CommanderPanel::isActive() const
{
    return model_ && model_->activePaneIndex() == paneIndex_;
}

// -- Rows and cursor

std::optional<QUrl> CommanderPanel::parentURL() const
{
    return pane_ ? pane_->parentURL() : std::nullopt;
}

// Rows are the parent folder, if there is one, followed by the pane's items in their order. They
// are built on demand and kept until listingChanged() clears rowsValid_, so whatever changes the
// items must lead there.
const QList<QUrl>& CommanderPanel::rows() const
{
    if (!rowsValid_) {
        rows_.clear();
        rowIndex_.clear();
        if (const std::optional<QUrl> parent = parentURL())
            rows_.append(*parent);
        if (pane_) {
            rows_.reserve(rows_.size() + pane_->items().size());
            for (const FileItem& item : pane_->items())
                rows_.append(item.url);
        }
        rowIndex_.reserve(rows_.size());
        // Runs backwards because a later insert replaces an earlier one: for rows A, B, A the
        // index of A is set to 2, then to 0.
        for (qsizetype i = rows_.size() - 1; i >= 0; --i)
            rowIndex_.insert(rows_[i], i); // the first of equal URLs wins
        rowsValid_ = true;
    }
    return rows_;
}

std::optional<qsizetype> CommanderPanel::rowIndex(const QUrl& url) const
{
    // Called for its effect: it brings rowIndex_ up to date before the lookup.
    rows();
    const auto found = rowIndex_.constFind(url);
    if (found == rowIndex_.cend())
        return std::nullopt;
    return *found;
}

// Gives null for the parent row as well as for a URL that is not listed. The pointer leads into
// the pane's list, so copy the item before doing anything that may replace the listing.
const FileItem* CommanderPanel::item(const QUrl& url) const
{
    const std::optional<qsizetype> index = rowIndex(url);
    if (!index || !pane_)
        return nullptr;
    // The parent row shifts the items by one: with a parent, row 1 is item 0 and row 0 becomes -1,
    // which the check below rejects.
    const qsizetype at = *index - (parentURL() ? 1 : 0);
    if (at < 0 || at >= pane_->items().size())
        return nullptr;
    return &pane_->items()[at];
}

bool CommanderPanel::isMarked(const QUrl& url) const
{
    // The item must also be listed, so a selected URL that is no longer in the rows does not count
    // as marked.
    return pane_ && pane_->selection().contains(url) && item(url);
}

void CommanderPanel::setCursor(const std::optional<QUrl>& cursor)
{
    // An unchanged cursor does not scroll, repaint or signal. Otherwise the model is told before
    // cursorChanged goes out, so a receiver finds both in agreement.
    if (cursor_ == cursor)
        return;
    cursor_ = cursor;
    publishCursor();
    list_->scrollToCursor();
    list_->viewport()->update();
    Q_EMIT cursorChanged();
}

void CommanderPanel::placeCursorOnAppear()
{
    // Sets the field directly, so no cursorChanged is emitted for the starting position. The first
    // marked item is preferred to the first row.
    if (!cursor_ && pane_) {
        const QList<FileItem> marked = pane_->selectedItems();
        if (!marked.isEmpty())
            cursor_ = marked.first().url;
        else if (!rows().isEmpty())
            cursor_ = rows().first();
        list_->scrollToCursor();
    }
    publishCursor();
}

void CommanderPanel::publishCursor()
{
    if (!model_ || paneIndex_ < 0 || paneIndex_ > 1)
        return;
    // The parent row is published as no cursor, because it is not an item of the listing.
    model_->panelCursors[size_t(paneIndex_)] = cursor_ == parentURL() ? std::nullopt : cursor_;
}

void CommanderPanel::keepCursorInRows()
{
    // Set anew for each listing, true only if the cursor's item has gone. The cursor then falls
    // back to the first row, and the arrivalListed handler may still move it to the item that took
    // the old one's place.
    cursorLost_ = cursor_ && !rowIndex(*cursor_);
    if (!cursorLost_)
        return;
    setCursor(rows().isEmpty() ? std::nullopt : std::optional<QUrl>(rows().first()));
}

int CommanderPanel::visibleRowsFor(int height)
{
    // Rows cut off at the bottom are not counted: a list five and a half rows high gives 5. The
    // minimum of 1 keeps page moves working in a tiny list.
    return std::max(height / rowHeight, 1);
}

void CommanderPanel::listHeightChanged(int height)
{
    visibleRows_ = visibleRowsFor(height);
}

void CommanderPanel::listingChanged()
{
    // The caches must go before the list is told, since it may ask for the rows at once. The
    // listing's counts are dropped here but not in selectionChanged(), as marks do not alter them.
    rowsValid_ = false;
    status_text_.reset();
    listedCounts_.reset();
    list_->rowsChanged();
    status_->update();
    titleLine_->update();
}

void CommanderPanel::selectionChanged()
{
    status_text_.reset();
    list_->viewport()->update();
    status_->update();
}

// -- Texts

QString CommanderPanel::nameText(const FileItem* item)
{
    // A null item stands for the parent row here and in the other text functions.
    if (!item)
        return u".."_s;
    // A folder's name is shown whole, so a dot in it splits nothing off: "a.b" becomes "[a.b]".
    if (item->kind == ItemKind::folder)
        return u'[' + item->name + u']';
    return fileNameAndExtension(*item).first;
}

QString CommanderPanel::extensionText(const FileItem* item)
{
    return item ? fileNameAndExtension(*item).second : QString();
}

QString CommanderPanel::sizeText(const FileItem* item)
{
    if (!item || item->kind == ItemKind::folder)
        return u"<DIR>"_s;
    // An unknown size stays blank and is not shown as 0.
    if (!item->byteSize)
        return {};
    const QString text = panelNumberFormatter().toString(*item->byteSize);
    // Plain digits stand in if the formatter returns nothing.
    return text.isEmpty() ? QString::number(*item->byteSize) : text;
}

QString CommanderPanel::dateText(const FileItem* item)
{
    if (!item || !item->modifiedAt)
        return {};
    return item->modifiedAt->toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s);
}

QString CommanderPanel::kilobytes(qint64 bytes)
{
    // Rounds up, so a file with any content shows at least 1: 0 bytes give 0, 1 and 1024 give 1,
    // 1025 gives 2.
    const qint64 k = (bytes + 1023) / 1024;
    const QString text = panelNumberFormatter().toString(k);
    return (text.isEmpty() ? QString::number(k) : text) + u" k"_s;
}

CommanderPanel::Counts CommanderPanel::Counts::of(const QList<FileItem>& items)
{
    Counts counts;
    for (const FileItem& item : items)
        counts.add(item);
    return counts;
}

void CommanderPanel::Counts::add(const FileItem& item)
{
    if (item.kind == ItemKind::folder) {
        ++folders;
        return;
    }
    ++files;
    // A file of unknown size is counted but adds no bytes.
    bytes += item.byteSize.value_or(0);
}

QString CommanderPanel::statusText(const Counts& listed, const Counts& marked)
{
    // Marked values come before listed ones. With one file of 1500 bytes marked among three files
    // of 10240 bytes in all and two folders, the untranslated text is "2 k / 10 k in 1 / 3
    // file(s), 0 / 2 dir(s)".
    return localizedFormat(u"%@ / %@ in %ld / %ld file(s), %ld / %ld dir(s)"_s,
                           {kilobytes(marked.bytes), kilobytes(listed.bytes), marked.files, listed.files, marked.folders,
                            listed.folders});
}

QString CommanderPanel::statusText(const QList<FileItem>& items, const QList<FileItem>& marked)
{
    return statusText(Counts::of(items), Counts::of(marked));
}

QString CommanderPanel::statusText() const
{
    if (!pane_)
        return {};
    if (!status_text_) {
        // The listing's counts once per listing; the marks' as the pane
        // keeps them, so a mark costs the marks, not the whole listing.
        if (!listedCounts_)
            listedCounts_ = Counts::of(pane_->items());
        // Only this part is read again after a change of marks, for selectionChanged() leaves
        // listedCounts_ alone.
        const PaneModel::SelectionCounts counts = pane_->selectionCounts();
        status_text_ = statusText(*listedCounts_, Counts{counts.files, counts.folders, counts.bytes});
    }
    return *status_text_;
}

QString CommanderPanel::title() const
{
    if (!pane_)
        return {};
    if (const std::optional<VirtualLocation> location = pane_->virtualLocation()) {
        if (location->kind == VirtualLocation::Kind::recents)
            return localized(u"Recents"_s);
        return location->tagName;
    }
    // The pane's URL can already name the new folder while the old items are still listed; the
    // title stays with the items until loading ends.
    if (pane_->isLoading() && !listedFolder_.isEmpty())
        return listedFolder_.path();
    return pane_->url().path();
}

// -- Commands

void CommanderPanel::activate()
{
    // When a single pane is shown the index is 0, whichever side this panel was made for.
    if (model_)
        model_->setActivePaneIndex(model_->showsTwoPanes() ? paneIndex_ : 0);
}

void CommanderPanel::focusSelf()
{
    if (focus_)
        focus_(paneIndex_);
}

bool CommanderPanel::handleKey(QKeyEvent* event)
{
    const std::optional<PanelKey> key = panelKeyFor(event);
    // Keys without a binding become quick-search text, or are passed back as unhandled.
    if (!key)
        return typeAhead(event->text(), event->modifiers());
    auto functionKey = [this](PanelCommand command) {
        if (model_)
            model_->performFunctionKey(command, paneIndex_);
    };
    // One row less than fits, so a page step keeps a row of overlap: with 20 visible rows the
    // cursor moves by 19. It moves by at least 1.
    const qsizetype page = std::max(visibleRows_ - 1, 1);
    switch (*key) {
    case PanelKey::up:
        moveCursor(-1, false);
        break;
    case PanelKey::down:
        moveCursor(1, false);
        break;
    case PanelKey::markUp:
        moveCursor(-1, true);
        break;
    // Space and Insert act like Shift+Down: they toggle the mark of the row under the cursor, then
    // step down.
    case PanelKey::markDown:
    case PanelKey::mark:
        moveCursor(1, true);
        break;
    case PanelKey::open:
        openCursorRow();
        break;
    case PanelKey::first:
        setCursor(rows().isEmpty() ? std::nullopt : std::optional<QUrl>(rows().first()));
        break;
    case PanelKey::last:
        setCursor(rows().isEmpty() ? std::nullopt : std::optional<QUrl>(rows().last()));
        break;
    case PanelKey::pageUp:
        moveCursor(-page, false);
        break;
    case PanelKey::pageDown:
        moveCursor(page, false);
        break;
    case PanelKey::goUp:
        goUp();
        break;
    case PanelKey::left:
        if (focus_)
            focus_(0);
        break;
    case PanelKey::right:
        if (focus_)
            focus_(1);
        break;
    case PanelKey::otherPanel:
        if (focus_)
            focus_(1 - paneIndex_);
        break;
    case PanelKey::view:
        functionKey(PanelCommand::view);
        break;
    case PanelKey::edit:
        functionKey(PanelCommand::edit);
        break;
    case PanelKey::copy:
        functionKey(PanelCommand::copy);
        break;
    case PanelKey::move:
        functionKey(PanelCommand::move);
        break;
    case PanelKey::rename:
        functionKey(PanelCommand::rename);
        break;
    case PanelKey::newFolder:
        functionKey(PanelCommand::newFolder);
        break;
    case PanelKey::trash:
        functionKey(PanelCommand::trash);
        break;
    case PanelKey::deletePermanently:
        functionKey(PanelCommand::deletePermanently);
        break;
    case PanelKey::markAll:
        setAllMarks(1);
        break;
    case PanelKey::unmarkAll:
        setAllMarks(0);
        break;
    case PanelKey::invert:
        setAllMarks(-1);
        break;
    case PanelKey::refresh:
        functionKey(PanelCommand::refresh);
        break;
    case PanelKey::forward:
        if (pane_)
            pane_->goForward();
        break;
    case PanelKey::back:
        if (pane_)
            pane_->goBack();
        break;
    case PanelKey::sameFolder:
        if (model_)
            CommanderToolbar::showActiveFolderInOtherPanel(*model_);
        break;
    case PanelKey::swap:
        if (model_)
            CommanderToolbar::swapPanelFolders(*model_);
        break;
    case PanelKey::contextMenu:
        showCursorMenu();
        break;
    case PanelKey::escape:
        // The next typed character starts a new search, even within the second. Returning false
        // leaves Escape free for other uses.
        quickSearch_.clear();
        return false;
    }
    return true;
}

void CommanderPanel::showCursorMenu()
{
    const std::optional<qsizetype> index = cursor_ ? rowIndex(*cursor_) : std::nullopt;
    // The parent row has no menu either, so it beeps just as a missing cursor does.
    QMenu* menu = index ? rowMenu(*cursor_, list_) : nullptr;
    if (!menu) {
        SystemBeep::beep();
        return;
    }
    // Scrolls first, because the row's rectangle is read afterwards to place the menu below it.
    // popup() does not wait, and the menu deletes itself on closing.
    list_->scrollToCursor();
    const QRect row = list_->rowRect(*index);
    menu->popup(list_->viewport()->mapToGlobal(QPoint(row.left() + 24, row.bottom())));
}

// how is 1 to mark everything, 0 to clear and -1 to invert.
void CommanderPanel::setAllMarks(int how)
{
    if (!pane_)
        return;
    if (how > 0)
        pane_->selectAll();
    else if (how < 0)
        pane_->invertSelection();
    else
        pane_->setSelection({});
}

void CommanderPanel::moveCursor(qsizetype by, bool marking)
{
    const QList<QUrl>& all = rows();
    if (all.isEmpty())
        return;
    // A cursor that is missing or not listed counts as row 0, so Down then lands on row 1.
    const qsizetype index = cursor_ ? rowIndex(*cursor_).value_or(0) : 0;
    // The row being left is marked, not the one reached, and the parent row is never marked.
    if (marking && cursor_ && cursor_ != parentURL())
        toggleMark(*cursor_);
    // Clamped to the list: with 5 rows, a step of 19 from row 2 ends on row 4. A marking step on
    // the last row still toggles it but stays there, so a second one undoes the first.
    setCursor(all[std::clamp(index + by, qsizetype(0), all.size() - 1)]);
}

void CommanderPanel::toggleMark(const QUrl& url)
{
    if (!pane_)
        return;
    QSet<QUrl> marks = pane_->selection();
    // remove() tells whether the mark was there; if not, it is added. The work is done on a copy
    // and set in one go, so the pane's selection changes once.
    if (!marks.remove(url))
        marks.insert(url);
    pane_->setSelection(marks);
}

void CommanderPanel::openCursorRow()
{
    if (!cursor_ || !pane_)
        return;
    // Opening the parent row means going up, which also puts the cursor on the folder being left.
    if (cursor_ == parentURL()) {
        goUp();
        return;
    }
    if (const FileItem* found = item(*cursor_)) {
        const FileItem opened = *found; // opening may replace the listing
        pane_->openItem(opened);
    }
}

void CommanderPanel::goUp()
{
    if (!pane_ || !parentURL())
        return;
    // Unlike the pane's own goUp, nothing gets marked: a mark left on the
    // folder would make the next command act on it instead of the cursor.
    const QUrl left = pane_->url();
    // The folder left is read before this call, as navigating changes the pane's URL. Going up
    // from /home/a lists /home with the cursor on /home/a; the cursor may be set before that row
    // is listed, which works because it is a URL.
    pane_->navigate(*parentURL(), QSet<QUrl>{});
    setCursor(left);
}

bool CommanderPanel::typeAhead(const QString& text, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (text.isEmpty())
        return false;
    // Text with a single unsuitable character is refused whole and leaves the running search
    // untouched.
    for (const QChar c : text)
        if (!isTypeAheadCharacter(c))
            return false;
    const auto now = clock()();
    // Each key restarts the second. "r" and then "e" half a second later search for "re"; after a
    // longer pause "e" starts afresh.
    if (quickSearchTime_ && now - *quickSearchTime_ < std::chrono::seconds(1))
        quickSearch_ += text;
    else
        quickSearch_ = text;
    quickSearchTime_ = now;
    const QString prefix = quickSearch_.toLower();
    // Looks through the items from the top and ignores case, so the first match in the current
    // sort order wins, not the next one after the cursor. The parent row is not searched.
    if (pane_)
        for (const FileItem& candidate : pane_->items())
            if (candidate.name.toLower().startsWith(prefix)) {
                setCursor(candidate.url);
                return true;
            }
    // The failed text is kept, so another key within the second extends it. The key still counts
    // as handled.
    SystemBeep::beep();
    return true;
}

void CommanderPanel::sort(FileSort::Key key, bool isCurrent)
{
    focusSelf();
    if (!pane_)
        return;
    FileSort sort = pane_->sort();
    // isCurrent comes from the caller. Sorted by name, a click on the size cell gives size
    // ascending, and another click there gives size descending.
    if (isCurrent) {
        sort.ascending = !sort.ascending;
    } else {
        sort.key = key;
        sort.ascending = true;
    }
    pane_->setSort(sort);
}

void CommanderPanel::goHome()
{
    if (pane_)
        pane_->navigate(QUrl::fromLocalFile(QDir::homePath()), QSet<QUrl>{});
}

void CommanderPanel::rowTapped(const QUrl& url, Qt::KeyboardModifiers modifiers)
{
    focusSelf();
    // With Ctrl the mark is toggled and the cursor moves as well. A plain click leaves all marks
    // as they are.
    if (modifiers.testFlag(Qt::ControlModifier) && url != parentURL())
        toggleMark(url);
    setCursor(url);
}

QMenu* CommanderPanel::rowMenu(const QUrl& url, QWidget* parent)
{
    const FileItem* clicked = item(url);
    if (!clicked || !pane_)
        return nullptr;
    // A copy, since the pointer may not outlast a change of the listing while the menu is open.
    const FileItem clickedItem = *clicked;
    // A marked row stands for all marks, an unmarked one for itself alone: with A and B marked,
    // the menu on A acts on both and the menu on C only on C. The list is fixed when the menu is
    // built, so later changes of the marks do not alter what an entry acts on.
    const QList<FileItem> items = isMarked(url) ? pane_->selectedItems() : QList<FileItem>{clickedItem};
    QPointer<CommanderPanel> self(this);
    auto perform = [self, items](Kind kind) {
        return [self, items, kind] {
            if (self && self->model_)
                self->model_->perform(kind, items, self->paneIndex_);
        };
    };
    auto* menu = new QMenu(parent);
    // Callers only show the menu; it frees itself when closed. The entries hold the panel weakly
    // and check it before use.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto add = [menu](const QString& title, std::function<void()> action) {
        // Entries are connected with the menu as context, so they end with it.
        QObject::connect(menu->addAction(localized(title)), &QAction::triggered, menu, std::move(action));
    };
    add(u"Open"_s, [self, items] {
        if (self && self->pane_)
            self->pane_->open(items);
    });
    add(u"View (F3)"_s, [self, url] {
        if (!self)
            return;
        // Unlike the other entries this one does not pass the items on: cursor and active pane are
        // set first, and only then is the preview toggled.
        self->setCursor(url);
        self->activate();
        if (self->model_ && self->model_->toggleQuickLook)
            self->model_->toggleQuickLook();
    });
    add(u"Edit (F4)"_s, [items] { RuduzovaModel::editInTextEditor(items); });
    menu->addSeparator();
    add(u"Copy to Other Panel (F5)"_s, perform(Kind::copyToOtherPane));
    add(u"Move to Other Panel (F6)"_s, perform(Kind::moveToOtherPane));
    add(u"Rename (Shift+F6)"_s, perform(Kind::rename));
    menu->addSeparator();
    add(u"Show in File Manager"_s, perform(Kind::reveal));
    add(u"Copy Path"_s, perform(Kind::copyPath));
    add(u"Permissions and Group…"_s, perform(Kind::changePermissions));
    menu->addSeparator();
    add(u"Move to Trash (F8)"_s, perform(Kind::moveToTrash));
    return menu;
}

bool CommanderPanel::dropOnRow(const QMimeData* data, const QUrl& row, Qt::KeyboardModifiers modifiers)
{
    const FileItem* target = item(row);
    // The parent row has no item and is refused here like a file.
    if (!target || target->kind != ItemKind::folder)
        return false;
    QPointer<CommanderPanel> self(this);
    // The URL is copied because the callback may run after the listing has changed.
    const QUrl to = target->url;
    FileDrop::collectURLs(data, [self, to, modifiers](const QList<QUrl>& urls) {
        if (self)
            self->transferDrop(urls, to, modifiers);
    });
    // True means the drop was taken, not that a transfer will follow: transferDrop() may still
    // refuse it with a beep.
    return true;
}

bool CommanderPanel::dropOnPanel(const QMimeData* data, Qt::KeyboardModifiers modifiers)
{
    if (!pane_)
        return false;
    QPointer<CommanderPanel> self(this);
    // The folder is fixed at the moment of the drop, so navigating before the URLs arrive does not
    // redirect them.
    const QUrl to = pane_->url();
    FileDrop::collectURLs(data, [self, to, modifiers](const QList<QUrl>& urls) {
        if (self)
            self->transferDrop(urls, to, modifiers);
    });
    return true;
}

void CommanderPanel::transferDrop(const QList<QUrl>& urls, const QUrl& to, Qt::KeyboardModifiers modifiers)
{
    if (urls.isEmpty())
        return;
    const TransferKind kind = FileDrop::transferKind(urls, to, true, modifiers);
    // The kind is settled first because the check depends on it: whether a drop is allowed can
    // differ between a move and a copy.
    if (!FileDrop::canDrop(urls, to, kind == TransferKind::move)) {
        SystemBeep::beep();
        return;
    }
    if (!model_)
        return;
    // Only an accepted drop makes this pane the active one.
    model_->setActivePaneIndex(paneIndex_);
    if (model_->fileOperations)
        model_->fileOperations->transfer(urls, kind, to, false);
}

void CommanderPanel::setDropTarget(bool target)
{
    // Repeated calls with the same value during a drag cause no repaint.
    if (isDropTarget_ == target)
        return;
    isDropTarget_ = target;
    list_->viewport()->update();
}

void CommanderPanel::setFocusRequest(int request)
{
    catcher_->setFocusRequest(request);
}

void CommanderPanel::rebuildBanner()
{
    if (banner_) // the banner's own button may have led here: it goes on a later turn
        ChromeColors::retire(banner_);
    banner_ = nullptr;
    if (!pane_ || !pane_->lostShare())
        return;
    // A copy, so the texts and the address test below do not depend on the pane's own record.
    const PaneModel::LostShare share = *pane_->lostShare();
    banner_ = new QWidget(this);
    banner_->setAutoFillBackground(true);
    QPalette colours = banner_->palette();
    QColor orange(0xFF9500);
    orange.setAlphaF(0.2f);
    colours.setColor(QPalette::Window, orange);
    banner_->setPalette(colours);
    auto* row = new QHBoxLayout(banner_);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(8);
    auto* text = new QLabel(localizedFormat(u"“%@” is not connected"_s, {share.name}), banner_);
    QFont font = text->font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    text->setFont(font);
    row->addWidget(text);
    row->addStretch(1);
    QPointer<PaneModel> pane = pane_;
    // Without an address there is nothing to connect to, so only the way home is offered.
    if (share.address) {
        auto* again = new QPushButton(localized(u"Connect Again"_s), banner_);
        connect(again, &QPushButton::clicked, this, [pane] {
            if (pane)
                pane->reconnectLostShare();
        });
        row->addWidget(again);
    }
    auto* home = new QPushButton(localized(u"Go Home"_s), banner_);
    connect(home, &QPushButton::clicked, this, &CommanderPanel::goHome);
    row->addWidget(home);
    // Position 3 lies after the key catcher, drive bar and title line, hence just above the column
    // header. Anyone adding a widget above the header must adjust it.
    static_cast<QVBoxLayout*>(layout())->insertWidget(3, banner_);
}

void CommanderPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(RuduzovaPalette::current().separator.resolved(RuduzovaPalette::drawsDark()));
    // A one-pixel outline covers one pixel more than the rectangle's width and height, so both are
    // reduced: a panel 200 wide is drawn from 0 to 199.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
