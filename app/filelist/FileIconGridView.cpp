/*
 * Computes the grid's layout afresh from the viewport width, the item count and the scroll bar
 * whenever it is needed; no cell positions are stored. Painting, clicks, tooltips, drops and menus
 * go through the same pair, cellRect (index to rectangle) and indexAt (point to index), so what is
 * drawn and what is hit agree. Mouse and key handlers end in the pane's setSelection, and its
 * selectionChanged signal brings the repaint. A rename passes from handleClick's timer or the
 * pane's hook to startInlineRename, the name field and finishInlineRename, with renamingURL_ set
 * for as long as it runs.
 */
#include "FileIconGridView.h"

#include "app/menus/FileMenuEntry.h"
#include "app/explorer/PaneModel.h"
#include "app/filelist/FileDrop.h"
#include "app/filelist/IconCell.h"
#include "app/looks/OneLineText.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/StyledIcon.h"

#include "core/filemodel/StandardizedURL.h"
#include "core/platform/AppNotifications.h"
#include "app/platform/SystemBeep.h"
#include "app/platform/Pasteboard.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>
#include <QToolTip>

#include <cmath>

namespace {

// The keypad modifier is left out on purpose: some platforms set it on arrow keys, and handleKey
// must still see such a key as unmodified.
constexpr Qt::KeyboardModifiers gridCommandModifiers = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool isGridMenuToggle(const FileMenuAction& action)
{
    return action.kind == FileMenuAction::Kind::toggleTag || action.kind == FileMenuAction::Kind::openWith;
}

} // namespace

