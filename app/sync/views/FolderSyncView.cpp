/*
 * Shows the sync tasks on one tab and the log of their runs on the other, with at most one sheet,
 * the editor or the check, open over them. Signals from the model rebuild the task rows. Buttons,
 * row menus and requests waiting in the model all go through setSheet(), which closes the present
 * dialog, records the new sheet in sheet_ and opens its dialog. Those two members describe the
 * same sheet and have to change together. Callbacks from the dialogs end in setSheet() with
 * nothing, which closes them.
 */
#include "FolderSyncView.h"

#include "app/activity/ActivityLogView.h"
#include "app/fileops/ActivityLog.h"
#include "app/localization/Localization.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ToolWindowKit.h"
#include "app/platform/ToolViews.h"
#include "app/sync/SyncCheckView.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/looks/OneLineText.h"
#include "app/looks/WrappingToolTip.h"
#include "app/sync/SyncTextTone.h"
#include "core/platform/JsonStore.h"
#include "core/platform/Threading.h"

#include <QButtonGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

// Two sheets count as the same when kind and task agree, so editing and checking one task are
// different sheets. The set of paths in only plays no part. The text also serves as the dialog's
// object name.
QString FolderSyncView::Sheet::id() const
{
    return (kind == Kind::edit ? u"edit-"_s : u"check-"_s) + JsonStore::uuidText(task.id);
}

FolderSyncView::FolderSyncView(FolderSync& model, ActivityLog& log, QWidget* parent)
    : QWidget(parent), model_(&model), log_(log)
{
    setObjectName(u"folderSyncView"_s);
    setMinimumSize(680, 420);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);

    // The tab switch: two adjoining buttons, 240 wide together.
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    tabs_ = new QButtonGroup(this);
    tabs_->setExclusive(true);
    const std::pair<Tab, QString> titles[] = {{Tab::tasks, localized(u"Syncs"_s)},
                                               {Tab::activity, localized(u"Activity"_s)}};
    for (const auto& [tab, title] : titles) {
        auto* button = new QToolButton(this);
        button->setText(title);
        button->setObjectName(tab == Tab::tasks ? u"syncsTab"_s : u"activityTab"_s);
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setFixedWidth(120);
        // The tab's own value is the button's id, so idClicked can be turned straight back into a
        // Tab.
        tabs_->addButton(button, int(tab));
        segments->addWidget(button);
    }
    segments->addStretch(1);
    stack->addLayout(segments);
    connect(tabs_, &QButtonGroup::idClicked, this, [this](int id) { setTab(Tab(id)); });

    // Starts with the tasks page alone; setTab() adds the activity page when that tab is chosen.
    pages_ = new QStackedWidget(this);
    stack->addWidget(pages_, 1);

    tasksPage_ = new QWidget(pages_);
    auto* tasks = new QVBoxLayout(tasksPage_);
    tasks->setContentsMargins(0, 0, 0, 0);
    tasks->setSpacing(12);
    // One literal, as the text lookup and its reference list see it.
    empty_ = ToolWindowKit::emptyText(
        localized(
            u"No syncs yet. A sync keeps a copy of a folder up to date on another disk or a NAS. You always see what will change before it runs."_s),
        {}, tasksPage_);
    SyncTextTone::apply(empty_, PaletteColor::Role::secondaryLabel);
    tasks->addWidget(empty_, 1);

    rowList_ = ToolWindowKit::RowList::make(tasksPage_, 0);
    tasks->addWidget(rowList_.scroll, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    newSync_ = new QPushButton(localized(u"New Sync…"_s), tasksPage_);
    newSync_->setObjectName(u"newSync"_s);
    newSync_->setAutoDefault(false);
    bottom->addWidget(newSync_);
    bottom->addStretch(1);
    auto* note = ToolWindowKit::line(
        localized(u"Replaced and removed items are kept in the target's .vorel-sync-archive folder."_s), systemFont(11),
        {}, tasksPage_);
    note->setObjectName(u"archiveNote"_s);
    SyncTextTone::apply(note, PaletteColor::Role::secondaryLabel);
    bottom->addWidget(note);
    tasks->addLayout(bottom);
    pages_->addWidget(tasksPage_);

    // Opens the editor on a fresh draft. Saving it goes through model_->update(), the same way as
    // for a task already in the list.
    connect(newSync_, &QPushButton::clicked, this,
            [this] { setSheet(Sheet{Sheet::Kind::edit, FolderSync::draft(std::nullopt, std::nullopt), std::nullopt}); });
    // Each of these can change what a row shows, such as its last run, the busy indicator or the
    // waiting button, so the rows are made anew.
    connect(&model, &FolderSync::tasksChanged, this, &FolderSyncView::rebuild);
    connect(&model, &FolderSync::runningChanged, this, &FolderSyncView::rebuild);
    connect(&model, &FolderSync::needsReviewChanged, this, &FolderSyncView::rebuild);
    connect(&model, &FolderSync::runFinished, this, &FolderSyncView::rebuild);
    // Queued: clearing one request sets off the next pass on a later turn.
    connect(&model, &FolderSync::pendingNewChanged, this, &FolderSyncView::takePending, Qt::QueuedConnection);
    connect(&model, &FolderSync::pendingCheckChanged, this, &FolderSyncView::takePending, Qt::QueuedConnection);
    setTab(Tab::tasks);
    rebuild();
}

