/*
 * Presents a pane's listing as a table of name, kind and size. It keeps no rows itself: counts and
 * cells are read from the pane's current items, and a new listing version resets the whole model.
 * Cells go through item(), whose null result turns a bad row or a vanished pane into an empty
 * value.
 */
#include "PaneItemsModel.h"

#include "app/explorer/PaneModel.h"
#include "app/localization/Localization.h"
#include "core/localization/ByteCount.h"

#include <QFileIconProvider>

PaneItemsModel::PaneItemsModel(PaneModel* pane, QObject* parent)
    : QAbstractTableModel(parent), pane_(pane)
{
    connect(pane, &PaneModel::listingVersionChanged, this, [this] {
        // The signal does not say which rows changed, so everything is reset; attached views lose
        // their selection and persistent indexes.
        beginResetModel();
        endResetModel();
    });
}

int PaneItemsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a cell, and cells in a flat table have no children.
    return parent.isValid() || !pane_ ? 0 : int(pane_->items().size());
}

int PaneItemsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

// The pointer leads into the pane's own list, so use it at once and do not keep it across a
// listing change.
const FileItem* PaneItemsModel::item(int row) const
{
    if (!pane_ || row < 0 || row >= pane_->items().size())
        return nullptr;
    return &pane_->items().at(row);
}

QString PaneItemsModel::kindText(const FileItem& item)
{
    switch (item.kind) {
    case ItemKind::folder:
        return localized(QStringLiteral("Folder"));
    case ItemKind::symlink:
        return localized(QStringLiteral("Alias"));
    case ItemKind::application:
        return localized(QStringLiteral("Application"));
    // Packages and plain files use their type description, or "Document" when there is none.
    case ItemKind::package:
    case ItemKind::file:
        break;
    }
    return item.typeDescription.value_or(localized(QStringLiteral("Document")));
}

QString PaneItemsModel::sizeText(const FileItem& item)
{
    // An unknown size is shown as dashes, while a size of 0 is known and gets formatted.
    if (!item.byteSize)
        return QStringLiteral("--");
    return ByteCount::fileStyle(*item.byteSize);
}

QVariant PaneItemsModel::data(const QModelIndex& index, int role) const
{
    const FileItem* shown = item(index.row());
    if (!shown)
        return {};
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case nameColumn:
            return shown->name;
        case kindColumn:
            return kindText(*shown);
        case sizeColumn:
            return sizeText(*shown);
        }
    }
    if (role == Qt::DecorationRole && index.column() == nameColumn) {
        // One provider serves all cells. It is asked for a generic folder or file icon, so an
        // application gets the file icon too.
        static const QFileIconProvider icons;
        return icons.icon(shown->kind == ItemKind::folder ? QAbstractFileIconProvider::Folder
                                                          : QAbstractFileIconProvider::File);
    }
    if (role == Qt::TextAlignmentRole && index.column() == sizeColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant PaneItemsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case nameColumn:
        return localized(QStringLiteral("Name"));
    case kindColumn:
        return localized(QStringLiteral("Kind"));
    case sizeColumn:
        return localized(QStringLiteral("Size"));
    }
    return {};
}