// The pane may be null, and pane_ turns null by itself when the pane is destroyed, so the methods
// test it before use.
FileIconGridView::FileIconGridView(PaneModel* pane, Callbacks callbacks, QWidget* parent)
    : QAbstractScrollArea(parent), pane_(pane), callbacks_(std::move(callbacks))
{
    setFrameShape(QFrame::NoFrame);
    // Neither the scroll area nor its viewport takes focus, so a click cannot draw the keyboard
    // away from the key catcher; takeFocus asks for it explicitly.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
    viewport()->setAcceptDrops(true);
    setAcceptDrops(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(20);

    // The hook's address also serves as this grid's mark of ownership on the pane;
    // removeRenameHook compares it.
    renameHook_ = new RenameHook(this);
    keyCatcher_ = new KeyCatcher(this);
    keyCatcher_->move(0, 0);
    keyCatcher_->onKey = [this](QKeyEvent* event) { return handleKey(event); };
    keyCatcher_->onFocus = [this] {
        if (callbacks_.onActivate)
            callbacks_.onActivate();
    };
    keyCatcher_->onCut = [this] { performOnSelection(FileMenuAction::Kind::cutToPasteboard); };
    keyCatcher_->onCopy = [this] { performOnSelection(FileMenuAction::Kind::copyToPasteboard); };
    keyCatcher_->onPaste = [this] { performOnSelection(FileMenuAction::Kind::paste); };
    keyCatcher_->onSelectAll = [this] {
        if (pane_)
            selectAllFileListItems(*pane_);
    };

    if (pane_) {
        // New items can change the number of rows and so need a relayout; a changed selection
        // moves nothing and needs just a repaint.
        connect(pane_, &PaneModel::itemsChanged, this, &FileIconGridView::itemsChanged);
        connect(pane_, &PaneModel::selectionChanged, viewport(), qOverload<>(&QWidget::update));
    }
    AppNotifications& notifications = AppNotifications::shared();
    connect(&notifications, &AppNotifications::ruduzovaStyleChanged, this, &FileIconGridView::lookChanged);
    connect(&notifications, &AppNotifications::iconStyleChanged, this, &FileIconGridView::lookChanged);
    // Sets the scroll range and columnCount_ now, so that both hold sensible values before the
    // first resize or show event.
    relayout();
}

FileIconGridView::~FileIconGridView()
{
    // The pane can outlive the grid, so the rename function must not stay behind on it.
    removeRenameHook();
}

int FileIconGridView::columnCount(double width)
{
    // n columns need 96n + 6(n − 1) + 20 pixels; solved for n that is (width − 14) / 102. A width
    // of 500 gives 486 / 102 = 4.76, so 4 columns; a width of 80 gives 0, raised to 1 so that
    // nothing divides by zero.
    return std::max(1, int(std::floor((width - 2 * gridPadding + columnSpacing) / (minimumColumnWidth + columnSpacing))));
}

FileIconGridView::Metrics FileIconGridView::metrics() const
{
    Metrics m;
    const double width = viewport()->width();
    m.columns = columnCount(width);
    const double available = width - 2 * gridPadding - columnSpacing * (m.columns - 1);
    // Leftover width goes into the columns first, up to the maximum. At 500 wide, 462 pixels are
    // shared by 4 columns of 115.5. At 200 wide there is one column, whose 180 pixels are cut to
    // 120, and the remainder becomes margin.
    m.columnWidth = std::clamp(available / m.columns, minimumColumnWidth, maximumColumnWidth);
    const double gridWidth = m.columns * m.columnWidth + columnSpacing * (m.columns - 1);
    // Centres what the clamp left over: (200 − 120) / 2 = 40 in the one-column case. In a viewport
    // narrower than one column the padding wins, and the column runs off the right edge instead of
    // starting at a negative x.
    m.left = std::max(gridPadding, (width - gridWidth) / 2);
    const qsizetype count = pane_ ? pane_->items().size() : 0;
    // Division rounded up: 9 items in 4 columns make (9 + 3) / 4 = 3 rows, and no items make 0.
    m.rows = int((count + m.columns - 1) / m.columns);
    return m;
}

void FileIconGridView::relayout()
{
    const Metrics m = metrics();
    // Kept for handleKey, where Up and Down step by this many items.
    columnCount_ = columnCount(viewport()->width());
    // One fewer gap than rows; the empty case is separate, since the formula would otherwise count
    // a gap of −1 and the padding.
    const double content = m.rows == 0 ? 0 : 2 * gridPadding + m.rows * IconCell::cellSize + (m.rows - 1) * rowSpacing;
    const int height = viewport()->height();
    // Rounded up so that the last fraction of a pixel can be scrolled to. A new range may show or
    // hide the scroll bar, which resizes the viewport and leads back here through resizeEvent.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(content)) - height));
    verticalScrollBar()->setPageStep(std::max(1, height));
    // A new column count moves the edited cell even when the scroll value stays the same, so the
    // field is placed again here.
    placeField();
    viewport()->update();
}

// Does not check the index; callers do. With 4 columns, index 6 is row 1, column 2. The cell is
// centred in its column, and subtracting the scroll value makes y negative for cells above the
// view.
QRectF FileIconGridView::cellRect(int index) const
{
    const Metrics m = metrics();
    const int row = index / m.columns;
    const int column = index % m.columns;
    const double x = m.left + column * (m.columnWidth + columnSpacing) + (m.columnWidth - IconCell::cellSize) / 2;
    const double y = gridPadding + row * (IconCell::cellSize + rowSpacing) - verticalScrollBar()->value();
    return QRectF(x, y, IconCell::cellSize, IconCell::cellSize);
}

int FileIconGridView::indexAt(const QPoint& point) const
{
    if (!pane_)
        return -1;
    const Metrics m = metrics();
    const double y = point.y() + verticalScrollBar()->value() - gridPadding;
    // Must come before the conversion to int, which cuts toward zero and would turn a point just
    // above the first row into row 0. The same holds for x below.
    if (y < 0)
        return -1;
    const int row = int(y / (IconCell::cellSize + rowSpacing));
    const double x = point.x() - m.left;
    if (x < 0)
        return -1;
    const int column = int(x / (m.columnWidth + columnSpacing));
    if (column >= m.columns)
        return -1;
    const int index = row * m.columns + column;
    if (index >= pane_->items().size())
        return -1;
    // The division finds a slot, which includes the spacing and the column's side margins; just
    // the cell's own square counts as a hit, and the rest is background.
    return cellRect(index).contains(point) ? index : -1;
}

// Needs a live pane and a valid index; labelRect, labelLines and paintEvent check both beforehand.
IconCell FileIconGridView::cellFor(int index) const
{
    IconCell cell;
    cell.item = pane_->items().at(index);
    cell.isSelected = pane_->selection().contains(cell.item.url);
    cell.isEditing = renamingURL_ && *renamingURL_ == cell.item.url;
    return cell;
}

QRectF FileIconGridView::labelRect(int index) const
{
    // The empty rectangle contains no point, so a bad index can't pass for a click on a name.
    if (!pane_ || index < 0 || index >= pane_->items().size())
        return {};
    return cellFor(index).geometry(cellRect(index).topLeft()).label;
}

QStringList FileIconGridView::labelLines(int index) const
{
    if (!pane_ || index < 0 || index >= pane_->items().size())
        return {};
    return cellFor(index).geometry(cellRect(index).topLeft()).lines;
}

bool FileIconGridView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QAbstractScrollArea::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const int index = indexAt(help->pos());
    // indexAt gives −1 without a pane, so an index of 0 or more also proves that pane_ can be used
    // here.
    const QString name = index >= 0 ? pane_->items().at(index).name : QString();
    if (oneLineText(name) != name)
        QToolTip::showText(help->globalPos(), name, viewport());
    else
        QToolTip::hideText();
    return true;
}

