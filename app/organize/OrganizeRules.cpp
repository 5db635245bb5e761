/*
 * Keeps the organize rules and carries them out by hand, on a schedule, after folder changes and
 * on a ticker. List changes end in write(), which saves, signals and adjusts the watchers. Runs by
 * hand plan through preview() and have no item limit; the automatic ones meet in
 * runAutomaticOrganizeRules(), which applies one. Both reach runOrganizeRule(), where the action
 * picks the step and an activity record gathers the outcome. Transfers finish later through
 * callbacks, the other actions before the call returns. Automatic runs wait for startAutomation().
 */
#include "OrganizeRules.h"

#include "KindGroupTitle.h"

#include "app/fileops/ActivityLog.h"
#include "app/fileops/FileUndo.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/Tags.h"
#include "app/localization/Localization.h"
#include "core/compare/BatchRenamer.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/FinderTags.h"
#include "core/filemodel/FolderContentsNotification.h"
#include "core/filemodel/FolderWatcher.h"
#include "core/localization/TextFormat.h"
#include "core/organize/OrganizePlanner.h"
#include "core/organize/RuleExport.h"
#include "core/organize/SpotlightRuleFacts.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/AppPaths.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/UserDefaults.h"
#include "core/transfer/FileActions.h"
#include "core/transfer/TransferJournal.h"

#include <QCalendar>
#include <QLocale>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

// One move or copy run: its record, filled by the finish handlers of its
// jobs, and how many of them are still to finish.
struct OrganizeRules::TransferRun {
    // A copy of the record begun by runOrganizeRule, whose own local record is gone by the time
    // the jobs finish.
    ActivityRecord record{};
    ActivityRecord::Change::Kind kind = ActivityRecord::Change::Kind::moved;
    // Counts down once per finished job; the record is logged at zero.
    qsizetype remaining = 0;
};

namespace {

QString organizeRunStartText(qsizetype count)
{
    const QString time = QLocale().toString(QTime::currentTime(), QLocale::ShortFormat);
    return localizedFormat(u"%ld items · %@"_s, {qint64(count), time});
}

QString organizeLastComponent(const QUrl& url)
{
    // The slash is stripped first because the file name of "/a/b/" would otherwise be empty
    // instead of "b".
    return url.adjusted(QUrl::StripTrailingSlash).fileName();
}

bool organizeSameTags(const QList<FinderTag>& one, const QList<FinderTag>& other)
{
    // The comparison follows list order, so the same tags in another order count as different.
    return one == other;
}

bool organizeHasTagNamed(const QList<FinderTag>& tags, const QString& name)
{
    return std::any_of(tags.cbegin(), tags.cend(),
                       [&](const FinderTag& tag) { return tag.name.compare(name, Qt::CaseInsensitive) == 0; });
}

} // namespace

OrganizeRules& OrganizeRules::shared()
{
    // Made with new and not deleted, so it is not torn down among the other statics when the
    // program exits.
    static OrganizeRules* service =
        new OrganizeRules(OrganizeRuleStore(AppPaths::appFile(QString::fromLatin1(OrganizeRuleStore::fileName))),
                          OperationCenter::shared(), UserDefaults::standard(), Scheduler::shared());
    return *service;
}

