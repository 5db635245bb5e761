#pragma once
// The duplicates window: the folder with "Scan Again" (or a spinner, the
// count of files compared and "Stop" while searching), one section per group
// ("3 copies · 1.2 MB each · 2.4 MB reclaimable") with a row per file (the
// mark, icon, name, the folder it is in and a button that shows it in the
// file manager), or "No duplicate files found."; and the footer with the
// marked count and bytes, the warning when a group is fully marked, and
// "Move Marked to Trash"; above it, after a move, the groups it left alone
// because their copy to keep changed since the search, and after a search
// that passed over backup snapshots, a line that says they were left out.
//
// The first time it is shown it searches; when it is hidden (the window
// closes) it stops a running search. It owns its model. GUI thread only.

#include "DuplicatesModel.h"

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

class DuplicatesView : public QWidget {
    Q_OBJECT
public:
    enum Column { nameColumn, revealColumn };

    explicit DuplicatesView(DuplicatesModel* model, QWidget* parent = nullptr);

    DuplicatesModel* model() const { return model_; }

    // Shows one file selected in its folder in this application's own window
    // (showItemsInApp unless replaced).
    void reveal(const QUrl& file);
    std::function<void(const QList<QUrl>& files)> showInFileManager;

    QPushButton* scanAgainButton() const { return scanAgain_; }
    QPushButton* stopButton() const { return stop_; }
    QLabel* progressText() const { return progress_; }
    QTreeWidget* list() const { return list_; }
    QLabel* emptyText() const { return empty_; }
    bool showsList() const;
    QLabel* markedText() const { return markedText_; }
    // The warning row (symbol and text) and its text.
    QWidget* warning() const { return warning_; }
    QLabel* warningText() const { return warningText_; }
    QPushButton* trashButton() const { return trash_; }
    // Names the groups the last move to the Trash left alone and the marked
    // copies it kept because they changed; hidden when none.
    QLabel* leftAloneText() const { return leftAlone_; }
    // Says that backup snapshots were left out; hidden when none were.
    QLabel* snapshotsText() const { return snapshots_; }
    // The row of a file; null when it is not listed.
    QTreeWidgetItem* row(const QUrl& file) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void refreshMarks();
    void refreshState();

    DuplicatesModel* model_;
    QProgressBar* spinner_ = nullptr;
    QLabel* progress_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* scanAgain_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* markedText_ = nullptr;
    QWidget* warning_ = nullptr;
    QLabel* warningText_ = nullptr;
    QPushButton* trash_ = nullptr;
    QLabel* leftAlone_ = nullptr;
    QLabel* snapshots_ = nullptr;
    bool updating_ = false;
};
