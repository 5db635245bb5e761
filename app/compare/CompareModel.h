#pragma once
// The folder compare window's model: two folders, the rows of their last
// comparison and the copies between them.
//
// A comparison scans both folders on a pool thread (hidden items left out)
// with a token of its own; starting another or stopping cancels it, and a
// result that arrives after that is dropped. The rows stay on screen while
// a new comparison runs. When either folder cannot be read (or is gone) the
// comparison gives no rows and `couldNotRead` is set, so an unreadable
// folder never looks empty and nothing is offered for copying; rows below a
// subfolder that one side could not read are left out, since how they relate
// is unknown.
//
// A copy asks first, then queues one undoable copy job per destination
// folder on the operation center (items it replaces go to the Trash) and
// compares again once the center is idle. The question counts as replaced
// only what the copy would replace, never an item reached through a link.
// Before it asks and again just before it queues, each item it would
// replace is checked against what the comparison read of it (ChangeGuard; a
// folder's own date too): one that changed since (or one that has appeared
// where the comparison found nothing) stays as it is, out of the copy, and
// is listed in notReplaced() through the comparison that follows the copy
// (at once when the copy left every item out), until the next copy or a
// comparison the user starts. The job asks the same again right before it
// swaps the item out: one changed while the copy waited or ran stays, and
// its item fails ("Changed since the check."). Each job enters its
// destination folder from the side's folder as the comparison found it (its
// links resolved then) without following a link: where another program put
// a link since, before Copy was pressed or while the copy waited, its items
// fail naming it ("“sub” is a link now; nothing was written through it.")
// and nothing is written where the link points.
//
// GUI thread only.

#include "core/sync/ComparisonEntry.h"
#include "core/sync/SyncPlanner.h"
#include "core/platform/CancelToken.h"
#include "core/platform/FileStat.h"
#include "app/platform/AlertPresenter.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

class OperationCenter;

class CompareModel : public QObject {
    Q_OBJECT
public:
    using Status = ComparisonEntry::Status;
    using Direction = SyncPlanner::Direction;

    CompareModel(const QUrl& left, const QUrl& right, QObject* parent = nullptr);
    ~CompareModel() override; // cancels a running comparison

    const QUrl& left() const { return left_; }
    const QUrl& right() const { return right_; }
    const QList<ComparisonEntry>& entries() const { return entries_; }
    bool isComparing() const { return isComparing_; }
    bool hasCompared() const { return hasCompared_; }
    // The last finished comparison could not read one of the folders.
    bool couldNotRead() const { return couldNotRead_; }
    // Why, naming each folder it could not read ("The folder “~/x” doesn’t
    // exist."), or each side whose pane showed a server folder, which has
    // no folder on this computer to compare; empty while it could.
    const QString& unreadText() const { return unreadText_; }
    bool hidesIdentical() const { return hidesIdentical_; }
    bool includeDifferentSize() const { return includeDifferentSize_; }
    void setHidesIdentical(bool hides);
    void setIncludeDifferentSize(bool include);

    // The rows shown: `same` rows left out while hidesIdentical.
    QList<ComparisonEntry> visibleEntries() const;
    // Rows of a status, hidden ones included.
    int count(Status status) const;
    // The rows a copy in the direction carries (folders count like files).
    int copyCount(Direction direction) const;
    // The relative paths the last copy left in place because they changed
    // since the comparison, in plan order; a fresh result of compare() ends
    // the list.
    const QStringList& notReplaced() const { return notReplaced_; }

    void compare();
    void stop();
    // Asks, then queues the copies; nothing without anything to carry.
    void copy(Direction direction);
    // Whether the window compares two folders of this computer, which
    // folder sync can take; not while a side's pane showed a server folder.
    bool canSaveAsSync() const { return leftServer.isEmpty() && rightServer.isEmpty(); }
    // Hands the folders it compares to folder sync: left as source, right as
    // target; nothing while canSaveAsSync() is false.
    void saveAsSync();

    // The server folder a side's pane showed when the window was opened
    // (RemoteConnection::place), empty for a folder on this computer. Set
    // before the first comparison.
    QString leftServer;
    QString rightServer;

    // The confirmation; tests answer it.
    AlertPresenter presenter = presentAlertModally;
    // Opens folder sync on a new task of the two folders; set by the shell.
    std::function<void(const QUrl& source, const QUrl& target)> showFolderSync;
    // Where copies are queued; the application's center unless set.
    OperationCenter* center = nullptr;

    // The display name of a status.
    static QString name(Status status);
    // The symbol name of a status.
    static QString symbol(Status status);

Q_SIGNALS:
    void changed();

private:
    // What a comparison read of one side, beyond its rows.
    struct Seen {
        QByteArray folder; // the side's folder without links, resolved as the comparison began
        QHash<QString, FileStat> items{}; // relative path -> each item a copy may replace, as read
    };
    struct Outcome {
        std::optional<QList<ComparisonEntry>> entries{}; // absent: a folder could not be read
        Seen left{};
        Seen right{};
        QString unread{}; // without entries: why, naming the folders
    };
    static std::optional<Outcome> run(const QUrl& left, const QUrl& right, const QString& leftServer,
                                      const QString& rightServer, const CancelToken& cancel);
    // A comparison; the one after a copy keeps notReplaced_ for its result.
    void startComparison(bool afterCopy);
    void finish(const Outcome& outcome, bool afterCopy);
    OperationCenter& operations() const;
    // Takes out of the plans each item that would replace an item changed
    // since the comparison; adds its relative path to notReplaced_. One
    // whose folder is reached through a link now stays, for its job to fail
    // naming the link.
    void takeOutChangedTargets(QList<TransferPlan>& plans, Direction direction);
    // Gives each item the tests its job asks before it writes into its
    // folder and right before it replaces what is at its name.
    void guard(QList<TransferPlan>& plans, Direction direction) const;

    QUrl left_;
    QUrl right_;
    QList<ComparisonEntry> entries_{};
    bool isComparing_ = false;
    bool hasCompared_ = false;
    bool couldNotRead_ = false;
    QString unreadText_{};
    bool hidesIdentical_ = true;
    bool includeDifferentSize_ = false;
    std::optional<CancelToken> running_{};
    Seen leftSeen_{};
    Seen rightSeen_{};
    QStringList notReplaced_{};
};
