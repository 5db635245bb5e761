#pragma once
// The sheet shown before every deploy: the recipe's steps exactly as they
// will run, the counts of its sync planned against the server while the
// sheet is open (once per opening), the server command framed in the
// server's warning colour and, for "root", a warning. "Deploy" (Return) hands
// the number of planned items that are not newer on the server to onDeploy;
// it is disabled until the plan is there and while it has a problem. A plan
// holding a name sftp cannot be given (a line break) is said in red under
// the counts, naming it; the run would refuse it.
// "Cancel" (Escape) calls onCancel at any time. The sheet does not close
// itself: its owner ends it from the callbacks. Main thread only.

#include "Deploys.h"

#include <QDialog>

#include <functional>
#include <optional>

class DeployStepBox;
class QLabel;
class QProgressBar;
class QPushButton;

class DeployConfirm final : public QDialog {
    Q_OBJECT
public:
    // Plans with `planner` (Deploys::plan when empty).
    using Planner = std::function<void(const DeployRecipe&, QObject* context, std::function<void(Deploys::PlanResult)>,
                                       const CancelToken&)>;

    DeployConfirm(const DeployRecipe& recipe, std::function<void(qint64)> onDeploy, std::function<void()> onCancel,
                  QWidget* parent = nullptr, Planner planner = {});
    ~DeployConfirm() override;

    // The items a confirmed plan hands on: all but those newer on the server.
    static qint64 deployCount(const SyncPlan& plan);
    // "Add %ld · Update %ld · To archive %ld · Same %ld".
    static QString countsText(const SyncPlan& plan);

    const std::optional<SyncPlan>& plan() const { return plan_; }
    const std::optional<QString>& failure() const { return failure_; }

    DeployStepBox* localStep() const { return localStep_; }
    DeployStepBox* serverStep() const { return serverStep_; }
    QLabel* syncTitle() const { return syncTitle_; }
    QLabel* countsLabel() const { return counts_; }
    QLabel* noteLabel() const { return note_; }
    QLabel* leftOutLabel() const { return leftOut_; }
    QLabel* failureLabel() const { return failureLabel_; }
    QLabel* rootWarning() const { return rootWarning_; }
    QProgressBar* planningIndicator() const { return planning_; }
    QPushButton* deployButton() const { return deploy_; }
    QPushButton* cancelButton() const { return cancel_; }

    void reject() override;

private:
    void showPlan(Deploys::PlanResult result);
    // The red text under the sync step: names on one line, long ones
    // shortened, the text as it is in the tooltip.
    void showFailure(const QString& text);

    DeployRecipe recipe_;
    std::function<void(qint64)> onDeploy_;
    std::function<void()> onCancel_;
    std::optional<SyncPlan> plan_;
    std::optional<QString> failure_;
    CancelToken planCancel_;

    DeployStepBox* localStep_ = nullptr;
    DeployStepBox* serverStep_ = nullptr;
    QLabel* syncTitle_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* leftOut_ = nullptr; // the names the run will leave out
    QLabel* failureLabel_ = nullptr;
    QLabel* rootWarning_ = nullptr;
    QProgressBar* planning_ = nullptr;
    QPushButton* deploy_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
