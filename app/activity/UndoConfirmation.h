#pragma once
// The sheet that shows, before anything on disk changes, every step undoing
// a run would take (including what is left alone and why) and asks to go
// ahead: "Undo" (Return) calls onUndo with the steps, "Cancel" (Escape, or
// closing the sheet) calls onCancel. "Undo" is disabled when every step is
// left alone or there is none. The sheet keeps no state of its own and does
// not close itself: its owner ends it from the callbacks.
//
// Main thread only.

#include "core/activity/ActivityRecord.h"
#include "core/activity/ActivityUndoStep.h"

#include <QDialog>
#include <QList>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

class UndoConfirmation final : public QDialog {
    Q_OBJECT
public:
    UndoConfirmation(const ActivityRecord& record, const QList<ActivityUndoStep>& steps,
                     std::function<void(const QList<ActivityUndoStep>&)> onUndo, std::function<void()> onCancel,
                     QWidget* parent = nullptr);

    // The line a step shows.
    static QString stepText(const ActivityUndoStep& step);
    // "Undo “<name>” from <date>?", with the name as given.
    static QString title(const QString& name, const QDateTime& date);
    // The number of steps that leave their item alone.
    static qsizetype leftAloneCount(const QList<ActivityUndoStep>& steps);

    QListWidget* list() const { return list_; }
    QLabel* leftAloneLabel() const { return leftAlone_; }
    QPushButton* undoButton() const { return undo_; }
    QPushButton* cancelButton() const { return cancel_; }

    void reject() override;

private:
    ActivityRecord record_;
    QList<ActivityUndoStep> steps_;
    std::function<void(const QList<ActivityUndoStep>&)> onUndo_;
    std::function<void()> onCancel_;

    QListWidget* list_ = nullptr;
    QLabel* leftAlone_ = nullptr;
    QPushButton* undo_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
