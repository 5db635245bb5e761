#pragma once
// The sheet in which a backup task is made or changed: its name, the
// folders to back up, the backup disk, leave-out patterns, hidden files,
// the read-back check, how many snapshots to keep, the schedule and the
// overdue reminder. It works on a copy and hands the finished task to
// onSave; it stores nothing itself.
//
// The backup disk is probed when the sheet is first shown and after
// "Choose…": a disk that cannot share unchanged files gets the orange note
// under it. One that holds neither kind of link (the probe file could be
// made, no link) cannot hold snapshots at all, since a run would refuse it:
// the note under the disk then says so (instead of the full-copy note) and
// "Save" stays disabled. The problem line shows the first set-up problem
// of the working copy (the check handed in); a blank name disables "Save"
// without a text. The sheet grows to show every line whole. Main thread
// only; the probe and the folder chooser block.

#include "core/backup/BackupProblem.h"
#include "core/backup/BackupTask.h"
#include "core/backup/SnapshotIO.h"
#include "app/looks/MiddleElidedLabel.h"

#include <QDialog>
#include <QUrl>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class ScheduleFields;

class BackupEditor final : public QDialog {
    Q_OBJECT
public:
    using Check = std::function<std::optional<BackupProblem>(const BackupTask& task)>;
    // Asks for one folder under a title, starting near a path; none when the
    // user cancels.
    using FolderChooser = std::function<std::optional<QUrl>(QWidget* parent, const QString& title, const QString& near)>;

    BackupEditor(const BackupTask& task, std::function<void(const BackupTask&)> onSave, std::function<void()> onCancel,
                 Check check, QWidget* parent = nullptr);

    const BackupTask& task() const { return task_; }
    const std::optional<QString>& hardLinkNote() const { return hardLinkNote_; }
    // The problem the line shows now; none when there is none.
    std::optional<BackupProblem> problem() const;

    void addFolder();
    void removeFolder(const QString& path);
    void chooseDestination();
    void save();

    // Leave-out patterns typed as one line: split at commas, trimmed of
    // spaces and tabs, empty ones dropped.
    static QStringList excludes(const QString& text);

    QLineEdit* nameField() const { return name_; }
    QLabel* handoffNote() const { return handoff_; }
    // One row per folder, named after its path; its "remove" button.
    QList<QWidget*> folderRows() const;
    QPushButton* addFolderButton() const { return addFolder_; }
    MiddleElidedLabel* destinationLabel() const { return destination_; }
    QPushButton* chooseButton() const { return choose_; }
    QLabel* noteLabel() const { return note_; }
    QLineEdit* excludesField() const { return excludes_; }
    QCheckBox* hiddenToggle() const { return hidden_; }
    QCheckBox* verifyToggle() const { return verify_; }
    // keepLast, daily, weekly, monthly.
    QList<QSpinBox*> retentionSteppers() const { return retention_; }
    ScheduleFields* scheduleFields() const { return schedule_; }
    QSpinBox* reminderStepper() const { return reminder_; }
    QLabel* reminderLabel() const { return reminderLabel_; }
    QLabel* problemLabel() const { return problem_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

    // The folder chooser of "Add Folder…" and "Choose…" (tests replace it).
    static FolderChooser& chooseFolder();
    // The calls the disk probe makes (tests fail them); null: the system's.
    static SnapshotIO*& diskIO();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void probe(const QString& folder);
    void rebuildFolders();
    void refresh();

    BackupTask task_;
    std::function<void(const BackupTask&)> onSave_;
    std::function<void()> onCancel_;
    Check check_;
    std::optional<QString> hardLinkNote_;
    std::optional<BackupProblem> linkProblem_;
    bool probedOnShow_ = false;

    QLineEdit* name_ = nullptr;
    QLabel* handoff_ = nullptr;
    QVBoxLayout* folders_ = nullptr;
    QPushButton* addFolder_ = nullptr;
    MiddleElidedLabel* destination_ = nullptr;
    QPushButton* choose_ = nullptr;
    QLabel* note_ = nullptr;
    QLineEdit* excludes_ = nullptr;
    QCheckBox* hidden_ = nullptr;
    QCheckBox* verify_ = nullptr;
    QList<QSpinBox*> retention_;
    ScheduleFields* schedule_ = nullptr;
    QSpinBox* reminder_ = nullptr;
    QLabel* reminderLabel_ = nullptr;
    QLabel* problem_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
