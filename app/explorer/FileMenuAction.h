#pragma once
// A file command the explorer model performs on items of a pane, with what
// the command carries (the new name of renameTo, the tag of toggleTag, the
// program of openWith). The file lists send renameTo, rename,
// copyToPasteboard, paste, pasteMoving, quickLook, moveToTrash and
// deletePermanently themselves, and whatever command a menu entry holds.

#include "filemodel/FinderTag.h"

#include <QString>

#include <optional>

struct FileMenuAction {
    enum class Command {
        open,
        openWith,
        rename,
        renameTo,
        copyToPasteboard,
        paste,
        pasteMoving,
        quickLook,
        moveToTrash,
        deletePermanently,
        toggleTag,
        newTag,
        removeAllTags,
        tagsMenu,
    };

    Command command = Command::open;
    QString name;                   // renameTo: the new name as typed
    std::optional<FinderTag> tag;   // toggleTag
    bool add = false;               // toggleTag: add (true) or remove
    QString application;            // openWith: the program's desktop entry

    static FileMenuAction of(Command command) { return FileMenuAction{command, {}, {}, false, {}}; }
    static FileMenuAction renameTo(const QString& name) { return FileMenuAction{Command::renameTo, name, {}, false, {}}; }

    bool operator==(const FileMenuAction&) const = default;
};
