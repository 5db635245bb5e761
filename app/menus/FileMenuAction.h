#pragma once
// One file command of an explorer window: what a context-menu entry, a menu
// command, a key or the function-key bar asks the window model to do
// (RuduzovaModel::perform). Three commands carry a value: `renameTo` the new
// name, `toggleTag` the tag and whether it is added, `openWith` the
// application's desktop-file id. Equal (and hashed) with the values included,
// so an action also identifies its context-menu entry. Plain value.

#include "core/filemodel/FinderTag.h"

#include <QString>

#include <array>

struct FileMenuAction {
    enum class Kind {
        open,
        openInNewTab,
        openInOtherPane,
        reveal,
        copyPath,
        changePermissions,
        quickLook,
        openInTerminal,
        openBuiltInTerminal,
        rename,
        renameTo,
        batchRename,
        findDuplicates,
        analyzeInDunmore,
        compareFolders,
        compareDocuments,
        copyToPasteboard,
        cutToPasteboard,
        paste,
        pasteMoving,
        copyToOtherPane,
        moveToOtherPane,
        moveToTrash,
        deletePermanently,
        emptyTrash,
        downloadFromICloud,
        removeICloudDownload,
        addToShelf,
        addToSidebar,
        newFolder,
        newTextFile,
        refresh,
        toggleHiddenFiles,
        tagsMenu,
        toggleTag,
        newTag,
        removeAllTags,
        sendViaAirDrop,
        compress,
        openWithMenu,
        openWith,
        chooseOpenWith,
    };
    static constexpr int kindCount = 42;

    Kind kind = Kind::open;
    QString name;     // renameTo
    FinderTag tag;    // toggleTag
    bool add = false; // toggleTag
    QString bundleID; // openWith

    FileMenuAction() = default;
    FileMenuAction(Kind kind) : kind(kind) {} // NOLINT: a plain command reads as its kind

    static FileMenuAction renameTo(const QString& name);
    static FileMenuAction toggleTag(const FinderTag& tag, bool add);
    static FileMenuAction openWith(const QString& bundleID);

    bool operator==(const FileMenuAction&) const = default;
};

size_t qHash(const FileMenuAction& action, size_t seed = 0) noexcept;

// The command's name as written in code ("open", "renameTo", ...).
QString toString(FileMenuAction::Kind kind);
// The name with its value, for messages and tests: "renameTo(notes.txt)",
// "toggleTag(Red, 6, add)", "openWith(org.gnome.TextEditor.desktop)".
QString toString(const FileMenuAction& action);
