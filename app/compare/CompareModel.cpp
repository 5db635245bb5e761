#include "CompareModel.h"

#include "app/fileops/OperationCenter.h"
#include "app/localization/Localization.h"
#include "app/looks/OneLineText.h"
#include "app/window/TabTitle.h"
#include "core/filemodel/ShownName.h"
#include "core/localization/TextFormat.h"
#include "core/platform/ChangeGuard.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/FolderErrorText.h"
#include "core/platform/PlatformError.h"
#include "core/platform/LocalURL.h"
#include "core/platform/Threading.h"
#include "core/platform/UniqueFd.h"
#include "core/sync/FolderComparer.h"
#include "core/transfer/LinkFreeFolder.h"

#include <QDir>
#include <QHash>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <expected>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Why a side's folder could not be compared, naming it as the window's
// header does; empty when the scan read it. A missing root scans as empty,
// and so does one that is there but cannot be listed: both are told.
QString compareRootRefusal(const QUrl& root, const FolderComparer::Scan& scan)
{
    const QByteArray path = LocalURL::path(root);
    int error = 0;
    const auto stat = FileStat::of(path, true);
    if (!stat) {
        error = stat.error();
    } else if (!stat->isDirectory()) {
        error = ENOTDIR;
    } else if (scan.unreadablePaths.contains(QString())) {
        // Opened again for the reason the listing failed.
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        error = fd < 0 ? errno : EACCES;
        if (fd >= 0)
            ::close(fd);
    } else {
        return {};
    }
    const QString shown = ShownName::of(TabTitle::abbreviatedPath(FileOps::decodePath(path)));
    return folderErrorDescription(PlatformError::posix(error, shown));
}

// The sentence for a side whose pane showed a server folder (`place`).
QString compareServerRefusal(bool left, const QString& place)
{
    return localizedFormat(left ? u"The left pane shows the server folder “%@”; only folders on this computer can be "
                                  u"compared."_s
                                : u"The right pane shows the server folder “%@”; only folders on this computer can be "
                                  u"compared."_s,
                           {oneLineText(ShownName::of(place))});
}

// Whether the item at `path` is still the one the comparison read there
// (`compared`; none: it found nothing): ChangeGuard's test, and for a folder
// its own date as well, which tells of names added or taken out right in it.
// An item gone since is no longer replaced by anything, so it counts as
// unchanged.
bool compareStillAsCompared(const QByteArray& path, const std::optional<FileStat>& compared)
{
    const auto now = FileStat::of(path);
    if (!now)
        return now.error() == ENOENT;
    return compared && ChangeGuard::sameLocal(*compared, *now) && now->modified == compared->modified;
}

// What the comparison read of each item on one side that a copy may replace
// (a row with both sides that differ), looked at again right after the
// scans, from the side's `folder` without following a link, and kept only
// where it is still what the scan saw (`tree`).
QHash<QString, FileStat> compareReplaceable(const QByteArray& folder, const FolderComparer::Tree& tree,
                                            const QList<ComparisonEntry>& rows)
{
    QHash<QString, FileStat> items;
    std::optional<QByteArray> openedAt;
    std::expected<UniqueFd, int> opened = std::unexpected(ENOENT);
    for (const ComparisonEntry& row : rows) {
        if (!row.left || !row.right || row.status == ComparisonEntry::Status::same)
            continue;
        const QByteArray path = FileOps::encodePath(row.relativePath);
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray parent = slash < 0 ? QByteArray() : path.left(slash);
        if (openedAt != parent) {
            opened = LinkFreeFolder::enter(folder, parent);
            openedAt = parent;
        }
        const auto node = tree.constFind(row.relativePath);
        if (!opened || node == tree.cend())
            continue;
        const QByteArray name = path.mid(slash + 1);
        const auto stat = FileStat::at(opened->get(), name.constData());
        if (stat && *node == FolderComparer::localNode(FileOps::decodePath(name), *stat))
            items.insert(row.relativePath, *stat);
    }
    return items;
}

