/*
 * Puts a combo box in cells whose isConflictRole is true and leaves the rest to
 * QStyledItemDelegate. The view has the picker made by createEditor, filled by setEditorData and
 * placed by updateEditorGeometry, while sizeHint reserves the room for it. A choice travels back
 * as an option index through setData with EditRole, straight from the picker's activated signal or
 * by way of setModelData. The delegate keeps no state: each call asks the index again.
 */
#include "SyncCheckPickerDelegate.h"

#include "SyncCheckItemModel.h"

#include "app/looks/SymbolImage.h"

#include <QComboBox>
#include <QPersistentModelIndex>

#include <algorithm>

namespace {

bool syncPickerCell(const QModelIndex& index)
{
    return index.data(SyncCheckItemModel::isConflictRole).toBool();
}

} // namespace

QWidget* SyncCheckPickerDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const
{
    if (!syncPickerCell(index))
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto* picker = new QComboBox(parent);
    picker->setObjectName(QStringLiteral("conflictPicker"));
    picker->setFont(systemFont(12));
    picker->addItems(index.data(SyncCheckItemModel::pickerOptionsRole).toStringList());
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A pick is written at once, not when the row loses its editor.
    connect(picker, &QComboBox::activated, picker, [picker, cell = QPersistentModelIndex(index)](int option) {
        // The persistent index turns invalid if its row goes away while the picker still exists,
        // and the pick is then dropped. The cast is needed because an index hands out its model as
        // const.
        if (cell.isValid())
            const_cast<QAbstractItemModel*>(cell.model())->setData(cell, option, Qt::EditRole);
    });
    return picker;
}

void SyncCheckPickerDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* picker = qobject_cast<QComboBox*>(editor)) {
        const int option = index.data(Qt::EditRole).toInt();
        // setCurrentIndex does not emit activated, so showing the model's value here does not
        // write it back.
        if (picker->currentIndex() != option)
            picker->setCurrentIndex(option);
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void SyncCheckPickerDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* picker = qobject_cast<QComboBox*>(editor)) {
        model->setData(index, picker->currentIndex(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

void SyncCheckPickerDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                   const QModelIndex& index) const
{
    if (!syncPickerCell(index)) {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        return;
    }
    // Natural size, at the cell's right edge, centred in the row.
    const QSize natural = editor->sizeHint();
    const int width = std::min(natural.width(), option.rect.width());
    const int height = std::min(natural.height(), option.rect.height());
    // right() is the last pixel inside the cell, hence the + 1: a cell from 500 with width 160
    // ends at 659, so a picker 120 wide starts at 540.
    editor->setGeometry(option.rect.right() - width + 1, option.rect.top() + (option.rect.height() - height) / 2,
                        width, height);
}

QSize SyncCheckPickerDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (syncPickerCell(index)) {
        QComboBox probe;
        probe.setFont(systemFont(12));
        probe.addItems(index.data(SyncCheckItemModel::pickerOptionsRole).toStringList());
        probe.setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // The throwaway combo box has the editor's font and options, so the column is wide enough
        // before an editor exists.
        size = size.expandedTo(probe.sizeHint() + QSize(0, 2));
    }
    return size;
}

void SyncCheckPickerDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    if (syncPickerCell(index))
        return; // the picker covers the cell
    QStyledItemDelegate::paint(painter, option, index);
}
