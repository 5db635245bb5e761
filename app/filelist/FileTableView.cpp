/*
 * Shows a pane's files as a table with sortable columns, inline rename, drag and drop and menus.
 * The Coordinator is the table's model and its link to the PaneModel: sync() copies the pane's
 * items, sort and selection into the table, and the table's own signals carry the user's choices
 * back, with isSyncing_ keeping the two directions from echoing each other. The view paints its
 * rows itself and calls the delegate for each visible cell, so the delegate's drawing and the
 * view's rectangles must use the same layout numbers. Column widths come from the user or from
 * measured texts and are fitted to the viewport. While a rename is open, editingURL_ holds sync()
 * back, and finishRename catches up afterwards.
 */
#include "FileTableView.h"

#include "app/explorer/PaneModel.h"
#include "app/filelist/FileDrop.h"
#include "app/filelist/ListDates.h"
#include "app/filelist/TagDotsView.h"
#include "app/filelist/Thumbnails.h"
#include "app/localization/Localization.h"
#include "app/looks/FileLabels.h"
#include "app/looks/OneLineText.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/StyledIcon.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/WindowsHeaderView.h"
#include "app/looks/WindowsRowView.h"
#include "app/platform/Pasteboard.h"

#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/StandardizedURL.h"
#include "core/localization/ByteCount.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QWindow>

#include <algorithm>

namespace {

using Code = GitStatus::Code;

// The layout of a name cell, in pixels: the text starts 2 + 16 + 6 = 24 from the cell's left edge,
// and a 14 wide badge stands 4 in from the right one. The delegate, nameTextRect and badgeRect
// share these numbers, so that clicks and tooltips land where things are drawn.
constexpr int iconLeading = 2;
constexpr int rowIconSize = 16;
constexpr int labelGap = 6;
constexpr int badgeWidth = 14;
constexpr int cellPadding = 4;

QColor cellRoleColor(PaletteColor::Role role, bool dark)
{
    return PaletteColor::system(role).resolved(dark);
}

// An item without a status and a code outside the enum both get the faintest label color. Deleted
// and conflict share red; the letter in the cell tells them apart.
QColor gitColor(std::optional<int> code, bool dark)
{
    using Role = PaletteColor::Role;
    if (!code)
        return cellRoleColor(Role::tertiaryLabel, dark);
    switch (Code(*code)) {
    case Code::modified:
        return cellRoleColor(Role::orange, dark);
    case Code::added:
        return cellRoleColor(Role::green, dark);
    case Code::deleted:
    case Code::conflict:
        return cellRoleColor(Role::red, dark);
    case Code::renamed:
        return cellRoleColor(Role::blue, dark);
    case Code::untracked:
        return cellRoleColor(Role::secondaryLabel, dark);
    case Code::ignored:
        return cellRoleColor(Role::tertiaryLabel, dark);
    }
    return cellRoleColor(Role::tertiaryLabel, dark);
}

// An empty answer makes data() return an invalid variant, so the cell has no tooltip.
QString gitToolTip(std::optional<int> code)
{
    if (!code)
        return {};
    switch (Code(*code)) {
    case Code::modified:
        return localized(QStringLiteral("Changed"));
    case Code::added:
        return localized(QStringLiteral("Added"));
    case Code::deleted:
        return localized(QStringLiteral("Deleted"));
    case Code::renamed:
        return localized(QStringLiteral("Renamed"));
    case Code::untracked:
        return localized(QStringLiteral("Not tracked"));
    case Code::ignored:
        return localized(QStringLiteral("Ignored"));
    case Code::conflict:
        return localized(QStringLiteral("Conflict"));
    }
    return {};
}

// Moves both ends inward past spaces and tabs, so " \ta b " gives "a b" and a text of blanks alone
// gives an empty string. Other white space counts as content. finishRename uses the result to see
// whether anything was typed and passes on the text as typed.
QString trimmedOfSpacesAndTabs(const QString& text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// The length, in UTF-16 units, of the part of a name a rename selects: the
// whole name of a folder, else the name without its last extension.
qsizetype renameSelectionLength(const FileItem& item)
{
    if (item.kind == ItemKind::folder)
        return item.name.size();
    // "a.tar.gz" has its last dot at 5, so "a.tar" is selected. A leading dot (".profile", at 0),
    // a trailing one ("notes.") or none at all (-1) marks no extension, and the whole name is
    // selected.
    const qsizetype dot = item.name.lastIndexOf(u'.');
    if (dot <= 0 || dot == item.name.size() - 1)
        return item.name.size();
    return dot;
}

// The name field of an inline rename. Return and Enter end the edit (the
// delegate commits on a later turn) and go no further: the table behind
// would take them for "open the selection".
class FileTableRenameEditor final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    // The base class goes first, so the field reacts to the key as usual; it can leave Return
    // ignored, which is why accept() has to come after it.
    void keyPressEvent(QKeyEvent* event) override
    {
        QLineEdit::keyPressEvent(event);
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            event->accept();
    }
};

// Draws the cells, makes the rename field and answers tooltips for the table. It keeps no state
// but the table pointer: rows, icons and thumbnails come from the coordinator, and positions in
// the name column from the table's nameTextRect and badgeRect.
class FileTableDelegate : public QStyledItemDelegate {
public:
    FileTableDelegate(FileTableView* table) : QStyledItemDelegate(table), table_(table) {}

    // Called from FileTableView::paintEvent with the cell's rectangle and the selected state
    // already set; the row's background is drawn by then, so only the contents are painted here.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        FileTableView::Coordinator* coordinator = table_->coordinator();
        const int row = index.row();
        if (row < 0 || row >= coordinator->rows().size())
            return;
        const FileItem& item = coordinator->rows().at(row);
        const bool dark = RuduzovaPalette::drawsDark();
        const bool selected = option.state & QStyle::State_Selected;
        // Empty for an unselected row, and possibly for a selected one; value_or then falls back
        // to the cell's normal color.
        const std::optional<QColor> selectedText = selected ? WindowsRowView::selectedTextColor(dark) : std::nullopt;
        const QRect cell = option.rect;
        painter->save();
        painter->setFont(option.font);
        const QFontMetrics metrics(option.font);

        if (index.column() == FileTableView::nameColumn) {
            const QIcon icon = coordinator->rowIcon(row);
            const QRect iconRect(cell.x() + iconLeading, cell.y() + (cell.height() - rowIconSize) / 2, rowIconSize,
                                 rowIconSize);
            // Asking for this role is also what starts the loading of a thumbnail. Until one is
            // there the icon is drawn, and the dataChanged that follows the loading brings the
            // cell back here.
            const QVariant thumbnail = coordinator->data(index, Qt::UserRole + 1);
            if (thumbnail.canConvert<QImage>() && !thumbnail.value<QImage>().isNull()) {
                const QImage image = thumbnail.value<QImage>();
                // Fits the picture into the 16 by 16 square and centers it: one of 64 by 32
                // becomes 16 by 8 and is drawn 4 pixels below the square's top.
                const QSize fitted = image.size().scaled(iconRect.size(), Qt::KeepAspectRatio);
                const QRect target(iconRect.x() + (rowIconSize - fitted.width()) / 2,
                                   iconRect.y() + (rowIconSize - fitted.height()) / 2, fitted.width(), fitted.height());
                painter->setRenderHint(QPainter::SmoothPixmapTransform);
                painter->drawImage(target, image);
            } else {
                icon.paint(painter, iconRect);
            }
            int available = 0;
            // The painter's own metrics are used for the room, the elision and the width alike, so
            // that what is measured is what gets drawn.
            const QFontMetrics painted = painter->fontMetrics();
            // nameTextRect works from the table's position of the cell; the shift moves its result
            // into option.rect. It is zero when the two agree, as they do in paintEvent.
            QRect text = table_->nameTextRect(row, painted, &available)
                             .translated(cell.x() - table_->cellRect(row, FileTableView::nameColumn).x(), 0);
            const QString name = oneLineText(index.data(Qt::DisplayRole).toString());
            const QString shown = painted.elidedText(name, Qt::ElideRight, available);
            // Narrowed to the text really shown, because the tag dots follow right after it.
            // QRect::right() is x + width - 1, hence the + 1 below.
            text.setWidth(std::min(available, painted.horizontalAdvance(shown)));
            painter->setPen(selectedText.value_or(option.palette.color(QPalette::Text)));
            painter->drawText(QRect(text.x(), text.y(), available, text.height()),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
            const TagDotsView dots{coordinator->tagColors(item)};
            if (!dots.colors.isEmpty()) {
                const QRectF dotsRect(text.right() + 1 + cellPadding, cell.y(), dots.intrinsicSize().width(),
                                      cell.height());
                dots.paint(*painter, dotsRect, cellRoleColor(PaletteColor::Role::controlBackground, dark));
            }
            const FileTableView::Coordinator::Badge badge = FileTableView::Coordinator::badge(item);
            if (badge != FileTableView::Coordinator::Badge::none) {
                const QImage image = FileTableView::Coordinator::badgeImage(badge);
                // The same place as FileTableView::badgeRect, which helpEvent tests the pointer
                // against; change both together.
                const QRect badgeRect(cell.right() + 1 - cellPadding - badgeWidth,
                                      cell.y() + (cell.height() - badgeWidth) / 2, badgeWidth, badgeWidth);
                if (!image.isNull())
                    painter->drawImage(badgeRect, image);
            }
        } else {
            const QRect text = cell.adjusted(cellPadding, 0, -cellPadding, 0);
            QColor color = cellRoleColor(PaletteColor::Role::secondaryLabel, dark);
            // The git column's color depends on the status, so the model supplies it; the other
            // columns here use the secondary label color.
            if (index.column() == FileTableView::gitColumn)
                color = coordinator->data(index, Qt::ForegroundRole).value<QColor>();
            painter->setPen(selectedText.value_or(color));
            const Qt::Alignment alignment =
                index.column() == FileTableView::sizeColumn ? Qt::AlignRight : Qt::AlignLeft;
            painter->drawText(text, int(alignment | Qt::AlignVCenter) | Qt::TextSingleLine,
                              metrics.elidedText(oneLineText(index.data(Qt::DisplayRole).toString()), Qt::ElideRight,
                                                 text.width()));
        }
        painter->restore();
    }

