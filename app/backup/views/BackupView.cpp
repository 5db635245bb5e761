/*
 * Turns the state of the backup service and the folders on disk into rows, and the row buttons
 * into calls on that service. Model signals and settled disk changes both end in rebuild(), which
 * makes the rows anew and then sets the folder watchers again, so the view keeps no list of tasks
 * itself. Buttons call the model and leave the redraw to the signals it sends. Open and draft
 * requests wait in the model until the view is visible, then go through showSheet(), which closes
 * any earlier sheet before it opens the next.
 */
#include "BackupView.h"

#include "BackupEditor.h"
#include "SnapshotList.h"

#include "app/looks/MiddleElidedLabel.h"
#include "app/activity/ActivityLogView.h"
#include "app/fileops/ActivityLog.h"
#include "app/localization/Localization.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ToolWindowKit.h"
#include "app/platform/ShowInFileManager.h"
#include "app/platform/ToolViews.h"
#include "app/schedule/ScheduleFields.h"
#include "app/window/TabTitle.h"
#include "core/backup/BackupLayout.h"
#include "core/filemodel/FolderWatcher.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/localization/TextFormat.h"
#include "core/platform/JsonStore.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The model must exist when the view is made, but later code holds it through a QPointer and
// checks it, because it may be destroyed first. A null log means the shared activity log. The
// closing rebuild() fills the rows at once, while requests wait for showEvent(), since a view
// under construction is not visible.
BackupView::BackupView(Backups& model, OpenFolder openFolder, ActivityLog* log, QWidget* parent)
    : QWidget(parent), showFolder([](const QUrl& folder) { showFoldersInApp({folder}); }), model_(&model),
      openFolder_(std::move(openFolder))
{
    setMinimumSize(700, 420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    tabs_ = new QTabBar(this);
    tabs_->addTab(localized(u"Backups"_s));
    tabs_->addTab(localized(u"Activity"_s));
    tabs_->setExpanding(true);
    tabs_->setDrawBase(false);
    tabs_->setFixedWidth(240);
    layout->addWidget(tabs_);

    // The tab index is used directly as the page index, so pages must be added in the order of the
    // tabs: 0 for the tasks, 1 for the activity.
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_, 1);

    auto* tasksPage = new QWidget(pages_);
    auto* tasksLayout = new QVBoxLayout(tasksPage);
    tasksLayout->setContentsMargins(0, 0, 0, 0);
    tasksLayout->setSpacing(12);
    // One literal, as the text lookup and its reference list see it.
    const QString emptyText =
        u"No backups yet. A backup keeps dated copies of your folders on another disk or a NAS; files that did not change take no extra space where the disk allows it."_s;
    empty_ = ToolWindowKit::emptyText(localized(emptyText), palette().color(QPalette::PlaceholderText), tasksPage);
    tasksLayout->addWidget(empty_, 1);

    rowList_ = ToolWindowKit::RowList::make(tasksPage, 4);
    tasksLayout->addWidget(rowList_.scroll, 1);

    auto* bottom = new QHBoxLayout;
    newBackup_ = new QPushButton(localized(u"New Backup…"_s), tasksPage);
    newBackup_->setAutoDefault(false);
    bottom->addWidget(newBackup_);
    bottom->addStretch(1);
    bottom->addWidget(ToolWindowKit::line(
        localized(u"Snapshots are plain folders in \u201CVorel Backups\u201D on the backup disk."_s), systemFont(11),
        palette().color(QPalette::PlaceholderText), tasksPage));
    tasksLayout->addLayout(bottom);
    pages_->addWidget(tasksPage);

    activity_ = new ActivityLogView(log ? *log : ActivityLog::shared(), ActivityRecord::Origin::backup, {}, pages_);
    pages_->addWidget(activity_);

    // Starting a running timer begins its interval again, so changes at 0, 40 and 90 ms give one
    // rebuild at about 190 ms. The timer also keeps rebuild() out of the watcher's callback:
    // rebuild() destroys the watchers, and would otherwise destroy the one that is just calling.
    diskChanged_ = new QTimer(this);
    diskChanged_->setSingleShot(true);
    diskChanged_->setInterval(diskSettle);
    connect(diskChanged_, &QTimer::timeout, this, &BackupView::rebuild);

    connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
    connect(newBackup_, &QPushButton::clicked, this, [this] { showSheet(SheetKind::edit, newTask()); });
    // A braced list in a loop needs one common type, so a signal added here must have the same
    // signature as the others.
    for (const auto signal : {&Backups::tasksChanged, &Backups::runningChanged, &Backups::lastRunChanged,
                              &Backups::pendingRemovalChanged, &Backups::snapshotsChanged})
        connect(&model, signal, this, &BackupView::rebuild);
    connect(&model, &Backups::pendingOpenChanged, this, &BackupView::takeRequests);
    connect(&model, &Backups::pendingDraftChanged, this, &BackupView::takeRequests);
    rebuild();
}