ThumbnailIcon& FileIconGridView::pictureFor(const FileItem& item)
{
    // The lookup inserts an empty entry for a new URL, which is filled just below; later paints
    // find the same picture again.
    std::shared_ptr<ThumbnailIcon>& picture = pictures_[item.url];
    if (!picture) {
        // The repaint callback watches the viewport through a guarded pointer, so a call that
        // comes after the viewport is gone does nothing.
        QPointer<QWidget> port = viewport();
        picture = std::make_shared<ThumbnailIcon>(IconCell::pictureSize, [port] {
            if (port)
                port->update();
        });
    }
    // Called on each paint and not just at creation, so an item that changed under the same URL
    // reaches its existing picture.
    picture->show(item);
    return *picture;
}

void FileIconGridView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const bool dark = RuduzovaPalette::drawsDark();
    painter.fillRect(event->rect(), PaletteColor::system(PaletteColor::Role::textBackground).resolved(dark));
    if (pane_) {
        const QList<FileItem>& items = pane_->items();
        const Metrics m = metrics();
        const double rowHeight = IconCell::cellSize + rowSpacing;
        // The exposed strip in grid coordinates: scrolling is added and the padding taken off, so
        // that dividing by the row height gives row numbers.
        const double top = verticalScrollBar()->value() + event->rect().top() - gridPadding;
        const double bottom = verticalScrollBar()->value() + event->rect().bottom() - gridPadding;
        const int firstRow = std::max(0, int(std::floor(top / rowHeight)));
        // With no items this is −1 and the loop does not run.
        const int lastRow = std::min(m.rows - 1, int(std::floor(bottom / rowHeight)));
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int column = 0; column < m.columns; ++column) {
                const int index = row * m.columns + column;
                // The last row may be short: 9 items in 4 columns leave one cell in row 2.
                if (index >= items.size())
                    break;
                const IconCell cell = cellFor(index);
                const IconCell::Geometry geometry = cell.geometry(cellRect(index).topLeft());
                cell.paint(painter, geometry, pictureFor(cell.item), dark);
            }
        }
    }
    if (isDropTarget_) {
        painter.setPen(QPen(PaletteColor::system(PaletteColor::Role::accent).resolved(dark), 3, Qt::SolidLine,
                            Qt::FlatCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the 3 pixel pen, so that the whole frame falls inside the viewport.
        painter.drawRect(QRectF(viewport()->rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

void FileIconGridView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// The offsets are not needed, because cellRect reads the scroll bar itself. The name field is a
// real child widget and does not move with the painted cells, so it is placed by hand.
void FileIconGridView::scrollContentsBy(int, int)
{
    placeField();
    viewport()->update();
}

void FileIconGridView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    // Has to precede revealSelection: the scroll bar limits values to its range, and an outdated
    // range would stop the scroll short.
    relayout();
    // Not when the window only comes back from being minimized: the view
    // stays where the user left it.
    if (!event->spontaneous())
        revealSelection();
    // Whichever view came on screen last holds the pane's rename function.
    installRenameHook();
}

void FileIconGridView::hideEvent(QHideEvent* event)
{
    QAbstractScrollArea::hideEvent(event);
    removeRenameHook();
}

void FileIconGridView::installRenameHook()
{
    if (!pane_)
        return;
    // The pane keeps this function, so it must survive the grid's end; it then answers false.
    QPointer<FileIconGridView> self(this);
    pane_->beginInlineRename = [self](const QUrl& url) { return self && self->startInlineRename(url); };
    pane_->inlineRenameOwner = renameHook_;
}

void FileIconGridView::removeRenameHook()
{
    // Another view of the same pane may have installed its own hook before this one is hidden;
    // that one must stay.
    if (!pane_ || pane_->inlineRenameOwner != renameHook_)
        return;
    pane_->beginInlineRename = nullptr;
    pane_->inlineRenameOwner = nullptr;
}

void FileIconGridView::itemsChanged()
{
    if (!pane_)
        return;
    QSet<QUrl> listed;
    for (const FileItem& item : pane_->items())
        listed.insert(item.url);
    // Drops pictures of items no longer listed, which would otherwise pile up as the pane moves
    // from folder to folder. erase returns the next valid iterator, so the loop must not advance a
    // second time.
    for (auto it = pictures_.begin(); it != pictures_.end();)
        it = listed.contains(it.key()) ? std::next(it) : pictures_.erase(it);
    // Once the item has left the listing there is no cell for the field to lie on, so the rename
    // ends.
    if (renamingURL_ && !listed.contains(*renamingURL_) && field_)
        delete field_.data(); // hands back a cancel
    relayout();
}

void FileIconGridView::lookChanged()
{
    // The next paint makes new pictures in the new look, for the visible cells.
    pictures_.clear();
    viewport()->update();
}

void FileIconGridView::takeFocus()
{
    if (callbacks_.onActivate)
        callbacks_.onActivate();
    // The number grows with every call, so a repeated request differs from the one before it.
    keyCatcher_->setFocusRequest(++focusRequest_);
}

void FileIconGridView::setCursor(std::optional<int> cursor)
{
    // The value is stored even when no item stands there; only the scrolling depends on the item
    // existing.
    cursor_ = cursor;
    if (cursor && pane_ && *cursor >= 0 && *cursor < pane_->items().size())
        scrollToIndex(*cursor);
}

void FileIconGridView::scrollToIndex(int index)
{
    const QRectF cell = cellRect(index);
    QScrollBar* bar = verticalScrollBar();
    const int height = viewport()->height();
    // Scrolls by the least amount that shows the cell, rounded outward so that no fraction stays
    // hidden: a top of −12.5 scrolls back 13, and a bottom of 350.4 in a height of 300 scrolls on
    // 51. The top is tested first, so a cell cut off at both ends shows its upper part.
    if (cell.top() < 0)
        bar->setValue(bar->value() + int(std::floor(cell.top())));
    else if (cell.bottom() > height)
        bar->setValue(bar->value() + int(std::ceil(cell.bottom() - height)));
}

void FileIconGridView::revealSelection()
{
    if (!pane_ || pane_->selection().isEmpty())
        return;
    const QList<FileItem>& items = pane_->items();
    for (int index = 0; index < items.size(); ++index) {
        if (pane_->selection().contains(items.at(index).url)) {
            scrollToIndex(index);
            return;
        }
    }
}

void FileIconGridView::handleClick(int index, bool onName, Qt::KeyboardModifiers modifiers)
{
    if (!pane_ || index < 0 || index >= pane_->items().size())
        return;
    // A copy, because takeFocus runs the onActivate callback before the item is used for the last
    // time.
    const FileItem item = pane_->items().at(index);
    // Must be worked out before the selection changes below. The click that selects an item finds
    // it unselected and so does not start a rename; a later click on the name does.
    const bool eligible = onName && !renamingURL_ && pane_->selection() == QSet<QUrl>{item.url} && item.isWritable
                          && !(modifiers & gridCommandModifiers);
    // Whatever click this is, it calls off a rename still waiting for its timer.
    pendingRename_ = 0;
    if (renamingURL_)
        return;
    takeFocus();
    if (eligible) {
        // A running timer is not stopped; it finds itself outdated. If token 1 is waiting and a
        // further click sets token 2, the first timer sees 2 and returns. Tokens start at 1, so 0
        // can mean that none is waiting.
        const quint64 token = ++nextToken_;
        pendingRename_ = token;
        // Longer than the double-click interval, so that a second click can still make it a double
        // click: 400 ms would give 550.
        const int delay = QApplication::styleHints()->mouseDoubleClickInterval() + renameExtraDelayMs;
        QTimer::singleShot(delay, this, [this, token, url = item.url] {
            if (pendingRename_ != token)
                return;
            pendingRename_ = 0;
            // The arrow keys can change the selection during the wait without touching the token,
            // so it is checked again.
            if (pane_ && pane_->selection() == QSet<QUrl>{url})
                startInlineRename(url);
        });
    }
    const qsizetype count = pane_->items().size();
    if (modifiers & Qt::ControlModifier) {
        QSet<QUrl> selection = pane_->selection();
        // remove returns false when the item was not selected, and then it is added.
        if (!selection.remove(item.url))
            selection.insert(item.url);
        anchor_ = index;
        pane_->setSelection(selection);
    } else if ((modifiers & Qt::ShiftModifier) && anchor_ && *anchor_ >= 0 && *anchor_ < count) {
        // The anchor stays where it is, so further Shift clicks stretch or shrink the range from
        // the same item.
        selectRange(*anchor_, index);
    } else {
        // Also reached by a Shift click without a usable anchor, which then acts as a plain click.
        anchor_ = index;
        pane_->setSelection({item.url});
    }
    setCursor(index);
}

void FileIconGridView::backgroundClick()
{
    takeFocus();
    if (pane_)
        pane_->setSelection({});
    // Without a cursor and a selection, the next arrow key goes to the first item. The anchor is
    // kept.
    cursor_.reset();
}

void FileIconGridView::doubleClick(int index)
{
    // The first press of a double click on a selected name has already set the rename timer;
    // clearing the token keeps the field from opening after the item does.
    pendingRename_ = 0;
    if (pane_ && index >= 0 && index < pane_->items().size())
        pane_->openItem(pane_->items().at(index));
}

void FileIconGridView::selectRange(int from, int to)
{
    if (!pane_)
        return;
    const QList<FileItem>& items = pane_->items();
    // The ends may come in either order: from 5 to 2 selects 2 to 5. Ends outside the list are cut
    // off.
    const int low = std::max(0, std::min(from, to));
    const int high = std::max(from, to);
    QSet<QUrl> selection;
    for (int i = low; i <= high && i < items.size(); ++i)
        selection.insert(items.at(i).url);
    pane_->setSelection(selection);
}

void FileIconGridView::moveCursor(int delta, bool extending)
{
    if (!pane_ || pane_->items().isEmpty())
        return;
    const QList<FileItem>& items = pane_->items();
    const int count = int(items.size());
    int target = 0;
    if (!cursor_) {
        const QSet<QUrl>& selection = pane_->selection();
        std::optional<int> first;
        for (int i = 0; i < count && !first; ++i)
            if (selection.contains(items.at(i).url))
                first = i;
        // Without a cursor the step counts from the first selected item; with nothing selected the
        // cursor lands on item 0, whatever the direction.
        target = first ? *first + delta : 0;
    } else {
        target = *cursor_ + delta;
    }
    // A step past either end stops at the outermost item: with 10 items in 4 columns, Down from 8
    // aims at 12 and lands on 9.
    target = std::clamp(target, 0, count - 1);
    setCursor(target);
    // Extending leaves the anchor alone. Without a usable anchor even a Shift step selects the
    // single target and sets the anchor there for the next one.
    if (extending && anchor_ && *anchor_ >= 0 && *anchor_ < count) {
        selectRange(*anchor_, target);
        return;
    }
    anchor_ = target;
    pane_->setSelection({items.at(target).url});
}

bool FileIconGridView::handleKey(QKeyEvent* event)
{
    if (!pane_)
        return false;
    // Tested first, so that a menu request does not reach the shared key table.
    if (isContextMenuKey(*event)) {
        openKeyboardContextMenu(viewport(), QPoint(-1, -1)); // the item is chosen by contextMenuEvent
        return true;
    }
    const Qt::KeyboardModifiers held = event->modifiers() & gridCommandModifiers;
    if (held == Qt::NoModifier || held == Qt::ShiftModifier) {
        const bool extending = held == Qt::ShiftModifier;
        switch (event->key()) {
        case Qt::Key_Left:
            moveCursor(-1, extending);
            return true;
        case Qt::Key_Right:
            moveCursor(1, extending);
            return true;
        case Qt::Key_Down:
            moveCursor(columnCount_, extending);
            return true;
        case Qt::Key_Up:
            moveCursor(-columnCount_, extending);
            return true;
        default:
            break;
        }
    }
    QPointer<FileIconGridView> self(this);
    // Arrows with Ctrl, Alt or Meta also end up here. The list handed to the callback is ignored;
    // performOnSelection reads the selection itself.
    return handleFileListKey(*event, *pane_, [self](const FileMenuAction& action, const QList<FileItem>&) {
        if (self)
            self->performOnSelection(action);
    });
}

void FileIconGridView::performOnSelection(const FileMenuAction& action)
{
    if (pane_ && callbacks_.performMenu)
        callbacks_.performMenu(action, pane_->selectedItems());
}

// ---------------------------------------------------------------- rename

bool FileIconGridView::startInlineRename(const QUrl& url)
{
    // One rename at a time: a second request is refused and leaves the open field as it is.
    if (renamingURL_ || !pane_)
        return false;
    const QList<FileItem>& items = pane_->items();
    int index = -1;
    for (int i = 0; i < items.size() && index < 0; ++i)
        if (items.at(i).url == url)
            index = i;
    if (index < 0)
        return false;
    pendingRename_ = 0;
    // Has to be set before placeField, which finds the cell by this URL; scrolling first spares
    // the field a move.
    renamingURL_ = url;
    scrollToIndex(index);
    // Copied for the completion, which runs after the user has typed, when the listing may have
    // changed.
    const FileItem item = items.at(index);
    QPointer<FileIconGridView> self(this);
    field_ = new InlineNameField(item.name, item.kind == ItemKind::folder,
                                 [self, item](std::optional<QString> name) {
                                     if (self)
                                         self->finishInlineRename(item, name);
                                 },
                                 viewport());
    placeField();
    field_->show();
    viewport()->update();
    return true;
}

void FileIconGridView::placeField()
{
    if (!field_ || !renamingURL_ || !pane_)
        return;
    const QList<FileItem>& items = pane_->items();
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).url == *renamingURL_) {
            // Rounded outward to whole pixels, so that the field covers the entire label.
            field_->setGeometry(labelRect(i).toAlignedRect());
            return;
        }
    }
}

void FileIconGridView::finishInlineRename(const FileItem& item, const std::optional<QString>& newName)
{
    renamingURL_.reset();
    if (field_) {
        field_->hide();
        // This call can come from the field's own code, so the field is hidden at once but deleted
        // later, when that code has returned.
        field_->deleteLater();
        field_ = nullptr;
    }
    viewport()->update();
    // Cancelled, blank and unchanged names start no operation. Trimming serves the blank test
    // alone; the name is passed on with its spaces.
    if (newName && !newName->trimmed().isEmpty() && *newName != item.name && callbacks_.performMenu)
        callbacks_.performMenu(FileMenuAction::renameTo(*newName), {item});
    // The field held the keyboard, so it goes back to the grid even after a cancel.
    takeFocus();
}

// ---------------------------------------------------------------- mouse

void FileIconGridView::mousePressEvent(QMouseEvent* event)
{
    pressIndex_ = -1;
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const int index = indexAt(point);
    if (index < 0) {
        backgroundClick();
        return;
    }
    // Remembered for mouseMoveEvent, which starts a drag once the pointer is far enough from this
    // point.
    pressIndex_ = index;
    pressPoint_ = point;
    handleClick(index, labelRect(index).contains(point), event->modifiers());
}

void FileIconGridView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || pressIndex_ < 0 || !pane_
        || (event->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance())
        return;
    const int index = pressIndex_;
    // Cleared before the drag, so that one press starts no more than one.
    pressIndex_ = -1;
    // The list may have become shorter between the press and this move.
    if (index >= pane_->items().size())
        return;
    // exec below runs its own event loop, in which the rename timer could otherwise fire in the
    // middle of the drag.
    pendingRename_ = 0;
    const FileItem item = pane_->items().at(index);
    auto* drag = new QDrag(this);
    drag->setMimeData(Pasteboard::fileURLData({item.url}));
    drag->setPixmap(styledIcon(item).pixmap(48, 48));
    // Offers both actions with move as the default; the receiving side makes the choice.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

void FileIconGridView::mouseReleaseEvent(QMouseEvent* event)
{
    pressIndex_ = -1;
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void FileIconGridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int index = indexAt(event->position().toPoint());
    if (index >= 0)
        doubleClick(index);
}

void FileIconGridView::contextMenuEvent(QContextMenuEvent* event)
{
    // A menu asked for from the keyboard (the Menu key, Shift+F10) is the
    // first selected item's, shown at its cell, else the folder's; where the
    // request came from says nothing. The desktop sends the Menu key as such
    // a request to the key catcher before the key itself.
    int index = -1;
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        index = firstSelectedIndex();
        if (index >= 0) {
            // Must come before cellRect, whose result depends on the scroll value, or the menu
            // would open where the cell used to be.
            scrollToIndex(index);
            at = viewport()->mapToGlobal(cellRect(index).center().toPoint());
        }
    } else {
        index = indexAt(event->pos());
    }
    QMenu menu(this);
    buildMenu(menu, index);
    // buildMenu adds nothing without a pane or a menuEntries callback, and then no empty menu pops
    // up.
    if (!menu.isEmpty())
        menu.exec(at);
}

