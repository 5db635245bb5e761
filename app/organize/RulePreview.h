#pragma once
// The sheet that shows what one rule would do now: every file it would act
// on with where it goes, how many matching files a rule above it takes
// instead, "Close" (Escape) and, when the presenter gives a run action,
// "Run Now" (Return), enabled while there is a file to act on; without one,
// Return closes too. It plans nothing: the presenter hands in the match.
// Main thread only.

#include "core/organize/OrganizeRule.h"
#include "core/organize/RuleMatch.h"

#include <QDialog>

#include <functional>

class OrganizeRules;
class QLabel;
class QPushButton;
class QTreeWidget;

class RulePreview final : public QDialog {
    Q_OBJECT
public:
    // The widest a target text is drawn; longer ones are shortened in the middle.
    static constexpr int targetWidth = 240;

    RulePreview(const OrganizeRule& rule, const RuleMatch& match, const OrganizeRules& model,
                std::function<void()> onRun, std::function<void()> onClose, QWidget* parent = nullptr);

    const OrganizeRule& rule() const { return rule_; }

    QLabel* heading() const { return heading_; }
    // Columns: name (with the file's icon), arrow, target.
    QTreeWidget* list() const { return list_; }
    // Null when no file is claimed by a rule above.
    QLabel* claimedNote() const { return claimed_; }
    QPushButton* closeButton() const { return close_; }
    // Null without a run action.
    QPushButton* runButton() const { return run_; }

    void reject() override;

private:
    OrganizeRule rule_;
    std::function<void()> onRun_;
    std::function<void()> onClose_;
    QLabel* heading_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLabel* claimed_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* run_ = nullptr;
};
