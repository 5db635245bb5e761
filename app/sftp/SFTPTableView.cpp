/*
 * Shows a remote folder as a table and turns input into calls. sync() copies the model's entries
 * into Rows, then selects the rows whose names are in the model's selection;
 * tableSelectionChanged() carries the user's selection back, with `isSyncing_` keeping the two
 * from answering each other. Texts and locks are worked out on demand: Rows serves tooltips and
 * accessibility, Delegate paints, and both ask cellText() and showsLock(). Selections are matched
 * by name, since row numbers shift when the entries change. A callback is tested before it is
 * called, so the host may leave it unset.
 */
#include "SFTPTableView.h"

#include "ServerTable.h"
#include "app/platform/Pasteboard.h"
#include "app/remotefolder/ServerItemMenu.h"
#include "app/remotefolder/ServerListKeys.h"
#include "app/filelist/ListDates.h"
#include "app/localization/Localization.h"
#include "app/looks/CommandMenu.h"
#include "app/looks/OneLineText.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/StyledIcon.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/WindowsHeaderView.h"
#include "app/looks/WindowsRowView.h"
#include "app/remote/SFTPModel.h"
#include "core/localization/ByteCount.h"
#include "core/remote/RemoteAccess.h"
#include "core/remote/RemotePath.h"

#include <QAbstractTableModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeDatabase>
#include <QPainter>
#include <QResizeEvent>
#include <QSet>
#include <QStyledItemDelegate>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sftptable {

// Measures of the Name cell in logical pixels. For an unlocked cell at x 0, 200 wide, the icon
// covers 2 to 17, the text starts at 24 (2 + 16 + 6) and ends before 196 (200 - 4). A lock takes
// 184 to 195 and moves the text's end to 180.
constexpr int iconLeading = 2;
constexpr int iconSize = 16;
constexpr int textAfterIcon = 6;
constexpr int cellInset = 4;
constexpr int lockWidth = 12;

// The values index columns() and are the model's section numbers, so both lists must keep the same
// order.
enum Column { name, size, modified, permissions, owner };

QIcon entryIcon(const RemoteEntry& entry)
{
    switch (entry.kind) {
    case RemoteEntry::Kind::folder:
        return drawnStyleIcon(std::nullopt);
    case RemoteEntry::Kind::link:
        return SymbolImage::icon(u"link"_s);
    case RemoteEntry::Kind::file:
        break;
    }
    // Shared by all calls, so the type database is not set up again for each painted row.
    static const QMimeDatabase database;
    // Matches by the name's extension alone: the file lies on the server, and its content cannot
    // be looked at here.
    const QMimeType type = database.mimeTypeForFile(entry.name, QMimeDatabase::MatchExtension);
    if (type.isDefault())
        return workspaceIcon(u"application-x-generic"_s);
    return workspaceIcon(type.iconName(), type.genericIconName());
}

QFont permissionsFont(const QFont& base)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    // Takes over the base weight so that the fixed-width text follows the cell's font in boldness;
    // the size stays at 11 pixels whatever the base has.
    font.setWeight(base.weight());
    return font;
}

} // namespace sftptable

// The rows snapshot as an item model: texts, tooltips and the lock's
// accessible description; painting is the delegate's.
class SFTPTableView::Rows final : public QAbstractTableModel {
public:
    Rows(SFTPTableView* table) : QAbstractTableModel(table), table_(table) {}

    QList<RemoteEntry> rows;

    // A model reset makes the view drop its selection and current row, which is why sync() selects
    // again after calling this.
    void reset(const QList<RemoteEntry>& entries)
    {
        beginResetModel();
        rows = entries;
        endResetModel();
    }