    // Makes a field for the name column alone. Null for another column means that no editing
    // starts there.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        if (index.column() != FileTableView::nameColumn)
            return nullptr;
        auto* editor = new FileTableRenameEditor(parent);
        editor->setObjectName(QStringLiteral("renameEditor"));
        editor->setFrame(false);
        QPalette colors = editor->palette();
        colors.setColor(QPalette::Base, cellRoleColor(PaletteColor::Role::textBackground, RuduzovaPalette::drawsDark()));
        // The table clears the style's highlight (it draws selected rows
        // itself); the field takes the desktop's back, or the part of the
        // name it selects would not show.
        const QPalette desktop = QApplication::palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            colors.setColor(group, QPalette::Highlight, desktop.color(group, QPalette::Highlight));
            colors.setColor(group, QPalette::HighlightedText, desktop.color(group, QPalette::HighlightedText));
        }
        editor->setPalette(colors);
        editor->setAutoFillBackground(true);
        // beginRename clears the coordinator's pointer before edit() and reads it afterwards: if
        // it is still null, no field was made and the rename is given up.
        table_->coordinator()->noteRenameEditor(editor);
        return editor;
    }

    // The field gets item.name itself, not the text of the cell, which is drawn with marks in
    // place of control characters.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        const int row = index.row();
        if (!line || row < 0 || row >= table_->coordinator()->rows().size())
            return;
        const FileItem& item = table_->coordinator()->rows().at(row);
        line->setText(item.name);
        line->setSelection(0, int(renameSelectionLength(item)));
    }

    // The rename goes through the coordinator when the editor closes.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

    // The field reaches 2 pixels past the text on both sides and stays 1 pixel inside the row
    // above and below. A short name still gets renameMinimumWidth, so there is room to type a
    // longer one.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override
    {
        const QRect text = table_->nameTextRect(index.row());
        const int width = std::max(text.width(), FileTableView::renameMinimumWidth);
        editor->setGeometry(QRect(text.x() - 2, option.rect.y() + 1, width + 4, option.rect.height() - 2));
    }

    // In the name column the badge's tooltip goes first, then the raw name where it differs from
    // the drawn one. With neither, hideText() takes away a tip left from another cell. The other
    // columns go to the base class, which asks the model for its ToolTipRole.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        if (index.column() == FileTableView::nameColumn && index.row() < table_->coordinator()->rows().size()) {
            const auto badge = FileTableView::Coordinator::badge(table_->coordinator()->rows().at(index.row()));
            if (badge != FileTableView::Coordinator::Badge::none && table_->badgeRect(index.row()).contains(event->pos())) {
                QToolTip::showText(event->globalPos(), FileTableView::Coordinator::badgeToolTip(badge), view);
                return true;
            }
            // A name shown with marks for its control characters: the tooltip has it as it is.
            if (const QString name = index.data(Qt::DisplayRole).toString(); oneLineText(name) != name) {
                QToolTip::showText(event->globalPos(), name, view);
                return true;
            }
            QToolTip::hideText();
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    FileTableView* table_;
};

} // namespace

// ---------------------------------------------------------------- columns

const QList<FileTableView::ColumnSpec>& FileTableView::columnSpecs()
{
    // The position in this list is the logical column number, which headerData, the widths and the
    // constants such as nameColumn rely on. The identifier is the key a user's width is saved
    // under, so renaming one loses that width. An entry without a sort key cannot be sorted by;
    // sortIndicatorChanged puts the former indicator back.
    static const QList<ColumnSpec> specs{
        {"name", "Name", 300, FileSort::Key::name},
        {"folder", "Location", 220, std::nullopt},
        {"modified", "Date Modified", 160, FileSort::Key::modified},
        {"kind", "Kind", 150, FileSort::Key::kind},
        {"size", "Size", 90, FileSort::Key::size},
        {"git", "Git", 40, std::nullopt},
    };
    return specs;
}

// ---------------------------------------------------------------- table

