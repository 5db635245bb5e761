#pragma once
// Direct, synchronous actions on single items that need no plan and no
// progress: move to the Trash, delete for good, rename within the folder.
// Trash and delete never fail as a whole: every item is tried and the
// outcome lists what worked and what did not. Rename returns the item's new
// URL or one error. Each runs on the calling thread; only the journal is
// shared, and it guards itself.

#include "FileActionOutcome.h"
#include "RenameError.h"
#include "TransferJournal.h"

#include "core/platform/FileStat.h"
#include "core/platform/PlatformError.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <expected>
#include <variant>

namespace FileActions {

using RenameFailure = std::variant<RenameError, PlatformError>;

FileActionOutcome trash(const QList<QUrl>& urls);

// ("delete" is taken by the language.) Folders go with their contents.
FileActionOutcome deleteItems(const QList<QUrl>& urls);

// An item as a question about it showed it: its URL and what it was then
// (one statx; the error where none could be taken).
struct AskedItem {
    QUrl url;
    std::expected<FileStat, int> stat;
};
// Takes what a question about the items is to show: one statx each.
QList<AskedItem> ask(const QList<QUrl>& urls);
// Moves each failure of a trash whose item no longer stands at its name
// (another program removed it) from the outcome's `failed` to its `gone`:
// there is nothing left to trash, nor to delete.
void setGoneApart(FileActionOutcome& outcome);
// What the answer says of the items found gone: one line each ("The file
// “/path/x.txt” doesn’t exist."); empty for none.
QString goneText(const QList<QUrl>& gone);
// Deletes as deleteItems does, but each item only while it is the one the
// question showed (FileOps::removeIfSameItem: its kind and identity; what a
// folder holds goes with it). Another item at its name stays where it is and
// is listed in the outcome's `replaced`; an item that could not be looked
// at when asked is not deleted and fails with that error, unless nothing
// stood at its name then and something does now: that one is `replaced`.
FileActionOutcome deleteAsked(const QList<AskedItem>& items);
// What the answer says of the items deleteAsked left because another item
// stood at their name: one line each ("“x.txt” was replaced after the
// question, so it was not deleted."); empty for none.
QString replacedText(const QList<QUrl>& replaced);

// Renames the item to `to` (trimmed of whitespace and newlines at both ends).
// A change of letter case alone, on a file system that sees both spellings
// as one entry, goes through a journaled ".vorel-rename-" temporary. Never
// replaces an existing item.
std::expected<QUrl, RenameFailure> rename(const QUrl& item, const QString& to, TransferJournal* journal);
// The same with the name exactly as given (an undo puts back a name that
// began or ended with a blank).
std::expected<QUrl, RenameFailure> renameTo(const QUrl& item, const QString& name, TransferJournal* journal);
// The same for the item `current` of the open folder `folderFd` at
// `folderPath`: the item is renamed through the descriptor itself, so
// nothing on the way to the folder is looked up again; the journal, the
// errors and the URL returned name `folderPath`.
std::expected<QUrl, RenameFailure> renameToAt(int folderFd, const QByteArray& folderPath, const QByteArray& current,
                                              const QString& name, TransferJournal* journal);

QString localizedDescription(const RenameFailure& failure);

} // namespace FileActions
