#pragma once
// One planned action of a sync run. Identified by its relative path. Plain
// value, fixed once made.

#include <QString>
#include <QtGlobal>

#include <optional>

struct SyncItem {
    enum class Action {
        add,              // copy the source's item to the target, where it is missing
        update,           // replace the target's item with the source's
        remove,           // take the target's item away (into the target's archive)
        targetNewer,      // one way: the target's file is newer; left alone unless selected
        addToSource,      // two way: copy the target's item to the source
        updateSource,     // two way: replace the source's file with the target's
        conflict,         // two way: changed on both sides, or no baseline to tell
        removeFromSource, // two way: take the source's item away (into the source's archive)
        renameCase,       // a target that ignores case: give the target's file the source's spelling
        renameSourceCase, // two way, a target that ignores case: give the source's file the spelling the
                          // target's took since the last run
    };

    QString relativePath;
    bool isFolder = false;
    Action action = Action::add;
    qint64 bytes = 0;           // bytes the action copies; 0 for removals
    bool targetIsNewer = false; // two way, both sides present: the target's date is later
    qint64 fileCount = 1;       // files the item stands for: 1 for a file, all below it for a folder
    QString renamedFrom{};      // renameCase, renameSourceCase: the renamed item's relative path as spelled now

    bool writesSource() const
    {
        return action == Action::addToSource || action == Action::updateSource || action == Action::renameSourceCase;
    }
    bool isCaseRename() const { return action == Action::renameCase || action == Action::renameSourceCase; }
    bool isActionable() const { return action != Action::targetNewer; }
    bool isRemoval() const { return action == Action::remove || action == Action::removeFromSource; }

    bool operator==(const SyncItem&) const = default;
};

QString toString(SyncItem::Action action);
std::optional<SyncItem::Action> syncActionFromString(const QString& raw);
