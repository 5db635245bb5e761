/*
 * Shows the rules as rows that can be switched, edited, previewed and dragged, with the activity
 * log on a second tab. Signals from the model and the scheduler lead to rebuild(), which makes the
 * rows anew, so a row holds only a copy of its rule. Editor, preview and the question about
 * automatic running are sheets, one at a time, opened by showSheet and ended by closeSheet. An
 * edited rule passes through saveEditedRule, and in some cases chooseAutomaticStart, before the
 * model gets it. Dragging runs in the event filter and ends in a move on the model.
 */
#include "OrganizeRulesView.h"

#include "app/activity/ActivityLogView.h"
#include "app/fileops/ActivityLog.h"
#include "app/localization/Localization.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/looks/TextMenuButton.h"
#include "app/looks/ToolWindowKit.h"
#include "app/organize/OrganizePresenter.h"
#include "app/organize/OrganizeRules.h"
#include "app/organize/OrganizeTone.h"
#include "app/organize/RuleEditor.h"
#include "app/organize/RulePreview.h"
#include "app/organize/RuleSummary.h"
#include "app/organize/RuleTemplates.h"
#include "app/organize/SegmentedPicker.h"
#include "app/platform/ToolViews.h"
#include "app/schedule/ScheduleFields.h"
#include "app/schedule/Scheduler.h"
#include "core/filemodel/FileMetadata.h"
#include "core/localization/TextFormat.h"
#include "core/organize/RuleExport.h"
#include "core/platform/AppPaths.h"
#include "core/platform/FileOps.h"
#include "core/platform/JsonStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The largest rules file read.
constexpr qint64 rulesViewImportLimit = 16 * 1024 * 1024;
// Lines of rules listed in the import question.
constexpr qsizetype rulesViewImportLines = 12;

// True when the source exists and, for an action that needs one, the destination too. The import
// question uses it to mark a rule ✓ or ✗; a ✗ does not keep the rule from being imported.
bool rulesViewFoldersExist(const OrganizeRule& rule)
{
    return FileMetadata::exists(rule.sourceURL()) &&
           (!rule.needsDestination() || FileMetadata::exists(rule.destinationURL()));
}

} // namespace

