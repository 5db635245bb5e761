#pragma once
// The sheet that renames two or more items in one go. It builds a rename
// rule from the fields of the selected mode (every mode keeps what was typed
// in it while the sheet is open), previews every item with the batch renamer
// after each change (one compiled pattern per preview, nothing cached), and
// hands all the previews, problem ones included, to onApply. It changes
// nothing on disk itself: the owner applies, reports and registers the undo.
//
// It opens with the keys in its first field (Find). "Rename" (Return) is
// enabled while at least one item will be renamed; "Cancel" (Escape) calls
// onCancel. Main thread only.

#include "RenameRuleFields.h"

#include "core/compare/RenamePreview.h"
#include "core/compare/RenameRule.h"

#include <QDialog>
#include <QList>
#include <QUrl>

#include <functional>

class CaseStylePicker;
class FormatStepper;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class SegmentedPicker;

class BatchRenameView final : public QDialog {
    Q_OBJECT
public:
    using Mode = RenameRuleFields::Mode;
    using ApplyAction = std::function<void(const QList<RenamePreview>& previews)>;

    BatchRenameView(const QList<QUrl>& items, ApplyAction onApply, std::function<void()> onCancel,
                    QWidget* parent = nullptr);

    // The rule of the current state.
    RenameRule rule() const;
    Mode mode() const { return mode_; }
    // The previews drawn now, in item order.
    const QList<RenamePreview>& previews() const { return previews_; }
    int renameCount() const { return renameCount_; }
    int problemCount() const { return problemCount_; }
    // "No change", "Invalid name", "Duplicate", "Already exists"; empty for none.
    static QString problemText(RenamePreview::Problem problem);

    QLabel* titleLabel() const { return title_; }
    SegmentedPicker* modePicker() const { return picker_; }
    QLineEdit* findField() const { return find_; }
    QLineEdit* replacementField() const { return replacement_; }
    QCheckBox* matchCaseToggle() const { return caseSensitive_; }
    QCheckBox* regexToggle() const { return regex_; }
    QLineEdit* baseField() const { return base_; }
    FormatStepper* startStepper() const { return start_; }
    FormatStepper* digitsStepper() const { return digits_; }
    QLineEdit* prefixField() const { return prefix_; }
    QLineEdit* suffixField() const { return suffix_; }
    CaseStylePicker* casePicker() const { return case_; }
    // Columns: current name, arrow, new name, problem text.
    QTreeWidget* previewList() const { return list_; }
    QLabel* summaryLabel() const { return summary_; }
    QPushButton* renameButton() const { return rename_; }
    QPushButton* cancelButton() const { return cancel_; }

    void reject() override;

private:
    void setMode(Mode mode);
    void refresh();

    QList<QUrl> items_;
    ApplyAction onApply_;
    std::function<void()> onCancel_;
    Mode mode_ = Mode::replace;
    QList<RenamePreview> previews_;
    int renameCount_ = 0;
    int problemCount_ = 0;

    QLabel* title_ = nullptr;
    SegmentedPicker* picker_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLineEdit* find_ = nullptr;
    QLineEdit* replacement_ = nullptr;
    QCheckBox* caseSensitive_ = nullptr;
    QCheckBox* regex_ = nullptr;
    QLineEdit* base_ = nullptr;
    FormatStepper* start_ = nullptr;
    FormatStepper* digits_ = nullptr;
    QLineEdit* prefix_ = nullptr;
    QLineEdit* suffix_ = nullptr;
    CaseStylePicker* case_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* rename_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
