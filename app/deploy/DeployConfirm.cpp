/*
 * Builds the confirmation sheet from the recipe, then starts a planner and waits for its answer
 * with Deploy disabled. The answer arrives in showPlan, which stores the plan or the failure,
 * fills the labels that were created hidden and decides whether Deploy may be pressed. Pressing it
 * passes on a count taken from the stored plan, while cancelling goes through reject. The plan's
 * problem is the one thing that blocks a finished plan; a name that cannot be sent is reported in
 * red without blocking. Destroying the sheet cancels the planning token.
 */
#include "DeployConfirm.h"

#include "DeployStepBox.h"
#include "DeployTexts.h"

#include "app/localization/Localization.h"
#include "app/remote/RemoteBrowserModel.h"
#include "app/looks/FixedWidthColumn.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/looks/SymbolImage.h"
#include "app/terminal/TerminalWarning.h"
#include "core/localization/TextFormat.h"
#include "core/sync/RemoteSyncPlanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Plain text is forced because these labels show file names and error messages; a label left to
// detect the format could take a name with tags in it for rich text.
QLabel* deployConfirmSmallLabel(const QString& text, int pixels, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(systemFont(pixels));
    return label;
}

// Starts from the label's own palette so that just the text colour changes and the other roles
// stay.
void deployConfirmPaint(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QColor deployConfirmRed()
{
    return TerminalWarning::namedColor(TerminalWarning::NamedColor::red);
}

} // namespace

// Counts by exclusion: with 3 to add, 2 to update, 1 to archive and 4 newer on the server the
// result is 6. Files that are the same have their own number in the plan, sameCount, which is not
// added here.
qint64 DeployConfirm::deployCount(const SyncPlan& plan)
{
    return std::ranges::count_if(plan.items,
                                 [](const SyncItem& item) { return item.action != SyncItem::Action::targetNewer; });
}

// The values fill the placeholders in the order given, so both must change together. Items newer
// on the server appear in none of the four numbers.
QString DeployConfirm::countsText(const SyncPlan& plan)
{
    return localizedFormat(u"Add %ld · Update %ld · To archive %ld · Same %ld"_s,
                           {plan.count(SyncItem::Action::add), plan.count(SyncItem::Action::update),
                            plan.count(SyncItem::Action::remove), plan.sameCount});
}

DeployConfirm::DeployConfirm(const DeployRecipe& recipe, std::function<void(qint64)> onDeploy,
                             std::function<void()> onCancel, QWidget* parent, Planner planner)
    : QDialog(parent), recipe_(recipe), onDeploy_(std::move(onDeploy)), onCancel_(std::move(onCancel))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(localized(u"Deploy"_s));
    // The width of 560 less the margins of 20 on both sides leaves 520, the fixed width given to
    // the heading and the step boxes below. Change these numbers together.
    QVBoxLayout* layout = fixedWidthColumn(this, 560);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* heading = new QLabel(localizedFormat(u"Deploy “%@”?"_s, {recipe_.name}), this);
    heading->setObjectName(u"title"_s);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setFont(systemFont(13, QFont::Bold));
    heading->setFixedWidth(520);
    layout->addWidget(heading);

    if (!recipe_.before.isEmpty()) {
        // The step numbers are part of the texts, so the sync stays step 2 when there is no first
        // step. No warning colour is passed, as this command runs on this computer.
        localStep_ = new DeployStepBox(
            localizedFormat(u"1. On this computer, in %@"_s, {DeployTexts::folderLabel(recipe_.beforeFolder)}),
            recipe_.before, std::nullopt, this);
        localStep_->setFixedWidth(520);
        layout->addWidget(localStep_);
    }

    auto* syncColumn = new QVBoxLayout;
    syncColumn->setSpacing(4);
    // A long server path is shortened in the middle, whole in the tooltip.
    syncTitle_ = new MiddleElidedLabel(localizedFormat(u"2. Sync to %@"_s, {recipe_.sync.targetLabel()}), this);
    syncTitle_->setFont(systemFont(12, QFont::DemiBold));
    syncColumn->addWidget(syncTitle_);
    failureLabel_ = deployConfirmSmallLabel(QString(), 11, this);
    failureLabel_->setObjectName(u"failure"_s);
    deployConfirmPaint(failureLabel_, deployConfirmRed());
    failureLabel_->hide();
    syncColumn->addWidget(failureLabel_);
    planning_ = new QProgressBar(this);
    // An empty range makes the bar a busy indicator, since the length of the planning is not
    // known.
    planning_->setRange(0, 0);
    planning_->setTextVisible(false);
    planning_->setFixedSize(120, 6);
    syncColumn->addWidget(planning_);
    counts_ = deployConfirmSmallLabel(QString(), 11, this);
    counts_->setObjectName(u"counts"_s);
    counts_->hide();
    syncColumn->addWidget(counts_);
    leftOut_ = deployConfirmSmallLabel(QString(), 11, this);
    leftOut_->setObjectName(u"leftOut"_s);
    leftOut_->hide();
    syncColumn->addWidget(leftOut_);
    // Without a first step there is nothing to work out again, so the note is not created and
    // note_ stays null; showPlan tests for that.
    if (!recipe_.before.isEmpty()) {
        note_ = deployConfirmSmallLabel(
            localized(u"Worked out again after the first step; if it changes a lot you are asked again."_s), 10, this);
        deployConfirmPaint(note_, palette().color(QPalette::PlaceholderText));
        note_->hide();
        syncColumn->addWidget(note_);
    }
    layout->addLayout(syncColumn);

    // The optional server is read here, so it has to be tested along with the command. A recipe
    // without a remote server gets no server step and no root warning.
    if (!recipe_.after.isEmpty() && recipe_.sync.remoteServer) {
        const SFTPServer& server = *recipe_.sync.remoteServer;
        serverStep_ = new DeployStepBox(localizedFormat(u"3. On the server %@"_s, {server.displayName()}),
                                        recipe_.after, TerminalWarning::color(server), this);
        serverStep_->setFixedWidth(520);
        layout->addWidget(serverStep_);
        if (server.user == u"root"_s) {
            // A label without text serves as the container of symbol and text, so the warning is
            // one widget for the accessor and the layout.
            rootWarning_ = new QLabel(this);
            rootWarning_->setObjectName(u"rootWarning"_s);
            auto* row = new QHBoxLayout(rootWarning_);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(6);
            auto* symbol = new QLabel(rootWarning_);
            symbol->setPixmap(QPixmap::fromImage(
                SymbolImage::tinted(u"exclamationmark.triangle.fill"_s, QSize(14, 14), deployConfirmRed())));
            row->addWidget(symbol);
            auto* text = deployConfirmSmallLabel(
                localized(u"Signed in as root: this command can change anything on the server."_s), 11, rootWarning_);
            deployConfirmPaint(text, deployConfirmRed());
            row->addWidget(text, 1);
            layout->addWidget(rootWarning_);
        }
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(localized(u"Cancel"_s), this);
    // Without this, Cancel would become the default button while it has the focus, and Return
    // would cancel instead of deploy.
    cancel_->setAutoDefault(false);
    deploy_ = new QPushButton(localized(u"Deploy"_s), this);
    deploy_->setDefault(true);
    deploy_->setEnabled(false);
    buttons->addWidget(cancel_);
    buttons->addWidget(deploy_);
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &DeployConfirm::reject);
    // The count is taken from the plan at the moment of the click. The sheet stays open
    // afterwards, and its owner ends it.
    connect(deploy_, &QPushButton::clicked, this, [this] {
        if (plan_ && !plan_->problem && onDeploy_)
            onDeploy_(deployCount(*plan_));
    });

    if (!planner)
        planner = [](const DeployRecipe& r, QObject* context, std::function<void(Deploys::PlanResult)> done,
                     const CancelToken& cancel) { Deploys::plan(r, context, std::move(done), cancel); };
    // Has to stay the last step: a planner that answers at once runs showPlan inside this call,
    // and that uses the labels and the Deploy button made above.
    planner(recipe_, this, [this](Deploys::PlanResult result) { showPlan(std::move(result)); }, planCancel_);
}

