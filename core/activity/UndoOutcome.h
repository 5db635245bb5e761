#pragma once
// What undoing a logged run did, the message the activity list shows for it,
// and the grouping by which moves back to other volumes become one transfer
// per destination folder.

#include "core/platform/PlatformError.h"
#include "core/transfer/FileActions.h"
#include "core/transfer/TransferRecord.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

struct UndoOutcome {
    int putBack = 0;      // moved back on the same volume, renamed back, tag lists restored
    int leftAlone = 0;    // skipped steps
    QStringList failures; // one text per failed step, in step order
    int queued = 0;       // handed to the operation queue: they move back to another volume
    int trashed = 0;      // copies taken away to the Trash
    int setAside = 0;     // copies taken away to the run's "Undone" folder, where the Trash could not take them
    QString setAsideIn{}; // that folder's path

    bool operator==(const UndoOutcome&) const = default;
};

// The records by the folder their destination lies directly in, each list in
// input order.
QMap<QUrl, QList<TransferRecord>> groupByParentFolder(const QList<TransferRecord>& records);

// Up to six lines: what was put back, tag lists restored among them (unless
// only copies were taken away), the copies taken away to the Trash, those
// taken away to the run's
// "Undone" folder (named), what is being moved back in the transfer window,
// what was left alone, and the number of failures with the first failure's
// text. Each line is looked up, then formatted.
QString undoResultText(const UndoOutcome& outcome);

// The texts of an undo step that failed name the item as the windows' lists
// do, by its name with a byte that is not UTF-8 shown as U+FFFD, never by
// its whole path (a folder is named by its path, shown the same way), and
// say what happened where another item has taken the place the undo was to
// give back since, where an item is no longer in the Trash, or where an item
// stays in the Trash because its folder, or the Trash folder, is not the one
// it left. A name taken since is told in the rename's own words.
QString undoFailureText(const PlatformError& error);
// `formerName` is the name the undo gives back.
QString renameBackFailureText(const QString& formerName, const FileActions::RenameFailure& failure);
