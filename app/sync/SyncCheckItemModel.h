#pragma once
// The item list of the check sheet: one section per kind of action, in the
// sheet's fixed order and only when the plan has such items, each headed by
// its title and count; below it the section's items in plan order.
//
// Column 0 of an item is its relative path with a check box (bound to the
// check's selection) and a folder or document symbol; column 1 is the side
// picker of a conflict (EditRole: the index of pickerOptions, bound to the
// check's choices) or, for another item of 1 byte or more, its size. Draws
// nothing itself and keeps nothing but the check; colours are read when
// asked for.
//
// GUI thread only.

#include "core/sync/SyncItem.h"
#include "core/sync/SyncTask.h"

#include <QAbstractItemModel>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <optional>

class SyncCheck;

class SyncCheckItemModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        isConflictRole = Qt::UserRole + 1, // bool, on column 1
        pickerOptionsRole,                 // QStringList, on column 1 of a conflict
        relativePathRole,                  // QString, on an item
    };
    enum Column { pathColumn, detailColumn };

    explicit SyncCheckItemModel(SyncCheck* check, QObject* parent = nullptr);

    // The sections' order.
    static const QList<SyncItem::Action>& sectionOrder();
    // A section's title for a direction (looked up).
    static QString sectionTitle(SyncItem::Action action, SyncTask::Direction direction);
    // A conflict's picker: "Choose…", the source side, the target side, "Keep Both".
    static QStringList pickerOptions(bool targetIsNewer);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The index of an item's path column; invalid when it is not listed.
    QModelIndex indexOf(const QString& relativePath) const;

private:
    struct Section {
        SyncItem::Action action = SyncItem::Action::add;
        QList<qsizetype> items{}; // indexes into the plan's items
    };

    void rebuild();
    const SyncItem* itemAt(const QModelIndex& index) const;
    void refreshAll();

    QPointer<SyncCheck> check_;
    QList<Section> sections_;
};
