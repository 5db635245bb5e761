#include "DuplicatesModel.h"

#include "app/fileops/FileUndo.h"
#include "app/localization/Localization.h"
#include "core/backup/BackupLayout.h"
#include "core/compare/DuplicateFinder.h"
#include "core/filemodel/FolderContentsNotification.h"
#include "core/platform/LocalURL.h"
#include "core/platform/Threading.h"
#include "core/transfer/FileActions.h"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The newest progress of a search and whether a turn to show it is already posted.
struct DuplicatesProgress {
    std::atomic<int> newest{0};
    std::atomic<bool> posted{false};
};

// Whether the folder is a backup snapshot or lies in one. Only a dated name
// can be a snapshot, so other folders cost nothing here.
bool inSnapshot(const QByteArray& path)
{
    constexpr qsizetype datedName = 17; // "yyyy-MM-dd HHmmss"
    return path.size() - path.lastIndexOf('/') - 1 == datedName
           && BackupLayout::snapshot(LocalURL::fromPath(path)).has_value();
}

} // namespace

DuplicatesModel::DuplicatesModel(const QUrl& folder, QObject* parent) : QObject(parent), folder_(folder) {}

DuplicatesModel::~DuplicatesModel()
{
    if (running_)
        running_->cancel();
}

void DuplicatesModel::setMarked(const QUrl& file, bool marked)
{
    if (marked == marked_.contains(file))
        return;
    if (marked)
        marked_.insert(file);
    else
        marked_.remove(file);
    Q_EMIT marksChanged();
}

qint64 DuplicatesModel::markedBytes() const
{
    qint64 bytes = 0;
    for (const DuplicateGroup& group : groups_)
        for (const QUrl& file : group.files)
            if (marked_.contains(file))
                bytes += group.size;
    return bytes;
}

bool DuplicatesModel::hasUnmarkedCopy(const DuplicateGroup& group) const
{
    return std::any_of(group.files.cbegin(), group.files.cend(), [this](const QUrl& file) { return !marked_.contains(file); });
}

bool DuplicatesModel::hasFullyMarkedGroup() const
{
    return std::any_of(groups_.cbegin(), groups_.cend(), [this](const DuplicateGroup& group) { return !hasUnmarkedCopy(group); });
}

bool DuplicatesModel::canMoveMarkedToTrash() const
{
    return !marked_.isEmpty() && !hasFullyMarkedGroup() && !isScanning_ && !isTrashing_;
}

void DuplicatesModel::scan()
{
    if (running_)
        running_->cancel();
    CancelToken token;
    running_ = token;
    isScanning_ = true;
    hashedCount_ = 0;
    groups_.clear();
    leftAlone_.clear();
    changedCopies_.clear();
    marked_.clear();
    Q_EMIT groupsChanged();
    Q_EMIT marksChanged();
    Q_EMIT stateChanged();
    QPointer<DuplicatesModel> self(this);
    auto progress = std::make_shared<DuplicatesProgress>();
    QThreadPool::globalInstance()->start([self, token, progress, folder = folder_] {
        const auto report = [self, token, progress](int compared) {
            progress->newest = compared;
            if (progress->posted.exchange(true))
                return;
            postToMain([self, token, progress] {
                progress->posted = false;
                if (!self || token.isCancelled() || !self->isScanning_)
                    return;
                self->hashedCount_ = progress->newest;
                Q_EMIT self->stateChanged();
            });
        };
        // Snapshots are read-only: nothing in them may be marked for the Trash.
        bool leftOut = BackupLayout::snapshot(folder).has_value();
        const DuplicateFinder::LeaveOut leaveOut = [&leftOut](const QByteArray& path) {
            if (!inSnapshot(path))
                return false;
            leftOut = true;
            return true;
        };
        const std::optional<QList<DuplicateGroup>> groups =
            leftOut ? QList<DuplicateGroup>()
                    : DuplicateFinder::findDuplicates(folder, 1, report, token, CopyIO::system(), leaveOut);
        if (!groups)
            return; // stopped: whoever stopped it has set the state
        postToMain([self, token, groups = *groups, leftOut] {
            if (self && !token.isCancelled())
                self->finish(groups, leftOut);
        });
    });
}

