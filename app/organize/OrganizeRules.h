#pragma once
// The application's organize-rules service: the ordered rule list and its
// store, previews, runs by hand, the five actions, and the automation that
// runs automatic rules when files arrive, every five minutes and on their
// schedules. Main thread only.
//
// Every run is one activity record of origin rule. Trash, rename and tag runs
// act within the call and log at once; a move or copy run queues one keep-both
// transfer job per destination folder on the operation center, and the last
// of those jobs to finish logs the run's one record.
//
// Automation is off until startAutomation(): then every eligible rule's
// source folder (enabled, automatic, valid) has a watcher; a change restarts
// the debounce, after which the rules of the folders that changed run
// together; the ticker runs every eligible rule at each interval. An
// automatic run that would touch more files than the limit is held: the
// rule's review count and status line say so, and nothing is touched.
//
// A file's added date is its birth time: a file moved into a watched folder
// keeps the birth time it had, so "added more than … days ago" and an
// automatic start before which files are left alone treat it as old.

#include "core/activity/ActivityRecord.h"
#include "core/filemodel/FileItem.h"
#include "core/filemodel/FinderTag.h"
#include "core/organize/OrganizeRule.h"
#include "core/organize/OrganizeRuleStore.h"
#include "core/organize/RuleMatch.h"
#include "core/transfer/TransferResult.h"

#include "app/schedule/Scheduler.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class FolderWatcher;
class OperationCenter;
class QTimer;
class RuleFacts;
class UserDefaults;

class OrganizeRules : public QObject {
    Q_OBJECT
public:
    static inline const QString autoLimitKey = QStringLiteral("organize.autoLimit");
    static inline const QString autoTrashLimitKey = QStringLiteral("organize.autoTrashLimit");
    static constexpr qint64 defaultAutoLimit = 50;
    static constexpr qint64 defaultAutoTrashLimit = 10;

    // The automation's waits; tests shorten them before starting it.
    struct Timings {
        std::chrono::milliseconds debounce{12'000};       // after the last change in a watched folder
        std::chrono::milliseconds tickerInterval{300'000}; // between the ticker's passes
        double recentSeconds = 86'400;                     // how far back a rule's own arrivals count
    };

    // The one instance over "organize-rules.json" in the application's
    // folder, the shared operation center and the shared scheduler, made on
    // first use.
    static OrganizeRules& shared();

    // A service over `store` that queues its jobs on `center`, reads its
    // limits from `defaults` and gives `scheduler` its scheduled rules.
    // Migrates a first-version file, then loads.
    OrganizeRules(const OrganizeRuleStore& store, OperationCenter& center, UserDefaults& defaults, Scheduler& scheduler,
                  QObject* parent = nullptr);
    ~OrganizeRules() override;

    Timings timings{};

    const QList<OrganizeRule>& rules() const { return rules_; }
    // The status line of each rule's latest run or attempt; memory only.
    const QHash<QUuid, QString>& lastRun() const { return lastRun_; }
    // The number of files of each rule's held automatic run; memory only.
    const QHash<QUuid, qint64>& needsReview() const { return needsReview_; }
    const RuleFacts* facts() const { return facts_.get(); }
    const OrganizeRuleStore& store() const { return store_; }

    // Inserts or updates by id, drops the rule's hold, writes the list (a
    // failed write is dropped) and refreshes the watchers. A new or changed
    // schedule counts from now.
    void save(const OrganizeRule& rule);
    // ("delete" is taken by the language.)
    void remove(const QUuid& id);
    // Moves the rules at `offsets` (counted before the move) to `toOffset`.
    void move(const QList<int>& offsets, int toOffset);

    // The files the rule would take now, switched on, by hand; a rule not in
    // the list is planned after all the others.
    RuleMatch preview(const OrganizeRule& rule) const;
    // Runs what the preview finds, by hand; answers the number of files.
    qint64 runNow(const OrganizeRule& rule);
    // Carries out the rule on `items` (not tested again).
    void runOrganizeRule(const OrganizeRule& rule, const QList<FileItem>& items, ActivityRecord::Trigger trigger);

    // Where a matched file goes, as the preview rows show it.
    QString destinationText(const FileItem& file, const OrganizeRule& rule) const;
    // The folder a moved or copied file goes to.
    QUrl destinationFolder(const FileItem& file, const OrganizeRule& rule) const;
    // Writes the tag changes; failures are appended to `failures`.
    QList<ActivityRecord::Change> applyTagAction(const OrganizeRule& rule, const QList<QUrl>& urls,
                                                 QStringList& failures);
    // The first known tag named `name` ignoring case, else a plain tag so named.
    static FinderTag matchingTag(const QString& name, const QList<FinderTag>& known);
    // Writes back former tag lists (errors dropped); no redo.
    static void restorePreviousTags(const QMap<QUrl, QList<FinderTag>>& previous);
    // The folders made, top-most first; none when it existed or could not be made.
    static QList<QUrl> createFolderIfMissing(const QUrl& folder);

    // Automation.
    void startAutomation();
    bool isAutomationStarted() const { return automationOn_; }
    void refreshWatchers();
    QStringList watchedFolders() const;
    void folderChanged(const QString& path);
    void runAutomaticRules(const QSet<QString>& folders);
    void runAutomaticOrganizeRules(const QList<QUuid>& ids);
    // One job per enabled, valid rule with a schedule, in list order; each
    // runs its rule through the automatic run while automation is on.
    QList<Scheduler::Job> scheduledJobs() const;

    // The limit an automatic run of the rule may touch.
    qint64 automaticLimit(const OrganizeRule& rule) const;

Q_SIGNALS:
    void rulesChanged();
    void lastRunChanged();
    void needsReviewChanged();

private:
    struct TransferRun;

    void write();
    void setLastRun(const QUuid& id, const QString& text);
    void setNeedsReview(const QUuid& id, std::optional<qint64> count);
    QList<QUuid> eligibleAutomaticRules(const std::function<bool(const OrganizeRule&)>& also = {}) const;
    void tickerPass();
    void logRun(ActivityRecord& record);
    void recordTransferResult(const std::shared_ptr<TransferRun>& run, const TransferResult& result);
    void runTrash(const OrganizeRule& rule, const QList<FileItem>& items, ActivityRecord& record);
    void runRename(const OrganizeRule& rule, const QList<FileItem>& items, ActivityRecord& record);
    void runTransfer(const OrganizeRule& rule, const QList<FileItem>& items, ActivityRecord& record);
    // A copy rule's automatic pass leaves out what it copied already.
    QSet<QString> copiedSources(const OrganizeRule& rule) const;
    bool alreadyCopied(const FileItem& file, const OrganizeRule& rule) const;

    OrganizeRuleStore store_;
    OperationCenter& center_;
    UserDefaults& defaults_;
    Scheduler& scheduler_;
    std::unique_ptr<RuleFacts> facts_;
    QList<OrganizeRule> rules_;
    QHash<QUuid, QString> lastRun_;
    QHash<QUuid, qint64> needsReview_;
    std::map<QString, std::unique_ptr<FolderWatcher>> watchers_;
    QSet<QString> pendingFolders_;
    QTimer* debounce_ = nullptr;
    QTimer* ticker_ = nullptr;
    bool automationOn_ = false;
};