OrganizeRulesView::OrganizeRulesView(OrganizeRules& model, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), model_(&model), scheduler_(scheduler)
{
    setMinimumSize(680, 420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    // The titles, the pages added below and the Tab values must keep the same order, since setTab
    // uses one number for both the picker and the stack.
    tabs_ = new SegmentedPicker({localized(u"Rules"_s), localized(u"Activity"_s)}, this);
    tabs_->setObjectName(u"tabs"_s);
    tabs_->setFixedWidth(240);
    layout->addWidget(tabs_);
    connect(tabs_, &SegmentedPicker::picked, this, [this](int index) { setTab(Tab(index)); });

    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_, 1);

    auto* rulesPage = new QWidget(pages_);
    auto* rulesLayout = new QVBoxLayout(rulesPage);
    rulesLayout->setContentsMargins(0, 0, 0, 0);
    rulesLayout->setSpacing(12);
    const QColor secondary = OrganizeTone::color(PaletteColor::Role::secondaryLabel);
    empty_ = OrganizeTone::label(
        localized(
            u"No rules yet. A rule moves, copies, renames, tags or trashes files that match, e.g. PDFs in Downloads older than 7 days."_s),
        systemFont(13), secondary, rulesPage);
    empty_->setObjectName(u"emptyText"_s);
    empty_->setWordWrap(true);
    empty_->setAlignment(Qt::AlignCenter);
    rulesLayout->addWidget(empty_, 1);

    rowList_ = ToolWindowKit::RowList::make(rulesPage, 0);
    rowList_.list->setObjectName(u"ruleList"_s);
    rulesLayout->addWidget(rowList_.scroll, 1);
    // A child of the list, so that its geometry is in the same coordinates as the rows. The event
    // filter places and shows it during a drag.
    dropLine_ = new QWidget(rowList_.list);
    dropLine_->setFixedHeight(2);
    // A plain QWidget paints no background by itself; without this the palette colour set below
    // would not show.
    dropLine_->setAutoFillBackground(true);
    QPalette linePalette = dropLine_->palette();
    linePalette.setColor(QPalette::Window, OrganizeTone::color(PaletteColor::Role::accent));
    dropLine_->setPalette(linePalette);
    dropLine_->hide();

    auto* bottom = new QHBoxLayout;
    newRule_ = new TextMenuButton(localized(u"New Rule"_s), rulesPage);
    newRule_->setObjectName(u"newRule"_s);
    auto* newMenu = new QMenu(newRule_);
    connect(newMenu->addAction(localized(u"Blank Rule…"_s)), &QAction::triggered, this,
            &OrganizeRulesView::newBlankRule);
    newMenu->addSeparator();
    // The menu is filled once, so its names and folders are those found when the view was made.
    // The factory runs at each click, which gives every chosen rule its own id.
    for (const RuleTemplates::Template& made : RuleTemplates::all()) {
        // Copied out, because the list that made refers to is gone by the time the action fires.
        const auto factory = made.rule;
        connect(newMenu->addAction(made.name + u"…"_s), &QAction::triggered, this,
                [this, factory] { showSheet(SheetKind::edit, factory()); });
    }
    newRule_->setMenu(newMenu);
    bottom->addWidget(newRule_);

    more_ = ToolWindowKit::menuButton(u"more"_s, rulesPage);
    auto* moreMenu = new QMenu(more_);
    export_ = moreMenu->addAction(localized(u"Export Rules…"_s));
    import_ = moreMenu->addAction(localized(u"Import Rules…"_s));
    connect(export_, &QAction::triggered, this, &OrganizeRulesView::exportRules);
    connect(import_, &QAction::triggered, this, &OrganizeRulesView::importRules);
    more_->setMenu(moreMenu);
    bottom->addWidget(more_);
    bottom->addSpacing(12);
    auto* help = OrganizeTone::label(
        localized(
            u"Drag to reorder: on the same folder, the first rule that matches a file takes it. Clashing names keep both."_s),
        systemFont(11), secondary, rulesPage);
    help->setWordWrap(true);
    help->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for two lines and 2 pixels more: a line spacing of 14 gives 30.
    help->setMaximumHeight(help->fontMetrics().lineSpacing() * 2 + 2);
    bottom->addWidget(help, 1);
    rulesLayout->addLayout(bottom);
    pages_->addWidget(rulesPage);

    activity_ = new ActivityLogView(ActivityLog::shared(), ActivityRecord::Origin::rule, {}, pages_);
    pages_->addWidget(activity_);

    // Each of these signals changes something a row shows: the rule itself, its last run, the
    // badge or the late notice.
    connect(&model, &OrganizeRules::rulesChanged, this, &OrganizeRulesView::rebuild);
    connect(&model, &OrganizeRules::lastRunChanged, this, &OrganizeRulesView::rebuild);
    connect(&model, &OrganizeRules::needsReviewChanged, this, &OrganizeRulesView::rebuild);
    connect(&scheduler, &Scheduler::lateNoticesChanged, this, &OrganizeRulesView::rebuild);
    setTab(Tab::rules);
    rebuild();
}

OrganizeRulesView::~OrganizeRulesView()
{
    // As a child the sheet would be deleted by the base class too, but only after the members its
    // callbacks use are gone. Deleting it here comes first; null is allowed.
    delete sheet_;
}

// Registers the maker of the "organize" view, which works on the shared model and scheduler and
// ignores the request and the close action.
void OrganizeRulesView::install()
{
    ToolViews::setMaker(u"organize"_s, [](const ToolViews::Request&, const ToolWindows::CloseAction&) {
        return new OrganizeRulesView(OrganizeRules::shared(), Scheduler::shared());
    });
}

