#pragma once
// One condition line of the rule editor: the field picker, the value input
// of the field, and the remove button. It edits a copy of the condition and
// hands every change to onChange at once; a new field keeps the line's id
// and takes the new field's default values, so no value is carried from one
// field to another. Main thread only.

#include "core/organize/RuleCondition.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QHBoxLayout;
class QToolButton;

class ConditionRow final : public QWidget {
    Q_OBJECT
public:
    // A new condition of the field with its default text and number, and a
    // new id.
    static RuleCondition newCondition(RuleCondition::Field field);

    ConditionRow(const RuleCondition& condition, std::function<void(const RuleCondition&)> onChange,
                 std::function<void()> onDelete, QWidget* parent = nullptr);

    const RuleCondition& condition() const { return condition_; }
    void changeField(RuleCondition::Field field);

    QComboBox* fieldPicker() const { return picker_; }
    // The value input of the field now shown (a line edit, a combo box, a
    // stepper, or a box holding the megabyte field and its unit).
    QWidget* valueInput() const { return value_; }
    QToolButton* removeButton() const { return remove_; }

private:
    void buildValueInput();
    void write();

    RuleCondition condition_;
    std::function<void(const RuleCondition&)> onChange_;
    std::function<void()> onDelete_;
    QHBoxLayout* layout_ = nullptr;
    QComboBox* picker_ = nullptr;
    QWidget* value_ = nullptr;
    QToolButton* remove_ = nullptr;
};
