/*
 * Shows the entries of an object-store folder as a three-column table and turns keys, clicks, menu
 * choices and dropped files into calls on the model or on the owner's callbacks. The model decides
 * what is listed and selected: its signals run sync(), which copies the entries into the Rows
 * snapshot and then selects the rows whose keys the model has selected. A selection made by the
 * user goes the other way, through tableSelectionChanged(), and isSyncing_ keeps the two
 * directions from answering each other. Texts, painting and row numbers all refer to the snapshot,
 * so a row is checked against rows() before it is used.
 */
#include "ObjectStoreTableView.h"

#include "app/filelist/ListDates.h"
#include "app/localization/Localization.h"
#include "app/looks/CommandMenu.h"
#include "app/looks/OneLineText.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/StyledIcon.h"
#include "app/looks/WindowsHeaderView.h"
#include "app/looks/WindowsRowView.h"
#include "app/platform/Pasteboard.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remotefolder/ServerListKeys.h"
#include "app/sftp/ServerTable.h"
#include "core/localization/ByteCount.h"

#include <QAbstractTableModel>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSet>
#include <QStyledItemDelegate>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace objectstoretable {

constexpr int iconLeading = 2;
constexpr int iconSize = 16;
constexpr int textAfterIcon = 6;
constexpr int cellInset = 4;

// The values are positions in columns() and section numbers of the header, so a change of order
// here needs the same change in that table.
enum Column { name, size, modified };

} // namespace objectstoretable

// The rows snapshot as an item model: texts and header titles; painting is
// the delegate's.
class ObjectStoreTableView::Rows final : public QAbstractTableModel {
public:
    explicit Rows(ObjectStoreTableView* table) : QAbstractTableModel(table), table_(table) {}

    // Replaced through reset() so that the view learns of it; assigning it directly would leave
    // the view with indexes of the old rows.
    QList<ObjectStoreEntry> rows;

    void reset(const QList<ObjectStoreEntry>& entries)
    {
        // The reset also drops the view's selection and current cell, which is why sync() selects
        // rows only after it.
        beginResetModel();
        rows = entries;
        endResetModel();
    }

    // A valid parent means a cell, and cells have no children in a flat table.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(columns().size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rows.size())
            return {};
        if (role == Qt::DisplayRole)
            return table_->cellText(index.row(), index.column());
        if (role == Qt::ToolTipRole && index.column() == objectstoretable::name)
            return rows.at(index.row()).name; // as it is: the cell shows it on one line, maybe shortened
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Row numbers get no text: only the horizontal header is answered.
        if (orientation != Qt::Horizontal || section < 0 || section >= columns().size())
            return {};
        if (role == Qt::DisplayRole)
            return localized(columns().at(section).title);
        if (role == Qt::TextAlignmentRole)
            return (columns().at(section).alignment | Qt::AlignVCenter).toInt();
        return {};
    }

private:
    ObjectStoreTableView* table_;
};

// Paints each cell over its share of the row's selection, drawn in the
// current look across the whole row.
class ObjectStoreTableView::Delegate final : public QStyledItemDelegate {
public:
    explicit Delegate(ObjectStoreTableView* table) : QStyledItemDelegate(table), table_(table) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        if (row < 0 || row >= table_->rows().size() || index.column() < 0 || index.column() >= columns().size())
            return;
        const bool dark = RuduzovaPalette::drawsDark();
        const bool selected = option.state & QStyle::State_Selected;
        const QRect cell = option.rect;
        painter->save();
        // The selection below is drawn for the whole row each time, and the clip leaves only this
        // cell's part of it.
        painter->setClipRect(cell);
        if (selected) {
            // Every cell of a row must come to the same width, or the pieces would not join into
            // one shape. It reaches the viewport's edge or the end of the last column, whichever
            // is further right: with 540 of columns scrolled by 100 in a viewport of 400 it is
            // max(400, 440) = 440.
            const int width = std::max(table_->viewport()->width(),
                                       table_->horizontalHeader()->length() - table_->horizontalOffset());
            WindowsRowView::drawSelection(*painter, QRectF(0, cell.y(), width, cell.height()), dark);
        }
        // Empty for an unselected row, so the pens below fall back to the palette's label colours.
        const std::optional<QColor> selectedText = selected ? WindowsRowView::selectedTextColor(dark) : std::nullopt;
        const QString text = table_->cellText(row, index.column());
        painter->setFont(option.font);
        if (index.column() == objectstoretable::name) {
            const QRect iconRect(cell.x() + objectstoretable::iconLeading,
                                 cell.y() + (cell.height() - objectstoretable::iconSize) / 2, objectstoretable::iconSize,
                                 objectstoretable::iconSize);
            icon(table_->rows().at(row)).paint(painter, iconRect);
            // QRect::right() is the last pixel inside the rectangle, hence the + 1. For a cell at
            // x = 0 the icon covers 2 to 17 and the text starts at 17 + 1 + 6 = 24.
            const int left = iconRect.right() + 1 + objectstoretable::textAfterIcon;
            const int right = cell.right() + 1 - objectstoretable::cellInset;
            painter->setPen(selectedText.value_or(PaletteColor::system(PaletteColor::Role::label).resolved(dark)));
            // In a column too narrow for icon and insets the width stops at 0 instead of going
            // negative.
            const QRect area(left, cell.y(), std::max(0, right - left), cell.height());
            painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              option.fontMetrics.elidedText(text, Qt::ElideMiddle, area.width()));
        } else {
            painter->setPen(
                selectedText.value_or(PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(dark)));
            const QRect area = cell.adjusted(objectstoretable::cellInset, 0, -objectstoretable::cellInset, 0);
            painter->drawText(area, columns().at(index.column()).alignment | Qt::AlignVCenter | Qt::TextSingleLine,
                              option.fontMetrics.elidedText(text, Qt::ElideMiddle, area.width()));
        }
        painter->restore();
    }