BackupView::~BackupView()
{
    // Deleted here while the members still live. Left to QWidget's destructor, the sheet would go
    // only after sheetID_, model_ and the rest were destroyed, and its callbacks use them.
    delete sheet_;
}

// Sets one watcher per task on the nearest folder that exists. It has to run again after each
// change, because the nearest folder moves: once a first run creates the task's folder, the watch
// belongs there and no longer on its parent.
void BackupView::watchFolders()
{
    watchers_.clear();
    QSet<QUrl> watched;
    for (const BackupTask& task : model_->tasks()) {
        if (task.destinationPath.isEmpty())
            continue;
        const QUrl folder = BackupLayout::taskFolder(task);
        // The parent of the task's folder: "/disk/Vorel Backups/Photos" gives "/disk/Vorel
        // Backups".
        const QUrl backups = folder.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
        // Tried from the innermost outwards. If the task's folder is missing but its parent
        // exists, the parent is watched and the destination is not looked at. If none is a
        // directory, for example while the disk is away, the task gets no watcher in this pass.
        for (const QUrl& candidate : {folder, backups, QUrl::fromLocalFile(task.destinationPath)}) {
            const std::expected<FileStat, int> stat = FileStat::of(LocalURL::path(candidate), true);
            if (!stat || !stat->isDirectory())
                continue;
            // Tasks may share a folder, such as two new ones with the same destination; one
            // watcher serves them both, as its callback is not tied to a task.
            if (!watched.contains(candidate)) {
                watched.insert(candidate);
                if (auto watcher = FolderWatcher::make(candidate, [this] { diskChanged_->start(); }))
                    watchers_.push_back(std::move(watcher));
            }
            // Leaves the search at the first existing folder, even when an earlier task already
            // had it watched.
            break;
        }
    }
}

void BackupView::install(OpenFolder openFolder)
{
    // The maker runs after install() has returned, so it holds its own copy of openFolder.
    ToolViews::setMaker(u"backups"_s, [openFolder](const ToolViews::Request&, const ToolWindows::CloseAction&) {
        return new BackupView(Backups::shared(), openFolder);
    });
}

// Each call makes a fresh id, so two drafts never stand for the same task. The sources and the
// destination stay as BackupTask sets them, for the user to fill in.
BackupTask BackupView::newTask()
{
    BackupTask task;
    task.id = QUuid::createUuid();
    task.name = localized(u"Backup"_s);
    task.retention = {10, 7, 4, 12};
    task.verifyAfterRun = true;
    return task;
}

// Without a destination a dash takes its place: three sources and no disk chosen read "3 folders →
// —".
QString BackupView::routeText(const BackupTask& task)
{
    return localizedFormat(u"%ld folders → %@"_s,
                           {qint64(task.sources.size()),
                            task.destinationPath.isEmpty() ? u"—"_s : TabTitle::abbreviatedPath(task.destinationPath)});
}

// Joins up to three parts with dots: the last run's text, the snapshots, the next run. The middle
// part is always there, so a task that never ran and has no schedule reads just "No snapshots
// yet". The folder is listed on each call, which makes this a disk read for every row that
// rebuild() makes.
QString BackupView::statusText(const BackupTask& task) const
{
    QStringList parts;
    if (model_)
        if (const auto last = model_->lastRun().constFind(task.id); last != model_->lastRun().cend())
            parts.append(*last);
    const QList<Snapshot> snapshots = BackupLayout::snapshots(BackupLayout::taskFolder(task));
    // first() is taken as the newest, which relies on BackupLayout::snapshots() listing newest
    // first; the empty case must be handled before it.
    if (snapshots.isEmpty())
        parts.append(localized(u"No snapshots yet"_s));
    else
        parts.append(localizedFormat(u"%ld snapshots, newest %@"_s,
                                     {qint64(snapshots.size()), Backups::dateText(snapshots.first().date)}));
    if (task.schedule && model_) {
        const QDateTime now = model_->now();
        // The search for the next date starts from the later of the two: with now at 10:00 and a
        // last run noted at 10:05, it starts from 10:05.
        const QDateTime base = std::max(now, model_->scheduler().lastRun(task.id));
        if (const std::optional<QString> next = ScheduleFields::nextText(task.schedule->nextDate(base)))
            parts.append(*next);
    }
    return parts.join(u" · "_s);
}