FileTableView::FileTableView(PaneModel* pane, Callbacks callbacks, QWidget* parent)
    : KeyHandlingTableView(parent), coordinator_(new Coordinator(pane, std::move(callbacks), this))
{
    SymbolImage::ensureIconTheme();
    const RuduzovaPalette palette = RuduzovaPalette::current();
    const bool dark = RuduzovaPalette::drawsDark();
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setAlternatingRowColors(false);
    setShowGrid(false);
    setWordWrap(false);
    setEditTriggers(NoEditTriggers);
    setTabKeyNavigation(false);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    QPalette colors = this->palette();
    colors.setColor(QPalette::Base, palette.surface.resolved(dark));
    colors.setColor(QPalette::Window, palette.surface.resolved(dark));
    colors.setColor(QPalette::Text, PaletteColor::system(PaletteColor::Role::label).resolved(dark));
    // Selected rows are drawn by the look (paintEvent), never by the style.
    colors.setColor(QPalette::Highlight, Qt::transparent);
    colors.setColor(QPalette::HighlightedText, colors.color(QPalette::Text));
    setPalette(colors);
    viewport()->setPalette(colors);

    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    // Rows have one fixed height. Painting, hit tests and the drop bands compute with
    // standardRowHeight rather than asking for the height of a row.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(standardRowHeight);

    header_ = new WindowsHeaderView(this);
    setHorizontalHeader(header_);
    setItemDelegate(new FileTableDelegate(this));
    setModel(coordinator_);
    coordinator_->setTable(this);

    header_->setSortIndicatorShown(true);
    header_->setMinimumSectionSize(minimumColumnWidth);
    header_->setStretchLastSection(false);
    header_->setSectionResizeMode(QHeaderView::Interactive);
    header_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QList<ColumnSpec>& specs = columnSpecs();
    // First widths and hidden columns are set before restoreColumns(), which may replace the
    // widths and keeps the visibility set here.
    for (int column = 0; column < specs.size(); ++column)
        header_->resizeSection(column, specs.at(column).width);
    header_->setSectionHidden(folderColumn, true);
    header_->setSectionHidden(gitColumn, true);
    restoreColumns();
    // Comes after restoreColumns() because a header's saved state holds the resize modes too and
    // would undo it. The name column takes whatever width the others leave.
    header_->setSectionResizeMode(nameColumn, QHeaderView::Stretch);

    // A drag of a column edge sends many signals; each restarts the 300 ms, so the columns are
    // saved once it rests. The destructor saves what is still waiting. The header is connected
    // after the set-up above, so that the first widths are not taken for the user's.
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(300);
    connect(&saveTimer_, &QTimer::timeout, this, &FileTableView::saveColumns);
    connect(header_, &QHeaderView::sectionMoved, this, [this] {
        if (!restoringColumns_)
            saveTimer_.start();
    });
    connect(header_, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        // Drops the resizes that are not the user's: restoring, fitting, the stretching name
        // column, and a column that is hidden or has no width.
        if (restoringColumns_ || fitting_ || column == nameColumn || size <= 0 || header_->isSectionHidden(column))
            return;
        // The user's width for the column; the others give way around it.
        userWidths_.insert(column, size);
        saveTimer_.start();
        // On the next turn, since the header is still in the middle of its own resize here.
        QTimer::singleShot(0, this, &FileTableView::fitColumns);
    });
    connect(header_, &QHeaderView::sortIndicatorChanged, coordinator_, &Coordinator::sortIndicatorChanged);
    // Slots run in the order they are connected, so the flags painting reads are renewed before
    // the coordinator passes the selection on to the pane. A model reset clears the selection
    // without selectionChanged, hence the second connection.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &FileTableView::noteSelection);
    connect(coordinator_, &QAbstractItemModel::modelReset, this, &FileTableView::noteSelection);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, coordinator_,
            &Coordinator::tableSelectionChanged);
    connect(this, &QAbstractItemView::doubleClicked, coordinator_,
            [this](const QModelIndex& index) { coordinator_->doubleClicked(index.row()); });

    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(DragDrop);
    setDropIndicatorShown(false);
    setDefaultDropAction(Qt::MoveAction);

    // The callbacks hold a guarded pointer, because one of them is stored in the pane and might be
    // called when the coordinator is gone. It then answers false, and the others do nothing.
    QPointer<Coordinator> weak(coordinator_);
    onKey = [weak](QKeyEvent* event) { return weak && weak->handleKey(event); };
    onFocus = [weak] {
        if (weak && weak->parentCallbacks().onActivate)
            weak->parentCallbacks().onActivate();
    };
    onCut = [weak] {
        if (weak && weak->pane() && weak->parentCallbacks().performMenu)
            weak->parentCallbacks().performMenu(FileMenuAction(FileMenuAction::Kind::cutToPasteboard),
                                                weak->pane()->selectedItems());
    };
    onCopy = [weak] {
        if (weak && weak->pane() && weak->parentCallbacks().performMenu)
            weak->parentCallbacks().performMenu(FileMenuAction(FileMenuAction::Kind::copyToPasteboard),
                                                weak->pane()->selectedItems());
    };
    onPaste = [weak] {
        if (weak && weak->pane() && weak->parentCallbacks().performMenu)
            weak->parentCallbacks().performMenu(FileMenuAction(FileMenuAction::Kind::paste),
                                                weak->pane()->selectedItems());
    };
    nameHit = [weak](int row, const QPoint& point) { return weak && weak->nameHit(row, point); };
    onNameClick = [weak](int row) {
        if (weak)
            weak->nameClicked(row);
    };

    if (pane) {
        // The pane has one slot for starting a rename. A table made later for the same pane takes
        // it over, and inlineRenameOwner records who holds it, so that the destructor clears the
        // slot only if it is still this table's.
        pane->beginInlineRename = [weak](const QUrl& url) { return weak && weak->beginRename(url); };
        pane->inlineRenameOwner = coordinator_;
    }

    coordinator_->sync();
    // Waits a turn so that the window can settle, then takes the focus only if no other widget in
    // the window has it.
    QTimer::singleShot(0, this, [this] {
        if (window() && !window()->focusWidget())
            setFocus(Qt::OtherFocusReason);
    });
}

FileTableView::~FileTableView()
{
    // Columns changed within the last 300 ms are still unsaved; the timer goes away with the table
    // and would not fire any more.
    if (saveTimer_.isActive())
        saveColumns();
    PaneModel* shown = coordinator_->pane();
    if (shown && shown->inlineRenameOwner == coordinator_) {
        shown->beginInlineRename = nullptr;
        shown->inlineRenameOwner = nullptr;
    }
    // The coordinator is a QObject child and is deleted by the base destructors, after the table's
    // own part is gone. Without its table pointer it can no longer reach into the half-destroyed
    // view.
    coordinator_->setTable(nullptr);
}

void FileTableView::setCallbacks(Callbacks callbacks)
{
    coordinator_->parentCallbacks() = std::move(callbacks);
    coordinator_->sync();
}

PaneModel* FileTableView::pane() const
{
    return coordinator_->pane();
}

// Saves two records. The header state has the order of the columns and the widths as fitted to the
// window; the dictionary has the widths the user chose, by column identifier. Kept apart, a width
// squeezed by a narrow window does not become the user's.
void FileTableView::saveColumns()
{
    UserDefaults::standard().setData(QString::fromLatin1(autosaveName), header_->saveState());
    QJsonObject widths;
    for (auto it = userWidths_.cbegin(); it != userWidths_.cend(); ++it)
        widths.insert(QString::fromLatin1(columnSpecs().at(it.key()).identifier), it.value());
    UserDefaults::standard().setDictionary(QString::fromLatin1(userWidthsName), widths);
}

// Without a saved state the widths and the visibility set by the constructor stay as they are.
void FileTableView::restoreColumns()
{
    const std::optional<QByteArray> state = UserDefaults::standard().dataValue(QString::fromLatin1(autosaveName));
    if (!state)
        return;
    // Keeps the signals restoreState sends from starting a save or being recorded as the user's
    // widths.
    restoringColumns_ = true;
    const bool folderHidden = header_->isSectionHidden(folderColumn);
    const bool gitHidden = header_->isSectionHidden(gitColumn);
    header_->restoreState(*state);
    const std::optional<QJsonObject> widths =
        UserDefaults::standard().dictionaryValue(QString::fromLatin1(userWidthsName));
    for (int column = 0; column < columnCount; ++column) {
        if (column == nameColumn)
            continue;
        const ColumnSpec& spec = columnSpecs().at(column);
        // Once a dictionary exists, it alone tells the user's widths, and values that are no
        // number or below the minimum are left out. Without one the header's widths are compared:
        // Date Modified starts at 160, so a saved 200 counts as chosen and a saved 160 does not.
        if (widths) {
            const QJsonValue width = widths->value(QString::fromLatin1(spec.identifier));
            if (width.isDouble() && width.toInt() >= minimumColumnWidth)
                userWidths_.insert(column, width.toInt());
        } else if (header_->sectionSize(column) >= minimumColumnWidth && header_->sectionSize(column) != spec.width) {
            // Saved before the user's widths were kept apart: a width other than the first one is the user's.
            userWidths_.insert(column, header_->sectionSize(column));
        }
    }
    // Visibility follows the pane, not the saved state.
    header_->setSectionHidden(folderColumn, folderHidden);
    header_->setSectionHidden(gitColumn, gitHidden);
    header_->setSortIndicatorShown(true);
    restoringColumns_ = false;
}

// Scrolls to the row's name cell whatever column is asked for, so that moving to a cell far to the
// right does not push the names out of view.
void FileTableView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (index.isValid() && !isColumnHidden(nameColumn))
        KeyHandlingTableView::scrollTo(index.siblingAtColumn(nameColumn), hint);
    else
        KeyHandlingTableView::scrollTo(index, hint);
}

void FileTableView::resizeEvent(QResizeEvent* event)
{
    KeyHandlingTableView::resizeEvent(event);
    fitColumns();
}

void FileTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // Both rows are repainted: the new one to get the outline, the previous one to lose it.
    KeyHandlingTableView::currentChanged(current, previous);
    // The current row's outline spans the whole row.
    for (const QModelIndex& index : {previous, current})
        if (index.isValid())
            viewport()->update(QRect(0, rowViewportPosition(index.row()), viewport()->width(), standardRowHeight));
}

// Finds the width each column needs for its title and, except for the name column, its texts. A
// title of 60 pixels asks for 60 + 32 = 92. sync() calls this after a reload and then
// fitColumns(), which reads the result for columns the user has not sized.
void FileTableView::measureColumns()
{
    // Enough rows to meet the texts' usual widths, without measuring a huge folder.
    constexpr int measuredRows = 2000;
    const QFontMetrics cells(font());
    const QFontMetrics titles(systemFont(12));
    constexpr int titlePadding = 18 + 14; // the header's margins and its sort caret
    const int cellRoom = 2 * cellPadding + intercellSpacing + 2;
    const QList<FileItem>& rows = coordinator_->rows();
    for (int column = 0; column < columnCount; ++column) {
        int width = titles.horizontalAdvance(localized(QString::fromLatin1(columnSpecs().at(column).title))) + titlePadding;
        if (column != nameColumn) {
            // Texts such as the kind repeat a lot; each different one is measured once.
            QSet<QString> seen;
            for (int row = 0; row < std::min<int>(int(rows.size()), measuredRows); ++row) {
                const QString text = coordinator_->data(coordinator_->index(row, column), Qt::DisplayRole).toString();
                if (!seen.contains(text)) {
                    seen.insert(text);
                    width = std::max(width, cells.horizontalAdvance(text) + cellRoom);
                }
            }
        }
        contentWidths_[size_t(column)] = std::max(width, int(minimumColumnWidth));
    }
}