private:
    ObjectStoreTableView* table_;
};

// The order must match the Column enum. The widths are only the starting ones, and the titles pass
// through localized() when the header asks for them.
const QList<ObjectStoreTableView::Column>& ObjectStoreTableView::columns()
{
    static const QList<Column> table{
        {u"objectstore.name"_s, u"Name"_s, 300, Qt::AlignLeft},
        {u"objectstore.size"_s, u"Size"_s, 90, Qt::AlignRight},
        {u"objectstore.modified"_s, u"Date Modified"_s, 150, Qt::AlignLeft},
    };
    return table;
}

// Gives the column's position for an exact identifier, such as 1 for "objectstore.size", and -1
// for an unknown one.
int ObjectStoreTableView::columnOf(const QString& identifier)
{
    for (qsizetype i = 0; i < columns().size(); ++i)
        if (columns().at(i).identifier == identifier)
            return int(i);
    return -1;
}

QIcon ObjectStoreTableView::icon(const ObjectStoreEntry& entry)
{
    if (entry.isFolder)
        return drawnStyleIcon(std::nullopt);
    static const QMimeDatabase database;
    // Matches by the name alone, since the content is not at hand locally: "report.pdf" gives
    // application/pdf, whose icon name is "application-pdf".
    const QMimeType type = database.mimeTypeForFile(entry.name, QMimeDatabase::MatchExtension);
    // The default type is what the database returns when no extension matches.
    if (type.isDefault())
        return workspaceIcon(u"application-x-generic"_s);
    return workspaceIcon(type.iconName(), type.genericIconName());
}

ObjectStoreTableView::ObjectStoreTableView(ObjectStoreModel* model, Callbacks callbacks, QWidget* parent)
    : KeyHandlingTableView(parent), model_(model), callbacks_(std::move(callbacks)), rows_(new Rows(this))
{
    // Comes before the header and selection set-up: the header has sections to size only once a
    // model is set, and setModel() gives the view a new selection model, so an earlier connection
    // to selectionChanged would be lost.
    setModel(rows_);
    setItemDelegate(new Delegate(this));
    WindowsHeaderView* header = ServerTable::setUp(*this, rowHeight, headerHeight, minimumColumnWidth);
    header->setSortIndicatorShown(false);
    for (qsizetype i = 0; i < columns().size(); ++i)
        header->resizeSection(int(i), columns().at(i).width);

    // The key and clipboard handlers hold the table weakly and do nothing once it is gone.
    QPointer<ObjectStoreTableView> self(this);
    onKey = [self](QKeyEvent* event) { return self && self->handleKey(event); };
    // The flag given to the copy callback tells the two apart: false for copy, true for cut.
    onCopy = [self] {
        if (self && self->callbacks_.copy)
            self->callbacks_.copy(false);
    };
    onCut = [self] {
        if (self && self->callbacks_.copy)
            self->callbacks_.copy(true);
    };
    onPaste = [self] {
        if (self && self->callbacks_.paste)
            self->callbacks_.paste();
    };
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ObjectStoreTableView::tableSelectionChanged);
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { doubleClicked(index.row()); });
    if (model_) {
        connect(model_, &ObjectStoreModel::objectsChanged, this, &ObjectStoreTableView::sync);
        connect(model_, &RemoteBrowserModel::selectionChanged, this, &ObjectStoreTableView::sync);
    }
    // Shows what the model already holds, without waiting for its next signal.
    sync();
}

