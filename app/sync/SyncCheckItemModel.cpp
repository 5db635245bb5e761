/*
 * Presents the plan of a SyncCheck as a two-level tree: one section per kind of action, with its
 * items below in two columns, path and detail. The model owns only the grouping, as positions into
 * the plan's item list; selection and conflict choices are read from the check each time. Edits go
 * to the check through setData(), and the check's signals bring the refresh back. A new plan
 * resets the whole model, because the stored positions belong to the old list.
 */
#include "SyncCheckItemModel.h"

#include "SyncCheck.h"
#include "SyncTextTone.h"

#include "app/localization/Localization.h"
#include "app/looks/OneLineText.h"
#include "app/looks/SymbolImage.h"
#include "core/localization/ByteCount.h"

#include <QIcon>
#include <QPixmap>

using namespace Qt::StringLiterals;
using Action = SyncItem::Action;

namespace {

// Marks an index as a section row. Item rows carry their section's row plus one, so the two can
// never collide.
constexpr quintptr syncSectionRowId = 0;

} // namespace

SyncCheckItemModel::SyncCheckItemModel(SyncCheck* check, QObject* parent) : QAbstractItemModel(parent), check_(check)
{
    // Gives the model its rows at once when the check already has a plan; planChanged would not
    // come again for it.
    rebuild();
    connect(check, &SyncCheck::planChanged, this, [this] {
        beginResetModel();
        rebuild();
        endResetModel();
    });
    // These two change what rows show but not which rows exist, so the view can keep its indexes
    // and scroll position.
    connect(check, &SyncCheck::selectedChanged, this, &SyncCheckItemModel::refreshAll);
    connect(check, &SyncCheck::conflictsChanged, this, &SyncCheckItemModel::refreshAll);
}

// Sets the order of the sections and also decides what is shown: rebuild() walks this list, so
// items of an action left out of it would appear nowhere.
const QList<SyncItem::Action>& SyncCheckItemModel::sectionOrder()
{
    static const QList<Action> order{Action::conflict,    Action::add,         Action::update, Action::addToSource,
                                     Action::updateSource, Action::renameCase, Action::renameSourceCase,
                                     Action::targetNewer, Action::remove, Action::removeFromSource};
    return order;
}

// A two-way task names the side that changed, a one-way task just the operation. The switch has no
// default, so a compiler can warn when an action is added without a title.
QString SyncCheckItemModel::sectionTitle(SyncItem::Action action, SyncTask::Direction direction)
{
    const bool twoWay = direction == SyncTask::Direction::twoWay;
    switch (action) {
    case Action::add:
        return twoWay ? localized(u"New on the left → right"_s) : localized(u"Add"_s);
    case Action::update:
        return twoWay ? localized(u"Changed on the left → right"_s) : localized(u"Update"_s);
    case Action::remove:
        return twoWay ? localized(u"Deleted on the left → archive on the right"_s) : localized(u"Move to archive"_s);
    case Action::targetNewer:
        return localized(u"Target is newer — check"_s);
    case Action::addToSource:
        return localized(u"New on the right → left"_s);
    case Action::updateSource:
        return localized(u"Changed on the right → left"_s);
    case Action::conflict:
        return localized(u"Changed on both sides — choose"_s);
    case Action::removeFromSource:
        return localized(u"Deleted on the right → archive on the left"_s);
    case Action::renameCase:
        return twoWay ? localized(u"Case changed on the left → rename on the right"_s) : localized(u"Rename (case only)"_s);
    case Action::renameSourceCase:
        return localized(u"Case changed on the right → rename on the left"_s);
    }
    return {};
}

// The position of an option is its value: 0 no choice, 1 source, 2 target, 3 both. data() and
// setData() use the same numbers, so a change of order must be made in all three. Exactly one side
// is marked newer, the left whenever the target is not.
QStringList SyncCheckItemModel::pickerOptions(bool targetIsNewer)
{
    return {localized(u"Choose…"_s), targetIsNewer ? localized(u"Left"_s) : localized(u"Left (newer)"_s),
            targetIsNewer ? localized(u"Right (newer)"_s) : localized(u"Right"_s), localized(u"Keep Both"_s)};
}