FolderSyncView::~FolderSyncView()
{
    // The callbacks of the dialog use members of this view. Left to QWidget's destructor, which
    // deletes the children, the dialog would outlive those members.
    delete sheetDialog_;
}

void FolderSyncView::install()
{
    // The maker ties the view to the shared model and log, and takes nothing from the request.
    ToolViews::setMaker(u"folder-sync"_s, [](const ToolViews::Request&, const ToolWindows::CloseAction&) {
        return new FolderSyncView(FolderSync::shared(), ActivityLog::shared());
    });
}

// Serves both clicks and calls from code. setChecked() does not send idClicked, so checking the
// button does not lead back here.
void FolderSyncView::setTab(Tab tab)
{
    tab_ = tab;
    if (QAbstractButton* button = tabs_->button(int(tab)))
        button->setChecked(true);
    if (tab == Tab::activity) {
        // A new list each time the tab is chosen, as the log is now.
        auto* view = new ActivityLogView(log_, ActivityRecord::Origin::sync,
                                         [this](const ActivityRecord& run) { retryFailed(run); }, pages_);
        view->setObjectName(u"activity"_s);
        // The earlier list leaves the stack before the new one goes in, so there is one activity
        // page at most. deleteLater() puts off its end until control is back in the event loop.
        if (activity_) {
            pages_->removeWidget(activity_);
            activity_->deleteLater();
        }
        activity_ = view;
        pages_->addWidget(view);
        pages_->setCurrentWidget(view);
    } else {
        // The activity page stays in the stack, hidden, until the tab is chosen again.
        pages_->setCurrentWidget(tasksPage_);
    }
}

QAbstractButton* FolderSyncView::tabButton(Tab tab) const
{
    return tabs_->button(int(tab));
}

QList<QWidget*> FolderSyncView::rows() const
{
    return rowList_.rows();
}

// Does nothing once the model is gone, and the rows then stay as they were.
void FolderSyncView::rebuild()
{
    if (!model_)
        return;
    rowList_.refill(model_->tasks(), empty_, [this](const SyncTask& task) { return makeRow(task); });
}