// The item model and the delegate are children of the table, so QObject deletes them.
ObjectStoreTableView::~ObjectStoreTableView() = default;

const QList<ObjectStoreEntry>& ObjectStoreTableView::rows() const
{
    return rows_->rows;
}

void ObjectStoreTableView::sync()
{
    // Both the reset and the selecting below can change the table's selection. Without the flag a
    // half-restored selection would be written back to the model.
    isSyncing_ = true;
    const QList<ObjectStoreEntry> entries = model_ ? model_->objects() : QList<ObjectStoreEntry>();
    // A mere selection change also ends up here, and skipping the reset then keeps the view's
    // state.
    if (rows_->rows != entries)
        rows_->reset(entries);
    const QSet<QString> keys = model_ ? model_->selection() : QSet<QString>();
    // Selected keys that are not listed are passed over: with keys {a/x, a/z} and rows a/w, a/x,
    // a/y only row 1 is selected.
    QSet<int> desired;
    for (qsizetype row = 0; row < rows().size(); ++row)
        if (keys.contains(rows().at(row).key))
            desired.insert(int(row));
    ServerTable::select(*this, desired);
    isSyncing_ = false;
}

// Both Rows::data() and the delegate take their text from here. Folders have no size text, and an
// entry without a date leaves its cell empty.
QString ObjectStoreTableView::cellText(int row, int column) const
{
    if (row < 0 || row >= rows().size())
        return {};
    const ObjectStoreEntry& entry = rows().at(row);
    switch (column) {
    case objectstoretable::name:
        return oneLineText(entry.name);
    case objectstoretable::size:
        return entry.isFolder ? QString() : ByteCount::fileStyle(entry.size);
    case objectstoretable::modified:
        return entry.modified ? ListDates::text(*entry.modified) : QString();
    default:
        return {};
    }
}

// The row that key commands act on; callers treat a negative result as no row.
int ObjectStoreTableView::keyRow() const
{
    return ServerTable::keyRow(*this, rows().size());
}

// Lists the folder under its own key; for a file it does nothing.
void ObjectStoreTableView::openFolder(const ObjectStoreEntry& entry)
{
    if (model_ && entry.isFolder)
        model_->list(entry.key);
}

bool ObjectStoreTableView::handleKey(QKeyEvent* event)
{
    ServerListKeys::Actions actions;
    actions.open = [this] {
        const int row = keyRow();
        // False reports that there was nothing to open. A file's row still reports true, although
        // openFolder() leaves it alone.
        if (row < 0)
            return false;
        openFolder(rows().at(row));
        return true;
    };
    actions.up = [this] {
        if (model_)
            model_->goUp();
    };
    actions.rename = [this] {
        const int row = keyRow();
        // Needs exactly one selected row, the same condition as the menu's Rename item.
        if (row >= 0 && selectedRowList().size() == 1 && callbacks_.rename)
            callbacks_.rename(rows().at(row));
    };
    actions.deleteSelection = [this] {
        if (model_)
            model_->deleteSelection();
    };
    actions.copy = [this](bool cut) {
        if (callbacks_.copy)
            callbacks_.copy(cut);
    };
    actions.paste = [this] {
        if (callbacks_.paste)
            callbacks_.paste();
    };
    return ServerListKeys::handle(*event, actions);
}