// Gives each shown column but the name its user width or, failing that, its measured one, then
// takes back what does not fit beside nameMinimumWidth. Runs on every resize of the table, after a
// reload and after the user resizes a column.
void FileTableView::fitColumns()
{
    const int room = viewport()->width();
    // Resizing a section can lead back here, and sectionResized would record the fitted width as
    // the user's; fitting_ stops both. A viewport without width gives nothing to fit to.
    if (fitting_ || room <= 0)
        return;
    fitting_ = true;
    std::array<int, columnCount> wanted{};
    int used = 0;
    for (int column = 0; column < columnCount; ++column) {
        if (column == nameColumn || header_->isSectionHidden(column))
            continue;
        wanted[size_t(column)] = userWidths_.value(column, contentWidths_[size_t(column)]);
        used += wanted[size_t(column)];
    }
    int excess = used + nameMinimumWidth - room;
    // Columns give way in this order, each down to the minimum before the next one is touched.
    // With 50 pixels too many and Kind 30 above the minimum, Kind gives 30 and the next shown
    // column that can spare it gives 20. If all reach the minimum the rest stays over, and the
    // table can scroll sideways.
    for (const int column : {kindColumn, folderColumn, modifiedColumn, sizeColumn, gitColumn}) {
        if (excess <= 0)
            break;
        int& width = wanted[size_t(column)];
        // Also passes over hidden columns, whose wanted width was left at 0.
        if (width <= minimumColumnWidth)
            continue;
        const int cut = std::min(excess, width - int(minimumColumnWidth));
        width -= cut;
        excess -= cut;
    }
    for (int column = 0; column < columnCount; ++column)
        if (column != nameColumn && !header_->isSectionHidden(column) && header_->sectionSize(column) != wanted[size_t(column)])
            header_->resizeSection(column, wanted[size_t(column)]);
    fitting_ = false;
}

QRect FileTableView::cellRect(int row, int column) const
{
    // Cells stand half the intercell spacing in from their column's edges.
    constexpr int half = intercellSpacing / 2;
    return QRect(columnViewportPosition(column) + half, rowViewportPosition(row), columnWidth(column) - 2 * half,
                 standardRowHeight);
}

QRect FileTableView::nameTextRect(int row) const
{
    return nameTextRect(row, QFontMetrics(font()));
}

// The rectangle of the name as drawn, empty for a row that is not there. In a cell from 0 to 300
// with tag dots 20 wide, the text starts at 24 and must end by 300 - 4 - 14 - 2 - 20 - 4 = 256, so
// the room is 232. A longer name is elided to it. The badge's place is kept free even without a
// badge, so names end at the same line.
QRect FileTableView::nameTextRect(int row, const QFontMetrics& metrics, int* available) const
{
    if (row < 0 || row >= coordinator_->rows().size())
        return {};
    const QRect cell = cellRect(row, nameColumn);
    const FileItem& item = coordinator_->rows().at(row);
    const int x = cell.x() + iconLeading + rowIconSize + labelGap;
    const int dotsWidth = int(TagDotsView{coordinator_->tagColors(item)}.intrinsicSize().width());
    const int limit = cell.right() + 1 - cellPadding - badgeWidth - 2 - dotsWidth - cellPadding;
    const QString name =
        oneLineText(coordinator_->data(coordinator_->index(row, nameColumn), Qt::DisplayRole).toString());
    const int room = std::max(0, limit - x);
    if (available)
        *available = room;
    const int width = std::min(metrics.horizontalAdvance(name), room);
    const int height = metrics.height();
    return QRect(x, cell.y() + (cell.height() - height) / 2, width, height);
}

// For a cell from 0 to 300 the badge starts at 300 - 4 - 14 = 282. The rectangle exists for rows
// without a badge too; the caller checks that first.
QRect FileTableView::badgeRect(int row) const
{
    const QRect cell = cellRect(row, nameColumn);
    return QRect(cell.right() + 1 - cellPadding - badgeWidth, cell.y() + (cell.height() - badgeWidth) / 2,
                 badgeWidth, badgeWidth);
}

// Rebuilds one flag per row from the selection's ranges. Rows outside the model are cut off, so a
// range that does not fit the present row count cannot write past the vector.
void FileTableView::noteSelection()
{
    selectedRows_.assign(size_t(std::max(0, model()->rowCount())), false);
    if (!selectionModel())
        return;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = std::max(0, range.top()); row <= range.bottom() && size_t(row) < selectedRows_.size(); ++row)
            selectedRows_[size_t(row)] = true;
}

// A row outside the flags counts as not selected.
bool FileTableView::isRowShownSelected(int row) const
{
    return row >= 0 && size_t(row) < selectedRows_.size() && selectedRows_[size_t(row)];
}