// Reached both from code and from the picker's own signal. It does not call itself again, since
// setCurrent emits nothing.
void OrganizeRulesView::setTab(Tab tab)
{
    tab_ = tab;
    tabs_->setCurrent(int(tab));
    pages_->setCurrentIndex(int(tab));
}

QList<QWidget*> OrganizeRulesView::rows() const
{
    return rowList_.rows();
}

QWidget* OrganizeRulesView::listArea() const
{
    return rowList_.list;
}

// Replaces the rows, so no pointer to a row or its child widgets may be kept across a call.
void OrganizeRulesView::rebuild()
{
    if (!model_)
        return;
    rowList_.refill(model_->rules(), empty_, [this](const OrganizeRule& rule) { return makeRow(rule); });
    // Matches the check in exportRules, which does nothing without rules.
    export_->setEnabled(!model_->rules().isEmpty());
}

// Gives the line about scheduled runs, or an empty string for no line. A late notice comes before
// everything else, even for a rule that is switched off, and sets late so that makeRow colours the
// line orange. Otherwise only an enabled rule with a schedule has a next date to show.
QString OrganizeRulesView::scheduleLine(const OrganizeRule& rule, bool& late)
{
    late = false;
    if (const auto notice = scheduler_.lateNotices().constFind(rule.id); notice != scheduler_.lateNotices().cend()) {
        late = true;
        return localizedFormat(u"Skipped the run of %@: the app was not open for a long while."_s,
                               {ActivityLogView::dateText(*notice)});
    }
    if (!rule.isEnabled || !rule.schedule)
        return {};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime last = scheduler_.lastRun(rule.id);
    // Counts from the later of the two times, so the start never lies in the past: with a last run
    // at 08:00 and 10:00 now, it looks for the next date after 10:00.
    return ScheduleFields::nextText(rule.schedule->nextDate(qMax(last, now))).value_or(QString());
}