BackupView::Tab BackupView::tab() const
{
    return tabs_->currentIndex() == 1 ? Tab::activity : Tab::tasks;
}

// Only the tab bar is set; its currentChanged signal switches the page.
void BackupView::setTab(Tab tab)
{
    tabs_->setCurrentIndex(tab == Tab::activity ? 1 : 0);
}

QList<QWidget*> BackupView::rows() const
{
    return rowList_.rows();
}

// Picks up requests made while the view was hidden, which takeRequests() had left in the model.
void BackupView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    takeRequests();
}

// Answers the requests that wait in the model. A request to open a task that is not in the list
// yet stays pending, and rebuild() tries it again. When a task to open and a draft both wait, each
// gets its turn, and the sheet shown later replaces the other.
void BackupView::takeRequests()
{
    if (!model_ || !isVisible())
        return;
    if (const std::optional<QUuid> open = model_->pendingOpen()) {
        const QList<BackupTask>& tasks = model_->tasks();
        const auto it = std::find_if(tasks.cbegin(), tasks.cend(), [&](const BackupTask& t) { return t.id == *open; });
        if (it != tasks.cend()) {
            // Copied before the request is cleared, since the clearing may signal and lead to
            // other code that changes the list. Clearing comes before showing, so a nested
            // takeRequests() finds nothing left to answer twice.
            const BackupTask task = *it;
            model_->setPendingOpen(std::nullopt);
            // Waits for the event loop, so the sheet does not open inside a show event or a model
            // signal. With this as the context, the call is dropped if the view is destroyed
            // first.
            QTimer::singleShot(0, this, [this, task] { showSheet(SheetKind::snapshots, task); });
        }
    }
    if (const std::optional<BackupTask> draft = model_->pendingDraft()) {
        const BackupTask task = *draft;
        model_->setPendingDraft(std::nullopt);
        QTimer::singleShot(0, this, [this, task] { showSheet(SheetKind::edit, task); });
    }
}

void BackupView::rebuild()
{
    if (!model_)
        return;
    rowList_.refill(model_->tasks(), empty_, [this](const BackupTask& task) { return makeRow(task); });
    watchFolders();
    if (model_->pendingOpen())
        takeRequests(); // a task it names may have arrived
}