// The rows and their cells are painted here rather than by the table: the
// look draws each selected row across its whole width, and whether a row is
// selected is read from one flag per row, which keeps painting fast with
// tens of thousands of rows selected.
void FileTableView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const bool dark = RuduzovaPalette::drawsDark();
    const QRect area = event->rect();
    const int rows = model()->rowCount();
    if (rows == 0)
        return;
    // rowAt answers -1 where there is no row. Under the last row that means painting to the end:
    // five rows in a viewport with room for twenty give last = 4.
    const int first = std::max(0, rowAt(area.top()));
    const int lastShown = rowAt(area.bottom());
    const int last = lastShown < 0 ? rows - 1 : lastShown;
    // Selection and outlines reach to the end of the columns when these are wider than the
    // viewport: 700 pixels of columns scrolled by 100 in a viewport of 500 give 600.
    const int width = std::max(viewport()->width(), horizontalHeader()->length() - horizontalOffset());
    // The backgrounds go first, since the cells are painted over them further down.
    for (int row = first; row <= last; ++row)
        if (isRowShownSelected(row))
            WindowsRowView::drawSelection(painter, QRectF(0, rowViewportPosition(row), width, standardRowHeight), dark);
    const QModelIndex current = currentIndex();
    // A selected row needs no outline, so the ring marks the current row only when it is
    // unselected and the table has the focus. The half pixels put the 1 pixel pen in the middle of
    // a pixel row, which keeps the line sharp.
    if (hasFocus() && current.isValid() && !isRowShownSelected(current.row()) && current.row() >= first
        && current.row() <= last) {
        painter.save();
        QColor ring = PaletteColor::system(PaletteColor::Role::accent).resolved(dark);
        ring.setAlphaF(0.7f);
        painter.setPen(QPen(ring, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(0.5, rowViewportPosition(current.row()) + 0.5, width - 1, standardRowHeight - 1));
        painter.restore();
    }
    // The row validateDrop last accepted as the target. It is -1 when the drop would go to the
    // pane's own folder, and then nothing is outlined.
    if (dropTargetRow_ >= 0) {
        painter.save();
        painter.setPen(QPen(PaletteColor::system(PaletteColor::Role::accent).resolved(dark), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(1, rowViewportPosition(dropTargetRow_) + 1, width - 2, standardRowHeight - 2));
        painter.restore();
    }

    QStyleOptionViewItem base;
    initViewItemOption(&base);
    QAbstractItemDelegate* delegate = itemDelegate();
    QHeaderView* columns = horizontalHeader();
    for (int row = first; row <= last; ++row) {
        const bool selected = isRowShownSelected(row);
        for (int visual = 0; visual < columns->count(); ++visual) {
            // The user can move columns, so the loop goes by their place on screen and translates
            // it to the logical number the model uses.
            const int column = columns->logicalIndex(visual);
            if (columns->isSectionHidden(column))
                continue;
            const QRect cell = cellRect(row, column);
            if (!cell.intersects(area))
                continue;
            QStyleOptionViewItem option = base;
            option.rect = cell;
            const QModelIndex index = model()->index(row, column);
            option.index = index;
            option.state |= QStyle::State_Enabled;
            if (selected)
                option.state |= QStyle::State_Selected;
            delegate->paint(&painter, option, index);
        }
    }
}

void FileTableView::startDrag(Qt::DropActions)
{
    QList<QUrl> urls;
    for (int row : selectedRowList())
        if (row < coordinator_->rows().size())
            urls.append(coordinator_->rows().at(row).url);
    if (urls.isEmpty())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(Pasteboard::fileURLData(urls));
    // The dereference holds because the URL was just read from the coordinator's rows, so rowOf
    // finds it. Several files are dragged without a picture set here.
    if (urls.size() == 1)
        drag->setPixmap(coordinator_->rowIcon(*coordinator_->rowOf(urls.first())).pixmap(32, 32));
    // Whatever the target does with the files, the rows stay: the pane
    // reloads when the folder changes.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

// Answers the folder a drop at this point goes to: the folder row under the pointer, else the
// pane's folder. rowOut gets the row to outline, or -1 for the pane's folder. Without a pane the
// URL is invalid, and validateDrop refuses the drop.
QUrl FileTableView::dropDestination(const QPoint& point, const QList<QUrl>& dragged, int* rowOut) const
{
    const int row = rowAt(point.y());
    if (rowOut)
        *rowOut = -1;
    if (row >= 0 && row < coordinator_->rows().size()) {
        const int top = rowViewportPosition(row);
        // The top and bottom 2 pixels of a row count as the gap between rows: with a row starting
        // at 100, a drop at 101 goes to the pane's folder and one at 102 to the row's.
        const bool between = point.y() < top + 2 || point.y() >= top + standardRowHeight - 2;
        const FileItem& item = coordinator_->rows().at(row);
        const QString itemPath = StandardizedURL::path(item.url);
        // A dragged folder is no target for itself. Standardized paths are compared, as the URLs
        // of the drag may be written differently from the row's.
        const bool dragged_ = std::any_of(dragged.begin(), dragged.end(),
                                          [&](const QUrl& url) { return StandardizedURL::path(url) == itemPath; });
        if (!between && item.kind == ItemKind::folder && !dragged_) {
            if (rowOut)
                *rowOut = row;
            return item.url;
        }
    }
    return coordinator_->pane() ? coordinator_->pane()->url() : QUrl();
}

// Shared by enter, move and drop, so that the outline and the cursor during the drag follow the
// same decision as the drop itself. With accept set the files are handed to onDrop; otherwise the
// event is just answered.
bool FileTableView::validateDrop(QDropEvent* event, bool accept)
{
    const QList<QUrl> urls = Pasteboard::localFileURLs(event->mimeData());
    int row = -1;
    const QUrl destination = urls.isEmpty() ? QUrl() : dropDestination(event->position().toPoint(), urls, &row);
    const int previous = dropTargetRow_;
    dropTargetRow_ = -1;
    bool allowed = false;
    if (!urls.isEmpty() && destination.isValid()) {
        const bool allowsMove = event->possibleActions() & Qt::MoveAction;
        const TransferKind kind = FileDrop::transferKind(urls, destination, allowsMove, event->modifiers());
        if (FileDrop::canDrop(urls, destination, kind == TransferKind::move)) {
            allowed = true;
            dropTargetRow_ = row;
            // Tells the drag's source, and so the cursor, which action was chosen; it can differ
            // from the one proposed.
            event->setDropAction(kind == TransferKind::move ? Qt::MoveAction : Qt::CopyAction);
            event->accept();
            if (accept && coordinator_->parentCallbacks().onDrop)
                coordinator_->parentCallbacks().onDrop(urls, destination, kind);
        }
    }
    if (!allowed)
        event->ignore();
    // The drop is over, so the outline goes. Comparing with the previous row avoids a repaint for
    // each mouse move within one row.
    if (accept)
        dropTargetRow_ = -1;
    if (previous != dropTargetRow_)
        viewport()->update();
    return allowed;
}

void FileTableView::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt sends no move events to a widget that ignored the enter, so a drag without local files
    // ends here.
    if (Pasteboard::localFileURLs(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    validateDrop(event, false);
    if (!event->isAccepted())
        event->accept(); // keep following the drag; moves decide per position
}

void FileTableView::dragMoveEvent(QDragMoveEvent* event)
{
    validateDrop(event, false);
}

void FileTableView::dragLeaveEvent(QDragLeaveEvent* event)
{
    dropTargetRow_ = -1;
    viewport()->update();
    event->accept();
}

void FileTableView::dropEvent(QDropEvent* event)
{
    validateDrop(event, true);
}

// Also reached by the keyboard: handleKey sends its event to the viewport, which passes it on to
// this method. A row of -1 asks for the folder's own menu, and a menu without entries is not
// opened.
void FileTableView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    const int row = rowAt(event->pos().y());
    coordinator_->menuNeedsUpdate(menu, row);
    if (menu.isEmpty())
        return;
    menu.exec(event->globalPos());
}

void FileTableView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Text, place and window are read before the base class closes the field; afterwards the
    // widget can no longer be relied on. Whether it is the rename's field is settled here too, as
    // closing moves the focus.
    auto* line = qobject_cast<QLineEdit*>(editor);
    const bool ours = line && line == coordinator_->renameEditor();
    const QString text = line ? line->text() : QString();
    const QRect area(line ? line->mapToGlobal(QPoint(0, 0)) : QPoint(), line ? line->size() : QSize());
    QWidget* window = line ? line->window() : nullptr;
    QTableView::closeEditor(editor, hint);
    if (!ours)
        return;
    if (hint == QAbstractItemDelegate::NoHint) {
        // The focus left the field. When a mouse press outside took it, the
        // press comes right after and cancels; so decide on the next turn.
        coordinator_->finishRenameLater(text, area, window);
        return;
    }
    // The other hints decide at once: RevertModelCache, from Escape or cancelRename, throws the
    // text away, and the rest hand it in.
    coordinator_->finishRename(text, hint == QAbstractItemDelegate::RevertModelCache);
}

// ---------------------------------------------------------------- coordinator

FileTableView::Coordinator::Coordinator(PaneModel* pane, Callbacks callbacks, QObject* parent)
    : QAbstractTableModel(parent), parent_(std::move(callbacks)), pane_(pane),
      home_(QDir::cleanPath(AppPaths::home()))
{
    // The pane's signals all lead to sync(), which works out for itself what changed, so it does
    // not matter in which order or how often they come.
    connect(&AppNotifications::shared(), &AppNotifications::iconStyleChanged, this, &Coordinator::iconStyleChanged);
    if (pane) {
        connect(pane, &PaneModel::listingVersionChanged, this, &Coordinator::sync);
        connect(pane, &PaneModel::selectionChanged, this, &Coordinator::sync);
        connect(pane, &PaneModel::sortChanged, this, &Coordinator::sync);
        connect(pane, &PaneModel::gitChanged, this, [this] {
            renderedVersion_ = -1; // the git column follows the status
            sync();
        });
        connect(pane, &PaneModel::showsSearchResultsChanged, this, &Coordinator::sync);
    }
}

FileTableView::Coordinator::~Coordinator()
{
    // A rename may still be open when the coordinator goes; the application-wide filter must not
    // stay behind.
    if (clickMonitor_)
        qApp->removeEventFilter(this);
}

int FileTableView::Coordinator::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int FileTableView::Coordinator::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FileTableView::columnCount;
}

