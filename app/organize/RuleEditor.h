#pragma once
// The sheet in which one organize rule is made or changed. It edits its own
// copy of the rule and stores, runs and touches nothing: "Save" (Return)
// hands the whole rule to onSave, "Cancel" (Escape) calls onCancel, and
// "Preview…" shows the preview sheet of the rule as edited, without "Run
// Now". Changing the action clears nothing: the destination, the layout, the
// rename rule and the tags of the other actions stay in the rule.
//
// The footer shows the rule's first problem in orange; "Preview…" is enabled
// exactly when there is none, "Save" when there is none and the name is not
// blank. Main thread only.

#include "core/organize/OrganizeRule.h"
#include "core/organize/RuleProblem.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>

class ConditionRow;
class FolderRow;
class OrganizeRules;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class RenameRuleFields;
class RulePreview;
class ScheduleFields;

class RuleEditor final : public QDialog {
    Q_OBJECT
public:
    // The tallest the condition list grows before it scrolls.
    static constexpr int conditionsHeight = 170;

    RuleEditor(const OrganizeRule& rule, OrganizeRules& model, std::function<void(const OrganizeRule&)> onSave,
               std::function<void()> onCancel, QWidget* parent = nullptr);

    const OrganizeRule& rule() const { return rule_; }
    bool previewing() const { return preview_ != nullptr; }

    static RuleCondition newCondition(RuleCondition::Field field);
    static QString problemMessage(const RuleProblem& problem);
    // Split at commas, each piece cleaned as a tag name, blank ones dropped.
    static QStringList parseTags(const QString& text);

    void addCondition(RuleCondition::Field field);
    void removeCondition(const QUuid& id);
    void showPreview();
    void closePreview();

    QLineEdit* nameField() const { return name_; }
    FolderRow* sourceRow() const { return source_; }
    QComboBox* matchPicker() const { return match_; }
    QToolButton* addConditionButton() const { return addCondition_; }
    QScrollArea* conditionsArea() const { return conditionsArea_; }
    QLabel* noConditionsText() const { return noConditions_; }
    QList<ConditionRow*> conditionRows() const;
    QComboBox* actionPicker() const { return action_; }
    FolderRow* destinationRow() const { return destination_; }
    QComboBox* subfoldersPicker() const { return subfolders_; }
    RenameRuleFields* renameFields() const { return rename_; }
    QLineEdit* tagsToAddField() const { return tagsToAdd_; }
    QLineEdit* tagsToRemoveField() const { return tagsToRemove_; }
    QCheckBox* automaticToggle() const { return automatic_; }
    ScheduleFields* scheduleFields() const { return schedule_; }
    QLabel* problemLabel() const { return problem_; }
    QPushButton* previewButton() const { return previewButton_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    RulePreview* preview() const { return preview_; }

    void reject() override;

private:
    void rebuildConditions();
    void showAction();
    void update();

    OrganizeRule rule_;
    OrganizeRules& model_;
    std::function<void(const OrganizeRule&)> onSave_;
    std::function<void()> onCancel_;

    QLineEdit* name_ = nullptr;
    FolderRow* source_ = nullptr;
    QComboBox* match_ = nullptr;
    QToolButton* addCondition_ = nullptr;
    QScrollArea* conditionsArea_ = nullptr;
    QWidget* conditionsList_ = nullptr;
    QVBoxLayout* conditionsLayout_ = nullptr;
    QLabel* noConditions_ = nullptr;
    QComboBox* action_ = nullptr;
    QStackedWidget* actionPages_ = nullptr;
    FolderRow* destination_ = nullptr;
    QComboBox* subfolders_ = nullptr;
    RenameRuleFields* rename_ = nullptr;
    QLineEdit* tagsToAdd_ = nullptr;
    QLineEdit* tagsToRemove_ = nullptr;
    QCheckBox* automatic_ = nullptr;
    ScheduleFields* schedule_ = nullptr;
    QLabel* problem_ = nullptr;
    QPushButton* previewButton_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    QPointer<RulePreview> preview_;
};