bool ObjectStoreTableView::event(QEvent* event)
{
    // The window's menu binds some of the table's keys (up and into a
    // folder, rename, delete) to the local file list: while the table has
    // the focus they are its own.
    if (event->type() == QEvent::ShortcutOverride && ServerListKeys::claimsShortcut(*static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt deliver the key to the table as an ordinary key press
        // instead of triggering the window's shortcut.
        event->accept();
        return true;
    }
    return KeyHandlingTableView::event(event);
}

void ObjectStoreTableView::tableSelectionChanged()
{
    if (isSyncing_ || !model_)
        return;
    QSet<QString> keys;
    for (const int row : selectedRowList())
        if (row >= 0 && row < rows().size())
            keys.insert(rows().at(row).key);
    // Sends only a real difference, which saves a needless round through the model and back into
    // sync().
    if (keys != model_->selection())
        model_->setSelection(keys);
}

void ObjectStoreTableView::doubleClicked(int row)
{
    if (row >= 0 && row < rows().size())
        openFolder(rows().at(row));
}

void ObjectStoreTableView::menuNeedsUpdate(QMenu& menu, int row)
{
    menu.clear();
    // The handlers capture copies of the callbacks and a weak model pointer, not the table, so
    // they do not depend on its lifetime.
    const Callbacks callbacks = callbacks_;
    const auto add = [&menu](const QString& title, std::function<void()> handler, bool enabled) {
        auto* item = new ClosureMenuItem(localized(title), std::move(handler), &menu);
        item->setEnabled(enabled);
        menu.addAction(item);
    };
    const auto addNewFolder = [&] {
        add(
            u"New Folder…"_s,
            [callbacks] {
                if (callbacks.newFolder)
                    callbacks.newFolder();
            },
            true);
    };
    // Below the rows, or without a model, the menu offers only New Folder.
    if (!model_ || row < 0 || row >= rows().size()) {
        addNewFolder();
        return;
    }
    // A copy, because setting the selection can run sync() and the handlers run later, when the
    // snapshot may have other rows.
    const ObjectStoreEntry clicked = rows().at(row);
    // A click inside the selection keeps it, so Download and Delete act on all of it; a click
    // outside first makes the clicked entry the whole selection.
    if (!model_->selection().contains(clicked.key))
        model_->setSelection({clicked.key});
    // Counts listed entries only: if two keys are selected and one of them is no longer listed,
    // the count is 1 and Rename stays enabled.
    qsizetype selected = 0;
    for (const ObjectStoreEntry& entry : rows())
        if (model_->selection().contains(entry.key))
            ++selected;
    const QPointer<ObjectStoreModel> model = model_;

    add(
        u"Open"_s,
        [model, clicked] {
            if (model && clicked.isFolder)
                model->list(clicked.key);
        },
        clicked.isFolder);
    add(
        u"Download"_s,
        [model] {
            if (model)
                model->downloadSelection();
        },
        true);
    menu.addSeparator();
    add(
        u"Rename…"_s,
        [callbacks, clicked] {
            if (callbacks.rename)
                callbacks.rename(clicked);
        },
        selected == 1);
    add(
        u"Delete…"_s,
        [model] {
            if (model)
                model->deleteSelection();
        },
        true);
    menu.addSeparator();
    add(
        u"Copy Share Link"_s,
        [model, clicked] {
            if (model)
                model->copyShareLink(clicked);
        },
        !clicked.isFolder && selected == 1);
    addNewFolder();
}

// A right press below the rows opens the menu there and keeps the selection.
void ObjectStoreTableView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton && rowAt(event->position().toPoint().y()) < 0) {
        event->accept();
        return;
    }
    KeyHandlingTableView::mousePressEvent(event);
}

void ObjectStoreTableView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    // rowAt() gives -1 below the last row, which leads to the short menu.
    menuNeedsUpdate(menu, rowAt(event->pos().y()));
    menu.exec(event->globalPos());
}

void ObjectStoreTableView::dragEnterEvent(QDragEnterEvent* event)
{
    if (Pasteboard::localFileURLs(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // Offers a copy whatever the source proposed. acceptProposedAction() would put the proposed
    // action back, hence the plain accept().
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ObjectStoreTableView::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt asks again as the drag moves, so the test and the action are repeated here.
    if (Pasteboard::localFileURLs(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ObjectStoreTableView::dropEvent(QDropEvent* event)
{
    const QList<QUrl> files = Pasteboard::localFileURLs(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    if (model_)
        model_->upload(files, false);
    // The source is told the result was a copy; after a reported move it could remove its own
    // files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// The Name column takes up the table's width changes.
void ObjectStoreTableView::resizeEvent(QResizeEvent* event)
{
    KeyHandlingTableView::resizeEvent(event);
    const int change = event->size().width() - event->oldSize().width();
    // The first resize has no valid old size (-1), and counting it would widen Name by the whole
    // table width. Later, 700 to 760 takes Name from 300 to 360, and a loss larger than the column
    // can give stops at minimumColumnWidth.
    if (event->oldSize().width() > 0 && change != 0) {
        QHeaderView* header = horizontalHeader();
        header->resizeSection(objectstoretable::name,
                              std::max(minimumColumnWidth, header->sectionSize(objectstoretable::name) + change));
    }
}
