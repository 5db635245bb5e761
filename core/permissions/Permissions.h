#pragma once
// What the permission editor shows and hands back, and the local work
// around it: the request for a selection, the list of items a change
// touches, setting the attributes directly, and the argument list of the
// administrator helper for the items that could not be changed.

#include "core/platform/FileStat.h"
#include "core/platform/NameTable.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

enum class PermissionRecursion { all, files, folders };

inline constexpr auto permissionRecursionNames = nameTable<PermissionRecursion>({
    {PermissionRecursion::all, u"all"},
    {PermissionRecursion::files, u"files"},
    {PermissionRecursion::folders, u"folders"},
});

// The editor's label of a recursion (passed through the text lookup by the caller).
QString permissionRecursionLabel(PermissionRecursion recursion);

struct GroupChoice {
    QString title;
    QString value;
    bool operator==(const GroupChoice&) const = default;
};
size_t qHash(const GroupChoice& choice, size_t seed = 0) noexcept;

struct PermissionRequest {
    QString subject;
    int mode = 0644;
    QString owner;
    QString group;
    bool hasFolders = false;
    QList<GroupChoice> groups;
    bool groupMustBeNumber = false;
    std::optional<QString> warning;
    bool canTryAnyway = true;
    bool operator==(const PermissionRequest&) const = default;
};

struct PermissionChange {
    std::optional<int> mode;
    std::optional<QString> group;
    std::optional<PermissionRecursion> recursion;
    bool operator==(const PermissionChange&) const = default;
};

// One selected local item as the request needs it.
struct PermissionSubjectItem {
    QUrl url;
    QString name;
    bool isFolder = false;
};

// A selected local item as the sheet read it: its statx then (kind and
// identity), or none when it could not be read. A change goes ahead only on
// that item.
struct PermissionSelected {
    QUrl url;
    std::optional<FileStat> read;

    // A URL alone: the item is taken as it is found.
    PermissionSelected(QUrl url, std::optional<FileStat> read = std::nullopt)
        : url(std::move(url))
        , read(std::move(read))
    {
    }
};

// The selected items a change left alone: those met as links, and those
// another item took the place of (or that are gone) since the sheet read them.
struct PermissionLeftAlone {
    QList<QUrl> links;
    QList<QUrl> replaced;
};

namespace Permissions {

// Why the selected item `name` was left alone, one sentence each: it is a
// link now, or another item took its place (or it is gone).
QString replacedByLinkText(const QString& name);
QString replacedText(const QString& name);

// The login name of the effective user; empty when it has none.
QString currentUserName();

// The effective user's group names, primary group first (a group without a
// name appears as its number). Empty when the user cannot be looked up.
QStringList currentUserGroups();

// Whether `user` is the item's owner account name (the item itself, a link
// not followed). False when the item or its owner cannot be read.
bool isOwned(const QUrl& url, const QString& user);

// The request for a non-empty selection of local items; the first item's
// attributes are what the editor starts from. `user` is the name the owner
// test compares with, `groups` the picker's names.
PermissionRequest requestFor(const QList<PermissionSubjectItem>& items, const QString& user,
                             const QStringList& groups);

// The items a change touches: each selected item that is not a link, then,
// with a recursion, every item below a selected folder that the recursion
// admits, in walk order. Links are never followed nor changed. Any thread.
QList<QUrl> permissionTargets(const QList<QUrl>& selected, std::optional<PermissionRecursion> recursion);

// Sets the change's mode and group on every target; returns the targets
// where that failed. A failure never stops the loop. Each selected item is
// opened without following a link at its name and changed through that
// descriptor, only while it is the item the sheet read (the same kind and
// identity); a folder is entered only through it. Items below a selected
// folder are reached through open folder descriptors and changed without
// following a link, so a link swapped in after the walk saw an item is left
// alone (it is no target) and a folder swapped for a link is not entered;
// each folder is changed after its contents, and independent folders on a
// few threads at once. The failures below a selected folder come before it,
// sorted so that items precede their folder. `left`, when given, gets the
// selected items left alone: links now, or replaced or gone since the sheet
// read them. Any thread.
QList<QUrl> applyAttributes(const PermissionChange& change, const QList<PermissionSelected>& selected,
                            PermissionLeftAlone* left = nullptr);

// More commands than this are refused by the administrator path.
inline constexpr int maxAdministratorCommands = 2000;

// The administrator helper's commands for the failed items, in order: per
// item "chgrp" GROUP PATH when the group is set, then "chmod" OCTAL PATH
// when the mode is set.
QList<QStringList> permissionCommands(const QList<QUrl>& failed, const PermissionChange& change);

// The helper's argument vector for the commands, or nothing when there are
// more than maxAdministratorCommands of them.
std::optional<QStringList> helperArguments(const QList<QStringList>& commands);

} // namespace Permissions