int FileIconGridView::firstSelectedIndex() const
{
    if (!pane_)
        return -1;
    const QList<FileItem>& items = pane_->items();
    for (int i = 0; i < items.size(); ++i)
        if (pane_->selection().contains(items.at(i).url))
            return i;
    return -1;
}

void FileIconGridView::buildMenu(QMenu& menu, int index)
{
    if (!pane_ || !callbacks_.menuEntries)
        return;
    QList<FileItem> targets;
    if (index >= 0 && index < pane_->items().size()) {
        const FileItem& item = pane_->items().at(index);
        // A click on a selected item means the whole selection; on another item it means that item
        // alone, and the selection stays unchanged. The background gives an empty list.
        targets = pane_->selection().contains(item.url) ? pane_->selectedItems() : QList<FileItem>{item};
    }
    QPointer<FileIconGridView> self(this);
    // The targets are captured with the menu, so the command acts on the items the menu was built
    // for even if the selection changes while it is open.
    addMenuEntries(menu, callbacks_.menuEntries(targets), false, [self, targets](const FileMenuAction& action) {
        if (self && self->callbacks_.performMenu)
            self->callbacks_.performMenu(action, targets);
    });
}

// Goes one level deep: entries inside a submenu are added flat, and icons and check marks appear
// just there.
void FileIconGridView::addMenuEntries(QMenu& menu, const QList<FileMenuEntry>& entries, bool inSubmenu,
                                      const std::function<void(const FileMenuAction&)>& run)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const FileMenuEntry& entry = entries.at(i);
        // The test on i keeps a separator from standing at the top of the menu.
        if (i > 0 && entry.startsGroup)
            menu.addSeparator();
        if (!inSubmenu && !entry.children.isEmpty()) {
            QMenu* submenu = menu.addMenu(entry.title);
            addMenuEntries(*submenu, entry.children, true, run);
            continue;
        }
        QAction* action = nullptr;
        if (!inSubmenu) {
            action = menu.addAction(entry.title);
        } else {
            const bool toggle = isGridMenuToggle(entry.action);
            // A menu check mark is either on or off, so a state that holds for some of the items
            // is shown by a dash before the title, with the mark off.
            const QString title = toggle && entry.state == Qt::PartiallyChecked ? QStringLiteral("\u2013 ") + entry.title
                                                                                : entry.title;
            // A tag shows its state on its colour dot as well: a tick, a dash
            // for some of the items, nothing for none.
            const bool tagEntry = entry.action.kind == FileMenuAction::Kind::toggleTag;
            if (entry.icon)
                action = menu.addAction(*entry.icon, title);
            else if (tagEntry)
                action = menu.addAction(tagMenuIcon(entry.state, entry.tint, menu.palette().color(QPalette::Text)),
                                        title);
            else
                action = menu.addAction(title);
            if (toggle) {
                action->setCheckable(true);
                action->setChecked(entry.state == Qt::Checked);
            }
        }
        // Copied, because the entry list may be gone by the time the action is triggered.
        const FileMenuAction chosen = entry.action;
        QObject::connect(action, &QAction::triggered, &menu, [run, chosen] { run(chosen); });
    }
}