    // A valid parent has no rows: the table is flat, and Qt asks with the invalid index for the
    // top level.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(columns().size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rows.size())
            return {};
        switch (role) {
        case Qt::DisplayRole:
            return table_->cellText(index.row(), index.column());
        case Qt::ToolTipRole: {
            const RemoteEntry& entry = rows.at(index.row());
            const QString help = table_->callbacks_.help ? table_->callbacks_.help(entry) : QString();
            // The name as it is, where the cell shows it with marks.
            if (index.column() != sftptable::name || oneLineText(entry.name) == entry.name)
                return help;
            return help.isEmpty() ? entry.name : entry.name + u'\n' + help;
        }
        // The lock is only painted, so a screen reader learns of it here, by the same showsLock()
        // test that the painting uses.
        case Qt::AccessibleDescriptionRole:
            if (index.column() == sftptable::name && table_->showsLock(index.row()))
                return localized(u"Read-only"_s);
            return {};
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= columns().size())
            return {};
        if (role == Qt::DisplayRole)
            return localized(columns().at(section).title);
        // The Size title sits at the right, over figures that the delegate aligns the same way.
        // The flags go out as an int, the form in which a view reads this role.
        if (role == Qt::TextAlignmentRole)
            return Qt::Alignment((section == sftptable::size ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter).toInt();
        return {};
    }

private:
    SFTPTableView* table_;
};

// Paints each cell over its share of the row's selection, drawn in the
// current look across the whole row.
class SFTPTableView::Delegate final : public QStyledItemDelegate {
public:
    Delegate(SFTPTableView* table) : QStyledItemDelegate(table), table_(table) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        // Guards the rows().at(row) below against an index that no longer fits the snapshot.
        if (row < 0 || row >= table_->rows().size())
            return;
        const bool dark = RuduzovaPalette::drawsDark();
        const bool selected = option.state & QStyle::State_Selected;
        const QRect cell = option.rect;
        painter->save();
        painter->setClipRect(cell);
        // The selection is drawn for the full row from x 0 and clipped to this cell, so
        // neighbouring cells join without inner edges. The width reaches the farther of the
        // viewport's edge and the last column's: with a 500 wide viewport, 700 of columns and a
        // scroll of 100 it is max(500, 600) = 600.
        if (selected) {
            const int width = std::max(table_->viewport()->width(),
                                       table_->horizontalHeader()->length() - table_->horizontalOffset());
            WindowsRowView::drawSelection(*painter, QRectF(0, cell.y(), width, cell.height()), dark);
        }
        // Empty when the row is unselected or the look has no selection text colour of its own;
        // the value_or() calls below then fall back to the ordinary label colours.
        const std::optional<QColor> selectedText = selected ? WindowsRowView::selectedTextColor(dark) : std::nullopt;
        const QString text = table_->cellText(row, index.column());
        if (index.column() == sftptable::name) {
            const QRect iconRect(cell.x() + sftptable::iconLeading, cell.y() + (cell.height() - sftptable::iconSize) / 2,
                                 sftptable::iconSize, sftptable::iconSize);
            sftptable::entryIcon(table_->rows().at(row)).paint(painter, iconRect);
            // QRect::right() is the last pixel inside the rectangle, hence the + 1 here and in the
            // next line.
            const int left = iconRect.right() + 1 + sftptable::textAfterIcon;
            int right = cell.right() + 1 - sftptable::cellInset;
            if (table_->showsLock(row)) {
                const QRect lock(right - sftptable::lockWidth, cell.y() + (cell.height() - sftptable::lockWidth) / 2,
                                 sftptable::lockWidth, sftptable::lockWidth);
                // The symbol is rendered in device pixels and drawn into a logical rectangle: at a
                // ratio of 1.5 the 12 pixel lock is made 18 wide, which keeps it sharp.
                const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
                const QImage image = SymbolImage::tinted(u"lock.fill"_s, (QSizeF(lock.size()) * ratio).toSize(),
                                                         PaletteColor::system(PaletteColor::Role::orange).resolved(dark));
                if (!image.isNull())
                    painter->drawImage(lock, image);
                // Moved even when the image is null, so the text's space depends on the lock's
                // state and not on whether the symbol could be made.
                right = lock.x() - sftptable::cellInset;
            }
            painter->setFont(option.font);
            painter->setPen(selectedText.value_or(PaletteColor::system(PaletteColor::Role::label).resolved(dark)));
            // In a very narrow column the icon and lock can pass each other; the width then stops
            // at 0 instead of going negative.
            const QRect area(left, cell.y(), std::max(0, right - left), cell.height());
            painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              option.fontMetrics.elidedText(text, Qt::ElideMiddle, area.width()));
        } else {
            QFont font = option.font;
            if (index.column() == sftptable::permissions)
                font = sftptable::permissionsFont(option.font);
            painter->setFont(font);
            painter->setPen(
                selectedText.value_or(PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(dark)));
            const QRect area = cell.adjusted(sftptable::cellInset, 0, -sftptable::cellInset, 0);
            // The elision below measures with `font` and not with option.fontMetrics, because the
            // Permissions column uses another font than the option's.
            const Qt::Alignment alignment = index.column() == sftptable::size ? Qt::AlignRight : Qt::AlignLeft;
            painter->drawText(area, alignment | Qt::AlignVCenter | Qt::TextSingleLine,
                              QFontMetrics(font).elidedText(text, Qt::ElideMiddle, area.width()));
        }
        painter->restore();
    }