Qt::ItemFlags FileTableView::Coordinator::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // Only the name cell under rename is editable, and only while editingURL_ is set. That is why
    // beginRename sets it before calling edit(), which refuses a cell without this flag.
    if (index.column() == nameColumn && editingURL_ && index.row() < rows_.size()
        && rows_.at(index.row()).url == *editingURL_)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant FileTableView::Coordinator::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= FileTableView::columnCount)
        return {};
    const ColumnSpec& spec = columnSpecs().at(section);
    switch (role) {
    case Qt::DisplayRole:
        return localized(QString::fromLatin1(spec.title));
    case Qt::TextAlignmentRole:
        return int((section == sizeColumn ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::InitialSortOrderRole:
        return int(Qt::AscendingOrder);
    default:
        return {};
    }
}

// Empty without a pane, without git information for it, or without a status for the item. The
// number is turned back into a Code by gitText, gitColor and gitToolTip.
std::optional<int> FileTableView::Coordinator::gitCode(const FileItem& item) const
{
    if (!pane_)
        return std::nullopt;
    const std::optional<GitView> git = pane_->git();
    if (!git)
        return std::nullopt;
    const std::optional<GitStatus::Code> code = git->statusLabel(item);
    if (!code)
        return std::nullopt;
    return int(*code);
}

QString FileTableView::Coordinator::gitText(const FileItem& item, const std::optional<int>& code)
{
    if (!code)
        return {};
    switch (Code(*code)) {
    case Code::modified:
        // A changed folder gets a dot instead of the letter, so it reads differently from a
        // changed file.
        return item.kind == ItemKind::folder ? QStringLiteral("•") : QStringLiteral("M");
    case Code::added:
        return QStringLiteral("A");
    case Code::deleted:
        return QStringLiteral("D");
    case Code::renamed:
        return QStringLiteral("R");
    case Code::untracked:
        return QStringLiteral("?");
    case Code::ignored:
        return QStringLiteral("!");
    case Code::conflict:
        return QStringLiteral("U");
    }
    return {};
}

// The enclosing folder, with the home folder shortened. With a home of /home/me, the file
// /home/me/Docs/a.txt gives "~/Docs" and /home/me/a.txt gives "~". The slash in the comparison
// keeps /home/me2 from being taken for a part of it.
QString FileTableView::Coordinator::folderText(const FileItem& item) const
{
    QString parent = QDir::cleanPath(StandardizedURL::path(item.url) + QStringLiteral("/.."));
    if (parent == home_)
        return QStringLiteral("~");
    if (parent.startsWith(home_ + u'/'))
        return u'~' + parent.mid(home_.size());
    return parent;
}

QString FileTableView::Coordinator::modifiedText(const FileItem& item) const
{
    if (!item.modifiedAt)
        return {};
    return ListDates::text(*item.modifiedAt, locale_);
}

QString FileTableView::Coordinator::sizeText(const FileItem& item)
{
    if (!item.byteSize)
        return {};
    return ByteCount::fileStyle(*item.byteSize);
}

// Tags without a color add no dot; the others keep the item's order.
QList<QColor> FileTableView::Coordinator::tagColors(const FileItem& item) const
{
    QList<QColor> colors;
    for (const FinderTag& tag : item.tags)
        if (tag.color != FinderTag::Color::none)
            colors.append(FileLabels::color(tag.color));
    return colors;
}

FileTableView::Coordinator::Badge FileTableView::Coordinator::badge(const FileItem& item)
{
    // There is room for one badge, and the cloud goes first: an item that is in the cloud only and
    // also read-only shows the cloud.
    if (item.cloudState == CloudState::cloudOnly)
        return Badge::cloud;
    return item.isWritable ? Badge::none : Badge::readOnly;
}

QImage FileTableView::Coordinator::badgeImage(Badge badge)
{
    // Made on first use and kept. The 28 pixel images are drawn into a 14 pixel square, which
    // leaves them enough detail for a display with twice the density.
    static const QImage cloud = SymbolImage::tinted(QStringLiteral("icloud.and.arrow.down"), QSize(28, 28),
                                                    PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(false));
    static const QImage lock = SymbolImage::tinted(QStringLiteral("lock.fill"), QSize(28, 28),
                                                   PaletteColor::system(PaletteColor::Role::orange).resolved(false));
    switch (badge) {
    case Badge::cloud:
        return cloud;
    case Badge::readOnly:
        return lock;
    case Badge::none:
        break;
    }
    return {};
}

QString FileTableView::Coordinator::badgeToolTip(Badge badge)
{
    switch (badge) {
    case Badge::cloud:
        return localized(QStringLiteral("In iCloud only"));
    case Badge::readOnly:
        return localized(QStringLiteral("Read-only: you do not have permission to change it."));
    case Badge::none:
        break;
    }
    return {};
}

// Icons are made when first asked for and kept by URL, so repainting does not build them again.
// sync() empties the cache on a reload, and iconStyleChanged on a new style.
QIcon FileTableView::Coordinator::rowIcon(int row) const
{
    if (row < 0 || row >= rows_.size())
        return {};
    const FileItem& item = rows_.at(row);
    auto found = icons_.constFind(item.url);
    if (found != icons_.constEnd())
        return *found;
    QIcon icon = styledIcon(item);
    icons_.insert(item.url, icon);
    return icon;
}

// Answers empty for a row or role it does not know. Apart from the usual roles, UserRole gives the
// row's URL and UserRole + 1 its thumbnail; the latter has a side effect, as it starts the loading
// of a missing picture.
QVariant FileTableView::Coordinator::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= rows_.size())
        return {};
    const FileItem& item = rows_.at(row);
    const bool dark = RuduzovaPalette::drawsDark();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (index.column()) {
        case nameColumn:
            // A name just typed in a rename stands in for the item's until the folder is read
            // again or the rename turns out not to have happened.
            return typedNames_.value(item.url, item.name);
        case folderColumn:
            return folderText(item);
        case modifiedColumn:
            return modifiedText(item);
        case kindColumn:
            return item.typeDescription.value_or(QString());
        case sizeColumn:
            return sizeText(item);
        case gitColumn:
            return gitText(item, gitCode(item));
        }
        return {};
    case Qt::DecorationRole:
        if (index.column() == nameColumn)
            return rowIcon(row);
        return {};
    case Qt::UserRole + 1: { // the thumbnail, when there is one
        if (index.column() != nameColumn || !Thumbnails::showsListThumbnails() || !Thumbnails::wantsThumbnail(item))
            return {};
        auto found = thumbnails_.constFind(item.url);
        if (found != thumbnails_.constEnd())
            return *found;
        Thumbnails& service = Thumbnails::shared();
        if (std::optional<QImage> cached = service.cached(Thumbnails::cacheKey(item, 16))) {
            thumbnails_.insert(item.url, *cached);
            return *cached;
        }
        // A request has been made and not yet answered. Without this note each repaint would start
        // another one.
        if (thumbnailRequests_.contains(item.url))
            return {};
        thumbnailRequests_.insert(item.url);
        // Falls back to 2 while the table's window has no native handle to ask.
        const double scale = table_ && table_->window()->windowHandle() ? table_->window()->windowHandle()->devicePixelRatio() : 2.0;
        QPointer<const Coordinator> self(this);
        const QUrl url = item.url;
        const qint64 version = renderedVersion_;
        // Put off to the next turn because this role is asked for during painting; the request and
        // the dataChanged it may send stay out of that paint. The coordinator can be gone by
        // either step, so both check the guarded pointer.
        QTimer::singleShot(0, const_cast<Coordinator*>(this), [self, item, scale, url, version] {
            if (!self)
                return;
            Thumbnails::shared().thumbnail(item, 16, scale, [self, url, version](const QImage& image) {
                auto* coordinator = const_cast<Coordinator*>(self.data());
                if (!coordinator)
                    return;
                // A picture for a row that is no longer shown is dropped.
                const std::optional<int> at = coordinator->rowOf(url);
                // The version tells whether the listing was replaced meanwhile. A reload empties
                // the set of requests too, so the next paint of a row that is still there asks
                // again.
                if (!at || coordinator->renderedVersion_ != version)
                    return;
                coordinator->thumbnails_.insert(url, image);
                const QModelIndex cell = coordinator->index(*at, nameColumn);
                Q_EMIT coordinator->dataChanged(cell, cell, {Qt::DecorationRole});
            });
        });
        return {};
    }
    case Qt::ToolTipRole:
        if (index.column() == gitColumn) {
            const QString tip = gitToolTip(gitCode(item));
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        return {};
    case Qt::ForegroundRole:
        if (index.column() == gitColumn)
            return gitColor(gitCode(item), dark);
        if (index.column() == nameColumn)
            return PaletteColor::system(PaletteColor::Role::label).resolved(dark);
        return PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(dark);
    case Qt::TextAlignmentRole:
        return int((index.column() == sizeColumn ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::UserRole: // the URL the cell shows
        return item.url;
    default:
        return {};
    }
}

// Finds a row by its URL through a hash, empty when the URL is not listed. The hash is only as
// good as rows_: whoever replaces the rows must clear rowIndexBuilt_, as sync() does.
std::optional<int> FileTableView::Coordinator::rowOf(const QUrl& url) const
{
    if (!rowIndexBuilt_) {
        // Built on first use after a reload: a re-sort with nothing selected needs none.
        rowOfURL_.clear();
        rowOfURL_.reserve(rows_.size());
        for (int row = 0; row < rows_.size(); ++row)
            rowOfURL_.insert(rows_.at(row).url, row);
        rowIndexBuilt_ = true;
    }
    auto found = rowOfURL_.constFind(url);
    if (found == rowOfURL_.constEnd())
        return std::nullopt;
    return *found;
}

void FileTableView::Coordinator::applySortIndicator(const FileSort& sort)
{
    // The sort last shown is remembered, so a sync without a new sort leaves the header alone.
    if (shownSort_ == sort)
        return;
    shownSort_ = sort;
    if (!table_)
        return;
    // Stays -1 when no column has this key, which leaves the header without a marked column.
    // Setting the indicator sends sortIndicatorChanged back to this object; the callers set
    // isSyncing_ around the call so that it is ignored.
    int section = -1;
    const QList<ColumnSpec>& specs = columnSpecs();
    for (int column = 0; column < specs.size(); ++column)
        if (specs.at(column).sortKey == sort.key)
            section = column;
    table_->header()->setSortIndicator(section, sort.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Selects exactly these rows, which must be in ascending order, and clears the selection for an
// empty list. Neighbors are joined into one range: 2, 3, 4, 8 become 2 to 4 and 8, which keeps the
// selection small when thousands of rows are selected.
void FileTableView::Coordinator::selectRows(const QList<int>& rows)
{
    QItemSelection selection;
    // With -2 as the previous row, row 0 is seen as a new start; -1 would make it look like the
    // continuation of a range that was never begun.
    int start = -1, previous = -2;
    const int lastColumn = FileTableView::columnCount - 1;
    for (int row : rows) {
        if (row != previous + 1) {
            if (start >= 0)
                selection.append(QItemSelectionRange(index(start, 0), index(previous, lastColumn)));
            start = row;
        }
        previous = row;
    }
    if (start >= 0)
        selection.append(QItemSelectionRange(index(start, 0), index(previous, lastColumn)));
    table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // The arrow keys go on from the selection, wherever it came from.
    const QModelIndex current = table_->selectionModel()->currentIndex();
    // NoUpdate moves the current row without touching the selection just made. A current row that
    // is among the selected ones stays, so the keyboard does not jump.
    if (!rows.isEmpty() && (!current.isValid() || !rows.contains(current.row())))
        table_->selectionModel()->setCurrentIndex(index(rows.first(), 0), QItemSelectionModel::NoUpdate);
}

// Brings the table in line with the pane: the rows if the listing is a new one, then the sort
// indicator, then the selection. It does nothing during a rename, since a model reset would close
// the field; finishRename calls it again afterwards.
void FileTableView::Coordinator::sync()
{
    if (!table_ || !pane_ || editingURL_)
        return;
    // Marks the signals that follow as the table's echo, so that the slots for selection and
    // sorting do not send them back to the pane.
    isSyncing_ = true;
    if (renderedVersion_ != pane_->listingVersion()) {
        renderedVersion_ = pane_->listingVersion();
        // The columns are shown or hidden before they are measured and fitted below, because
        // fitColumns skips the hidden ones.
        table_->setColumnHidden(folderColumn, !pane_->showsSearchResults());
        table_->setColumnHidden(gitColumn, !pane_->git().has_value());
        beginResetModel();
        rows_ = pane_->items();
        // What was kept for the old rows goes with them, names typed in a rename included; the new
        // listing has the real ones.
        rowOfURL_.clear();
        rowIndexBuilt_ = false;
        icons_.clear();
        thumbnails_.clear();
        thumbnailRequests_.clear();
        typedNames_.clear();
        endResetModel();
        table_->measureColumns();
        table_->fitColumns();
    }
    applySortIndicator(pane_->sort());

    // The pane's selection is a set of URLs in no order, while selectRows and the comparison below
    // need ascending rows. URLs the listing does not have are passed over.
    QList<int> wanted;
    wanted.reserve(pane_->selection().size());
    for (const QUrl& url : pane_->selection())
        if (std::optional<int> row = rowOf(url))
            wanted.append(*row);
    std::sort(wanted.begin(), wanted.end());
    // std::ranges::equal: QList's own comparison hands memcmp the null data
    // of an empty list.
    if (!std::ranges::equal(wanted, table_->selectedRowList())) {
        selectRows(wanted);
        // Reached only when the pane's selection differs from the table's, so a click, which both
        // already agree on, does not scroll the list.
        if (!wanted.isEmpty())
            table_->scrollTo(index(wanted.last(), nameColumn));
    }
    // A list with the keys and nothing selected goes on from its first row.
    if (wanted.isEmpty() && !rows_.isEmpty() && table_->hasFocus() && !table_->currentIndex().isValid())
        table_->selectionModel()->setCurrentIndex(index(0, nameColumn), QItemSelectionModel::NoUpdate);
    isSyncing_ = false;
}

// Carries the user's selection to the pane as URLs. The pane's answering signal runs sync(), which
// finds both sides equal and stops there.
void FileTableView::Coordinator::tableSelectionChanged()
{
    if (isSyncing_ || !table_ || !pane_)
        return;
    QSet<QUrl> urls;
    for (int row : table_->selectedRowList())
        if (row < rows_.size())
            urls.insert(rows_.at(row).url);
    if (urls != pane_->selection())
        pane_->setSelection(urls);
}

void FileTableView::Coordinator::sortIndicatorChanged(int section, Qt::SortOrder order)
{
    if (isSyncing_ || !pane_)
        return;
    const QList<ColumnSpec>& specs = columnSpecs();
    if (section < 0 || section >= specs.size() || !specs.at(section).sortKey) {
        // Location and Git do not sort: show the pane's sort again.
        const std::optional<FileSort> shown = shownSort_;
        // Forgotten first, or applySortIndicator would see the same sort as before and leave the
        // header on the column that was clicked.
        shownSort_.reset();
        isSyncing_ = true;
        applySortIndicator(shown.value_or(pane_->sort()));
        isSyncing_ = false;
        return;
    }
    const FileSort chosen{*specs.at(section).sortKey, order == Qt::AscendingOrder};
    // Noted before the pane hears of it: setSort leads to sync(), which then finds the indicator
    // already right.
    shownSort_ = chosen;
    if (chosen != pane_->sort())
        pane_->setSort(chosen);
}

void FileTableView::Coordinator::doubleClicked(int row)
{
    if (pane_ && row >= 0 && row < rows_.size())
        pane_->openItem(rows_.at(row));
}

bool FileTableView::Coordinator::handleKey(QKeyEvent* event)
{
    if (!pane_)
        return false;
    if (isContextMenuKey(*event) && table_) {
        // At the first selected row, else the folder's own menu.
        const QList<FileItem> selected = pane_->selectedItems();
        const std::optional<int> row = selected.isEmpty() ? std::nullopt : rowOf(selected.first().url);
        // Scrolls before measuring, as visualRect depends on the scroll position and the menu
        // should open at a visible row.
        if (row)
            table_->scrollTo(index(*row, 0));
        const QRect rect = row ? table_->visualRect(index(*row, 0)) : QRect(0, -1, 0, 0);
        openKeyboardContextMenu(table_->viewport(), QPoint(rect.left() + 24, rect.center().y()));
        return true;
    }
    return handleFileListKey(*event, *pane_, parent_.performMenu);
}

// Fills the menu for the clicked row. With rows 2 and 5 selected, a click on 5 targets both, while
// a click on 7 first selects 7 alone. A click beside the rows targets nothing and gets the entries
// for an empty list.
void FileTableView::Coordinator::menuNeedsUpdate(QMenu& menu, int clickedRow)
{
    menu.clear();
    if (!table_)
        return;
    QList<FileItem> targets;
    if (clickedRow >= 0 && clickedRow < rows_.size()) {
        if (!table_->selectionModel()->isRowSelected(clickedRow, {}))
            selectRows({clickedRow}); // reaches the pane as a selection change
        for (int row : table_->selectedRowList())
            if (row < rows_.size())
                targets.append(rows_.at(row));
    }
    // Kept until an entry is chosen, so the command goes to the items the menu was opened for.
    // Clearing the actions starts the tags at 0 again.
    menuTargets_ = targets;
    menuActions_.clear();
    if (parent_.menuEntries)
        populateMenu(menu, parent_.menuEntries(targets));
}

void FileTableView::Coordinator::populateMenu(QMenu& menu, const QList<FileMenuEntry>& entries)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const FileMenuEntry& entry = entries.at(i);
        // A group that opens the menu gets no line above it.
        if (entry.startsGroup && i > 0)
            menu.addSeparator();
        const bool tagEntry = entry.action.kind == FileMenuAction::Kind::toggleTag;
        // An entry's own icon goes first, then the state mark of a tag, then a plain dot in its
        // color.
        QIcon icon;
        if (entry.icon)
            icon = *entry.icon;
        else if (tagEntry)
            icon = tagMenuIcon(entry.state, entry.tint, menu.palette().color(QPalette::Text));
        else if (entry.tint)
            icon = tagColorDotIcon(*entry.tint);
        if (!entry.children.isEmpty()) {
            QMenu* submenu = menu.addMenu(icon, entry.title);
            // Submenus add to the same menuActions_, so a tag is unique in the whole menu: two
            // entries, a submenu with three and one more get 0, 1, then 2 to 4, then 5. The
            // submenu's own title has none.
            populateMenu(*submenu, entry.children);
            continue;
        }
        QAction* action = menu.addAction(icon, entry.title);
        if (tagEntry) {
            // The icon shows the state, mixed included.
            action->setProperty("checkState", int(entry.state));
        } else if (entry.state != Qt::Unchecked) {
            // Entries with a state get a check box; an unchecked one stays a plain entry, and a
            // partly checked one shows its box empty.
            action->setCheckable(true);
            action->setChecked(entry.state == Qt::Checked);
        }
        const int tag = int(menuActions_.size());
        action->setData(tag);
        menuActions_.append(entry.action);
        connect(action, &QAction::triggered, this, [this, tag] { menuItemChosen(tag); });
    }
}

void FileTableView::Coordinator::menuItemChosen(int tag)
{
    if (tag < 0 || tag >= menuActions_.size() || !parent_.performMenu)
        return;
    parent_.performMenu(menuActions_.at(tag), menuTargets_);
}

void FileTableView::Coordinator::iconStyleChanged()
{
    // The items stay the same, so the rows and the URL index remain valid and just the pictures
    // are dropped. With the requests cleared too, thumbnails are asked for again at the next
    // paint.
    beginResetModel();
    icons_.clear();
    thumbnails_.clear();
    thumbnailRequests_.clear();
    endResetModel();
    if (table_ && pane_) {
        // A reset drops the selection; show the pane's again.
        isSyncing_ = true;
        QList<int> wanted;
        for (const QUrl& url : pane_->selection())
            if (std::optional<int> row = rowOf(url))
                wanted.append(*row);
        std::sort(wanted.begin(), wanted.end());
        selectRows(wanted);
        isSyncing_ = false;
    }
}

// ---------------------------------------------------------------- rename

QLineEdit* FileTableView::Coordinator::renameEditor() const
{
    return editor_;
}

void FileTableView::Coordinator::noteRenameEditor(QLineEdit* editor)
{
    editor_ = editor;
}

// Takes the width of the drawn name and the full height of the row. The icon, the tag dots and the
// empty space after a short name do not count as the name.
bool FileTableView::Coordinator::nameHit(int row, const QPoint& point) const
{
    if (!table_ || row < 0 || row >= rows_.size() || table_->isColumnHidden(nameColumn))
        return false;
    const QRect text = table_->nameTextRect(row);
    return QRect(text.x(), table_->rowViewportPosition(row), text.width(), FileTableView::standardRowHeight).contains(point);
}

// A click on the name starts a rename only for a writable item that is the whole selection of a
// table with the focus; otherwise the click was meant for selecting or activating.
void FileTableView::Coordinator::nameClicked(int row)
{
    if (!table_ || row < 0 || row >= rows_.size() || !rows_.at(row).isWritable)
        return;
    const QList<int> selected = table_->selectedRowList();
    if (selected != QList<int>{row} || !table_->hasFocus())
        return;
    beginRename(rows_.at(row).url);
}

// Opens the name field for this item and answers whether it is open. It refuses while another
// rename runs, while the table is not visible and for a URL that is not listed.
bool FileTableView::Coordinator::beginRename(const QUrl& url)
{
    if (editingURL_ || !table_ || !table_->window() || !table_->isVisible())
        return false;
    const std::optional<int> row = rowOf(url);
    if (!row)
        return false;
    const QModelIndex cell = index(*row, nameColumn);
    table_->scrollTo(cell);
    // All three are set before edit(): flags() reads the URL to make the cell editable, and
    // createEditor fills in editor_.
    editingURL_ = url;
    editingCancelled_ = false;
    editor_ = nullptr;
    table_->edit(cell);
    if (!editor_ || table_->state() != QAbstractItemView::EditingState) {
        // No field came up. With the URL left in place, sync() would stay blocked.
        editingURL_.reset();
        editor_ = nullptr;
        return false;
    }
    editor_->setFocus(Qt::OtherFocusReason);
    // A Qt view selects a line edit's whole text when it opens one, which undoes the selection
    // made in setEditorData. For "a.txt" this leaves "a" selected.
    editor_->setSelection(0, int(renameSelectionLength(rows_.at(*row))));
    // Installed on the application, since a press that ends the rename can hit any widget. It is
    // taken off again in finishRename.
    qApp->installEventFilter(this);
    clickMonitor_ = true;
    return true;
}

// Cancels in whichever state the rename is. An open field is closed and comes back through
// closeEditor. If the field is already gone and its end is waiting for the next turn, the flag
// alone turns that end into a cancellation. Otherwise the rename is finished here.
void FileTableView::Coordinator::cancelRename()
{
    if (!editingURL_)
        return;
    editingCancelled_ = true;
    if (table_ && editor_)
        table_->closeEditor(editor_, QAbstractItemDelegate::RevertModelCache);
    else if (!endPending_)
        finishRename(QString(), true);
}

// Keeps the closed field's place and window, because a press that arrives before the next turn
// still has to be compared with them in eventFilter.
void FileTableView::Coordinator::finishRenameLater(const QString& text, const QRect& area, QWidget* window)
{
    editor_ = nullptr;
    endPending_ = true;
    pendingArea_ = area;
    pendingWindow_ = window;
    QTimer::singleShot(0, this, [this, text] {
        endPending_ = false;
        finishRename(text, false);
    });
}

// Cancels the rename on a mouse press outside the field. It does not swallow the press, which goes
// on to the widget it was meant for.
bool FileTableView::Coordinator::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (editingURL_ && (editor_ || endPending_) && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)) {
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool inEditor = editor_ && widget && (widget == editor_.data() || editor_->isAncestorOf(widget));
        // Qt delivers a press to the native window object as well, which is no widget and is
        // passed over here; the widget's own delivery decides.
        if (widget && !inEditor) {
            const QRect area = editor_ ? QRect(editor_->mapToGlobal(QPoint(0, 0)), editor_->size()) : pendingArea_;
            QWidget* window = editor_ ? editor_->window() : pendingWindow_.data();
            // A press on another widget still counts as inside when it falls on the field's area
            // in the same window, as it does just after the field has closed.
            if (widget->window() != window || !area.contains(mouse->globalPosition().toPoint()))
                cancelRename();
        }
    }
    return QAbstractTableModel::eventFilter(watched, event);
}