QLabel* FolderSyncView::failuresLine(const SyncTask& task, QWidget* row) const
{
    // The newest logged run of the task: a run with failures is always logged.
    const QList<ActivityRecord> runs = log_.records(ActivityRecord::Origin::sync);
    // Takes the first match, so this counts on the log listing newer runs before older ones.
    const auto newest = std::find_if(runs.cbegin(), runs.cend(),
                                     [&](const ActivityRecord& run) { return run.originID == task.id; });
    // No line when the task has no logged run or its newest one had no failures; makeRow() then
    // leaves it out.
    if (newest == runs.cend() || newest->failures.isEmpty())
        return nullptr;
    // Shortened in the middle to the row's width, whole in its tooltip: a
    // long reason never pushes the row's buttons out of sight.
    auto* line = ToolWindowKit::nameLine(ActivityLogView::failuresText(*newest), systemFont(10), {}, row);
    line->setObjectName(u"failures"_s);
    // One failure to a line, where the row has them in a single shortened line.
    line->setToolTip(wrappingToolTip(newest->failures.join(u'\n')));
    SyncTextTone::apply(line, PaletteColor::Role::orange);
    return line;
}

// Builds the row of one task from the model's present state. The buttons keep their own copy of
// the task, so they act on it as it was when the row was built; a change to the task reaches them
// with the next rebuild().
QWidget* FolderSyncView::makeRow(const SyncTask& task)
{
    const auto [row, line] = ToolWindowKit::row(rowList_.list, task.id);

    auto* symbol = new QLabel(row);
    symbol->setObjectName(u"symbol"_s);
    // The symbol gets its colour once, as the row is built, whereas SyncTextTone looks up text
    // colours at each paint.
    symbol->setPixmap(QPixmap::fromImage(SymbolImage::tinted(u"arrow.triangle.2.circlepath"_s, QSize(18, 18),
                                                             SyncTextTone::color(PaletteColor::Role::accent))));
    line->addWidget(symbol);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* name = ToolWindowKit::nameLine(task.name, systemFont(13, QFont::Medium), {}, row);
    name->setObjectName(u"name"_s);
    column->addWidget(name);
    auto* route = new MiddleElidedLabel(QString(), row);
    route->setObjectName(u"route"_s);
    route->setFont(systemFont(11));
    // For example "Photos → Backup" for one way and "Photos ⇄ Backup" for both, with whatever the
    // two labels give.
    route->setFullText(task.sourceLabel()
                       + (task.direction == SyncTask::Direction::twoWay ? u" ⇄ "_s : u" → "_s) + task.targetLabel());
    SyncTextTone::apply(route, PaletteColor::Role::secondaryLabel);
    column->addWidget(route);
    if (task.lastRun) {
        auto* last = ToolWindowKit::line(task.lastRun->statusLine(), systemFont(10), {}, row);
        last->setObjectName(u"lastRun"_s);
        // Skipped items turn the line orange just as failed ones do, but the reasons below need a
        // failure: with 0 failed and 2 skipped the line is orange and stands alone.
        SyncTextTone::apply(last, task.lastRun->failed > 0 || task.lastRun->skipped > 0
                                      ? PaletteColor::Role::orange
                                      : PaletteColor::Role::secondaryLabel);
        column->addWidget(last);
        if (task.lastRun->failed > 0)
            if (QLabel* reasons = failuresLine(task, row))
                column->addWidget(reasons);
    }
    // nothingLeft() maps a task's id to the text for its row; a task without an entry gets no
    // line.
    if (const auto idle = model_->nothingLeft().constFind(task.id); idle != model_->nothingLeft().cend()) {
        auto* nothingLeft = ToolWindowKit::line(*idle, systemFont(10), {}, row);
        nothingLeft->setObjectName(u"nothingLeft"_s);
        SyncTextTone::apply(nothingLeft, PaletteColor::Role::secondaryLabel);
        column->addWidget(nothingLeft);
    }
    line->addLayout(column, 1);

    const bool running = model_->running().contains(task.id);
    if (running) {
        line->addWidget(ToolWindowKit::busyIndicator(48, row));
    }
    // The value stored for the task is the reason it waits, shown as the tooltip. The button opens
    // the same check as "Check and Sync…", on the whole task.
    if (const auto review = model_->needsReview().constFind(task.id); review != model_->needsReview().cend()) {
        auto* waiting = new QToolButton(row);
        waiting->setObjectName(u"waiting"_s);
        waiting->setAutoRaise(true);
        waiting->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        waiting->setText(localized(u"Waiting for you"_s));
        waiting->setIcon(QIcon(QPixmap::fromImage(SymbolImage::tinted(
            u"exclamationmark.circle.fill"_s, QSize(16, 16), SyncTextTone::color(PaletteColor::Role::orange)))));
        waiting->setToolTip(*review);
        SyncTextTone::apply(waiting, PaletteColor::Role::orange);
        connect(waiting, &QToolButton::clicked, this,
                [this, task] { setSheet(Sheet{Sheet::Kind::check, task, std::nullopt}); });
        line->addWidget(waiting);
    }
    auto* check = new QPushButton(localized(u"Check and Sync…"_s), row);
    check->setObjectName(u"check"_s);
    check->setAutoDefault(false);
    // No second check can be started from this button while the task runs.
    check->setEnabled(!running);
    connect(check, &QPushButton::clicked, this,
            [this, task] { setSheet(Sheet{Sheet::Kind::check, task, std::nullopt}); });
    line->addWidget(check);

    QToolButton* menuButton = ToolWindowKit::menuButton(u"menu"_s, row);
    // setMenu() does not take ownership, so the menu is made a child of the button and goes away
    // with the row.
    auto* menu = new QMenu(menuButton);
    menu->setObjectName(u"rowMenu"_s);
    connect(menu->addAction(localized(u"Edit…"_s)), &QAction::triggered, this,
            [this, task] { setSheet(Sheet{Sheet::Kind::edit, task, std::nullopt}); });
    // Asked once as the row is built, and the answer holds for both archive entries until the next
    // rebuild().
    const bool archiveHere = SyncArchiveActions::isAvailable(task);
    QAction* show = menu->addAction(localized(u"Show Archive"_s));
    show->setEnabled(archiveHere);
    connect(show, &QAction::triggered, this, [this, task] { showArchive(task); });
    QAction* empty = menu->addAction(localized(u"Empty Archives Older Than 30 Days…"_s));
    empty->setEnabled(archiveHere);
    connect(empty, &QAction::triggered, this, [this, task] { emptyOldArchives(task); });
    menu->addSeparator();
    // Deleting needs the id alone, so this action does not carry a copy of the task.
    const QUuid id = task.id;
    connect(menu->addAction(localized(u"Delete"_s)), &QAction::triggered, this, [this, id] {
        if (model_)
            model_->remove(id);
    });
    menuButton->setMenu(menu);
    line->addWidget(menuButton);
    return row;
}