OrganizeRules::OrganizeRules(const OrganizeRuleStore& store, OperationCenter& center, UserDefaults& defaults,
                             Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , store_(store)
    , center_(center)
    , defaults_(defaults)
    , scheduler_(scheduler)
    , facts_(std::make_unique<SpotlightRuleFacts>())
{
    // Migration comes before the load, so the list read next is already in the present form.
    store_.migrateVersion1();
    rules_ = store_.load();
    const QPointer<OrganizeRules> self(this);
    // The scheduler may outlive this object, so the source holds a guarded pointer and offers no
    // jobs once the service is gone. It reads the rules at each call, so edits need no new
    // registration.
    scheduler_.sources.append([self] { return self ? self->scheduledJobs() : QList<Scheduler::Job>(); });
}

OrganizeRules::~OrganizeRules() = default;

// MARK: the rule list

void OrganizeRules::write()
{
    (void)store_.save(rules_); // a failed write keeps the list in memory as changed
    Q_EMIT rulesChanged();
    refreshWatchers();
}

void OrganizeRules::save(const OrganizeRule& rule)
{
    const auto found =
        std::find_if(rules_.begin(), rules_.end(), [&](const OrganizeRule& held) { return held.id == rule.id; });
    // A new or changed schedule counts from now: no catch-up run for earlier times.
    const bool scheduleChanged = found != rules_.end() ? found->schedule != rule.schedule : rule.schedule.has_value();
    // Removing a schedule counts as a change too, while a new rule without one marks nothing. This
    // compares with the held rule, so it has to happen before that rule is overwritten below.
    if (scheduleChanged)
        scheduler_.markRun(rule.id);
    if (found != rules_.end())
        *found = rule;
    else
        rules_.append(rule);
    // A waiting count was worked out for the rule as it was before this save and may no longer
    // fit.
    setNeedsReview(rule.id, std::nullopt);
    write();
}

void OrganizeRules::remove(const QUuid& id)
{
    rules_.removeIf([&](const OrganizeRule& rule) { return rule.id == id; });
    setNeedsReview(id, std::nullopt);
    write();
}

// Offsets are positions in the current list, and toOffset is the gap in front of that position.
// With A B C D, moving offset 0 to 3 gives one moved rule above the gap, so A goes in at 3 - 1 = 2
// among B C D and the result is B C A D.
void OrganizeRules::move(const QList<int>& offsets, int toOffset)
{
    QList<int> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QList<OrganizeRule> moving;
    QList<OrganizeRule> staying;
    int before = 0; // moved rules that stood above the destination
    for (int index = 0; index < rules_.size(); ++index) {
        if (sorted.contains(index)) {
            moving.append(rules_[index]);
            if (index < toOffset)
                ++before;
        } else {
            staying.append(rules_[index]);
        }
    }
    // The clamp keeps a destination outside the list at its nearest end, and offsets that match no
    // rule were already passed over by the loop.
    const int at = std::clamp(toOffset - before, 0, int(staying.size()));
    for (qsizetype index = 0; index < moving.size(); ++index)
        staying.insert(at + index, moving[index]);
    rules_ = staying;
    write();
}

void OrganizeRules::setLastRun(const QUuid& id, const QString& text)
{
    lastRun_.insert(id, text);
    Q_EMIT lastRunChanged();
}

// A count marks the rule as waiting for the user; no count clears the mark. Clearing a rule that
// was not waiting emits nothing, so callers can clear without checking first.
void OrganizeRules::setNeedsReview(const QUuid& id, std::optional<qint64> count)
{
    if (count) {
        needsReview_.insert(id, *count);
    } else if (!needsReview_.remove(id)) {
        return;
    }
    Q_EMIT needsReviewChanged();
}

// MARK: previews and runs by hand

RuleMatch OrganizeRules::preview(const OrganizeRule& rule) const
{
    // Switched on in a copy only, so a disabled rule can be previewed without changing the saved
    // one.
    OrganizeRule enabled = rule;
    enabled.isEnabled = true;
    QList<OrganizeRule> planning = rules_;
    const auto found =
        std::find_if(planning.begin(), planning.end(), [&](const OrganizeRule& held) { return held.id == rule.id; });
    // The rule takes its held version's place, so unsaved edits are previewed at the right
    // position in the list; a rule not yet saved goes last.
    if (found != planning.end())
        *found = enabled;
    else
        planning.append(enabled);
    const QList<RuleMatch> matches =
        OrganizePlanner::plan(planning, QSet<QUuid>{rule.id}, false, QDateTime::currentDateTimeUtc(), facts_.get(),
                              [](const OrganizeRule&) { return QSet<QString>(); });
    if (matches.isEmpty())
        return RuleMatch{rule, {}, {}};
    return matches.first();
}

// Plans and runs the rule as passed in, whatever the number of items. The result is how many items
// matched, not how many succeeded, since transfers are still under way on return.
qint64 OrganizeRules::runNow(const OrganizeRule& rule)
{
    setNeedsReview(rule.id, std::nullopt);
    const RuleMatch match = preview(rule);
    if (match.items.isEmpty()) {
        setLastRun(rule.id, localized(u"Nothing to do"_s));
        return 0;
    }
    runOrganizeRule(rule, match.items, ActivityRecord::Trigger::manual);
    return match.items.size();
}

// MARK: carrying out a rule

void OrganizeRules::logRun(ActivityRecord& record)
{
    // Taken from the list at the last moment, so the count and the changes agree.
    record.changeCount = record.changes.size();
    ActivityLog::shared().record(record);
}

void OrganizeRules::runOrganizeRule(const OrganizeRule& rule, const QList<FileItem>& items,
                                    ActivityRecord::Trigger trigger)
{
    // Set before the action starts, so that a step that cannot go on, such as a transfer without
    // its destination, can replace the text.
    setLastRun(rule.id, organizeRunStartText(items.size()));
    // The rule's id is stored as the record's origin; copiedSources later finds the rule's runs by
    // it.
    ActivityRecord record(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), ActivityRecord::Origin::rule, rule.id,
                          rule.name, trigger, {}, 0, {}, std::nullopt, false);
    switch (rule.action) {
    case OrganizeRule::Action::trash:
        runTrash(rule, items, record);
        return;
    case OrganizeRule::Action::rename:
        runRename(rule, items, record);
        return;
    case OrganizeRule::Action::tag: {
        QList<QUrl> urls;
        for (const FileItem& item : items)
            urls.append(item.url);
        record.changes = applyTagAction(rule, urls, record.failures);
        logRun(record);
        return;
    }
    case OrganizeRule::Action::move:
    case OrganizeRule::Action::copy:
        runTransfer(rule, items, record);
        return;
    }
}