// The single end of every rename, committed or cancelled. A second call finds editingURL_ empty
// and returns.
void FileTableView::Coordinator::finishRename(const QString& text, bool reverted)
{
    if (!editingURL_)
        return;
    const QUrl url = *editingURL_;
    // Cleared before the command runs, so that a change it causes in the pane can already reach
    // sync().
    editingURL_.reset();
    editor_ = nullptr;
    if (clickMonitor_) {
        qApp->removeEventFilter(this);
        clickMonitor_ = false;
    }
    const bool cancelled = editingCancelled_ || reverted;
    editingCancelled_ = false;
    const std::optional<int> row = rowOf(url);
    if (!cancelled && row) {
        // A copy, since the command below can make the pane reload and replace rows_.
        const FileItem item = rows_.at(*row);
        // A blank or unchanged name ends the rename without a command.
        if (!trimmedOfSpacesAndTabs(text).isEmpty() && text != item.name) {
            // Shows the new name at once, before the folder is read again; otherwise the old one
            // would flash up in between.
            typedNames_.insert(url, text);
            const QModelIndex cell = index(*row, nameColumn);
            Q_EMIT dataChanged(cell, cell, {Qt::DisplayRole});
            // The command runs code outside this class that may take the table down; nothing of
            // this object may be touched after that.
            const QPointer<Coordinator> self(this);
            if (parent_.performMenu)
                parent_.performMenu(FileMenuAction::renameTo(text), {item});
            if (!self)
                return;
            // A rename that was refused or failed left the item under its
            // old name: the row shows that name again, not the typed one.
            if (typedNames_.contains(url) && FileMetadata::exists(url)) {
                typedNames_.remove(url);
                if (const std::optional<int> shown = rowOf(url)) {
                    const QModelIndex shownCell = index(*shown, nameColumn);
                    Q_EMIT dataChanged(shownCell, shownCell, {Qt::DisplayRole});
                }
            }
        }
    }
    if (table_)
        table_->setFocus(Qt::OtherFocusReason);
    // Catches up with what the pane reported while the rename held sync() back.
    sync();
}
