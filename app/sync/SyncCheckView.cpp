/*
 * Builds the sheet once and then redraws it from the SyncCheck's signals. Showing the sheet starts
 * the check; its progress, failure or plan arrives through refresh(), which picks the part to show
 * and ends in refreshDecisions() for the figures and buttons that hang on the user's choices.
 * Check boxes and pickers write to the check through the item model, the removal switch and the
 * newer-side button write to it directly, and the resulting signals bring the new state back. The
 * sheet ends either in closeSheet(), which cancels the check, or in sync(), which hands the plan
 * and choices to FolderSync.
 */
#include "SyncCheckView.h"

#include "SyncArchiveActions.h"
#include "SyncCheckItemModel.h"
#include "SyncCheckPickerDelegate.h"
#include "SyncTextTone.h"

#include "app/localization/Localization.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/looks/OneLineText.h"
#include "app/looks/SymbolImage.h"
#include "app/platform/ToolWindows.h"
#include "core/localization/ByteCount.h"
#include "core/localization/TextFormat.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using Action = SyncItem::Action;

namespace {

// Plain text is forced because these labels show task, folder and file names: with QLabel's
// automatic format, a name holding something like <b> could be read as markup.
QLabel* syncCheckLabel(double pixelSize, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(pixelSize, weight));
    return label;
}

// The key is both the text looked up and the format for the number: "Same %ld" with 4 reads "Same
// 4" where it is not translated.
QString syncCount(const QString& key, qint64 number)
{
    return localizedFormat(key, {qlonglong(number)});
}

} // namespace