void DuplicatesModel::finish(const QList<DuplicateGroup>& groups, bool snapshotsLeftOut)
{
    running_.reset();
    isScanning_ = false;
    hasScanned_ = true;
    snapshotsLeftOut_ = snapshotsLeftOut;
    groups_ = groups;
    marked_.clear();
    for (const DuplicateGroup& group : groups_)
        for (qsizetype i = 1; i < group.files.size(); ++i)
            marked_.insert(group.files[i]);
    Q_EMIT groupsChanged();
    Q_EMIT marksChanged();
    Q_EMIT stateChanged();
}

void DuplicatesModel::stop()
{
    if (running_)
        running_->cancel();
    running_.reset();
    if (!isScanning_)
        return;
    isScanning_ = false;
    Q_EMIT stateChanged();
}

void DuplicatesModel::moveMarkedToTrash()
{
    if (marked_.isEmpty() || hasFullyMarkedGroup() || isTrashing_)
        return;
    // Group by group, in the order the window lists them: the marked files
    // and the copies kept.
    struct GroupMove {
        DuplicateGroup group;
        QList<QUrl> marked;
        QList<QUrl> kept;
    };
    QList<GroupMove> moves;
    QSet<QUrl> taken;
    for (const DuplicateGroup& group : groups_) {
        GroupMove move{group, {}, {}};
        for (const QUrl& file : group.files) {
            if (!marked_.contains(file))
                move.kept.append(file);
            else if (!taken.contains(file)) {
                taken.insert(file);
                move.marked.append(file);
            }
        }
        if (!move.marked.isEmpty())
            moves.append(move);
    }
    if (moves.isEmpty())
        return;
    isTrashing_ = true;
    leftAlone_.clear();
    changedCopies_.clear();
    Q_EMIT stateChanged();
    QPointer<DuplicatesModel> self(this);
    QThreadPool::globalInstance()->start([self, moves] {
        // A group goes only while one of the copies it keeps is still the
        // file the search found: else its last copy might go with it.
        // A marked copy goes only while it is still the file the search
        // found too: one changed since may be the only copy of what it holds now.
        QList<QUrl> files;
        QList<DuplicateGroup> leftAlone;
        QList<QUrl> changed;
        for (const GroupMove& move : moves) {
            const bool keeps = std::any_of(move.kept.cbegin(), move.kept.cend(), [&](const QUrl& file) {
                return DuplicateFinder::isUnchanged(move.group, file);
            });
            if (!keeps) {
                leftAlone.append(move.group);
                continue;
            }
            for (const QUrl& file : move.marked)
                (DuplicateFinder::isUnchanged(move.group, file) ? files : changed).append(file);
        }
        const FileActionOutcome outcome = files.isEmpty() ? FileActionOutcome{} : FileActions::trash(files);
        postToMain([self, files, outcome, leftAlone, changed] {
            QList<QUrl> folders;
            for (const QUrl& file : files)
                folders.append(file.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash));
            if (!folders.isEmpty())
                notifyFolderContentsChanged(folders, {});
            FileUndo::shared().registerTrash(outcome.trashed, localized(u"Move to Trash"_s));
            if (self)
                self->trashed(outcome.succeeded, leftAlone, changed);
        });
    });
}

void DuplicatesModel::trashed(const QList<QUrl>& moved, const QList<DuplicateGroup>& leftAlone,
                              const QList<QUrl>& changed)
{
    isTrashing_ = false;
    leftAlone_ = leftAlone;
    changedCopies_ = changed;
    // No longer known to be a copy: it leaves its group and its mark goes.
    for (const QUrl& file : changed)
        marked_.remove(file);
    QSet<QUrl> gone(moved.cbegin(), moved.cend());
    gone.unite(QSet<QUrl>(changed.cbegin(), changed.cend()));
    for (const QUrl& file : moved)
        marked_.remove(file);
    for (DuplicateGroup& group : groups_)
        group.files.removeIf([&](const QUrl& file) { return gone.contains(file); });
    groups_.removeIf([](const DuplicateGroup& group) { return group.files.size() < 2; });
    Q_EMIT groupsChanged();
    Q_EMIT marksChanged();
    Q_EMIT stateChanged();
}