void OrganizeRules::runTrash(const OrganizeRule& rule, const QList<FileItem>& items, ActivityRecord& record)
{
    QList<QUrl> urls;
    for (const FileItem& item : items)
        urls.append(item.url);
    const FileActionOutcome outcome = FileActions::trash(urls);
    notifyFolderContentsChanged({rule.sourceURL()}, {});
    // The undo step carries the record's id, which ties it to the run logged below. Only items
    // that did reach the trash are registered.
    FileUndo::shared().registerTrash(outcome.trashed, rule.name, record.id);
    for (const TrashedItem& item : outcome.trashed)
        record.changes.append(ActivityRecord::Change(ActivityRecord::Change::Kind::trashed, std::optional<QUrl>(item.original),
                                                     std::optional<QUrl>(item.location), std::nullopt));
    // Failures do not stop the run: a record can list trashed items and, beside them, lines of the
    // form "name: reason".
    for (const FileActionOutcome::Failure& failure : outcome.failed)
        record.failures.append(organizeLastComponent(failure.url) + u": "_s + failure.error.localizedDescription());
    logRun(record);
}

void OrganizeRules::runRename(const OrganizeRule& rule, const QList<FileItem>& items, ActivityRecord& record)
{
    if (!rule.renameRule)
        return;
    QList<QUrl> urls;
    for (const FileItem& item : items)
        urls.append(item.url);
    const QList<RenamePreview> previews = BatchRenamer::preview(urls, *rule.renameRule);
    for (const RenamePreview& preview : previews) {
        // Counted from the previews, because the result of apply lists only pairs of old and new
        // addresses.
        if (preview.hasProblem())
            ++record.skipped;
    }
    const auto applied = BatchRenamer::apply(previews, &transferJournal());
    // An error here stands for the whole batch, so it is logged as one failure with no changes and
    // no undo step.
    if (!applied) {
        record.failures.append(applied.error().message);
        logRun(record);
        return;
    }
    QList<QUrl> renamed;
    for (const auto& [before, after] : *applied) {
        renamed.append(after);
        record.changes.append(ActivityRecord::Change(ActivityRecord::Change::Kind::renamed, std::optional<QUrl>(before),
                                                     std::optional<QUrl>(after), std::nullopt));
    }
    // When no item was renamed, there is no folder to refresh and an undo step would have nothing
    // to put back.
    if (!applied->isEmpty()) {
        notifyFolderContentsChanged({rule.sourceURL()}, renamed);
        FileUndo::shared().registerRenames(*applied);
    }
    logRun(record);
}