// A root's path as text, cleaned, with a slash at its end.
QString compareRootText(const QUrl& root)
{
    QString text = QDir::cleanPath(FileOps::decodePath(LocalURL::path(root)));
    if (!text.endsWith(u'/'))
        text += u'/';
    return text;
}

// The path of an item's destination below the destination's `root` (compareRootText).
QString compareRelative(const TransferItem& item, const QString& root)
{
    return FileOps::decodePath(LocalURL::path(item.destination)).mid(root.size());
}

// Whether the folder that holds the item at `relative` is reached from the
// side's `folder` only through a link now (another program put one in
// place of a folder on the way).
bool compareFolderIsLinkNow(const QByteArray& folder, const QString& relative)
{
    const QByteArray path = FileOps::encodePath(relative);
    const qsizetype slash = path.lastIndexOf('/');
    const std::expected<UniqueFd, int> entered =
        LinkFreeFolder::enter(folder, slash < 0 ? QByteArray() : path.left(slash));
    return !entered && entered.error() == ELOOP;
}

bool compareBelowAny(const QString& path, const QStringList& folders)
{
    return std::any_of(folders.cbegin(), folders.cend(),
                       [&](const QString& folder) { return path.startsWith(folder + u'/'); });
}

} // namespace

CompareModel::CompareModel(const QUrl& left, const QUrl& right, QObject* parent)
    : QObject(parent), left_(left), right_(right)
{
}

CompareModel::~CompareModel()
{
    if (running_)
        running_->cancel();
}

void CompareModel::setHidesIdentical(bool hides)
{
    if (hidesIdentical_ == hides)
        return;
    hidesIdentical_ = hides;
    Q_EMIT changed();
}

void CompareModel::setIncludeDifferentSize(bool include)
{
    if (includeDifferentSize_ == include)
        return;
    includeDifferentSize_ = include;
    Q_EMIT changed();
}

QList<ComparisonEntry> CompareModel::visibleEntries() const
{
    if (!hidesIdentical_)
        return entries_;
    QList<ComparisonEntry> shown;
    for (const ComparisonEntry& entry : entries_)
        if (entry.status != Status::same)
            shown.append(entry);
    return shown;
}

int CompareModel::count(Status status) const
{
    return int(std::count_if(entries_.cbegin(), entries_.cend(),
                             [status](const ComparisonEntry& entry) { return entry.status == status; }));
}

int CompareModel::copyCount(Direction direction) const
{
    return int(SyncPlanner::plan(entries_, direction, includeDifferentSize_).size());
}

std::optional<CompareModel::Outcome> CompareModel::run(const QUrl& left, const QUrl& right,
                                                       const QString& leftServer, const QString& rightServer,
                                                       const CancelToken& cancel)
{
    if (!leftServer.isEmpty() || !rightServer.isEmpty()) {
        QStringList refusals;
        if (!leftServer.isEmpty())
            refusals.append(compareServerRefusal(true, leftServer));
        if (!rightServer.isEmpty())
            refusals.append(compareServerRefusal(false, rightServer));
        return Outcome{std::nullopt, {}, {}, refusals.join(u' ')};
    }
    // The folders as they are now: copies enter them from here, never through a link put in since.
    const QByteArray leftFolder = FileOps::canonicalPath(LocalURL::path(left));
    const QByteArray rightFolder = FileOps::canonicalPath(LocalURL::path(right));
    const auto isCancelled = [cancel] { return cancel.isCancelled(); };
    qint64 count = 0;
    const auto leftScan = FolderComparer::buildTree(left, false, {}, isCancelled, {}, count);
    if (!leftScan)
        return std::nullopt;
    const auto rightScan = FolderComparer::buildTree(right, false, {}, isCancelled, {}, count);
    if (!rightScan)
        return std::nullopt;
    QStringList refusals{compareRootRefusal(left, *leftScan), compareRootRefusal(right, *rightScan)};
    refusals.removeAll(QString());
    if (!refusals.isEmpty())
        return Outcome{std::nullopt, {}, {}, refusals.join(u' ')};
    const QStringList unreadable = leftScan->unreadablePaths + rightScan->unreadablePaths;
    QList<ComparisonEntry> rows = FolderComparer::merge(leftScan->tree, rightScan->tree);
    if (!unreadable.isEmpty())
        rows.removeIf([&](const ComparisonEntry& entry) { return compareBelowAny(entry.relativePath, unreadable); });
    return Outcome{rows, Seen{leftFolder, compareReplaceable(leftFolder, leftScan->tree, rows)},
                   Seen{rightFolder, compareReplaceable(rightFolder, rightScan->tree, rows)}};
}

