#pragma once
// A download from a server lands through a hidden staging folder: the items
// arrive there and an ordinary local move puts them into the folder the user
// chose. What the user sees, and so what undo and the activity log name, is
// a copy from the server into that folder; the move out of the staging
// folder is only how it got there and is never recorded.
//
// The landing travels with the local move (OperationCenter::enqueueLanding):
// its undo step trashes what arrived, and the activity record of the
// download (written by the move itself, or by the caller that also deletes
// server originals) shares the run id, so undoing one marks the other.

#include "ActivityRecord.h"

#include "core/transfer/TransferRecord.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

struct DownloadLanding {
    QUrl staging;         // the hidden folder the items arrived in
    QString serverFolder; // where they came from, as text ("user@host:/folder", "bucket:prefix/")
    QString title;        // the run's name in the activity log
    QUuid run = QUuid::createUuid();

    // Where the item that arrived at `staged` came from on the server: the
    // server folder and the item's path below the staging folder.
    QString serverPlace(const QUrl& staged) const;
    // One "copied" change per item the local move put in place: from its
    // server place to where it is now (size and date read from the disk).
    QList<ActivityRecord::Change> copiedChanges(const QList<TransferRecord>& landed) const;
    // The download's record: run id, now, plain file operation by hand.
    ActivityRecord record(const QList<ActivityRecord::Change>& changes, const QStringList& failures = {}) const;
};
