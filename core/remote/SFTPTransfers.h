#pragma once
// The batch of a safe upload to an SFTP server. Every item goes up under a
// hidden staging name (".vorel-up-<token>-<name>", the name shortened to fit
// 255 bytes) and takes its own name by a rename once it is complete; an
// existing file or link it replaces is first moved into
// "<folder>/.vorel-replaced/<stamp> <run>/", a folder this run makes (<run>
// is the start of a new token, so two runs in one second, or in the hour
// that repeats when summer time ends, never share one). Both renames refuse
// a taken name: an item whose target appeared after the listing stops the
// batch at that item, and nothing is replaced. sftp stops at the first
// failing line, so an item whose upload fails never takes its target name,
// and the items before it are complete. An existing folder receives the
// folder's contents directly (no staging, nothing moved aside).
// Pure; any thread.

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The start of the name of an item that is still being uploaded; the remote
// listings leave such names out.
inline const QString uploadStagingPrefix = QStringLiteral(".vorel-up-");

namespace SFTPTransfers {

struct UploadItem {
    QString localPath;
    QString name; // the name it gets on the server
    bool isFolder = false;

    bool operator==(const UploadItem&) const = default;
};

// A new unique token for each call; by default a new UUID text.
using TokenGenerator = std::function<QString()>;
QString newUUIDToken();

// uploadStagingPrefix, the token, "-" and the name, the name cut (never
// inside a UTF-8 sequence) so that the whole fits one name of 255 bytes.
QString stagingName(const QString& token, const QString& name);

// "cd <folder>", then for each item its put and renames (see above). `stamp`
// starts the name of this run's replaced-items folder (RemoteReplace::timestamp
// of now).
// Nothing when a path, name, folder, stamp or token holds a line break or NUL.
std::optional<QStringList> uploadBatch(const QList<UploadItem>& items, const QString& into,
                                       const QSet<QString>& replacing, const QString& stamp,
                                       const TokenGenerator& token = newUUIDToken);

} // namespace SFTPTransfers
