#pragma once
// Everything below some server folders, listed one depth level per sftp run
// ("cd" and "ls -la" for each folder of the level), for the recursive
// permission change and delete that sftp lacks. Only a complete listing of
// at most 20,000 items is ever used: otherwise nothing on the server is
// touched. Links are listed as links and never followed. A name the listing
// cannot show (sftp escapes a byte that is not UTF-8 and a control
// character, and prints a line break as it is, so that the name goes on in
// a line of its own) is no path sftp can be given: such items are told
// apart, each by its name as the listing printed it (a line break's whole,
// the names after it asked for on their own first), and never entered.
//
// Blocking: each call waits for its sftp runs (SFTPRun's run); call it away
// from the main thread. A cancel ends a running sftp and is noticed after
// each level.

#include "SFTPError.h"
#include "SSHFolderSteps.h"

#include "core/platform/CancelToken.h"
#include "core/remote/RemoteEntry.h"
#include "core/remote/SFTPServer.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <expected>

// The full paths found below the starting folders (which are not in it),
// level by level, within a level in the order of the parent folders and of
// their listing lines.
struct SFTPTreeWalkResult {
    QStringList files;
    QStringList links;
    QStringList folders;
    // The items whose names the listing cannot show, each with its full
    // path (the name as printed) in `name` and the kind its line shows.
    QList<RemoteEntry> unshown{};

    bool operator==(const SFTPTreeWalkResult&) const = default;
};

// What one listing showed of some items of a folder and of everything below
// those that are folders, each by its path below that folder ("a",
// "docs/b.txt"); links are listed as links and never followed.
using SFTPListedTree = QHash<QString, RemoteEntry>;

namespace SFTPTreeWalk {

inline constexpr qsizetype itemLimit = 20000;

// No folders: no sftp run, empty lists. Fails with the run's error (a
// folder that cannot be entered stops sftp's batch), "The operation was
// cancelled." when cancelled between levels, "Could not list every folder;
// nothing was changed." when a level's output holds more or fewer listings
// than folders, and "Over 20,000 items; nothing was changed." as soon as
// files, links and folders together pass the limit.
std::expected<SFTPTreeWalkResult, SFTPError> list(const QStringList& folders, const SFTPServer& server,
                                                  const CancelToken& cancel = {});

// The items called `names` in `folder` as its listing shows them (a name
// it does not show is not in it), and everything below those that are
// folders, one depth level per sftp run. Fails as `list` does, "Over
// 20,000 items; nothing was changed." only past `limit`. `unshown`, when
// given, receives the paths below `folder` of the items below the chosen
// folders whose names the listing cannot show.
std::expected<SFTPListedTree, SFTPError> entries(const QString& folder, const QStringList& names,
                                                 const SFTPServer& server, const CancelToken& cancel = {},
                                                 qsizetype limit = itemLimit, QStringList* unshown = nullptr);

// Deletes the entries of the folder `in`, folders with everything inside:
// walks the chosen folders first (nothing is deleted when the walk fails).
// Where the server runs a shell (SSHFolderSteps), one ssh run enters `in`
// (checked to be that folder, else "“%@” is a link now; nothing was
// changed." naming it) and removes each chosen item there by its name,
// only while it is of the kind listed: a folder with "rm -r", which never
// follows a link inside, and only when it is entered as `in`'s own folder.
// An item another program replaced (a link now, a folder for a file) stays,
// and the call fails naming each ("“%@” was replaced after the question, so
// it was not deleted."), the others deleted. An item rm could not delete
// whole (something added to a folder while it ran, a permission, an item
// already gone) is named with why (keptText), in the order of the entries,
// and the others are deleted all the same. Without a shell, one sftp run
// removes the chosen files and links, the files and links found, and the
// folders deepest first (by full path, docs/change-guard.md), but for the
// items whose names the listing cannot show, which sftp cannot be given:
// they stay, with every folder holding them, and the call gives their full
// paths (nothing else stayed). A run that fails part-way leaves removed
// what went before the failing item.
std::expected<QStringList, SFTPError> deleteRecursively(const QList<RemoteEntry>& entries, const QString& in,
                                                        const SFTPServer& server, const CancelToken& cancel = {});

// What stays of `entry` when its delete's rm failed, and why, from rm's
// error output in the C locale (`words`; empty when the item was not
// there): "“%@” stays: something was added to it while it was being
// deleted." (a folder rm found not empty), "“%@” stays: your account has no
// permission to delete it." (a folder: "… to delete it or something in
// it."), "“%@” is no longer on the server.", "“%@” stays: something in it
// changed while it was being deleted." (items inside gone before rm came
// to them), else "“%@” could not be deleted: %@" with the system's reason.
// Never rm's own words.
QString keptText(const RemoteEntry& entry, const QString& words);

// The shell steps of that delete, one per entry, in order.
QList<SSHFolderSteps::Step> deleteSteps(const QList<RemoteEntry>& entries, const QString& in);

} // namespace SFTPTreeWalk
