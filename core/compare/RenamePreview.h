#pragma once
// One planned rename of the batch renamer: the item, the name it is to get,
// and why it cannot (none: it can).

#include <QString>
#include <QUrl>

struct RenamePreview {
    // unchanged is a quiet skip; every other case but none is a problem:
    // tooLong is a name longer than the folder's file system takes,
    // notPermitted an item the user may not rename in its folder.
    enum class Problem { none, unchanged, invalid, duplicate, exists, tooLong, notPermitted };

    QUrl source;     // a standardized file URL
    QString newName; // the last path component it is to get (its current one when the rule gave none)
    Problem problem = Problem::none;

    bool operator==(const RenamePreview&) const = default;

    bool willRename() const { return problem == Problem::none; }
    // Whether the item keeps its name because of a problem (not a quiet skip).
    bool hasProblem() const { return problem != Problem::none && problem != Problem::unchanged; }
    // The item's folder with newName appended.
    QUrl destination() const;
    // The current last path component of source, as the rule sees it.
    QString currentName() const;
};