// Builds one row. Its handlers capture the rule by value, since a reference into the model's list
// could dangle once the list changes; the next rebuild brings fresh copies.
QWidget* OrganizeRulesView::makeRow(const OrganizeRule& rule)
{
    const auto [row, line] = ToolWindowKit::row(rowList_.list, rule.id);
    // The view handles the row's own mouse events for dragging. A press that a button accepts does
    // not reach the row and starts no drag.
    row->installEventFilter(this);
    const QColor secondary = OrganizeTone::color(PaletteColor::Role::secondaryLabel);

    auto* toggle = new QCheckBox(localized(u"Enabled"_s), row);
    toggle->setObjectName(u"switch"_s);
    toggle->setChecked(rule.isEnabled);
    line->addWidget(toggle);
    // Connected after setChecked, so that filling in the state does not count as a change by the
    // user and save the rule while the list is being built.
    connect(toggle, &QCheckBox::toggled, this, [this, rule](bool on) {
        OrganizeRule changed = rule;
        changed.isEnabled = on;
        if (model_)
            model_->save(changed);
    });

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = ToolWindowKit::nameLine(rule.name, systemFont(13, QFont::Medium), {}, row);
    name->setObjectName(u"name"_s);
    texts->addWidget(name);
    auto* summary = OrganizeTone::label(RuleSummary::summary(rule), systemFont(11), secondary, row);
    summary->setObjectName(u"summary"_s);
    summary->setWordWrap(true);
    summary->setMaximumHeight(summary->fontMetrics().lineSpacing() * 2 + 2);
    summary->setToolTip(summary->text()); // whole when two lines are not enough
    texts->addWidget(summary);
    if (const auto last = model_->lastRun().constFind(rule.id); last != model_->lastRun().cend()) {
        auto* lastRun =
            OrganizeTone::label(localizedFormat(u"Last run: %@"_s, {*last}), systemFont(10), secondary, row);
        lastRun->setObjectName(u"lastRun"_s);
        lastRun->setWordWrap(true);
        texts->addWidget(lastRun);
    }
    bool late = false;
    if (const QString schedule = scheduleLine(rule, late); !schedule.isEmpty()) {
        auto* scheduleLabel = OrganizeTone::label(
            schedule, systemFont(10), OrganizeTone::color(late ? PaletteColor::Role::orange : PaletteColor::Role::secondaryLabel),
            row);
        scheduleLabel->setObjectName(u"schedule"_s);
        scheduleLabel->setWordWrap(true);
        texts->addWidget(scheduleLabel);
    }
    line->addLayout(texts, 1);

    // A row has at most one of the two marks. A held run shows the badge with its number of files
    // and takes the place of "Automatic"; a click opens the same sheet as "Preview…", where the
    // user can run the rule.
    if (const auto held = model_->needsReview().constFind(rule.id); held != model_->needsReview().cend()) {
        const QColor orange = OrganizeTone::color(PaletteColor::Role::orange);
        auto* badge = new QToolButton(row);
        badge->setObjectName(u"badge"_s);
        badge->setAutoRaise(true);
        badge->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        badge->setIcon(QIcon(QPixmap::fromImage(
            SymbolImage::tinted(u"exclamationmark.circle.fill"_s, QSize(14, 14), orange))));
        badge->setText(localizedFormat(u"%ld to check"_s, {qlonglong(*held)}));
        badge->setToolTip(
            localized(u"An automatic run would have touched this many files at once, so it waits for you."_s));
        OrganizeTone::paint(badge, orange);
        line->addWidget(badge);
        connect(badge, &QToolButton::clicked, this, [this, rule] { showSheet(SheetKind::preview, rule); });
    } else if (rule.isEnabled && rule.runsAutomatically && rule.isValid()) {
        // Only a rule that does run by itself says so: one switched off or
        // unusable waits for the user like a manual one.
        const QColor accent = OrganizeTone::color(PaletteColor::Role::accent);
        auto* automatic = new QWidget(row);
        automatic->setObjectName(u"automatic"_s);
        auto* automaticRow = new QHBoxLayout(automatic);
        automaticRow->setContentsMargins(0, 0, 0, 0);
        automaticRow->setSpacing(3);
        auto* bolt = new QLabel(automatic);
        bolt->setPixmap(QPixmap::fromImage(SymbolImage::tinted(u"bolt.fill"_s, QSize(10, 10), accent)));
        automaticRow->addWidget(bolt);
        automaticRow->addWidget(OrganizeTone::label(localized(u"Automatic"_s), systemFont(10), accent, automatic));
        line->addWidget(automatic);
    }

    auto* preview = new QPushButton(localized(u"Preview…"_s), row);
    preview->setObjectName(u"preview"_s);
    // In a QDialog, push buttons are auto-default unless told otherwise, and Return could then
    // press one of a row's buttons.
    preview->setAutoDefault(false);
    // An unusable rule cannot be previewed, while "Edit…" stays enabled so that it can be
    // completed.
    preview->setEnabled(rule.isValid());
    line->addWidget(preview);
    connect(preview, &QPushButton::clicked, this, [this, rule] { showSheet(SheetKind::preview, rule); });
    auto* edit = new QPushButton(localized(u"Edit…"_s), row);
    edit->setObjectName(u"edit"_s);
    edit->setAutoDefault(false);
    line->addWidget(edit);
    connect(edit, &QPushButton::clicked, this, [this, rule] { showSheet(SheetKind::edit, rule); });
    auto* remove = new QToolButton(row);
    remove->setObjectName(u"delete"_s);
    remove->setAutoRaise(true);
    remove->setIcon(SymbolImage::icon(u"trash"_s));
    remove->setToolTip(localized(u"Delete"_s));
    line->addWidget(remove);
    const QUuid id = rule.id;
    connect(remove, &QToolButton::clicked, this, [this, id] {
        if (model_)
            model_->remove(id);
    });
    return row;
}

