#pragma once
// The items of a pane as a table (name, kind, size) for the interim pane
// view. Follows the pane's listing version: every rebuild or reorder of the
// items resets the table. Main thread only.

#include <QAbstractTableModel>
#include <QPointer>

class PaneModel;
struct FileItem;

class PaneItemsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { nameColumn, kindColumn, sizeColumn, columnCount_ };

    explicit PaneItemsModel(PaneModel* pane, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The item shown in a row; null for a row out of range.
    const FileItem* item(int row) const;

    static QString kindText(const FileItem& item);
    static QString sizeText(const FileItem& item);

private:
    QPointer<PaneModel> pane_;
};