void OrganizeRules::runTransfer(const OrganizeRule& rule, const QList<FileItem>& items, ActivityRecord& record)
{
    // A missing destination is not created here, only subfolders below it are; an unplugged disk
    // must not be replaced by a plain folder at its path.
    if (!FileMetadata::exists(rule.destinationURL())) {
        setLastRun(rule.id, localized(u"The destination folder is missing."_s));
        return;
    }
    QList<QUrl> folders;
    for (const FileItem& item : items) {
        const QUrl folder = destinationFolder(item, rule);
        // Many items can share one folder, and each folder needs to be made only once.
        if (!folders.contains(folder))
            folders.append(folder);
    }
    // A parent path sorts before the paths below it, so "/a" is made and recorded ahead of "/a/b".
    std::sort(folders.begin(), folders.end(), [](const QUrl& a, const QUrl& b) { return a.path() < b.path(); });
    for (const QUrl& folder : folders) {
        for (const QUrl& made : createFolderIfMissing(folder))
            record.changes.append(ActivityRecord::Change(ActivityRecord::Change::Kind::createdFolder, std::nullopt,
                                                         std::optional<QUrl>(made), std::nullopt));
    }
    // Uses the same destination function as the folder loop above, so the plans point at the
    // folders just made.
    const QList<TransferPlan> plans = OrganizePlanner::transferPlans(
        rule, items, [this, &rule](const FileItem& item) { return destinationFolder(item, rule); });
    if (plans.isEmpty()) {
        // Folders may have been created even with nothing to transfer, so the record is still
        // written.
        logRun(record);
        return;
    }
    // Shared by the finish handlers of the jobs and freed with the last of them.
    auto run = std::make_shared<TransferRun>();
    run->record = record;
    run->kind = rule.action == OrganizeRule::Action::copy ? ActivityRecord::Change::Kind::copied
                                                          : ActivityRecord::Change::Kind::moved;
    // Set in full before the first job is queued; counting up in the loop could reach zero early
    // if a job finished at once.
    run->remaining = plans.size();
    const QPointer<OrganizeRules> self(this);
    for (const TransferPlan& plan : plans) {
        center_.enqueue(plan, true, [self, run](const TransferResult& result) {
            // A job can finish after the service is gone; its result is then not recorded.
            if (self)
                self->recordTransferResult(run, result);
        });
    }
}

void OrganizeRules::recordTransferResult(const std::shared_ptr<TransferRun>& run, const TransferResult& result)
{
    // Each job adds to the same record, so a run split into three plans goes 3, 2, 1, 0 and gives
    // one log entry.
    ActivityLog::addTransfer(run->record, run->kind, result);
    run->record.skipped += result.skipped;
    if (--run->remaining == 0)
        logRun(run->record);
}

// The one place where an item's folder is worked out. Planning, the shown text and the check for
// existing copies all call it, so they agree. The kind titles and "Other" are passed in looked up,
// which means folder names taken from them follow the app's language.
QUrl OrganizeRules::destinationFolder(const FileItem& file, const OrganizeRule& rule) const
{
    return OrganizePlanner::destination(file, rule, facts_.get(), QCalendar(), QTimeZone::systemTimeZone(),
                                        [](KindGroup::Group group) { return KindGroup::title(group); },
                                        localized(u"Other"_s));
}

// Describes the outcome for one file without changing it: the trash, the new name, the tag
// changes, or the folder with the home part shortened.
QString OrganizeRules::destinationText(const FileItem& file, const OrganizeRule& rule) const
{
    switch (rule.action) {
    case OrganizeRule::Action::trash:
        return localized(u"Trash"_s);
    case OrganizeRule::Action::rename: {
        if (!rule.renameRule)
            return file.name;
        const QList<RenamePreview> previews = BatchRenamer::preview({file.url}, *rule.renameRule);
        return previews.isEmpty() ? file.name : previews.first().newName;
    }
    case OrganizeRule::Action::tag: {
        QStringList parts;
        for (const QString& name : rule.tagsToAdd)
            parts.append(u'+' + name);
        for (const QString& name : rule.tagsToRemove)
            parts.append(u"\u2212"_s + name);
        // Adding "Work" and removing "Old" reads "+Work −Old", written with a real minus sign.
        return parts.join(u' ');
    }
    case OrganizeRule::Action::move:
    case OrganizeRule::Action::copy:
        break;
    }
    return RuleExport::abbreviated(destinationFolder(file, rule).path(), AppPaths::home());
}