DeployConfirm::~DeployConfirm()
{
    // Tells a planner that is still at work that its result is no longer wanted.
    planCancel_.cancel();
}

// Three outcomes: no plan, where failure_ holds the planner's message; a plan with a problem,
// where both plan_ and failure_ are set; and a plan that can run, where failure_ stays empty. In
// the first two the counts and the note stay hidden.
void DeployConfirm::showPlan(Deploys::PlanResult result)
{
    planning_->hide();
    if (!result) {
        failure_ = result.error().message;
    } else {
        plan_ = std::move(*result);
        if (plan_->problem)
            failure_ = plan_->problem->message();
    }
    if (failure_) {
        showFailure(*failure_);
    } else {
        counts_->setText(countsText(*plan_));
        counts_->show();
        // What the run will leave out is said before it starts.
        if (!plan_->unshownNames.isEmpty()) {
            const QString text = RemoteBrowserModel::leftOutText(plan_->unshownNames);
            const QString shown = DeployTexts::shownOnLines(text);
            leftOut_->setText(shown);
            // The tooltip is set just when the shown text differs from the full one, so an
            // unshortened text gets no tooltip repeating it.
            leftOut_->setToolTip(shown != text ? text : QString());
            leftOut_->show();
        }
        if (note_)
            note_->show();
        // sftp will refuse the run as the plan stands: said before it starts.
        QList<SyncItem> sent = plan_->items;
        // Items newer on the server are not part of the run, so a name among them that sftp cannot
        // take must not raise the message. The filter works on a copy because plan_ is still
        // needed whole for the count.
        sent.removeIf([](const SyncItem& item) { return item.action == SyncItem::Action::targetNewer; });
        // This goes to the label alone: failure_ stays empty and the line below still enables
        // Deploy, while the counts remain visible beside the red text.
        if (const std::optional<QString> unsendable = RemoteSyncPlanner::unsendablePath(sent))
            showFailure(RemoteSyncPlanner::lineBreakRefusal(*unsendable));
    }
    deploy_->setEnabled(plan_ && !plan_->problem);
}

void DeployConfirm::showFailure(const QString& text)
{
    const QString shown = DeployTexts::shownOnLines(text);
    failureLabel_->setText(shown);
    failureLabel_->setToolTip(shown != text ? text : QString());
    failureLabel_->show();
}

// The Cancel button, Escape and closing the window through its frame all arrive here. With a
// callback set the base class is not called, so the dialog stays open until the owner acts.
void DeployConfirm::reject()
{
    if (onCancel_)
        onCancel_();
    else
        QDialog::reject();
}