// Groups the plan by action, keeping plan order within a section. A plan of add, conflict, add at
// positions 0, 1, 2 becomes conflict [1] and add [0, 2]. Empty sections are left out, so a
// section's row is not its place in sectionOrder(). Needs a model reset around it once views are
// attached.
void SyncCheckItemModel::rebuild()
{
    sections_.clear();
    if (!check_ || !check_->plan())
        return;
    const QList<SyncItem>& items = check_->plan()->items;
    for (Action action : sectionOrder()) {
        Section section{action, {}};
        for (qsizetype i = 0; i < items.size(); ++i)
            if (items[i].action == action)
                section.items.append(i);
        if (!section.items.isEmpty())
            sections_.append(section);
    }
}

// Signals the item rows of each section over both columns. Section titles are left out because
// they depend on the plan and the direction, not on the decisions.
void SyncCheckItemModel::refreshAll()
{
    for (int s = 0; s < sections_.size(); ++s) {
        const QModelIndex section = index(s, 0);
        if (const int rows = rowCount(section); rows > 0)
            Q_EMIT dataChanged(index(0, pathColumn, section), index(rows - 1, detailColumn, section));
    }
}

QModelIndex SyncCheckItemModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= 2)
        return {};
    if (!parent.isValid())
        return row < sections_.size() ? createIndex(row, column, syncSectionRowId) : QModelIndex();
    // Only column 0 of a section row has children; an item row has none.
    if (parent.internalId() != syncSectionRowId || parent.column() != 0 || parent.row() >= sections_.size())
        return {};
    if (row >= sections_[parent.row()].items.size())
        return {};
    // The parent is stored in the index itself: an item in the section at row 1 gets id 2, which
    // parent() turns back into row 1.
    return createIndex(row, column, quintptr(parent.row() + 1));
}

// The parent index is always in column 0, as Qt expects of a tree, even for a child in the detail
// column.
QModelIndex SyncCheckItemModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == syncSectionRowId)
        return {};
    return createIndex(int(child.internalId() - 1), 0, syncSectionRowId);
}

// Must agree with index(): items and the second column of a section report no rows.
int SyncCheckItemModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(sections_.size());
    if (parent.internalId() == syncSectionRowId && parent.column() == 0 && parent.row() < sections_.size())
        return int(sections_[parent.row()].items.size());
    return 0;
}

int SyncCheckItemModel::columnCount(const QModelIndex&) const
{
    return 2;
}

// Goes from id to section, from row to position, and from there into the plan. Gives null for
// section rows and for rows that are out of range. The pointer leads into the check's own list and
// must not be kept across a change of plan.
const SyncItem* SyncCheckItemModel::itemAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() == syncSectionRowId || !check_ || !check_->plan())
        return nullptr;
    const qsizetype section = qsizetype(index.internalId() - 1);
    if (section >= sections_.size() || index.row() >= sections_[section].items.size())
        return nullptr;
    return &check_->plan()->items[sections_[section].items[index.row()]];
}

// A linear search that yields the path column of the first match, or an invalid index when the
// path is not in the plan.
QModelIndex SyncCheckItemModel::indexOf(const QString& relativePath) const
{
    for (int s = 0; s < sections_.size(); ++s)
        for (int r = 0; r < sections_[s].items.size(); ++r)
            if (check_->plan()->items[sections_[s].items[r]].relativePath == relativePath)
                return index(r, pathColumn, index(s, 0));
    return {};
}

