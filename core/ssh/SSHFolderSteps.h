#pragma once
// Changes on a server made by its own shell from inside folders it checked,
// for the steps that act after a walk or a listing (a recursive delete, a
// permission change inside folders, a download move's delete of its
// originals). sftp takes every path anew, so a folder on the way that
// another program swaps for a link after the walk would lead it elsewhere;
// here one ssh run of the server's sh enters the starting folder with
// "cd -P", checks with "pwd -P" that it is the path the walk saw, and runs
// each step in a subshell that enters its own folder below the same way
// (relative to the folder it holds, never through a link met on the way)
// and acts on "./name" with tools that follow no link below where they
// start (rm -r, find -execdir, chgrp -h). A step whose folder is elsewhere
// now does nothing and is told back.
//
// The script goes to "sh -s" on ssh's standard input (no length limit of a
// command line), every name single-quoted (ShellQuote). Its first line, on
// its output and on its error output, holds a token made for the run: a
// login shell's start-up files may print before it (a banner, a line of
// .bashrc or .zshenv), and what they print is none of the script's lines.
// A server that runs no shell (sftp only), or an ssh that never reached
// it, prints that line on neither stream: nothing was done, and the caller
// takes sftp's road. Once the line came, the shell ran the script, and an
// answer that cannot be read is a failure, never a reason to do the steps
// again by sftp.
//
// Blocking: `run` waits for ssh; call it away from the main thread.

#include "SFTPError.h"

#include "core/permissions/Permissions.h"
#include "core/platform/CancelToken.h"
#include "core/remote/SFTPServer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>
#include <utility>

namespace SSHFolderSteps {

// The exit status with which a step's command says that what it was to act
// on is not what was seen (a link now, another kind): the step is then
// told back as one that found its items elsewhere.
inline constexpr int notAsSeen = 97;
// The exit status with which a step's command says that its tool failed for
// what it was to act on, having told why (toldWords): the step is told
// back with those words, and the steps after it go on.
inline constexpr int failedGoingOn = 98;

struct Step {
    QString folder;  // below the starting folder: "" (the folder itself) or "docs/sub"
    QString command; // shell text run inside `folder` once it checked out
    // Steps whose folder was found elsewhere (or that did nothing for that
    // reason) make this one do nothing too: a folder is not removed while
    // something it held stays.
    QList<qsizetype> after{};

    bool operator==(const Step&) const = default;
};

// What one run did.
struct Outcome {
    bool topMoved = false;   // the starting folder is elsewhere now: nothing was done
    QList<qsizetype> moved;  // the steps that found their folder or items elsewhere and did nothing
    QList<qsizetype> held;   // the steps that did nothing as one they come after did nothing
    qsizetype counted = 0;   // the items the steps told they acted on (a line "+" each)
    // Paths below the starting folder of the items a permission change left
    // alone as they were not what it saw by the time it came to them: a link
    // now, or another item (or gone).
    QStringList leftAsLinks{};
    QStringList leftReplaced{};
    // The links a permission change met below the folders it walked (a link
    // is never changed), by their paths below the starting folder.
    QStringList linksMet{};
    // The steps that ended with failedGoingOn, each with what its tool said
    // on its error output (empty when the step told no words).
    QList<std::pair<qsizetype, QString>> failed{};
    // The items of another account a permission change left alone (only
    // their owner or root may change them), and those that have another
    // mode than the one asked after the change (a bit the system would not
    // set), neither counted.
    QStringList leftNotOwned{};
    QStringList leftOtherMode{};

    bool operator==(const Outcome&) const = default;
};

// `name` behind "./" and single-quoted: one word of a command that no tool
// reads as an option.
QString dotted(const QString& name);
// The names so, each after a space.
QString dotted(const QStringList& names);

// A permission change's steps: one per chosen folder, entered and checked,
// where what the recursion takes below it is changed, deepest first (a
// folder loses its search permission only after what it holds was changed,
// and from the folder that holds it); then one step in the starting folder
// that changes the chosen folders themselves and the chosen files, so that
// a chosen folder that loses its owner's search permission does so last.
// Each item is changed through a descriptor opened without following a
// link, only while it is the item the walk saw (lstat's device and inode),
// by perl, and set to exactly `mode` (its twelve bits); an item the owner
// may not open for reading is opened as a handle alone (O_PATH) and
// changed through /proc/self/fd, never by its name. Another account's item
// is left alone and told (Outcome::leftNotOwned). A server without perl
// gets find handing the names to "chgrp -h" and "chmod" from inside the
// folder that holds them ("-execdir"; docs/change-guard.md tells how long a
// name may be swapped for a link there). Links met below are left alone
// and told (Outcome::linksMet), items found otherwise are left alone and
// told (Outcome::leftAsLinks, leftReplaced), and each item changed is
// counted (Outcome::counted).
QList<Step> permissionSteps(const QStringList& folders, const QStringList& files, std::optional<int> mode,
                            const std::optional<QString>& group, std::optional<PermissionRecursion> recursion);

// Removing items found by a listing (paths below the starting folder, a
// download move's originals): one step per folder holding files to remove
// ("rm" of their names from inside it), then one per folder to remove,
// deepest first ("rmdir" from inside its parent, only while it is no link),
// each after the steps inside it. `items` receives, per step, the paths it
// removes.
QList<Step> removalSteps(const QStringList& files, const QStringList& folders, QList<QStringList>* items = nullptr);

// Shell text that tells the words the shell variable `variable` holds (a
// tool's error output the step caught), for the step that then exits with
// failedGoingOn; any bytes travel.
QString toldWords(const QString& variable);

// A token for one run's script, new each time.
QByteArray newToken();

// The script for the steps, in order, below `top` (an absolute path as the
// server reported it), its first line holding `token`.
QString script(const QString& top, const QList<Step>& steps, const QByteArray& token);

// A shell test that the working folder is `expected` (an absolute path),
// the whole of it: "$(pwd -P)" alone would drop line breaks at its end, and
// pass a folder whose name is the expected one and a line break.
QString isWorkingFolder(const QString& expected);

// ssh with the common options, "-o", "BatchMode=yes", "-o",
// "ConnectTimeout=10", "-p", port, "--", destination and "sh -s". Nothing
// for a host or user ssh would read as an option.
std::optional<QStringList> arguments(const QStringList& common, const SFTPServer& server);

// Reads what a run printed: nothing when the script's first line with
// `token` is on none of its lines, else, from the lines after it, the
// starting folder found elsewhere or the steps that found theirs elsewhere.
std::optional<Outcome> parse(const QByteArray& output, const QByteArray& token);

// Runs the steps. Nothing when the server ran no shell (nothing was done:
// the caller takes sftp's road). Fails with "The operation was cancelled."
// on a cancel, with the last line of the error output after the script's
// first line (a tool's words) when a step's tool failed: the steps before
// it were done, and with "The server's shell ran the change, but its answer
// could not be read. …" when the script's first line came on its error
// output alone.
std::optional<std::expected<Outcome, SFTPError>> run(const SFTPServer& server, const QString& top,
                                                     const QList<Step>& steps, const CancelToken& cancel = {});

} // namespace SSHFolderSteps
