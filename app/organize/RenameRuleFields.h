#pragma once
// The controls that edit a rename rule: the mode picker ("Replace Text",
// "Number", "Add Text", "Change Case") and the fields of the chosen mode.
// Every change hands the whole rule to onChange at once: the same case with
// the edited value, the others as they were. Choosing a mode hands over that
// mode's default rule, so what was typed under another mode is dropped.
//
// The mode list, its picker and the fields are also the batch rename
// sheet's, laid out there its own way. Main thread only.

#include "core/compare/RenameRule.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class CaseStylePicker;
class FormatStepper;
class QCheckBox;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;
class SegmentedPicker;

class RenameRuleFields final : public QWidget {
    Q_OBJECT
public:
    // The four cases of a rename rule, in the same order.
    enum class Mode { replace, number, affix, changeCase };
    static constexpr int modeCount = 4;

    // The picker titles, in mode order (looked up).
    static QStringList modeTitles();
    // The segmented mode picker both rename views show.
    static SegmentedPicker* makeModePicker(QWidget* parent);
    static Mode modeOf(const RenameRule& rule);
    static RenameRule defaultRule(Mode mode);

    // The fields both rename views lay out, each in its own way.
    // A text field with its placeholder.
    static QLineEdit* makeField(const QString& placeholder, const char* objectName, QWidget* parent);
    struct ReplaceFields {
        QLineEdit* find = nullptr;
        QLineEdit* with = nullptr;
        QCheckBox* caseSensitive = nullptr;
        QCheckBox* regex = nullptr;
    };
    // "Find" beside "Replace with" (named `withName`), and below them "Match
    // case" and "Regular expression", added to `rows`, the layout of `page`.
    static ReplaceFields addReplaceFields(QVBoxLayout* rows, QWidget* page, const char* withName);
    struct NumberSteppers {
        FormatStepper* start = nullptr;
        FormatStepper* digits = nullptr;
    };
    // "start" (0 to 999999) and "digits" (1 to 8).
    static NumberSteppers makeNumberSteppers(QWidget* parent);

    RenameRuleFields(const RenameRule& rule, std::function<void(const RenameRule&)> onChange,
                     QWidget* parent = nullptr);

    const RenameRule& rule() const { return rule_; }

    SegmentedPicker* modePicker() const { return picker_; }
    QLineEdit* findField() const { return find_; }
    QLineEdit* withField() const { return with_; }
    QCheckBox* matchCaseToggle() const { return caseSensitive_; }
    QCheckBox* regexToggle() const { return regex_; }
    QLineEdit* baseField() const { return base_; }
    FormatStepper* startStepper() const { return start_; }
    FormatStepper* digitsStepper() const { return digits_; }
    QLineEdit* prefixField() const { return prefix_; }
    QLineEdit* suffixField() const { return suffix_; }
    CaseStylePicker* casePicker() const { return case_; }

private:
    void display(const RenameRule& rule);
    void write(const RenameRule& rule);

    RenameRule rule_;
    std::function<void(const RenameRule&)> onChange_;
    bool showing_ = false;

    SegmentedPicker* picker_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLineEdit* find_ = nullptr;
    QLineEdit* with_ = nullptr;
    QCheckBox* caseSensitive_ = nullptr;
    QCheckBox* regex_ = nullptr;
    QLineEdit* base_ = nullptr;
    FormatStepper* start_ = nullptr;
    FormatStepper* digits_ = nullptr;
    QLineEdit* prefix_ = nullptr;
    QLineEdit* suffix_ = nullptr;
    CaseStylePicker* case_ = nullptr;
};
