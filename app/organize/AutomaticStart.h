#pragma once
// The question asked when automatic running of a rule has just been switched
// on while files in its folder already match: tidy those files now too
// ("Tidy %ld Files Now Too", Return), only files that arrive from now on
// ("Only New Files"), or "Cancel" (Escape). It stores nothing: the choice
// goes to onChoose. Main thread only.

#include "core/organize/OrganizeRule.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

class AutomaticStart final : public QDialog {
    Q_OBJECT
public:
    enum class Choice { includeExisting, newOnly, cancel };

    AutomaticStart(const OrganizeRule& rule, qint64 count, std::function<void(Choice)> onChoose,
                   QWidget* parent = nullptr);

    const OrganizeRule& rule() const { return rule_; }
    qint64 count() const { return count_; }

    QLabel* heading() const { return heading_; }
    QLabel* question() const { return question_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* newOnlyButton() const { return newOnly_; }
    QPushButton* includeExistingButton() const { return includeExisting_; }

    void reject() override;

private:
    void choose(Choice choice);

    OrganizeRule rule_;
    qint64 count_ = 0;
    std::function<void(Choice)> onChoose_;
    QLabel* heading_ = nullptr;
    QLabel* question_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* newOnly_ = nullptr;
    QPushButton* includeExisting_ = nullptr;
};