void CompareModel::compare()
{
    startComparison(false);
}

void CompareModel::startComparison(bool afterCopy)
{
    if (running_)
        running_->cancel();
    CancelToken token;
    running_ = token;
    isComparing_ = true;
    Q_EMIT changed();
    QPointer<CompareModel> self(this);
    QThreadPool::globalInstance()->start([self, token, afterCopy, left = left_, right = right_,
                                          leftServer = leftServer, rightServer = rightServer] {
        const std::optional<Outcome> outcome = run(left, right, leftServer, rightServer, token);
        if (!outcome)
            return; // cancelled: whoever cancelled has set the state
        postToMain([self, token, afterCopy, outcome = *outcome] {
            if (self && !token.isCancelled())
                self->finish(outcome, afterCopy);
        });
    });
}

void CompareModel::finish(const Outcome& outcome, bool afterCopy)
{
    running_.reset();
    // What the last copy left in place belongs to the comparison it followed.
    if (!afterCopy)
        notReplaced_.clear();
    couldNotRead_ = !outcome.entries.has_value();
    unreadText_ = couldNotRead_ ? outcome.unread : QString();
    entries_ = outcome.entries.value_or(QList<ComparisonEntry>{});
    leftSeen_ = outcome.left;
    rightSeen_ = outcome.right;
    isComparing_ = false;
    hasCompared_ = true;
    Q_EMIT changed();
}

void CompareModel::stop()
{
    if (running_)
        running_->cancel();
    running_.reset();
    if (!isComparing_)
        return;
    isComparing_ = false;
    Q_EMIT changed();
}

OperationCenter& CompareModel::operations() const
{
    return center ? *center : OperationCenter::shared();
}

void CompareModel::takeOutChangedTargets(QList<TransferPlan>& plans, Direction direction)
{
    const bool toRight = direction == Direction::leftToRight;
    const Seen& seen = toRight ? rightSeen_ : leftSeen_;
    const QHash<QString, FileStat>& compared = seen.items;
    const QString root = compareRootText(toRight ? right_ : left_);
    for (TransferPlan& plan : plans) {
        plan.items.removeIf([&](const TransferItem& item) {
            if (item.resolution != ConflictResolution::replace || !item.hasConflict())
                return false;
            const QString relative = compareRelative(item, root);
            // An item whose folder is reached through a link now stays in
            // its job, which writes nothing through it and names the link.
            if (compareFolderIsLinkNow(seen.folder, relative))
                return false;
            const auto read = compared.constFind(relative);
            if (compareStillAsCompared(LocalURL::path(item.destination),
                                       read == compared.cend() ? std::nullopt : std::optional(*read)))
                return false;
            notReplaced_.append(relative);
            return true;
        });
    }
    plans.removeIf([](const TransferPlan& plan) { return plan.items.isEmpty(); });
}

void CompareModel::guard(QList<TransferPlan>& plans, Direction direction) const
{
    const bool toRight = direction == Direction::leftToRight;
    const Seen& seen = toRight ? rightSeen_ : leftSeen_;
    const QString root = compareRootText(toRight ? right_ : left_);
    for (TransferPlan& plan : plans) {
        if (plan.items.isEmpty())
            continue;
        // One destination folder per plan, entered from the side's folder as the comparison found it.
        const QByteArray first = FileOps::encodePath(compareRelative(plan.items.first(), root));
        const qsizetype slash = first.lastIndexOf('/');
        const auto entersOnlyIf =
            LinkFreeFolder::entersOnlyIf(seen.folder, slash < 0 ? QByteArray() : first.left(slash));
        for (TransferItem& item : plan.items) {
            item.entersOnlyIf = entersOnlyIf;
            if (item.resolution != ConflictResolution::replace || !item.hasConflict())
                continue;
            const auto read = seen.items.constFind(compareRelative(item, root));
            const std::optional<FileStat> compared = read == seen.items.cend() ? std::nullopt : std::optional(*read);
            item.replacesOnlyIf = std::make_shared<const TransferItem::StillReplaceable>(
                [compared](const QByteArray& existing) { return compareStillAsCompared(existing, compared); });
        }
    }
}