private:
    SFTPTableView* table_;
};

// Fields in order: identifier, English title, starting width, minimum width, hidden at creation.
// The position in the list is the section number that the sftptable enum names, so a new column
// needs its enum value at the same place.
const QList<SFTPTableView::Column>& SFTPTableView::columns()
{
    static const QList<Column> table{
        {u"sftp.name"_s, u"Name"_s, 200, 110, false},
        {u"sftp.size"_s, u"Size"_s, 72, 50, false},
        {u"sftp.modified"_s, u"Date Modified"_s, 118, 50, false},
        {u"sftp.permissions"_s, u"Permissions"_s, 92, 50, true},
        {u"sftp.owner"_s, u"Owner"_s, 100, 50, true},
    };
    return table;
}

int SFTPTableView::columnOf(const QString& identifier)
{
    for (qsizetype i = 0; i < columns().size(); ++i)
        if (columns().at(i).identifier == identifier)
            return int(i);
    return -1;
}

SFTPTableView::SFTPTableView(SFTPModel* model, Callbacks callbacks, QWidget* parent)
    : KeyHandlingTableView(parent), model_(model), callbacks_(std::move(callbacks)), rows_(new Rows(this))
{
    setModel(rows_);
    setItemDelegate(new Delegate(this));
    WindowsHeaderView* header = ServerTable::setUp(*this, rowHeight, headerHeight, 50);
    for (qsizetype i = 0; i < columns().size(); ++i) {
        header->resizeSection(int(i), columns().at(i).width);
        setColumnHidden(int(i), columns().at(i).hidden);
    }
    // The date column starts wide enough for a whole date in this locale's
    // short form (a two-digit day and month, a two-digit afternoon hour).
    const QString widestDate = ListDates::text(QDateTime(QDate(2026, 12, 28), QTime(22, 58, 58)));
    // Text width plus the inset on both sides plus 2 spare pixels. A date 100 wide asks for 110
    // and the default 118 stands; one 120 wide asks for 130 and widens the column.
    const int dateWidth = fontMetrics().horizontalAdvance(widestDate) + 2 * sftptable::cellInset + 2;
    if (dateWidth > header->sectionSize(sftptable::modified))
        header->resizeSection(sftptable::modified, dateWidth);
    // Each column keeps its own minimum width.
    connect(header, &QHeaderView::sectionResized, this, [header](int section, int, int newSize) {
        // Dragging Name to 80 sets it back to 110. That call emits sectionResized again, but with
        // a width equal to the minimum, so the handler stops after one round. A size of 0 is let
        // through because hiding a section reports it, and answering it would give the hidden
        // column a width.
        if (section >= 0 && section < columns().size() && newSize < columns().at(section).minimumWidth
            && newSize > 0)
            header->resizeSection(section, columns().at(section).minimumWidth);
    });
    // The column menu: Permissions and Owner shown or hidden, nothing saved.
    header->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (const int column : {sftptable::permissions, sftptable::owner}) {
        auto* item = new ClosureMenuItem(localized(columns().at(column).title), {}, header);
        item->handler = [this, column] { setColumnHidden(column, !isColumnHidden(column)); };
        header->addAction(item);
    }

    // The handlers below go through this pointer and do nothing once the table is destroyed.
    QPointer<SFTPTableView> self(this);
    onKey = [self](QKeyEvent* event) { return self && self->handleKey(event); };
    // Paste goes to the window's paste (an upload, as F5 from the other
    // pane); without one, the local files on the clipboard go up as a drop.
    onPaste = [self] {
        if (self)
            self->pasteFiles();
    };
    onCopy = [self] {
        if (self)
            self->copySelection(false);
    };
    onCut = [self] {
        if (self)
            self->copySelection(true);
    };
    // Connected after setModel(), which gives the view a new selection model; a connection made
    // earlier would not reach it.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &SFTPTableView::tableSelectionChanged);
    // The signal is named through its class because the private doubleClicked(int) hides the
    // inherited name here.
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { doubleClicked(index.row()); });
    if (model_) {
        connect(model_, &RemoteBrowserModel::entriesChanged, this, &SFTPTableView::sync);
        connect(model_, &RemoteBrowserModel::selectionChanged, this, &SFTPTableView::sync);
        // Identity and folder entry change no row, only the outcome of the access tests. Locks are
        // computed while painting, so a repaint is enough.
        connect(model_, &SFTPModel::identityChanged, viewport(), qOverload<>(&QWidget::update));
        connect(model_, &SFTPModel::folderEntryChanged, viewport(), qOverload<>(&QWidget::update));
    }
    sync();
}

