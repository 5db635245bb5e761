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

// Renames the item to `to` (trimmed of whitespace and newlines at both ends).
// A change of letter case alone, on a file system that sees both spellings
// as one entry, goes through a journaled ".vorel-rename-" temporary. Never
// replaces an existing item.
std::expected<QUrl, RenameFailure> rename(const QUrl& item, const QString& to, TransferJournal* journal);
// The same with the name exactly as given (an undo puts back a name that
// began or ended with a blank).
std::expected<QUrl, RenameFailure> renameTo(const QUrl& item, const QString& name, TransferJournal* journal);

QString localizedDescription(const RenameFailure& failure);

} // namespace FileActions
