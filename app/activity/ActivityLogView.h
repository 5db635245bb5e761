#pragma once
// The list of logged runs the user looks at and undoes from: the runs of one
// origin (or all), newest first, one row each with its trigger symbol, name,
// counts, why items failed, date, an optional retry button and its state ("Undone", nothing
// for runs that only made snapshots or remote copies, else "Undo…").
//
// "Undo…" plans the run's undo against the disk as it is at that moment and
// shows the steps in a window-modal UndoConfirmation; confirming carries them
// out (ActivityLog::undo), closes the sheet and shows the outcome in the
// window-modal alert "Undo". The list follows the log's changes.
//
// The log holds up to 5,000 runs: every run has an item in the list, but only
// the rows in view (and a few around them) are built as widgets, and rows that
// scroll away are let go, so opening the list and following the log's changes
// cost the same for 50 runs as for 5,000.
//
// Embedded by the activity window (no retry) and the sync, backup and rule
// windows. Main thread only.

#include "UndoConfirmation.h"

#include "core/activity/ActivityRecord.h"

#include <QDateTime>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ActivityLog;
class QLabel;
class QListWidget;

class ActivityLogView final : public QWidget {
    Q_OBJECT
public:
    using RetryFailed = std::function<void(const ActivityRecord& run)>;

    ActivityLogView(ActivityLog& log, std::optional<ActivityRecord::Origin> origin, RetryFailed retryFailed = {},
                    QWidget* parent = nullptr);
    ~ActivityLogView() override;

    // "3 changes · 1 skipped · 2 failed"; the changes part always, the others above 0.
    static QString countsText(const ActivityRecord& run);
    // Why the run's items failed, then what it left as it was on purpose:
    // its first failure lines and notes, each on one line, joined by " · ",
    // "…" after them when more follow; empty without any.
    static QString failuresText(const ActivityRecord& run);
    static constexpr qsizetype failuresShown = 3;
    // A run's date: abbreviated date and short time, in local time.
    static QString dateText(const QDateTime& date);
    // One row. Its children are named "symbol", "name", "counts",
    // "failures", "date", "retry", "undo" and "undone" ("failures" only for
    // a run with failures or notes, whose tooltip lists them all; the last
    // three only when shown).
    QWidget* row(const ActivityRecord& run);

    // Plans the run's undo and shows the confirmation sheet.
    void confirmUndo(const ActivityRecord& run);

    QListWidget* list() const { return list_; }
    // How many rows are built as widgets now.
    int builtRows() const { return int(built_.size()); }
    QLabel* emptyText() const { return empty_; }
    // The open confirmation sheet and result alert; null when none.
    UndoConfirmation* confirmation() const { return confirming_; }
    QMessageBox* resultAlert() const { return result_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    // Builds the rows in view and a few around them; lets the others go.
    void buildRowsInView();
    void endConfirmation();
    void showResult(const QString& text);

    ActivityLog& log_;
    std::optional<ActivityRecord::Origin> origin_;
    RetryFailed retryFailed_;

    QList<ActivityRecord> runs_;
    QSet<int> built_;
    int rowHeight_ = 0; // of the last row built, the estimate for rows not built
    QListWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QPointer<UndoConfirmation> confirming_;
    QPointer<QMessageBox> result_;
};