// ---------------------------------------------------------------- drops

std::optional<QUrl> FileIconGridView::dropDestination(const QPoint& point) const
{
    if (!pane_)
        return std::nullopt;
    const int index = indexAt(point);
    // Gaps and margins between the cells count as the pane's own folder too, since indexAt gives
    // −1 there.
    if (index < 0)
        return pane_->url();
    const FileItem& item = pane_->items().at(index);
    if (item.kind == ItemKind::folder)
        return item.url;
    return std::nullopt;
}

void FileIconGridView::dropFiles(const QList<QUrl>& urls, const QUrl& into)
{
    // Nothing to transfer is not a refusal, so there is no beep.
    if (urls.isEmpty())
        return;
    // The modifier keys are read at this point, when the URLs have arrived, and not when the drag
    // began.
    if (const std::optional<TransferKind> kind = FileDrop::acceptedKind(urls, into, true)) {
        if (callbacks_.onDrop)
            callbacks_.onDrop(urls, into, *kind);
    } else {
        SystemBeep::beep();
    }
}

void FileIconGridView::dragEnterEvent(QDragEnterEvent* event)
{
    if (Pasteboard::localFileURLs(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // The enter event has to be accepted for the move and drop events to follow.
    event->acceptProposedAction();
    isDropTarget_ = true;
    viewport()->update();
}

void FileIconGridView::dragMoveEvent(QDragMoveEvent* event)
{
    // Looks at the cell under the pointer alone; whether these items may go there is decided in
    // dropFiles, after the drop.
    if (dropDestination(event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileIconGridView::dragLeaveEvent(QDragLeaveEvent* event)
{
    isDropTarget_ = false;
    viewport()->update();
    event->accept();
}

void FileIconGridView::dropEvent(QDropEvent* event)
{
    // A drop is not followed by a leave event, so the frame must be cleared here as well.
    isDropTarget_ = false;
    viewport()->update();
    const std::optional<QUrl> into = dropDestination(event->position().toPoint());
    if (!into) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    QPointer<FileIconGridView> self(this);
    // The destination is fixed by value now: the URLs come in a later turn, when another item may
    // stand under the same point.
    FileDrop::collectURLs(event->mimeData(), [self, destination = *into](QList<QUrl> urls) {
        if (self)
            self->dropFiles(urls, destination);
    });
}