// Every change of sheet comes through here. An empty value closes the present dialog and leaves
// none.
void FolderSyncView::setSheet(const std::optional<Sheet>& sheet)
{
    // The same sheet asked for again leaves its dialog open, so what was typed into an editor is
    // not lost. The dialog goes on with the task it was made with.
    if (sheet && sheet_ && sheet->id() == sheet_->id() && sheetDialog_) {
        sheet_ = sheet;
        return;
    }
    closeSheetDialog();
    sheet_ = sheet;
    if (sheet)
        openSheetDialog(*sheet);
}

// Makes the dialog for a sheet already recorded by setSheet(), and returns without one when the
// model is gone, since the check needs it.
void FolderSyncView::openSheetDialog(const Sheet& sheet)
{
    if (!model_)
        return;
    QDialog* dialog = nullptr;
    if (sheet.kind == Sheet::Kind::edit) {
        auto* editor = new SyncEditor(
            sheet.task,
            [this](const SyncTask& saved) {
                // The model takes the task before the sheet closes. The test is repeated because
                // the model may have gone while the editor was open.
                if (model_)
                    model_->update(saved);
                setSheet(std::nullopt);
            },
            [this] { setSheet(std::nullopt); }, this);
        // Replaces the editor's own folder chooser, if this view was given one.
        if (chooseFolder)
            editor->chooseFolder = chooseFolder;
        dialog = editor;
    } else {
        // The check is a plain widget, so it needs a dialog around it; the editor is a dialog
        // itself.
        dialog = new QDialog(this);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setWindowTitle(oneLineText(sheet.task.name));
        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        // sheet.only limits the check to those paths when set, as after retryFailed(); without it
        // the whole task is checked.
        auto* view = new SyncCheckView(
            new SyncCheck(sheet.task, sheet.only, SyncCheck::Services::standard(model_->baselines())), *model_, [this] { setSheet(std::nullopt); },
            [this](const SyncTask& task) { showArchive(task); }, dialog);
        layout->addWidget(view);
        dialog->resize(SyncCheckView::sheetSize);
        // Escape rejects a plain dialog without telling the check view, so sheet_ is cleared from
        // here. The editor needs no such connection, since its reject() calls the cancel callback.
        connect(dialog, &QDialog::rejected, this, [this] { setSheet(std::nullopt); });
    }
    dialog->setObjectName(sheet.id());
    sheetDialog_ = dialog;
    // open() returns at once, unlike exec(), so sheetDialog_ is set before it and the result comes
    // through the callbacks.
    dialog->open();
}

