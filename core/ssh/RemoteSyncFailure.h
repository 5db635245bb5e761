#pragma once
// Why the batch of a remote sync or deploy (RemoteSyncPlanner::batchScript)
// stopped, in the program's words, and the failure lines of the items it
// left undone. stopOf may look at the local file a put could not send:
// call it away from the GUI thread.

#include "SFTPRunFailure.h"

#include "core/sync/RemoteSyncPlanner.h"

#include <QString>
#include <QStringList>

namespace RemoteSyncFailure {

struct Stop {
    // The item to blame (its path below the source folder): the one whose
    // line sftp echoed last; empty when the connection broke off, which is
    // no item's fault, or when that line serves no item.
    QString item{};
    // What the user reads: for an item to blame "“%@” could not be
    // uploaded: %@" with its path and why (a local file that cannot be
    // opened says so itself; a plain rename refused for a taken name says
    // RemoteName::takenOnServer); otherwise SSHFailure::lostOrMessage.
    QString sentence{};

    bool operator==(const Stop&) const = default;
};

// `source` is the local source folder the batch sends from.
Stop stopOf(const SFTPRunError& error, const RemoteSyncPlanner::BatchScript& script, const QString& source);

// One line per item the batch left undone (`failed`, relative paths in item
// order), so that the run's failures count its failed items: the item to
// blame first with the sentence, then each other item's path, ": " and the
// sentence. The sentence alone when no item is left undone.
QStringList failureLines(const Stop& stop, const QStringList& failed);

} // namespace RemoteSyncFailure
