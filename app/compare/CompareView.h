#pragma once
// The folder compare window: the two folders with "Compare Again" (or a
// spinner and "Stop" while comparing), a summary of the rows per status with
// "Hide identical", the table of rows (or a line saying why there is none),
// a line naming the items the last copy left in place because they changed
// since the comparison, and the actions: "Also copy files that differ only
// in size", "Save as Sync…" and the two copy buttons with their counts.
//
// The first time the view is shown it compares; when it is hidden (the
// window closes) it stops a running comparison. It owns its model.
// GUI thread only.

#include "CompareModel.h"

#include <QHash>
#include <QWidget>

class CompareTableModel;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;

class CompareView : public QWidget {
    Q_OBJECT
public:
    explicit CompareView(CompareModel* model, QWidget* parent = nullptr);

    CompareModel* model() const { return model_; }

    QPushButton* compareAgainButton() const { return compareAgain_; }
    QPushButton* stopButton() const { return stop_; }
    QProgressBar* spinner() const { return spinner_; }
    QCheckBox* hideIdenticalBox() const { return hideIdentical_; }
    QCheckBox* differentSizeBox() const { return differentSize_; }
    QPushButton* saveAsSyncButton() const { return saveAsSync_; }
    QPushButton* copyButton(CompareModel::Direction direction) const;
    QTableView* table() const { return table_; }
    // The line shown in place of the table, when it is shown.
    QLabel* emptyText() const { return empty_; }
    bool showsTable() const;
    QLabel* summaryText(ComparisonEntry::Status status) const { return summary_.value(status); }
    // The line naming what the last copy did not replace, when it is shown.
    QLabel* notReplacedText() const { return notReplaced_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    CompareModel* model_;
    CompareTableModel* rows_ = nullptr;
    QPushButton* compareAgain_ = nullptr;
    QPushButton* stop_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QHash<ComparisonEntry::Status, QLabel*> summary_;
    QCheckBox* hideIdentical_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* notReplaced_ = nullptr;
    QCheckBox* differentSize_ = nullptr;
    QPushButton* saveAsSync_ = nullptr;
    QPushButton* leftToRight_ = nullptr;
    QPushButton* rightToLeft_ = nullptr;
};