void FolderSyncView::closeSheetDialog()
{
    ToolWindowKit::dismissSheet(sheetDialog_);
}

// Takes one request waiting in the model and opens its sheet. A check comes before a new task, and
// the other request is left for a later pass.
void FolderSyncView::takePending()
{
    if (!model_)
        return;
    if (const std::optional<QUuid> id = model_->pendingCheck()) {
        // Cleared before the sheet opens, so the same request is not taken twice.
        model_->setPendingCheck(std::nullopt);
        const QList<SyncTask>& tasks = model_->tasks();
        const auto found = std::find_if(tasks.cbegin(), tasks.cend(), [&](const SyncTask& t) { return t.id == *id; });
        if (found != tasks.cend()) {
            // Copied out of the model's list, because the posted call runs later, when the list
            // may have changed. A request for a task no longer in the list is dropped.
            const SyncTask task = *found;
            postTo(this, [this, task] { setSheet(Sheet{Sheet::Kind::check, task, std::nullopt}); });
        }
        return;
    }
    if (const std::optional<SyncTask> task = model_->pendingNew()) {
        model_->setPendingNew(std::nullopt);
        postTo(this, [this, task] { setSheet(Sheet{Sheet::Kind::edit, *task, std::nullopt}); });
    }
}

// Called from the activity list to check again just the paths that failed in a logged run.
void FolderSyncView::retryFailed(const ActivityRecord& run)
{
    if (!model_)
        return;
    const QList<SyncTask>& tasks = model_->tasks();
    const auto found =
        std::find_if(tasks.cbegin(), tasks.cend(), [&](const SyncTask& t) { return t.id == run.originID; });
    // The log can outlast its task, and a run may carry no list of paths. In both cases nothing
    // opens.
    if (found == tasks.cend() || !run.failedPaths)
        return;
    const QStringList& paths = *run.failedPaths;
    // The set drops duplicates: "a", "b", "a" leaves two paths to check.
    setSheet(Sheet{Sheet::Kind::check, *found, QSet<QString>(paths.cbegin(), paths.cend())});
}

// Serves the row menu and the check sheet alike, with the same archiveServices.
void FolderSyncView::showArchive(const SyncTask& task)
{
    SyncArchiveActions::showArchive(task, archiveServices);
}

void FolderSyncView::emptyOldArchives(const SyncTask& task)
{
    SyncArchiveActions::emptyOldArchives(task, archiveServices);
}

// Requests made before this view was connected sent their signals too early for it, so the first
// showing looks for them. Later ones arrive through the connections made in the constructor.
void FolderSyncView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    takePending();
}