// Returns the folders it made, topmost first, and an empty list when there was nothing to make or
// making them failed.
QList<QUrl> OrganizeRules::createFolderIfMissing(const QUrl& folder)
{
    // Dot segments have to go before the walk upwards: with "/a/x/../b" a step up would otherwise
    // pass through "..".
    const QUrl standard = folder.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
    if (FileMetadata::exists(standard))
        return {};
    // Gathered before anything is created, as afterwards there is no telling which levels are new.
    // If only "/a" exists, "/a/b/c" is added first, then "/a/b" in front of it; its parent exists,
    // so the walk ends with "/a/b", "/a/b/c".
    QList<QUrl> missing;
    for (QUrl at = standard; at.path() != u"/"_s && !at.path().isEmpty();
         at = at.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash)) {
        missing.prepend(at);
        if (FileMetadata::exists(at.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash)))
            break;
    }
    if (!FileOps::makeFolders(LocalURL::path(standard)))
        return {};
    return missing;
}

// MARK: tags

FinderTag OrganizeRules::matchingTag(const QString& name, const QList<FinderTag>& known)
{
    // Letter case is ignored, and the known tag is returned as it stands: asking for "work" when
    // "Work" exists gives that spelling and colour. An unknown name becomes a tag without colour.
    for (const FinderTag& tag : known)
        if (tag.name.compare(name, Qt::CaseInsensitive) == 0)
            return tag;
    return FinderTag{name, FinderTag::Color::none};
}

// Works on each file by itself: a failed write is added to failures and the next file goes on. The
// result lists only files whose tags were really changed.
QList<ActivityRecord::Change> OrganizeRules::applyTagAction(const OrganizeRule& rule, const QList<QUrl>& urls,
                                                            QStringList& failures)
{
    const QList<FinderTag> known = FinderTags::deduplicated(systemTags() + customTags());
    QList<ActivityRecord::Change> changes;
    QMap<QUrl, QList<FinderTag>> previous;
    for (const QUrl& url : urls) {
        const QList<FinderTag> current = FinderTags::tags(url);
        QList<FinderTag> updated;
        // Removal comes before adding, so a name in both lists ends up on the file. The other tags
        // keep their order.
        for (const FinderTag& tag : current) {
            const bool removed = std::any_of(rule.tagsToRemove.cbegin(), rule.tagsToRemove.cend(), [&](const QString& name) {
                return tag.name.compare(name, Qt::CaseInsensitive) == 0;
            });
            if (!removed)
                updated.append(tag);
        }
        for (const QString& name : rule.tagsToAdd) {
            // Checked against the list being built, so a name given twice, or in another letter
            // case, is added once.
            if (!organizeHasTagNamed(updated, name))
                updated.append(matchingTag(name, known));
        }
        // Files that already have the right tags are not written, which also keeps repeated
        // automatic runs from filling the log.
        if (organizeSameTags(updated, current))
            continue;
        if (const auto written = FinderTags::write(updated, url); !written) {
            failures.append(organizeLastComponent(url) + u": "_s + written.error().localizedDescription());
            continue;
        }
        // Remembered only after a successful write, so undo touches no file that this run left
        // alone.
        previous.insert(url, current);
        QStringList labels;
        for (const FinderTag& tag : current)
            labels.append(tag.storedLabel());
        // The file stays in place, so both addresses are the same; the labels are the tags it had
        // before.
        changes.append(ActivityRecord::Change(ActivityRecord::Change::Kind::tagged, std::optional<QUrl>(url),
                                              std::optional<QUrl>(url), labels));
    }
    if (!changes.isEmpty()) {
        QList<FinderTag> added;
        for (const QString& name : rule.tagsToAdd)
            added.append(matchingTag(name, known));
        rememberTags(added);
        notifyFolderContentsChanged({rule.sourceURL()}, {});
        AppNotifications::shared().postTagsChanged();
        // Undone once: putting the tags back registers no redo.
        FileUndo::shared().registerStep(rule.name, [previous]() -> std::expected<void, QString> {
            restorePreviousTags(previous);
            return {};
        });
    }
    return changes;
}

void OrganizeRules::restorePreviousTags(const QMap<QUrl, QList<FinderTag>>& previous)
{
    QList<QUrl> folders;
    for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
        (void)FinderTags::write(it.value(), it.key());
        // The files may lie in several folders, and no rule is at hand to name one, so the folders
        // to refresh are collected from the files themselves.
        const QUrl folder = it.key().adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
        if (!folders.contains(folder))
            folders.append(folder);
    }
    notifyFolderContentsChanged(folders, {});
    AppNotifications::shared().postTagsChanged();
}

// MARK: automation

