/*
 * Presents the comparison's visible entries as a read-only table of four columns. It keeps its own
 * copy of the rows, filled in the constructor and swapped by reload each time the compare model
 * emits changed, so counts and cells agree with each other between two resets. Cells are built on
 * demand in data from that copy, with the status colour going through colorRole and color and both
 * date columns through stampText.
 */
#include "CompareTableModel.h"

#include "app/localization/Localization.h"
#include "app/looks/OneLineText.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "core/localization/ByteCount.h"

#include <QLocale>

using namespace Qt::StringLiterals;

CompareTableModel::CompareTableModel(CompareModel* model, QObject* parent)
    : QAbstractTableModel(parent), model_(model)
{
    connect(model, &CompareModel::changed, this, &CompareTableModel::reload);
    rows_ = model->visibleEntries();
}

void CompareTableModel::reload()
{
    if (!model_)
        return;
    QList<ComparisonEntry> rows = model_->visibleEntries();
    // The signal may come without any change to the rows. A reset makes attached views drop their
    // current cell and persistent indexes, so an equal list leaves the table alone.
    if (rows == rows_)
        return;
    // The rows change only between these two calls, as views must not read the old count against
    // the new list.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int CompareTableModel::rowCount(const QModelIndex& parent) const
{
    // Cells have no children. A valid parent is a cell, so it gets 0 rows here and 0 columns
    // below.
    return parent.isValid() ? 0 : int(rows_.size());
}

int CompareTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

PaletteColor::Role CompareTableModel::colorRole(ComparisonEntry::Status status)
{
    using Status = ComparisonEntry::Status;
    switch (status) {
    case Status::onlyLeft:
    case Status::onlyRight:
        return PaletteColor::Role::blue;
    case Status::leftNewer:
    case Status::rightNewer:
        return PaletteColor::Role::green;
    case Status::different:
        return PaletteColor::Role::orange;
    case Status::same:
        return PaletteColor::Role::secondaryLabel;
    }
    // Reached only by a value outside the cases above. With no default label, a compiler can warn
    // about a status that is not handled.
    return PaletteColor::Role::label;
}

QColor CompareTableModel::color(ComparisonEntry::Status status)
{
    // Resolved on each call, so a cell takes the light or dark variant in force when it is asked
    // for.
    return PaletteColor::system(colorRole(status)).resolved(RuduzovaPalette::drawsDark());
}

QString CompareTableModel::stampText(const std::optional<FileStamp>& stamp)
{
    if (!stamp)
        return u"—"_s;
    // A numeric date and the time without seconds.
    const QLocale locale = QLocale::system();
    const QDateTime local = stamp->modified.toLocalTime();
    QString time = locale.timeFormat(QLocale::ShortFormat);
    // Either separator may precede the seconds: "HH:mm:ss" becomes "HH:mm" and "HH.mm.ss" becomes
    // "HH.mm".
    time.remove(u":ss"_s).remove(u".ss"_s);
    QString date = locale.dateFormat(QLocale::ShortFormat);
    if (date.contains(u"MMM"_s)) // a month by name: the numeric form of ISO 8601 instead
        date = u"yyyy-MM-dd"_s;
    return ByteCount::fileStyle(stamp->size) + u" · "_s + locale.toString(local.date(), date) + u' ' +
           locale.toString(local.time(), time.trimmed());
}

QVariant CompareTableModel::data(const QModelIndex& index, int role) const
{
    // The row check also covers an index from before a reload that shortened the list.
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const ComparisonEntry& entry = rows_[index.row()];
    switch (index.column()) {
    case statusColumn:
        if (role == Qt::DisplayRole)
            return CompareModel::name(entry.status);
        if (role == Qt::ForegroundRole)
            return color(entry.status);
        if (role == Qt::DecorationRole)
            return QIcon(QPixmap::fromImage(
                SymbolImage::tinted(CompareModel::symbol(entry.status), QSize(32, 32), color(entry.status))));
        break;
    case pathColumn:
        if (role == Qt::DisplayRole)
            return oneLineText(entry.relativePath); // one row: a line break or a tab shows as its mark
        if (role == Qt::DecorationRole && entry.isFolder)
            return SymbolImage::icon(u"folder"_s);
        break;
    case leftColumn:
    case rightColumn:
        if (role == Qt::DisplayRole)
            return stampText(index.column() == leftColumn ? entry.left : entry.right);
        break;
    default:
        break;
    }
    // The path cell's other roles break out of the switch and arrive here. The tooltip gives the
    // path as it is, without the one-line marks.
    if (role == Qt::ToolTipRole && index.column() == pathColumn)
        return entry.relativePath;
    return {};
}

QVariant CompareTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case statusColumn:
        return localized(u"Status"_s);
    case pathColumn:
        return localized(u"Path"_s);
    case leftColumn:
        return localized(u"Left"_s);
    case rightColumn:
        return localized(u"Right"_s);
    default:
        return {};
    }
}