SFTPTableView::~SFTPTableView() = default;

void SFTPTableView::setCallbacks(Callbacks callbacks)
{
    callbacks_ = std::move(callbacks);
    sync();
}

const QList<RemoteEntry>& SFTPTableView::rows() const
{
    return rows_->rows;
}

// Reloading and selecting both run under `isSyncing_`, so tableSelectionChanged() ignores what
// they cause. Names without a row are passed over: with the selection {a, b} and the rows b, c,
// only row 0 is selected. Equal entries skip the reset, which spares the view's current row and
// scroll position on a pure selection change.
void SFTPTableView::sync()
{
    isSyncing_ = true;
    const QList<RemoteEntry> entries = model_ ? model_->entries() : QList<RemoteEntry>();
    if (rows_->rows != entries)
        rows_->reset(entries);
    const QSet<QString> names = model_ ? model_->selection() : QSet<QString>();
    QSet<int> desired;
    for (qsizetype row = 0; row < rows().size(); ++row)
        if (names.contains(rows().at(row).name))
            desired.insert(int(row));
    ServerTable::select(*this, desired);
    isSyncing_ = false;
}

// Gives an empty text for a row or column outside the table. Only plain files show a size; folders
// and links leave the cell blank. Owner and group are joined with a colon, as in root:wheel.
QString SFTPTableView::cellText(int row, int column) const
{
    if (row < 0 || row >= rows().size())
        return {};
    const RemoteEntry& entry = rows().at(row);
    switch (column) {
    case sftptable::name:
        return oneLineText(entry.name);
    case sftptable::size:
        return entry.kind == RemoteEntry::Kind::file ? ByteCount::fileStyle(entry.size) : QString();
    case sftptable::modified:
        return ListDates::serverText(entry.modified);
    case sftptable::permissions:
        return entry.permissions;
    case sftptable::owner:
        return entry.owner + u':' + entry.group;
    default:
        return {};
    }
}

bool SFTPTableView::showsLock(int row) const
{
    if (!model_ || row < 0 || row >= rows().size())
        return false;
    // Only a definite refusal shows the lock. An unknown verdict, for example, leaves the row
    // unmarked.
    return RemoteAccess::canModify(rows().at(row), model_->identity()).verdict == RemoteAccess::denied;
}