void CompareModel::copy(Direction direction)
{
    if (isComparing_ || couldNotRead_)
        return;
    QList<TransferPlan> plans = SyncPlanner::transferPlans(entries_, left_, right_, direction, includeDifferentSize_);
    notReplaced_.clear();
    takeOutChangedTargets(plans, direction);
    const QUrl target = direction == Direction::leftToRight ? right_ : left_;
    const QByteArray targetFolder = (direction == Direction::leftToRight ? rightSeen_ : leftSeen_).folder;
    const QString targetRoot = compareRootText(target);
    qsizetype items = 0, replaced = 0;
    for (const TransferPlan& plan : plans) {
        items += plan.items.size();
        // What is reached through a link is never replaced: its job fails.
        replaced += std::count_if(plan.items.cbegin(), plan.items.cend(), [&](const TransferItem& item) {
            return item.resolution == ConflictResolution::replace && item.hasConflict()
                && !compareFolderIsLinkNow(targetFolder, compareRelative(item, targetRoot));
        });
    }
    if (items == 0) {
        // Every item changed since the comparison: the rows show the disk again.
        if (notReplaced_.isEmpty())
            Q_EMIT changed();
        else
            startComparison(true);
        return;
    }
    Alert alert;
    alert.message = localizedFormat(u"Copy %ld items to “%@”?"_s, {qlonglong(items), TabTitle::folderName(target)});
    alert.informativeText =
        replaced > 0
            ? localizedFormat(u"%ld older items in the target are replaced; they go to the Trash. Nothing is deleted."_s,
                              {qlonglong(replaced)})
            : localized(u"Nothing in the target folder is deleted."_s);
    alert.buttons = {localized(u"Copy"_s), localized(u"Cancel"_s)};
    if (!presenter || presenter(alert) != 0) {
        notReplaced_.clear();
        Q_EMIT changed();
        return;
    }
    takeOutChangedTargets(plans, direction); // the question may have stood open for a while
    guard(plans, direction);
    Q_EMIT changed();
    OperationCenter& center = operations();
    for (const TransferPlan& plan : plans)
        center.enqueue(plan, true);
    if (center.isBusy()) {
        QPointer<CompareModel> self(this);
        center.idleHandlers.append([self] {
            if (self)
                self->startComparison(true);
        });
    } else {
        startComparison(true);
    }
}

void CompareModel::saveAsSync()
{
    // A side whose pane showed a server has no folder here: the folder
    // behind that pane is not what the window compares.
    if (canSaveAsSync() && showFolderSync)
        showFolderSync(left_, right_);
}

QString CompareModel::name(Status status)
{
    switch (status) {
    case Status::onlyLeft:
        return localized(u"Only left"_s);
    case Status::onlyRight:
        return localized(u"Only right"_s);
    case Status::leftNewer:
        return localized(u"Left newer"_s);
    case Status::rightNewer:
        return localized(u"Right newer"_s);
    case Status::different:
        return localized(u"Different"_s);
    case Status::same:
        return localized(u"Same"_s);
    }
    return {};
}

QString CompareModel::symbol(Status status)
{
    switch (status) {
    case Status::onlyLeft:
        return u"arrow.left.circle.fill"_s;
    case Status::onlyRight:
        return u"arrow.right.circle.fill"_s;
    case Status::leftNewer:
        return u"chevron.left.circle"_s;
    case Status::rightNewer:
        return u"chevron.right.circle"_s;
    case Status::different:
        return u"exclamationmark.circle"_s;
    case Status::same:
        return u"equal.circle"_s;
    }
    return {};
}
