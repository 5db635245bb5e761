#pragma once
// The confirmation sheet of a copy or move, drawing a TransferConfirmView:
// the title, the From/To/Size rows, the free-space warning, the name
// conflicts with a picker per row and "Apply to all", the merge rule, the
// Trash note, the red error of a failed confirm, and Cancel and Copy/Move.
// 560 wide; redrawn on every change of the view, only the size and the
// warning while sizes arrive. Closing it any way but the
// confirm button cancels.

#include <QDialog>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;
class TransferConfirmView;

class TransferConfirmDialog : public QDialog {
    Q_OBJECT
public:
    explicit TransferConfirmDialog(std::shared_ptr<TransferConfirmView> view, QWidget* parent = nullptr);
    ~TransferConfirmDialog() override;

    void reject() override;

private:
    void rebuildConflicts();
    void refresh();
    void refreshSizes();

    std::shared_ptr<TransferConfirmView> view_;
    QLabel* title_ = nullptr;
    QLabel* from_ = nullptr;
    QLabel* to_ = nullptr;
    QLabel* size_ = nullptr;
    QWidget* warning_ = nullptr;
    QLabel* warningText_ = nullptr;
    QWidget* conflicts_ = nullptr;
    QLabel* conflictHeader_ = nullptr;
    QComboBox* applyToAll_ = nullptr;
    QScrollArea* conflictList_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QList<QComboBox*> rowPickers_;
    QWidget* mergePart_ = nullptr;
    QComboBox* mergeRule_ = nullptr;
    QLabel* trashNote_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* confirm_ = nullptr;
    bool updating_ = false;
};
