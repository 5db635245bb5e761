#pragma once
// The duplicates window's model: the groups of identical files below one
// folder and the copies marked for the Trash.
//
// A search runs on a pool thread (files of at least one byte) with a token
// of its own; a new search or stop cancels it and a late result is dropped.
// Progress (files compared so far) comes to the GUI thread as one posted
// turn at a time that shows the newest count. A finished search marks every
// file but the first of each group.
//
// Backup snapshots are read-only, so the search leaves them out (a folder
// inside one is not searched at all); snapshotsLeftOut() tells the window
// to say so.
//
// Moving marked files to the Trash never takes the last unmarked copy of a
// group: it does nothing while some group is fully marked, and a group none
// of whose unmarked copies is still the file the search found (gone, or of
// another size, time or contents: DuplicateFinder::isUnchanged) is left
// alone and listed in leftAlone() until the next move or search. A marked
// copy goes only while it too is still the file the search found: one that
// changed since stays where it is, leaves its group (a group left with one
// file leaves the list) and is listed in changedCopies() until the next
// move or search. The checks
// and moves run on a pool thread; then the folders are announced as changed, one undo step
// "Move to Trash" is registered for what reached the Trash (also when the
// window has closed meanwhile), and the moved files leave their groups,
// groups left with one file leave the list. Files that could not be moved
// stay listed and marked.
//
// GUI thread only.

#include "core/compare/DuplicateGroup.h"
#include "core/platform/CancelToken.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <functional>
#include <optional>

class DuplicatesModel : public QObject {
    Q_OBJECT
public:
    explicit DuplicatesModel(const QUrl& folder, QObject* parent = nullptr);
    ~DuplicatesModel() override; // stops a running search: nobody is left to see it

    const QUrl& folder() const { return folder_; }
    const QList<DuplicateGroup>& groups() const { return groups_; }
    bool isScanning() const { return isScanning_; }
    int hashedCount() const { return hashedCount_; }
    bool hasScanned() const { return hasScanned_; }
    // The last search passed over backup snapshots.
    bool snapshotsLeftOut() const { return snapshotsLeftOut_; }
    // A move to the Trash is under way.
    bool isTrashing() const { return isTrashing_; }
    const QSet<QUrl>& marked() const { return marked_; }
    // The groups the last move to the Trash left alone because no copy to
    // keep was still as the search found it; cleared by a new move or search.
    const QList<DuplicateGroup>& leftAlone() const { return leftAlone_; }
    // The marked copies the last move to the Trash kept because they changed
    // or went since the search; cleared by a new move or search.
    const QList<QUrl>& changedCopies() const { return changedCopies_; }
    bool isMarked(const QUrl& file) const { return marked_.contains(file); }
    void setMarked(const QUrl& file, bool marked);

    // Size times marked files, over all groups.
    qint64 markedBytes() const;
    bool hasUnmarkedCopy(const DuplicateGroup& group) const;
    // Some group has every file marked.
    bool hasFullyMarkedGroup() const;
    // Whether "Move Marked to Trash" may run now.
    bool canMoveMarkedToTrash() const;

    void scan();
    void stop();
    void moveMarkedToTrash();

Q_SIGNALS:
    void groupsChanged();
    void marksChanged();
    // isScanning, hashedCount, hasScanned, snapshotsLeftOut, isTrashing, leftAlone or changedCopies
    void stateChanged();

private:
    void finish(const QList<DuplicateGroup>& groups, bool snapshotsLeftOut);
    void trashed(const QList<QUrl>& moved, const QList<DuplicateGroup>& leftAlone, const QList<QUrl>& changed);

    QUrl folder_;
    QList<DuplicateGroup> groups_{};
    bool isScanning_ = false;
    int hashedCount_ = 0;
    bool hasScanned_ = false;
    bool snapshotsLeftOut_ = false;
    bool isTrashing_ = false;
    QSet<QUrl> marked_{};
    QList<DuplicateGroup> leftAlone_{};
    QList<QUrl> changedCopies_{};
    std::optional<CancelToken> running_{};
};