// Called from rebuild(), which has checked model_, so the body uses it freely. The click handlers
// run later and check it again. They hold the task by value and so act on it as it was when the
// row was made; tasksChanged replaces the row.
QWidget* BackupView::makeRow(const BackupTask& task)
{
    const auto [row, line] = ToolWindowKit::row(rowList_.list, task.id);

    auto* symbol = new QLabel(row);
    symbol->setPixmap(QPixmap::fromImage(
        SymbolImage::tinted(u"clock.arrow.circlepath"_s, QSize(18, 18), palette().color(QPalette::Highlight))));
    line->addWidget(symbol, 0, Qt::AlignTop);

    const QColor secondary = palette().color(QPalette::PlaceholderText);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* name = ToolWindowKit::nameLine(task.name, systemFont(13, QFont::Medium), {}, row);
    name->setObjectName(u"name"_s);
    column->addWidget(name);
    auto* route = new MiddleElidedLabel(routeText(task), row);
    route->setObjectName(u"route"_s);
    route->setFont(systemFont(11));
    ToolWindowKit::setTextColor(route, secondary);
    column->addWidget(route);
    auto* status = ToolWindowKit::line(statusText(task), systemFont(10), secondary, row);
    status->setObjectName(u"status"_s);
    status->setWordWrap(true);
    // Room for two lines and 2 spare pixels: a line spacing of 13 gives 28.
    status->setMaximumHeight(status->fontMetrics().lineSpacing() * 2 + 2);
    status->setToolTip(status->text()); // whole when two lines are not enough
    column->addWidget(status);
    if (const auto offer = model_->pendingRemoval().constFind(task.id); offer != model_->pendingRemoval().cend()) {
        auto* button = new QPushButton(
            localizedFormat(u"%ld old snapshots wait for your OK…"_s, {qint64(offer->size())}), row);
        button->setObjectName(u"offer"_s);
        button->setFlat(true);
        button->setFont(systemFont(10));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(u"QPushButton { color: #ff9500; border: none; text-align: left; padding: 0; }"_s);
        // The click confirms this copy, so what is removed is the list whose count the button
        // shows, even if the model's offer has changed meanwhile.
        const QList<Snapshot> snapshots = *offer;
        connect(button, &QPushButton::clicked, this, [this, snapshots, task] {
            if (model_)
                model_->confirmRemoval(snapshots, task);
        });
        column->addWidget(button, 0, Qt::AlignLeft);
    }
    line->addLayout(column, 1);

    const bool running = model_->running().contains(task.id);
    if (running) {
        line->addWidget(ToolWindowKit::busyIndicator(60, row));
    }
    auto* backUp = new QPushButton(localized(u"Back Up Now"_s), row);
    backUp->setObjectName(u"backUpNow"_s);
    backUp->setAutoDefault(false);
    // Off while the task runs; runningChanged makes the row anew and so enables it again.
    backUp->setEnabled(!running);
    line->addWidget(backUp);
    connect(backUp, &QPushButton::clicked, this, [this, task] {
        if (model_)
            model_->start(task, false);
    });

    QToolButton* menuButton = ToolWindowKit::menuButton(u"menu"_s, row);
    auto* menu = new QMenu(menuButton);
    connect(menu->addAction(localized(u"Edit…"_s)), &QAction::triggered, this,
            [this, task] { showSheet(SheetKind::edit, task); });
    connect(menu->addAction(localized(u"Snapshots…"_s)), &QAction::triggered, this,
            [this, task] { showSheet(SheetKind::snapshots, task); });
    // showFolder is read at the click, so a replacement set after the rows were made still takes
    // effect.
    connect(menu->addAction(localized(u"Show in File Manager"_s)), &QAction::triggered, this, [this, task] {
        if (showFolder)
            showFolder(BackupLayout::taskFolder(task));
    });
    menu->addSeparator();
    const QUuid id = task.id;
    connect(menu->addAction(localized(u"Delete Backup Task"_s)), &QAction::triggered, this, [this, id] {
        if (model_)
            model_->remove(id);
    });
    menuButton->setMenu(menu);
    line->addWidget(menuButton);
    return row;
}

// Closes the old sheet before looking at the model, so a sheet goes away even when no new one can
// open. The new name is set after that, because closeSheet() clears sheetID_.
void BackupView::showSheet(SheetKind kind, const BackupTask& task)
{
    closeSheet();
    if (!model_)
        return;
    QDialog* sheet = nullptr;
    QString prefix;
    switch (kind) {
    case SheetKind::edit: {
        prefix = u"edit-"_s;
        // The check holds the model itself and not the view; once the model is gone it reports no
        // problem.
        QPointer<Backups> model = model_;
        sheet = new BackupEditor(
            task,
            [this](const BackupTask& saved) {
                // Saves before closing: the reference may point into the editor, which
                // closeSheet() dismisses.
                if (model_)
                    model_->save(saved);
                closeSheet();
            },
            [this] { closeSheet(); },
            [model](const BackupTask& edited) -> std::optional<BackupProblem> {
                return model ? model->problem(edited) : std::nullopt;
            },
            this);
        break;
    }
    case SheetKind::snapshots:
        prefix = u"snapshots-"_s;
        sheet = new SnapshotList(*model_, task, [this] { closeSheet(); }, openFolder_, this);
        break;
    }
    sheetID_ = prefix + JsonStore::uuidText(task.id);
    sheet->setObjectName(sheetID_);
    sheet_ = sheet;
    // Returns at once; the outcome comes through the callbacks given above.
    sheet->open();
}

// Also reached from the sheet's own callbacks, so the sheet's code may still be running when it is
// dismissed. The first showSheet() comes here with no sheet at all.
void BackupView::closeSheet()
{
    ToolWindowKit::dismissSheet(sheet_);
    sheetID_.clear();
}
