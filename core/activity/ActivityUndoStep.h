#pragma once
// One planned step of undoing a logged run: what the undo executor is asked
// to do for one change, or why the item is left alone. A plain value; never
// stored.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <variant>

struct ActivityUndoStep {
    enum class SkipReason {
        missing,    // the item is not where the run left it, or the change lacks the paths undo needs
        changed,    // its size or modification date differs from what the run recorded
        occupied,   // something else stands at its old place
        cannotUndo, // a snapshot, a remote transfer or a deletion
    };

    struct MoveBack { // put the item back at its old place
        QUrl from;    // where it is now
        QUrl to;      // where it was before the run
        // A folder going back into the original folder that kept what
        // another program changed while it moved: entry by entry, around
        // what stayed there.
        bool intoKept = false;
        bool operator==(const MoveBack&) const = default;
    };
    struct Rename { // give the item its old name in the same folder
        QUrl item;
        QString to; // the name it had
        bool operator==(const Rename&) const = default;
    };
    struct Remove { // take away a copy the run made
        QUrl item;
        bool operator==(const Remove&) const = default;
    };
    struct RestoreTags { // write the former tags back
        QUrl item;
        QStringList encoded; // stored labels; empty for no tags
        bool operator==(const RestoreTags&) const = default;
    };
    struct RemoveFolderIfEmpty { // a folder the run created
        QUrl folder;
        bool operator==(const RemoveFolderIfEmpty&) const = default;
    };
    struct Skip { // nothing is done; the item is counted as left alone
        QString path; // may be empty
        SkipReason reason = SkipReason::missing;
        // The item left alone where it is not at `path`: an occupied old
        // place is the other item's, while the one the run moved or renamed
        // stays where the run left it. Empty otherwise.
        QString item{};
        bool operator==(const Skip&) const = default;
    };

    std::variant<MoveBack, Rename, Remove, RestoreTags, RemoveFolderIfEmpty, Skip> action;

    bool operator==(const ActivityUndoStep&) const = default;

    static ActivityUndoStep moveBack(const QUrl& from, const QUrl& to) { return {MoveBack{from, to}}; }
    static ActivityUndoStep moveBackIntoKept(const QUrl& from, const QUrl& to) { return {MoveBack{from, to, true}}; }
    static ActivityUndoStep rename(const QUrl& item, const QString& to) { return {Rename{item, to}}; }
    static ActivityUndoStep remove(const QUrl& item) { return {Remove{item}}; }
    static ActivityUndoStep restoreTags(const QUrl& item, const QStringList& encoded) { return {RestoreTags{item, encoded}}; }
    static ActivityUndoStep removeFolderIfEmpty(const QUrl& folder) { return {RemoveFolderIfEmpty{folder}}; }
    static ActivityUndoStep skip(const QString& path, SkipReason reason) { return {Skip{path, reason}}; }
    // The old place `path` is taken; `item` stays where the run left it.
    static ActivityUndoStep occupied(const QString& path, const QString& item)
    {
        return {Skip{path, SkipReason::occupied, item}};
    }
};
