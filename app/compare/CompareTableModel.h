#pragma once
// The rows of the folder compare window's table: Status (symbol and name in
// the status colour), Path (a folder symbol for folders), Left and Right
// (size and date of each side, "—" where the item is missing). It shows the
// model's visible rows and follows its changes. GUI thread only.

#include "CompareModel.h"

#include "app/looks/PaletteColor.h"

#include <QAbstractTableModel>
#include <QPointer>

class CompareTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { statusColumn, pathColumn, leftColumn, rightColumn, columnCount_ };

    explicit CompareTableModel(CompareModel* model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The colour a status is shown in.
    static PaletteColor::Role colorRole(ComparisonEntry::Status status);
    static QColor color(ComparisonEntry::Status status);
    // One side's stamp as the table writes it: "1.2 MB · 12/05/2024 14:03", or "—".
    static QString stampText(const std::optional<FileStamp>& stamp);

private:
    void reload();

    QPointer<CompareModel> model_;
    QList<ComparisonEntry> rows_;
};