QList<QUuid> OrganizeRules::eligibleAutomaticRules(const std::function<bool(const OrganizeRule&)>& also) const
{
    // Hands out ids, not rules, so the planner reads the rules from the current list. An empty
    // `also` adds no further condition.
    QList<QUuid> ids;
    for (const OrganizeRule& rule : rules_) {
        if (rule.isEnabled && rule.runsAutomatically && rule.isValid() && (!also || also(rule)))
            ids.append(rule.id);
    }
    return ids;
}

void OrganizeRules::startAutomation()
{
    automationOn_ = true;
    scheduler_.start(); // once: later calls leave the one timer running
    refreshWatchers();
    if (ticker_) {
        // The replaced ticker's wait is cut short: it still makes its pass.
        ticker_->stop();
        // Deleted later, not at once, so a call that comes from this timer's own timeout does not
        // destroy it while it is emitting.
        ticker_->deleteLater();
        ticker_ = nullptr;
        tickerPass();
    }
    ticker_ = new QTimer(this);
    // Read again on each start, so a changed interval takes effect with the new ticker. On the
    // first start, the first pass comes after one full interval.
    ticker_->setInterval(timings.tickerInterval);
    connect(ticker_, &QTimer::timeout, this, &OrganizeRules::tickerPass);
    ticker_->start();
}

void OrganizeRules::tickerPass()
{
    // The flag is checked in each automatic entry point, since timers and callbacks can arrive
    // whatever its state.
    if (!automationOn_)
        return;
    const QList<QUuid> ids = eligibleAutomaticRules();
    if (!ids.isEmpty())
        runAutomaticOrganizeRules(ids);
}

void OrganizeRules::refreshWatchers()
{
    if (!automationOn_)
        return;
    // A set, so rules that share a source folder share one watcher.
    QSet<QString> paths;
    for (const OrganizeRule& rule : rules_)
        if (rule.isEnabled && rule.runsAutomatically && rule.isValid())
            paths.insert(rule.sourcePath);
    for (auto it = watchers_.begin(); it != watchers_.end();) {
        if (!paths.contains(it->first))
            it = watchers_.erase(it);
        else
            ++it;
    }
    const QPointer<OrganizeRules> self(this);
    for (const QString& path : paths) {
        // A watcher already in place is kept, so saving an unrelated rule does not interrupt it.
        if (watchers_.contains(path))
            continue;
        auto watcher = FolderWatcher::make(QUrl::fromLocalFile(path), [self, path] {
            if (self)
                self->folderChanged(path);
        });
        if (watcher) // else the ticker still covers the folder's rules, and the next refresh tries again
            watchers_.emplace(path, std::move(watcher));
    }
}

QStringList OrganizeRules::watchedFolders() const
{
    QStringList paths;
    for (const auto& [path, watcher] : watchers_)
        paths.append(path);
    return paths;
}

void OrganizeRules::folderChanged(const QString& path)
{
    // Changes in several folders during one wait are gathered here and handled in one run.
    pendingFolders_.insert(path);
    if (!debounce_) {
        debounce_ = new QTimer(this);
        debounce_->setSingleShot(true);
        debounce_->setTimerType(Qt::PreciseTimer);
        connect(debounce_, &QTimer::timeout, this, [this] {
            // The set is emptied before the rules run, so a change reported during the run starts
            // a new batch instead of being lost.
            const QSet<QString> folders = std::exchange(pendingFolders_, {});
            runAutomaticRules(folders);
        });
    }
    debounce_->start(timings.debounce); // a new change cancels the wait under way
}

void OrganizeRules::runAutomaticRules(const QSet<QString>& folders)
{
    if (!automationOn_)
        return;
    // Only rules that watch one of the changed folders run; the others wait for their own change
    // or the ticker.
    const QList<QUuid> ids = eligibleAutomaticRules([&](const OrganizeRule& rule) { return folders.contains(rule.sourcePath); });
    if (!ids.isEmpty())
        runAutomaticOrganizeRules(ids);
}

qint64 OrganizeRules::automaticLimit(const OrganizeRule& rule) const
{
    const bool trash = rule.action == OrganizeRule::Action::trash;
    const qint64 fallback = trash ? defaultAutoTrashLimit : defaultAutoLimit;
    const std::optional<qint64> stored = defaults_.intValue(trash ? autoTrashLimitKey : autoLimitKey);
    // An absent value or one below 1 falls back to the default, so a stored 0 does not hold back
    // every run. Trash rules have their own key and default.
    return stored && *stored >= 1 ? *stored : fallback;
}

