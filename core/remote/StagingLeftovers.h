#pragma once
// The upload staging items a server may still hold: every upload notes each
// staging path in the transfer journal, with the server, before it sends
// anything there, and strikes it once the item took its name or was
// deleted. What a lost connection left behind is deleted as soon as the
// server answers again: by the job itself where it still can, else on the
// next connection to that server (clean). A staging path this process
// noted stays its uploader's while that upload runs: clean never touches
// it until the uploader released it. Blocking; any thread.

#include <QString>
#include <QStringList>

#include <functional>

namespace StagingLeftovers {

// Whether the last name of the server path is an upload staging name: the
// only items clean ever deletes, whatever the journal says.
bool isStagingPath(const QString& path);

// Notes a staging path before anything is sent to it, held by the upload
// until it is settled or released; false when the journal could not be
// written (the upload must then not send it).
bool record(const QString& server, const QString& path);
// The same for the paths of a batch, in one write of the journal.
bool recordAll(const QString& server, const QStringList& paths);
// Strikes it: it took its name or is gone from the server.
void settled(const QString& server, const QString& path);
void settledAll(const QString& server, const QStringList& paths);
// The upload that noted these paths ended: those still in the journal are
// leftovers from now on, for clean.
void released(const QString& server, const QStringList& paths);

// Deletes what earlier runs left on `server`: `remove` is asked for each
// noted staging path and answers true once nothing is at that path any
// more (deleted, or never there); those are struck, the rest wait for the
// next connection. Entries that do not name a staging item are struck
// without asking; paths a running upload holds are left to it.
void clean(const QString& server, const std::function<bool(const QString& path)>& remove);
// The same for a protocol that deletes many at once: `remove` gets the
// noted staging paths and answers those that are gone now.
void cleanAll(const QString& server, const std::function<QStringList(const QStringList& paths)>& remove);

} // namespace StagingLeftovers
