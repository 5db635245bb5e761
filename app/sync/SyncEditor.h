#pragma once
// The form in which a sync task is set up or changed, a window-modal dialog
// 540 wide. It works on its own copy of the task: nothing reaches the task
// list before Save (Return), which writes the leave-out line back as its
// patterns and hands the copy to onSave; Cancel (Escape) calls onCancel.
// Save is disabled while the copy has a set-up problem (shown in orange
// beside the buttons) or a name that is empty once blanks and tabs are
// trimmed.
//
// The target is a local folder or a folder on one of the saved SFTP sites,
// which are read each time the SFTP target is chosen and never written. An
// SFTP target runs one way only. Fields the form hides keep their values
// and are saved with the copy.
//
// Main thread only.

#include "core/sync/SyncTask.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ScheduleFields;
class MiddleElidedLabel;

class SyncEditor final : public QDialog {
    Q_OBJECT
public:
    // Asks for a folder under a title, starting near a path (the field's
    // folder); nothing when the user cancels.
    using FolderChooser =
        std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& near)>;

    static constexpr int formWidth = 540;

    SyncEditor(const SyncTask& task, std::function<void(const SyncTask&)> onSave, std::function<void()> onCancel,
               QWidget* parent = nullptr);

    // The working copy as edited so far (its leave-out patterns as opened).
    const SyncTask& task() const { return task_; }

    // The saved SFTP sites, in stored order; none when absent or unreadable.
    static QList<SFTPServer> savedSFTPSites();
    // The patterns of a leave-out line: split at every ",", each piece
    // trimmed of blanks and tabs, empty pieces dropped, order and
    // duplicates kept.
    static QStringList splitExcludes(const QString& text);

    // Writes the leave-out line into the copy and hands it to onSave.
    void save();

    // The open panel for folders by default; tests replace it.
    FolderChooser chooseFolder;

    QLineEdit* nameField() const { return name_; }
    MiddleElidedLabel* sourceLabel() const { return source_; }
    QPushButton* chooseSourceButton() const { return chooseSource_; }
    QComboBox* targetKindPicker() const { return targetKind_; }
    MiddleElidedLabel* targetLabel() const { return target_; }
    QPushButton* chooseTargetButton() const { return chooseTarget_; }
    QComboBox* serverPicker() const { return server_; }
    QLineEdit* serverFolderField() const { return serverFolder_; }
    QComboBox* directionPicker() const { return direction_; }
    QCheckBox* deletionsToggle() const { return deletions_; }
    QComboBox* comparisonPicker() const { return comparison_; }
    QComboBox* extrasPicker() const { return extras_; }
    QCheckBox* replacesDifferentToggle() const { return replacesDifferent_; }
    QCheckBox* hiddenToggle() const { return hidden_; }
    ScheduleFields* scheduleFields() const { return schedule_; }
    QCheckBox* whenConnectedToggle() const { return whenConnected_; }
    QLabel* unattendedNote() const { return unattended_; }
    QLineEdit* excludesField() const { return excludes_; }
    QLabel* problemLabel() const { return problem_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

    void reject() override;

private:
    void setTargetKind(int kind);
    void fillServers();
    void update();
    void showPaths();

    SyncTask task_;
    std::function<void(const SyncTask&)> onSave_;
    std::function<void()> onCancel_;
    QList<SFTPServer> pickerSites_;

    QLineEdit* name_ = nullptr;
    MiddleElidedLabel* source_ = nullptr;
    QPushButton* chooseSource_ = nullptr;
    QComboBox* targetKind_ = nullptr;
    QWidget* localTarget_ = nullptr;
    MiddleElidedLabel* target_ = nullptr;
    QPushButton* chooseTarget_ = nullptr;
    QWidget* remoteTarget_ = nullptr;
    QComboBox* server_ = nullptr;
    QLineEdit* serverFolder_ = nullptr;
    QWidget* directionRow_ = nullptr;
    QComboBox* direction_ = nullptr;
    QCheckBox* deletions_ = nullptr;
    QLabel* twoWayNote_ = nullptr;
    QLabel* oneWayNote_ = nullptr;
    QComboBox* comparison_ = nullptr;
    QWidget* extrasRow_ = nullptr;
    QComboBox* extras_ = nullptr;
    QCheckBox* replacesDifferent_ = nullptr;
    QCheckBox* hidden_ = nullptr;
    ScheduleFields* schedule_ = nullptr;
    QCheckBox* whenConnected_ = nullptr;
    QLabel* unattended_ = nullptr;
    QLineEdit* excludes_ = nullptr;
    QLabel* problem_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
};