bool SFTPTableView::folderBlocked() const
{
    // A folder whose access is not known yet counts as not blocked, so actions stay offered until
    // a refusal is certain.
    return model_ && model_->folderIsReadOnly().value_or(false);
}

int SFTPTableView::keyRow() const
{
    return ServerTable::keyRow(*this, rows().size());
}

// Builds the actions afresh for the event and lets ServerListKeys decide which one the key means.
// The result tells the base class, through onKey, whether the key was used.
bool SFTPTableView::handleKey(QKeyEvent* event)
{
    ServerListKeys::Actions actions;
    actions.open = [this] {
        const int row = keyRow();
        // False reports that there was no row to open; with a row the result is true even if no
        // `open` callback is set.
        if (row < 0)
            return false;
        if (callbacks_.open)
            callbacks_.open(rows().at(row));
        return true;
    };
    actions.up = [this] {
        if (model_)
            model_->open(RemotePath::parent(model_->path()));
    };
    actions.rename = [this] {
        const int row = keyRow();
        // Renaming needs exactly one selected row, as in the context menu, where `canRename` asks
        // for a single target.
        if (row >= 0 && selectedRowList().size() == 1 && !folderBlocked() && callbacks_.rename)
            callbacks_.rename(rows().at(row));
    };
    actions.deleteSelection = [this] {
        if (callbacks_.deleteSelection)
            callbacks_.deleteSelection();
    };
    actions.copy = [this](bool cut) { copySelection(cut); };
    actions.paste = [this] { pasteFiles(); };
    return ServerListKeys::handle(*event, actions);
}