// Collects what this rule copied within the recent time, read from the activity log. Undone runs
// are passed over, so a file whose copy was taken back can be copied again.
QSet<QString> OrganizeRules::copiedSources(const OrganizeRule& rule) const
{
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addMSecs(-qint64(timings.recentSeconds * 1000));
    QSet<QString> sources;
    for (const ActivityRecord& run : ActivityLog::shared().records()) {
        if (run.originID != rule.id || run.undone || run.date < cutoff)
            continue;
        for (const ActivityRecord::Change& change : run.changes)
            if (change.kind == ActivityRecord::Change::Kind::copied && change.from)
                sources.insert(*change.from);
    }
    return sources;
}

// Covers copies that are older than the recent time. A file counts as copied when a regular file
// of the same name and size, modified in the same second, is at its destination. Fractions are
// ignored: 10.2 and 10.9 seconds match. Folders are not regular files and so do not count.
bool OrganizeRules::alreadyCopied(const FileItem& file, const OrganizeRule& rule) const
{
    const QByteArray there = LocalURL::path(destinationFolder(file, rule)) + '/' + FileOps::encodePath(file.name);
    const auto copy = FileStat::of(there);
    const auto source = FileStat::of(LocalURL::path(file.url));
    return copy && source && copy->isRegular() && source->isRegular() && copy->size == source->size
        && copy->modified.seconds == source->modified.seconds;
}

void OrganizeRules::runAutomaticOrganizeRules(const QList<QUuid>& ids)
{
    const QSet<QUuid> only(ids.cbegin(), ids.cend());
    const double recentSeconds = timings.recentSeconds;
    const QList<RuleMatch> matches = OrganizePlanner::plan(
        rules_, only, true, QDateTime::currentDateTimeUtc(), facts_.get(), [this, recentSeconds](const OrganizeRule& rule) {
            // Without these paths the rule could pick up its own results again, for instance when
            // a destination lies inside a watched folder.
            QSet<QString> paths = ActivityLog::shared().recentDestinations(rule.id, recentSeconds);
            // A copy rule leaves its sources where they are: what it copied
            // recently is not taken again.
            if (rule.action == OrganizeRule::Action::copy)
                paths.unite(copiedSources(rule));
            return paths;
        });
    for (const RuleMatch& match : matches) {
        const OrganizeRule& rule = match.rule;
        QList<FileItem> items = match.items;
        if (rule.action == OrganizeRule::Action::copy)
            items.removeIf([&](const FileItem& item) { return alreadyCopied(item, rule); });
        if (items.isEmpty())
            continue;
        // Checked before the limit, so the user is not asked to review items that have nowhere to
        // go.
        if (rule.needsDestination() && !FileMetadata::exists(rule.destinationURL())) {
            setLastRun(rule.id, localized(u"The destination folder is missing."_s));
            continue;
        }
        // Over the limit the whole match waits and no part of it runs. With a limit of 10, ten
        // items run and eleven wait for the user.
        if (items.size() > automaticLimit(rule)) {
            setNeedsReview(rule.id, items.size());
            setLastRun(rule.id, localizedFormat(u"Waiting for you: %ld items"_s, {qint64(items.size())}));
            continue;
        }
        // The match now fits the limit, so an earlier request for review is out of date.
        setNeedsReview(rule.id, std::nullopt);
        runOrganizeRule(rule, items, ActivityRecord::Trigger::automatic);
    }
}

QList<Scheduler::Job> OrganizeRules::scheduledJobs() const
{
    QList<Scheduler::Job> jobs;
    const QPointer<OrganizeRules> self(const_cast<OrganizeRules*>(this));
    for (const OrganizeRule& rule : rules_) {
        // runsAutomatically is not asked for: a schedule is enough to run a rule that neither the
        // watchers nor the ticker would start.
        if (!rule.isEnabled || !rule.schedule || !rule.isValid())
            continue;
        const QUuid id = rule.id;
        // The job keeps the id and not the rule, so it runs the rule as it stands at that time. It
        // passes through the automatic path, where the item limit holds too.
        jobs.append({id, rule.name, *rule.schedule, [self, id] {
                         if (self && self->automationOn_)
                             self->runAutomaticOrganizeRules({id});
                     }});
    }
    return jobs;
}
