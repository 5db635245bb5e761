#pragma once
// The review sheet before a sync runs by hand, 680 × 540: the task's name
// and its two folders; while the check runs, how many items were read; then
// its failure, or the plan's problem, or the plan: the counts, the bytes to
// copy, the folders that could not be read, the note of a first two-way
// sync, the items grouped by what will happen to them (check boxes, a side
// picker for each conflict) and, for unusually many removals, the switch
// that confirms them. The buttons show the task's archive, settle every
// conflict with its newer side, close (Escape; cancelling a running check)
// and hand the reviewed plan to the folder-sync service (Return).
//
// The sheet owns its check and starts it when first shown; it only draws
// the check's state and writes back the user's choices.
//
// GUI thread only.

#include "SyncCheck.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class MiddleElidedLabel;
class QPushButton;
class QTreeView;
class SyncCheckItemModel;

class SyncCheckView : public QWidget {
    Q_OBJECT
public:
    // Opens the task's archive folder (the sync window's archive action).
    using ShowArchive = std::function<void(const SyncTask&)>;

    static constexpr QSize sheetSize{680, 540};

    // Takes `check` over.
    SyncCheckView(SyncCheck* check, FolderSync& model, std::function<void()> onClose, ShowArchive showArchive,
                  QWidget* parent = nullptr);

    // The sheet for a task, window-modal on the active window.
    static void present(const SyncTask& task, const std::optional<QSet<QString>>& only, FolderSync& model,
                        const ShowArchive& showArchive);

    SyncCheck* check() const { return check_; }

    // The texts as shown, for the sheet's readers and tests.
    QString countsText() const;
    QString progressText() const;
    QString warningText() const;    // failure or problem; empty when none
    QString unreadableText() const; // empty when none
    // The folders that could not be read, as the line under it names them
    // (shortened to its width; its tooltip has them one a line); empty when none.
    QString unreadableNamesText() const;
    QString caseCollisionsText() const; // empty when none
    QString refusedNamesText() const;   // empty when none
    QString removalSwitchText() const;
    QString unsettledText() const; // empty when hidden
    QString syncTitle() const;
    bool showsPlan() const;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void refreshDecisions();
    void openPickers();
    void closeSheet();
    void sync();
    void elideSubtitle();

    SyncCheck* check_;
    FolderSync& model_;
    std::function<void()> onClose_;
    ShowArchive showArchive_;
    SyncCheckItemModel* items_ = nullptr;

    QLabel* subtitle_ = nullptr;
    QString subtitleText_;
    QWidget* progressRow_ = nullptr;
    QLabel* progress_ = nullptr;
    QWidget* warningRow_ = nullptr;
    QLabel* warning_ = nullptr;
    QLabel* warningIcon_ = nullptr;
    QWidget* filler_ = nullptr;
    QWidget* planPane_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* bytes_ = nullptr;
    QLabel* unreadable_ = nullptr;
    MiddleElidedLabel* unreadableNames_ = nullptr;
    QLabel* caseCollisions_ = nullptr;
    QLabel* refusedNames_ = nullptr;
    QLabel* firstTwoWay_ = nullptr;
    QTreeView* list_ = nullptr;
    QCheckBox* removalSwitch_ = nullptr;
    QPushButton* showArchiveButton_ = nullptr;
    QPushButton* newerButton_ = nullptr;
    QLabel* unsettled_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QPushButton* syncButton_ = nullptr;
};