SyncCheckView::SyncCheckView(SyncCheck* check, FolderSync& model, std::function<void()> onClose,
                             ShowArchive showArchive, QWidget* parent)
    : QWidget(parent), check_(check), model_(model), onClose_(std::move(onClose)), showArchive_(std::move(showArchive))
{
    // The check becomes a child of the sheet and is deleted with it, so a caller must not delete
    // it or keep it beyond the sheet's life.
    check_->setParent(this);
    setObjectName(u"syncCheckView"_s);
    setMinimumSize(sheetSize);
    resize(sheetSize);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);

    const SyncTask& task = check_->task();
    auto* title = syncCheckLabel(13, QFont::Bold, this);
    title->setObjectName(u"title"_s);
    title->setText(oneLineText(task.name)); // one line: a line break or a tab shows as its mark
    title->setToolTip(task.name);
    stack->addWidget(title);

    subtitle_ = syncCheckLabel(11, QFont::Normal, this);
    subtitle_->setObjectName(u"subtitle"_s);
    SyncTextTone::apply(subtitle_, PaletteColor::Role::secondaryLabel);
    // Kept whole in a member, as the label itself only ever gets a shortened copy from
    // elideSubtitle().
    subtitleText_ = task.sourceLabel() + (task.direction == SyncTask::Direction::twoWay ? u" ↔ "_s : u" → "_s)
                    + task.targetLabel();
    subtitle_->setToolTip(subtitleText_);
    // Without this the label would ask for the full width of its text, and two long folder names
    // could push the sheet wider instead of being shortened.
    subtitle_->setMinimumWidth(1);
    stack->addWidget(subtitle_);

    // While checking: a small busy bar and the items read.
    progressRow_ = new QWidget(this);
    auto* progressLayout = new QHBoxLayout(progressRow_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(8);
    auto* busy = new QProgressBar(progressRow_);
    // An equal minimum and maximum put the bar in its busy state, which needs no total.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(64, 10);
    progress_ = syncCheckLabel(12, QFont::Normal, progressRow_);
    progress_->setObjectName(u"progress"_s);
    SyncTextTone::apply(progress_, PaletteColor::Role::secondaryLabel);
    progressLayout->addWidget(busy, 0, Qt::AlignVCenter);
    progressLayout->addWidget(progress_, 0, Qt::AlignVCenter);
    progressLayout->addStretch(1);
    stack->addWidget(progressRow_);

    // A failure or a plan's problem.
    warningRow_ = new QWidget(this);
    auto* warningLayout = new QHBoxLayout(warningRow_);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    warningLayout->setSpacing(6);
    auto* warningIcon = new QLabel(warningRow_);
    warningIcon->setObjectName(u"warningIcon"_s);
    warningIcon->setFixedSize(16, 16);
    warning_ = syncCheckLabel(12, QFont::Normal, warningRow_);
    warning_->setObjectName(u"warning"_s);
    warning_->setWordWrap(true);
    SyncTextTone::apply(warning_, PaletteColor::Role::orange);
    warningLayout->addWidget(warningIcon, 0, Qt::AlignTop);
    warningLayout->addWidget(warning_, 1);
    stack->addWidget(warningRow_);

    // The plan.
    planPane_ = new QWidget(this);
    auto* plan = new QVBoxLayout(planPane_);
    plan->setContentsMargins(0, 0, 0, 0);
    plan->setSpacing(10);
    auto* summary = new QVBoxLayout;
    summary->setSpacing(4);
    counts_ = syncCheckLabel(12, QFont::Medium, planPane_);
    counts_->setObjectName(u"counts"_s);
    counts_->setWordWrap(true);
    bytes_ = syncCheckLabel(11, QFont::Normal, planPane_);
    bytes_->setObjectName(u"bytes"_s);
    SyncTextTone::apply(bytes_, PaletteColor::Role::secondaryLabel);
    unreadable_ = syncCheckLabel(11, QFont::Normal, planPane_);
    unreadable_->setObjectName(u"unreadable"_s);
    unreadable_->setWordWrap(true);
    SyncTextTone::apply(unreadable_, PaletteColor::Role::orange);
    // Which they are: on one line, shortened in the middle; the tooltip has them whole.
    unreadableNames_ = new MiddleElidedLabel({}, planPane_);
    unreadableNames_->setObjectName(u"unreadableNames"_s);
    unreadableNames_->setFont(unreadable_->font());
    SyncTextTone::apply(unreadableNames_, PaletteColor::Role::orange);
    caseCollisions_ = syncCheckLabel(11, QFont::Normal, planPane_);
    caseCollisions_->setObjectName(u"caseCollisions"_s);
    caseCollisions_->setWordWrap(true);
    SyncTextTone::apply(caseCollisions_, PaletteColor::Role::orange);
    summary->addWidget(counts_);
    summary->addWidget(bytes_);
    summary->addWidget(unreadable_);
    summary->addWidget(unreadableNames_);
    summary->addWidget(caseCollisions_);
    refusedNames_ = syncCheckLabel(11, QFont::Normal, planPane_);
    refusedNames_->setObjectName(u"refusedNames"_s);
    refusedNames_->setWordWrap(true);
    SyncTextTone::apply(refusedNames_, PaletteColor::Role::orange);
    summary->addWidget(refusedNames_);
    plan->addLayout(summary);
    firstTwoWay_ = syncCheckLabel(11, QFont::Normal, planPane_);
    firstTwoWay_->setObjectName(u"firstTwoWay"_s);
    firstTwoWay_->setWordWrap(true);
    firstTwoWay_->setText(localized(
        u"This is the first two-way sync, so files that differ are conflicts: choose a side for each, or the newer one for all."_s));
    SyncTextTone::apply(firstTwoWay_, PaletteColor::Role::secondaryLabel);
    plan->addWidget(firstTwoWay_);

    items_ = new SyncCheckItemModel(check_, this);
    list_ = new QTreeView(planPane_);
    list_->setObjectName(u"items"_s);
    list_->setModel(items_);
    // Must be set before openPickers() runs, since the view asks this delegate to create the
    // persistent editors.
    list_->setItemDelegate(new SyncCheckPickerDelegate(list_));
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setIndentation(12);
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Clicks and keys open no editor; the pickers are there only because openPickers() opens them.
    // The check boxes do not depend on these triggers.
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setIconSize({16, 16});
    // Off, or the detail column, being last, would take the spare width. As set here the path
    // column takes it, and the detail column is as wide as its contents, which for a conflict is
    // the delegate's sizeHint.
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(SyncCheckItemModel::pathColumn, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(SyncCheckItemModel::detailColumn, QHeaderView::ResizeToContents);
    plan->addWidget(list_, 1);
    // Connected after setModel(), so on a reset the view's own slot runs first and clears the old
    // editors and expansion, and the pickers are then opened on the new rows. The direct call
    // below covers rows the model may already hold.
    connect(items_, &QAbstractItemModel::modelReset, this, &SyncCheckView::openPickers);
    openPickers();

    removalSwitch_ = new QCheckBox(planPane_);
    removalSwitch_->setObjectName(u"removalSwitch"_s);
    removalSwitch_->setFont(systemFont(12));
    SyncTextTone::apply(removalSwitch_, PaletteColor::Role::orange);
    connect(removalSwitch_, &QCheckBox::toggled, check_, &SyncCheck::setConfirmsRemoval);
    plan->addWidget(removalSwitch_);
    stack->addWidget(planPane_, 1);
    // The flexible space under the progress, a warning or nothing.
    filler_ = new QWidget(this);
    stack->addWidget(filler_, 1);

    // The buttons.
    auto* bar = new QHBoxLayout;
    showArchiveButton_ = new QPushButton(localized(u"Show Archive"_s), this);
    showArchiveButton_->setObjectName(u"showArchive"_s);
    // With autoDefault off, a focused button does not claim Return as its own, which leaves that
    // key to the sync button. The same goes for the newer-side and close buttons.
    showArchiveButton_->setAutoDefault(false);
    showArchiveButton_->setEnabled(SyncArchiveActions::isAvailable(check_->task()));
    connect(showArchiveButton_, &QPushButton::clicked, this, [this] {
        if (showArchive_)
            showArchive_(check_->task());
    });
    newerButton_ = new QPushButton(localized(u"Use the Newer One for All Conflicts"_s), this);
    newerButton_->setObjectName(u"useNewer"_s);
    newerButton_->setAutoDefault(false);
    connect(newerButton_, &QPushButton::clicked, check_, &SyncCheck::useNewerForAllConflicts);
    unsettled_ = syncCheckLabel(11, QFont::Normal, this);
    unsettled_->setObjectName(u"unsettled"_s);
    SyncTextTone::apply(unsettled_, PaletteColor::Role::orange);
    closeButton_ = new QPushButton(localized(u"Close"_s), this);
    closeButton_->setObjectName(u"close"_s);
    closeButton_->setAutoDefault(false);
    connect(closeButton_, &QPushButton::clicked, this, &SyncCheckView::closeSheet);
    syncButton_ = new QPushButton(this);
    syncButton_->setObjectName(u"sync"_s);
    syncButton_->setDefault(true);
    connect(syncButton_, &QPushButton::clicked, this, &SyncCheckView::sync);
    bar->addWidget(showArchiveButton_);
    bar->addWidget(newerButton_);
    bar->addStretch(1);
    bar->addWidget(unsettled_);
    bar->addWidget(closeButton_);
    bar->addWidget(syncButton_);
    stack->addLayout(bar);

    // The first four signals can change which part of the sheet is shown, so they redraw it all.
    // The last three come from the user's choices and need only the figures and buttons, which
    // spares rebuilding the lists of names at each tick of a box.
    connect(check_, &SyncCheck::planChanged, this, &SyncCheckView::refresh);
    connect(check_, &SyncCheck::isCheckingChanged, this, &SyncCheckView::refresh);
    connect(check_, &SyncCheck::failureChanged, this, &SyncCheckView::refresh);
    connect(check_, &SyncCheck::scannedChanged, this, &SyncCheckView::refresh);
    connect(check_, &SyncCheck::selectedChanged, this, &SyncCheckView::refreshDecisions);
    connect(check_, &SyncCheck::conflictsChanged, this, &SyncCheckView::refreshDecisions);
    connect(check_, &SyncCheck::confirmsRemovalChanged, this, &SyncCheckView::refreshDecisions);
    // Set before the first refresh(), which draws into it when there is a warning. That first call
    // also gives the widgets their state before any signal has come.
    warningIcon_ = warningIcon;
    refresh();
}

void SyncCheckView::present(const SyncTask& task, const std::optional<QSet<QString>>& only, FolderSync& model,
                            const ShowArchive& showArchive)
{
    // The lambda holds copies of the task, the path filter and the archive callback, but only a
    // reference to the model, so the FolderSync must outlive the sheet. The close action it is
    // given becomes the sheet's onClose.
    ToolWindows::presentSheet(u"sync-check"_s, oneLineText(task.name), sheetSize,
                              [task, only, &model, showArchive](const ToolWindows::CloseAction& close) -> QWidget* {
                                  return new SyncCheckView(new SyncCheck(task, only), model, close, showArchive);
                              });
}

// Joins the plan's counts into one line, empty while there is no plan. The main counts appear even
// at zero, the special ones only above it. A two-way plan is summed by side: 3 add, 2 update and 1
// addToSource, with nothing else, read "→ Right 5 · ← Left 1 · Conflicts 0 · To archive 0 · Same
// 0" before translation.
QString SyncCheckView::countsText() const
{
    const std::optional<SyncPlan>& plan = check_->plan();
    if (!plan)
        return {};
    QStringList counts;
    if (check_->task().direction == SyncTask::Direction::twoWay) {
        counts << syncCount(u"→ Right %ld"_s, plan->count(Action::add) + plan->count(Action::update))
               << syncCount(u"← Left %ld"_s, plan->count(Action::addToSource) + plan->count(Action::updateSource))
               << syncCount(u"Conflicts %ld"_s, plan->count(Action::conflict))
               << syncCount(u"To archive %ld"_s, plan->count(Action::remove) + plan->count(Action::removeFromSource))
               << syncCount(u"Same %ld"_s, plan->sameCount);
        if (plan->keptDeletions > 0)
            counts << syncCount(u"Deleted on one side, kept %ld"_s, plan->keptDeletions);
        if (const qint64 renamed = plan->count(Action::renameCase) + plan->count(Action::renameSourceCase); renamed > 0)
            counts << syncCount(u"Case renamed %ld"_s, renamed);
    } else {
        counts << syncCount(u"Add %ld"_s, plan->count(Action::add))
               << syncCount(u"Update %ld"_s, plan->count(Action::update))
               << syncCount(u"To archive %ld"_s, plan->count(Action::remove))
               << syncCount(u"Target newer %ld"_s, plan->count(Action::targetNewer))
               << syncCount(u"Same %ld"_s, plan->sameCount);
        if (plan->keptExtras > 0)
            counts << syncCount(u"Only on target, kept %ld"_s, plan->keptExtras);
        if (plan->differentSkipped > 0)
            counts << syncCount(u"Other size, left %ld"_s, plan->differentSkipped);
        if (plan->count(Action::renameCase) > 0)
            counts << syncCount(u"Case renamed %ld"_s, plan->count(Action::renameCase));
    }
    return counts.join(u" · "_s);
}

QString SyncCheckView::progressText() const
{
    // isVisibleTo(this) tells whether the row would show once the sheet does, so the answer is
    // also right before the sheet is on screen, where isVisible() would be false.
    return progressRow_->isVisibleTo(this) ? progress_->text() : QString();
}

QString SyncCheckView::warningText() const
{
    return warningRow_->isVisibleTo(this) ? warning_->text() : QString();
}

QString SyncCheckView::unreadableText() const
{
    // refresh() leaves the plan's labels as they were when there is no plan, so their visibility,
    // not their text, decides what counts as shown.
    return planPane_->isVisibleTo(this) && unreadable_->isVisibleTo(this) ? unreadable_->text() : QString();
}

QString SyncCheckView::unreadableNamesText() const
{
    // Returns the full list, not the form shortened to the label's width.
    return planPane_->isVisibleTo(this) && unreadableNames_->isVisibleTo(this) ? unreadableNames_->fullText()
                                                                                : QString();
}

QString SyncCheckView::caseCollisionsText() const
{
    return planPane_->isVisibleTo(this) && caseCollisions_->isVisibleTo(this) ? caseCollisions_->text() : QString();
}

QString SyncCheckView::refusedNamesText() const
{
    return planPane_->isVisibleTo(this) && refusedNames_->isVisibleTo(this) ? refusedNames_->text() : QString();
}

QString SyncCheckView::removalSwitchText() const
{
    return planPane_->isVisibleTo(this) && removalSwitch_->isVisibleTo(this) ? removalSwitch_->text() : QString();
}

QString SyncCheckView::unsettledText() const
{
    return unsettled_->isVisibleTo(this) ? unsettled_->text() : QString();
}

QString SyncCheckView::syncTitle() const
{
    return syncButton_->text();
}

bool SyncCheckView::showsPlan() const
{
    return planPane_->isVisibleTo(this);
}

// Chooses between four states in a fixed order: a running check hides everything else, then a
// failure wins over the plan's problem, and the plan's pane shows only when neither stands in its
// way. For example, a failure beside an existing plan gives the warning row and no list.
void SyncCheckView::refresh()
{
    const std::optional<SyncPlan>& plan = check_->plan();
    const bool checking = check_->isChecking();
    const std::optional<QString>& failure = check_->failure();
    progressRow_->setVisible(checking);
    progress_->setText(syncCount(u"Comparing… %ld items read"_s, check_->scanned()));

    std::optional<QString> warning;
    if (!checking && failure)
        warning = *failure;
    else if (!checking && plan && plan->problem)
        warning = plan->problem->message();
    warningRow_->setVisible(warning.has_value());
    warning_->setText(warning.value_or(QString()));
    // The icon is tinted anew at each refresh with a warning, so it takes the colour in force at
    // that moment. Without one its row is hidden and the old picture can stay.
    if (warning)
        warningIcon_->setPixmap(QPixmap::fromImage(SymbolImage::tinted(
            u"exclamationmark.triangle.fill"_s, {16, 16}, SyncTextTone::color(PaletteColor::Role::orange))));

    const bool showsPlan = !checking && !failure && plan && !plan->problem;
    planPane_->setVisible(showsPlan);
    // The pane and the filler have the same stretch and are shown in turn, so one of them always
    // takes the spare height and the buttons stay at the bottom.
    filler_->setVisible(!showsPlan);
    if (plan) {
        counts_->setText(countsText());
        const qsizetype unreadable = plan->unreadablePaths.size();
        unreadable_->setVisible(unreadable > 0);
        unreadable_->setText(
            unreadable > 0 ? syncCount(u"%ld folders could not be read; nothing inside them is removed."_s, unreadable)
                           : QString());
        QStringList folders;
        // An empty path stands for the root of the tree and would leave a gap in the list, so it
        // gets words: "" and "a/b" read "the top folder, a/b" before translation.
        for (const QString& path : plan->unreadablePaths)
            folders.append(path.isEmpty() ? localized(u"the top folder"_s) : path);
        unreadableNames_->setVisible(unreadable > 0);
        unreadableNames_->setFullText(folders.join(u", "_s));
        unreadableNames_->setToolTip(folders.join(u'\n'));
        // Names the target cannot tell apart are named, never passed over in silence.
        caseCollisions_->setVisible(!plan->caseCollisions.isEmpty());
        caseCollisions_->setText(
            plan->caseCollisions.isEmpty()
                ? QString()
                : localizedFormat(u"The target does not tell case apart, so these names are not synced: %@"_s,
                                  {plan->caseCollisions.join(u", "_s)}));
        // So are names the disk does not take: they stay out of every run, and this says why.
        QStringList refused;
        // A refused name may itself hold a line break or a tab, which would break up the joined
        // list.
        for (const QString& path : plan->refusedNames)
            refused.append(oneLineText(path));
        refusedNames_->setVisible(!refused.isEmpty());
        refusedNames_->setText(
            refused.isEmpty() ? QString()
                              : localizedFormat(u"The disk does not take these names, so they are not synced: %@"_s,
                                                {refused.join(u", "_s)}));
        // The note speaks of conflicts to settle, so a first two-way run without any does not show
        // it.
        firstTwoWay_->setVisible(plan->isFirstTwoWayRun && plan->count(Action::conflict) > 0);
    }
    // Outside the block above, so that the button is also hidden when there is no plan at all.
    newerButton_->setVisible(plan && plan->count(Action::conflict) > 0);
    refreshDecisions();
}

// Redraws what follows from the user's choices, taking each figure from the check instead of
// counting here. It runs at the end of every refresh() and alone after a change of selection,
// conflict choice or removal confirmation.
void SyncCheckView::refreshDecisions()
{
    bytes_->setText(localizedFormat(u"%@ to copy"_s, {ByteCount::fileStyle(check_->bytesToCopy())}));
    const bool confirm = check_->needsRemovalConfirmation();
    removalSwitch_->setVisible(confirm);
    removalSwitch_->setText(syncCount(u"Move %ld items out into the archive folder"_s, check_->selectedRemovalCount()));
    // Brings the switch in line when the check's own value has changed. setChecked() then emits
    // toggled, which calls setConfirmsRemoval() with the value the check already holds, so the two
    // settle at once.
    if (removalSwitch_->isChecked() != check_->confirmsRemoval())
        removalSwitch_->setChecked(check_->confirmsRemoval());
    const qint64 unsettled = check_->unsettledConflictCount();
    unsettled_->setVisible(unsettled != 0);
    unsettled_->setText(syncCount(u"%ld conflicts to settle"_s, unsettled));
    syncButton_->setText(syncCount(u"Sync %ld Items"_s, check_->selected().size()));
    // This also governs the Return key, which looks at the button's enabled state.
    syncButton_->setEnabled(check_->canSync());
}

void SyncCheckView::openPickers()
{
    // A model reset forgets the expanded rows, the spanned rows and the open editors, so all three
    // are set up again here. The user could not open a section by hand, as the list's items are
    // not expandable.
    list_->expandAll();
    for (int s = 0; s < items_->rowCount(); ++s) {
        const QModelIndex section = items_->index(s, 0);
        // Lets the section's heading run across both columns instead of being cut at the path
        // column.
        list_->setFirstColumnSpanned(s, {}, true);
        for (int r = 0; r < items_->rowCount(section); ++r) {
            const QModelIndex detail = items_->index(r, SyncCheckItemModel::detailColumn, section);
            if (detail.data(SyncCheckItemModel::isConflictRole).toBool())
                list_->openPersistentEditor(detail);
        }
    }
}

void SyncCheckView::closeSheet()
{
    // Cancelled before onClose_, while the check is sure to exist: it belongs to the sheet and
    // goes when the sheet does.
    check_->cancel();
    if (onClose_)
        onClose_();
}

void SyncCheckView::sync()
{
    // Asked again here, not left to the button's state, and the plan must be present because it is
    // dereferenced below.
    if (!check_->canSync() || !check_->plan())
        return;
    // The plan, the selection and the conflict choices go over as they stand now. Closing comes
    // afterwards, since all three are read from the check, which lives no longer than the sheet.
    model_.run(*check_->plan(), check_->selected(), check_->conflicts(), ActivityRecord::Trigger::manual);
    if (onClose_)
        onClose_();
}

void SyncCheckView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Called on every show, not just the first, so start() has to bear being repeated. The
    // constructor has connected the signals by then, so nothing the check reports from here on is
    // missed.
    check_->start();
    elideSubtitle();
}

void SyncCheckView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    elideSubtitle();
}

void SyncCheckView::elideSubtitle()
{
    // The 40 is the layout's left and right margin of 20 each: at the sheet's width of 680 the
    // text gets 640. The floor of 1 keeps the width positive on a very narrow sheet.
    const int width = std::max(1, this->width() - 40);
    // Shortened from the stored text, not from what the label shows, so that widening the sheet
    // brings the lost middle back.
    subtitle_->setText(subtitle_->fontMetrics().elidedText(oneLineText(subtitleText_), Qt::ElideMiddle, width));
}

void SyncCheckView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Goes through the button, so Escape takes the same path as a click and cancels the check
        // as well.
        closeButton_->click();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With the button disabled Return does nothing, yet the event is still accepted, so it
        // does not travel on to a parent widget.
        if (syncButton_->isEnabled())
            syncButton_->click();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