// Turns a height in the list into an insertion position, from 0 to the number of rows: the index
// of the first row whose middle lies below y. With three rows 40 high and no gaps, the middles are
// near 20, 60 and 100, so y = 50 gives 1, y = 70 gives 2 and y = 110 gives 3, behind the last row.
int OrganizeRulesView::dropOffset(int y) const
{
    const QList<QWidget*> all = rows();
    for (qsizetype i = 0; i < all.size(); ++i)
        if (y < all[i]->geometry().center().y())
            return int(i);
    return int(all.size());
}

// Carries a drag through press, move and release. Qt keeps sending the moves and the release to
// where the press began, so row stays the dragged one while the pointer is over others. Events
// that are not part of a left-button drag go on to the base class.
bool OrganizeRulesView::eventFilter(QObject* watched, QEvent* event)
{
    auto* row = qobject_cast<QWidget*>(watched);
    if (!row || row->parentWidget() != rowList_.list)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // The position of the dragged row; a negative value means that no drag is under way.
        dragging_ = int(rows().indexOf(row));
        dragMoved_ = false;
        return true;
    }
    case QEvent::MouseMove: {
        if (dragging_ < 0)
            break;
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The event counts from the row's corner, while dropOffset and the row geometry count from
        // the list's.
        const QPoint at = row->mapTo(rowList_.list, mouse->position().toPoint());
        dragMoved_ = true;
        const int offset = dropOffset(at.y());
        const QList<QWidget*> all = rows();
        // The line marks the top edge of the row that would follow. Behind the last row there is
        // none, so it takes that row's bottom edge.
        const int lineY = offset < all.size() ? all[offset]->geometry().top() : all.last()->geometry().bottom();
        // One pixel up centres the 2 pixel line on the edge; at the very top, where lineY is 0,
        // qMax keeps it from starting at -1.
        dropLine_->setGeometry(0, qMax(0, lineY - 1), rowList_.list->width(), 2);
        dropLine_->show();
        // Rows made by a later rebuild are stacked above the line and would cover it.
        dropLine_->raise();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (dragging_ < 0)
            break;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int from = dragging_;
        dragging_ = -1;
        dropLine_->hide();
        // A plain click ends here and changes no order.
        if (!dragMoved_)
            return true;
        const int to = dropOffset(row->mapTo(rowList_.list, mouse->position().toPoint()).y());
        // The target counts positions with the dragged row still in place, so row 2 dropped at 2
        // or at 3 stays where it is, and only other targets cause a move.
        if (model_ && to != from && to != from + 1) {
            // Later: the rebuild deletes the row this event is for.
            QPointer<OrganizeRules> model = model_;
            QTimer::singleShot(0, this, [model, from, to] {
                if (model)
                    model->move({from}, to);
            });
        }
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Opens a sheet on a copy of the rule, replacing one that is open. count matters only for
// startAutomatic, where it is the number of files that match already. The sheets report back
// through the callbacks given here.
void OrganizeRulesView::showSheet(SheetKind kind, const OrganizeRule& rule, qint64 count)
{
    closeSheet();
    if (!model_)
        return;
    QDialog* sheet = nullptr;
    QString prefix;
    switch (kind) {
    case SheetKind::edit:
        prefix = u"edit-"_s;
        sheet = new RuleEditor(
            rule, *model_, [this](const OrganizeRule& saved) { saveEditedRule(saved); }, [this] { closeSheet(); },
            this);
        break;
    case SheetKind::preview: {
        prefix = u"preview-"_s;
        const QPointer<OrganizeRules> model = model_;
        // The match is worked out once, as the sheet opens. "Run Now" hands the model the rule and
        // not this match.
        sheet = new RulePreview(
            rule, model_->preview(rule), *model_,
            [this, model, rule] {
                if (model)
                    model->runNow(rule);
                closeSheet();
            },
            [this] { closeSheet(); }, this);
        break;
    }
    case SheetKind::startAutomatic:
        prefix = u"auto-"_s;
        sheet = new AutomaticStart(
            rule, count, [this, rule](AutomaticStart::Choice choice) { chooseAutomaticStart(rule, choice); }, this);
        break;
    }
    // The prefix keeps the sheets of one rule apart: its editor and its preview get different
    // names.
    sheetID_ = prefix + JsonStore::uuidText(rule.id);
    sheet->setObjectName(sheetID_);
    sheet->setWindowModality(Qt::WindowModal);
    sheet_ = sheet;
    // Returns at once, unlike exec(), so nothing after this call may count on an answer; it
    // arrives through the callbacks.
    sheet->open();
}

// Also called when no sheet is open, as showSheet does before each new one.
void OrganizeRulesView::closeSheet()
{
    ToolWindowKit::dismissSheet(sheet_);
    sheetID_.clear();
}

// Opens the editor on a rule over Downloads that, unlike one from a template, starts switched on.
// The model does not have it until the editor saves.
void OrganizeRulesView::newBlankRule()
{
    OrganizeRule rule;
    rule.id = QUuid::createUuid();
    rule.name = localized(u"New Rule"_s);
    rule.isEnabled = true;
    rule.sourcePath = AppPaths::downloads();
    showSheet(SheetKind::edit, rule);
}

// Takes the editor's result to the model. The folder question comes while the editor is still
// open, so after "Cancel" the user is back in it with the edits intact. Only then is the sheet
// closed and the rule saved, or first passed to the question about automatic running.
void OrganizeRulesView::saveEditedRule(const OrganizeRule& rule)
{
    if (!model_)
        return;
    // That question is for a rule that turns from manual to automatic. A new rule is not in the
    // stored list and so counts as manual before.
    bool wasAutomatic = false;
    for (const OrganizeRule& stored : model_->rules())
        if (stored.id == rule.id)
            wasAutomatic = stored.runsAutomatically;

    if (rule.needsDestination() && !FileMetadata::exists(rule.destinationURL())) {
        Alert alert;
        alert.message = localizedFormat(u"Create the folder “%@”?"_s,
                                        {RuleExport::abbreviated(rule.destinationPath, QDir::homePath())});
        alert.buttons = {localized(u"Create"_s), localized(u"Cancel"_s)};
        // The answer is the index of the button, so 0 is "Create".
        if (OrganizePresenter::shared().alert(window(), alert) != 0)
            return;
        if (!QDir().mkpath(rule.destinationPath))
            return;
    }
    // scheduleLine puts a late notice first, so one left in place would go on hiding the next date
    // of the edited rule.
    scheduler_.clearLateNotice(rule.id);
    closeSheet();

    if (rule.runsAutomatically && !wasAutomatic) {
        // With 3 matching files the rule stays unsaved until chooseAutomaticStart has the answer;
        // with none there is nothing to ask, and it is saved at once.
        const qint64 count = model_->preview(rule).items.size();
        if (count > 0) {
            // A sheet cannot replace one that is still going away.
            QTimer::singleShot(0, this, [this, rule, count] { showSheet(SheetKind::startAutomatic, rule, count); });
            return;
        }
        OrganizeRule fresh = rule;
        // Leaves no starting time, the same state as when existing files are included; with no
        // match there are none to leave out.
        fresh.automaticSince.reset();
        // Made to run by itself: switched on too (a rule from a template comes off).
        fresh.isEnabled = true;
        model_->save(fresh);
        return;
    }
    // A rule that was automatic before, or is manual now, is saved just as edited, with isEnabled
    // and automaticSince untouched.
    model_->save(rule);
}

// Finishes what saveEditedRule put off. Each answer saves the rule, "cancel" too: the edits are
// kept, but the rule stays manual.
void OrganizeRulesView::chooseAutomaticStart(const OrganizeRule& rule, AutomaticStart::Choice choice)
{
    closeSheet();
    if (!model_)
        return;
    OrganizeRule chosen = rule;
    switch (choice) {
    case AutomaticStart::Choice::includeExisting:
        // The question said the rule will run by itself; so it is switched on.
        chosen.isEnabled = true;
        chosen.automaticSince.reset();
        model_->save(chosen);
        // Comes after the save and gets the same changed copy, so the run and the stored rule
        // agree.
        model_->runNow(chosen);
        return;
    case AutomaticStart::Choice::newOnly:
        chosen.isEnabled = true;
        // The starting time is the moment of the answer, not of the edit, and is taken in UTC.
        chosen.automaticSince = QDateTime::currentDateTimeUtc();
        model_->save(chosen);
        return;
    case AutomaticStart::Choice::cancel:
        chosen.runsAutomatically = false;
        model_->save(chosen);
        return;
    }
}

void OrganizeRulesView::exportRules()
{
    if (!model_ || model_->rules().isEmpty())
        return;
    const std::optional<QString> path = OrganizePresenter::shared().saveFile(
        window(), localized(u"Rules"_s) + u'.' + QLatin1String(RuleExport::fileExtension));
    // No path means the user left the dialog without choosing one, which is no error.
    if (!path)
        return;
    const QByteArray bytes = RuleExport::exportRules(model_->rules(), QDir::homePath());
    // Only a failed write is reported; a successful export ends without a message.
    if (const auto written = JsonStore::writeAtomically(*path, bytes); !written) {
        Alert alert;
        alert.message = written.error().localizedDescription();
        OrganizePresenter::shared().alert(window(), alert);
    }
}

// Reads a rules file, shows what it holds and saves the rules only after the user agrees. Until
// the last loop the model is only read, so leaving at any earlier point changes nothing.
void OrganizeRulesView::importRules()
{
    if (!model_)
        return;
    const std::optional<QString> path = OrganizePresenter::shared().openFile(
        window(), {QLatin1String(RuleExport::fileExtension), u"json"_s});
    if (!path)
        return;
    const auto bytes = FileOps::readSmallFile(QFile::encodeName(*path), rulesViewImportLimit);
    // A file that cannot be read gets an empty error of the same type as one that cannot be
    // parsed, so both lead to the one message below.
    const auto imported = bytes ? RuleExport::importRules(*bytes, QDir::homePath())
                                : std::expected<QList<OrganizeRule>, PlatformError>(std::unexpected(PlatformError{}));
    if (!imported) {
        Alert alert;
        alert.message = localizedFormat(u"“%@” is not a rules file."_s, {QFileInfo(*path).fileName()});
        OrganizePresenter::shared().alert(window(), alert);
        return;
    }
    // A valid file without rules leaves nothing to ask about.
    if (imported->isEmpty())
        return;
    QStringList lines;
    // The question gives the full number but lists at most rulesViewImportLines names: of 20
    // rules, 12 are shown, and all 20 are imported.
    for (qsizetype i = 0; i < qMin(imported->size(), rulesViewImportLines); ++i)
        lines.append((rulesViewFoldersExist(imported->at(i)) ? u"✓ "_s : u"✗ "_s) + imported->at(i).name);
    Alert alert;
    alert.message = localizedFormat(u"Import %ld rules?"_s, {qlonglong(imported->size())});
    alert.informativeText =
        localized(
            u"They come in switched off. Folders that are not on this computer are marked ✗; choose them again before turning such a rule on."_s) +
        u"\n\n"_s + lines.join(u'\n');
    alert.buttons = {localized(u"Import"_s), localized(u"Cancel"_s)};
    if (OrganizePresenter::shared().alert(window(), alert) != 0)
        return;
    // Starts with the stored names and grows with each import, so two rules of the same name
    // within the file are kept apart as well.
    QSet<QString> taken;
    for (const OrganizeRule& stored : model_->rules())
        taken.insert(stored.name);
    const QString suffix = localized(u" (imported)"_s);
    // A copy, since the name is changed before saving.
    for (OrganizeRule rule : *imported) {
        rule.name = RuleExport::uniqueName(rule.name, taken, suffix);
        taken.insert(rule.name);
        model_->save(rule);
    }
}
