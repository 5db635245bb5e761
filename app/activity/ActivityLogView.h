#pragma once
// The list of logged runs the user looks at and undoes from: the runs of one
// origin (or all), newest first, one row each with its trigger symbol, name,
// counts, date, an optional retry button and its state ("Undone", nothing
// for runs that only made snapshots or remote copies, else "Undo…").
//
// "Undo…" plans the run's undo against the disk as it is at that moment and
// shows the steps in a window-modal UndoConfirmation; confirming carries them
// out (ActivityLog::undo), closes the sheet and shows the outcome in the
// window-modal alert "Undo". The list follows the log's changes.
//
// Embedded by the activity window (no retry) and the sync, backup and rule
// windows. Main thread only.

#include "UndoConfirmation.h"

#include "activity/ActivityRecord.h"

#include <QDateTime>
#include <QMessageBox>
#include <QPointer>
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
    // A run's date: abbreviated date and short time, in local time.
    static QString dateText(const QDateTime& date);
    // One row. Its children are named "symbol", "name", "counts", "date",
    // "retry", "undo" and "undone" (the last three only when shown).
    QWidget* row(const ActivityRecord& run);

    // Plans the run's undo and shows the confirmation sheet.
    void confirmUndo(const ActivityRecord& run);

    QListWidget* list() const { return list_; }
    QLabel* emptyText() const { return empty_; }
    // The open confirmation sheet and result alert; null when none.
    UndoConfirmation* confirmation() const { return confirming_; }
    QMessageBox* resultAlert() const { return result_; }

private:
    void reload();
    void endConfirmation();
    void showResult(const QString& text);

    ActivityLog& log_;
    std::optional<ActivityRecord::Origin> origin_;
    RetryFailed retryFailed_;

    QListWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QPointer<UndoConfirmation> confirming_;
    QPointer<QMessageBox> result_;
};