bool SFTPTableView::event(QEvent* event)
{
    // The window's menu binds some of the table's keys (up a folder, rename)
    // to the local file list: while the table has the focus they are its own.
    if (event->type() == QEvent::ShortcutOverride && ServerListKeys::claimsShortcut(*static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt deliver the key as an ordinary key press to the table,
        // which brings it to handleKey(), instead of firing the window's shortcut.
        event->accept();
        return true;
    }
    return KeyHandlingTableView::event(event);
}

void SFTPTableView::copySelection(bool cut)
{
    if (callbacks_.copy)
        callbacks_.copy(cut);
}

void SFTPTableView::pasteFiles()
{
    if (callbacks_.paste) {
        callbacks_.paste();
        return;
    }
    // Reached only without a window paste, so the read-only test here covers the table's own
    // upload and not the host's paste.
    const QList<QUrl> files = Pasteboard::localFileURLs();
    if (files.isEmpty() || folderBlocked() || !callbacks_.upload)
        return;
    callbacks_.upload(files);
}

// Runs for changes the user makes in the table. The model is written only when the names differ,
// while onActivate is called either way, since any such change means that the user works in this
// pane.
void SFTPTableView::tableSelectionChanged()
{
    if (isSyncing_)
        return;
    QSet<QString> names;
    for (const int row : selectedRowList())
        if (row >= 0 && row < rows().size())
            names.insert(rows().at(row).name);
    if (model_ && names != model_->selection())
        model_->setSelection(names);
    if (callbacks_.onActivate)
        callbacks_.onActivate();
}

void SFTPTableView::focusInEvent(QFocusEvent* event)
{
    KeyHandlingTableView::focusInEvent(event);
    // A click that changes no selection, such as one on the empty area, activates the pane here.
    // Focus that arrives by Tab or from code does not.
    if (event->reason() == Qt::MouseFocusReason && callbacks_.onActivate)
        callbacks_.onActivate();
}

void SFTPTableView::doubleClicked(int row)
{
    if (row >= 0 && row < rows().size() && callbacks_.open)
        callbacks_.open(rows().at(row));
}

void SFTPTableView::menuNeedsUpdate(QMenu& menu, int row)
{
    menu.clear();
    if (!model_ || row < 0 || row >= rows().size())
        return;
    // A copy, not a reference: setSelection() below can lead to sync() and a reset that replaces
    // the rows, and the menu's handlers need the entry later on.
    const RemoteEntry clicked = rows().at(row);
    if (!model_->selection().contains(clicked.name))
        model_->setSelection({clicked.name});
    // Collected from the rows, so the targets come in table order and a selected name without a
    // row is left out.
    QList<RemoteEntry> targets;
    for (const RemoteEntry& entry : rows())
        if (model_->selection().contains(entry.name))
            targets.append(entry);
    const bool blocked = folderBlocked();
    // Copied into the handlers so that a menu already filled keeps the callbacks it was built
    // with, even if setCallbacks() runs meanwhile.
    const Callbacks callbacks = callbacks_;

    ServerItemMenu::Items items;
    items.open = [callbacks, clicked] {
        if (callbacks.open)
            callbacks.open(clicked);
    };
    if (clicked.kind == RemoteEntry::Kind::file)
        items.edit = [callbacks, clicked] {
            if (callbacks.edit)
                callbacks.edit(clicked);
        };
    // Left unset unless a single folder is the target and the host offers terminals.
    if (clicked.kind == RemoteEntry::Kind::folder && callbacks.openTerminalHere && targets.size() == 1)
        items.openTerminalHere = [callbacks, clicked] { callbacks.openTerminalHere(clicked); };
    items.rename = [callbacks, clicked] {
        if (callbacks.rename)
            callbacks.rename(clicked);
    };
    items.canRename = !blocked && targets.size() == 1;
    items.permissions = [callbacks, targets] {
        if (callbacks.permissions)
            callbacks.permissions(targets);
    };
    // Passes no entries: the host deletes the model's selection. This is why an unselected clicked
    // row had to be selected above before the menu was filled.
    items.deleteSelection = [callbacks] {
        if (callbacks.deleteSelection)
            callbacks.deleteSelection();
    };
    items.canDelete = !blocked;
    ServerItemMenu::fill(menu, items);
}

void SFTPTableView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    // rowAt() gives -1 below the last row, menuNeedsUpdate() then leaves the menu empty, and no
    // menu opens.
    menuNeedsUpdate(menu, rowAt(event->pos().y()));
    if (menu.isEmpty())
        return;
    menu.exec(event->globalPos());
}

void SFTPTableView::dragEnterEvent(QDragEnterEvent* event)
{
    if (Pasteboard::localFileURLs(event->mimeData()).isEmpty() || folderBlocked()) {
        event->ignore();
        return;
    }
    // Forced to a copy whatever the source proposes: a source told that its files were moved may
    // delete the originals.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// Tested again on every move, because the folder's access can become known or change while the
// drag is over the table.
void SFTPTableView::dragMoveEvent(QDragMoveEvent* event)
{
    if (Pasteboard::localFileURLs(event->mimeData()).isEmpty() || folderBlocked()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void SFTPTableView::dropEvent(QDropEvent* event)
{
    const QList<QUrl> files = Pasteboard::localFileURLs(event->mimeData());
    if (files.isEmpty() || folderBlocked()) {
        event->ignore();
        return;
    }
    if (callbacks_.upload)
        callbacks_.upload(files);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// The Name column takes up the table's width changes.
void SFTPTableView::resizeEvent(QResizeEvent* event)
{
    KeyHandlingTableView::resizeEvent(event);
    const int change = event->size().width() - event->oldSize().width();
    // The first resize has an invalid old size of width -1 and is skipped, so the columns keep
    // their starting widths. Later, growing from 500 to 560 takes Name from 200 to 260; shrinking
    // from 500 to 380 would give 80 and stops at the minimum, 110.
    if (event->oldSize().width() > 0 && change != 0) {
        QHeaderView* header = horizontalHeader();
        header->resizeSection(sftptable::name,
                              std::max(columns().at(sftptable::name).minimumWidth,
                                       header->sectionSize(sftptable::name) + change));
    }
}