// Answers in stages: section rows first, then the roles that both columns share, then the path
// column, and whatever is left belongs to the detail column.
QVariant SyncCheckItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !check_)
        return {};
    if (index.internalId() == syncSectionRowId) {
        if (index.row() >= sections_.size() || index.column() != pathColumn)
            return {};
        const Section& section = sections_[index.row()];
        switch (role) {
        case Qt::DisplayRole:
            // The number counts all items of the section, selected or not, as in "Add (12)".
            return QString(sectionTitle(section.action, check_->task().direction) + u" ("_s
                           + QString::number(section.items.size()) + u')');
        case Qt::FontRole:
            return systemFont(11, QFont::DemiBold);
        case Qt::ForegroundRole:
            return SyncTextTone::color(PaletteColor::Role::secondaryLabel);
        default:
            return {};
        }
    }
    const SyncItem* item = itemAt(index);
    if (!item)
        return {};
    if (role == relativePathRole)
        return item->relativePath;
    if (role == Qt::FontRole)
        return systemFont(12);
    const bool conflict = item->action == Action::conflict;
    if (index.column() == pathColumn) {
        switch (role) {
        case Qt::DisplayRole:
            return oneLineText(item->relativePath); // one row: a line break or a tab shows as its mark
        case Qt::ToolTipRole:
            // The tooltip gives the path unaltered, unlike the one-line form in the cell.
            return item->relativePath;
        case Qt::CheckStateRole:
            return check_->selected().contains(item->relativePath) ? Qt::Checked : Qt::Unchecked;
        case Qt::DecorationRole:
            return QIcon(QPixmap::fromImage(SymbolImage::tinted(item->isFolder ? u"folder"_s : u"doc"_s, {16, 16},
                                                                SyncTextTone::color(PaletteColor::Role::secondaryLabel))));
        default:
            return {};
        }
    }
    switch (role) {
    case isConflictRole:
        return conflict;
    case pickerOptionsRole:
        return conflict ? QVariant(pickerOptions(item->targetIsNewer)) : QVariant();
    case Qt::EditRole:
    case Qt::DisplayRole: {
        // Outside conflicts the cell shows a size, and stays blank for 0 bytes. There is no edit
        // value, since nothing can be picked.
        if (!conflict)
            return role == Qt::DisplayRole && item->bytes >= 1 ? QVariant(ByteCount::fileStyle(item->bytes)) : QVariant();
        const auto choice = check_->conflicts().constFind(item->relativePath);
        // Translates the stored choice into its position in pickerOptions(); without a choice it
        // stays 0, "Choose…". An editor gets the number, the display gets the text at that
        // position.
        int option = 0;
        if (choice != check_->conflicts().cend())
            option = *choice == SyncCheck::Choice::source ? 1 : *choice == SyncCheck::Choice::target ? 2 : 3;
        return role == Qt::EditRole ? QVariant(option) : QVariant(pickerOptions(item->targetIsNewer).value(option));
    }
    case Qt::ForegroundRole:
        return conflict ? QVariant() : QVariant(SyncTextTone::color(PaletteColor::Role::secondaryLabel));
    case Qt::TextAlignmentRole:
        return int(Qt::AlignRight | Qt::AlignVCenter);
    default:
        return {};
    }
}

// Passes the edit to the check and emits nothing itself: the check's selectedChanged or
// conflictsChanged runs refreshAll(), which signals dataChanged. Section rows are refused because
// itemAt() gives null for them.
bool SyncCheckItemModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const SyncItem* item = itemAt(index);
    if (!item || !check_)
        return false;
    // A copy, so the path stays valid whatever listeners to the check's signals do with the plan.
    const QString path = item->relativePath;
    if (index.column() == pathColumn && role == Qt::CheckStateRole) {
        check_->setItemSelected(path, value.toInt() == Qt::Checked);
        return true;
    }
    if (index.column() == detailColumn && role == Qt::EditRole && item->action == Action::conflict) {
        switch (value.toInt()) {
        case 1:
            check_->setConflictChoice(path, SyncCheck::Choice::source);
            break;
        case 2:
            check_->setConflictChoice(path, SyncCheck::Choice::target);
            break;
        case 3:
            check_->setConflictChoice(path, SyncCheck::Choice::both);
            break;
        // 0 clears the choice, and so does a value that is no number, because toInt() then gives
        // 0.
        default:
            check_->setConflictChoice(path, std::nullopt);
            break;
        }
        return true;
    }
    return false;
}

Qt::ItemFlags SyncCheckItemModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Section rows can be neither selected nor ticked; they only head their items.
    if (index.internalId() == syncSectionRowId)
        return Qt::ItemIsEnabled;
    const SyncItem* item = itemAt(index);
    if (!item)
        return Qt::NoItemFlags;
    if (index.column() == pathColumn)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    // Matches setData(), which takes an edit in the detail column only for a conflict.
    if (item->action == Action::conflict)
        return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    return Qt::ItemIsEnabled;
}
