#pragma once
// The whole tree below a server folder, for folder sync and deploys, in two
// ways that callers try in this order: `find`, one ssh run of the server's
// own find with "-printf" (read with RemoteTree::parse), and, when that fails
// for any reason, `load`, sftp's "ls -la" level by level, at most 200
// folders per sftp run. Both ride on the server's shared connection.
//
// Blocking: call them away from the main thread. They keep nothing between calls.

#include "SFTPError.h"

#include "core/platform/CancelToken.h"
#include "core/remote/SFTPServer.h"
#include "core/sync/FolderComparer.h"
#include "core/sync/FolderIdentity.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

namespace RemoteTreeListing {

inline constexpr qsizetype foldersPerRun = 200;
// Folders whose own name starts with this are in the tree but not entered.
inline const QString hiddenPrefix = QStringLiteral(".vorel-");

// ssh with the common options, "-p", port, "-o", "BatchMode=yes", "-o",
// "ConnectTimeout=10", "--", destination and the remote command (by default
// RemoteTree::listCommand(path)). Nothing for a host or user ssh would read
// as an option.
std::optional<QStringList> findArguments(const QStringList& common, const SFTPServer& server, const QString& path,
                                         const QString& command = {});

// find's standard output, decoded as FileOps::decodePath decodes a path
// (a byte that is not UTF-8 kept, not replaced). Fails with ssh's
// launch error, and with "find" when ssh exits with another status than 0
// (find refused "-printf", the folder is missing, the connection failed, a
// cancel ended ssh) or the output was too large to keep whole.
std::expected<QString, SFTPError> find(const SFTPServer& server, const QString& path, const CancelToken& cancel = {});

// The tree, one level at a time: a "cd" and "ls -la" for each folder of the
// level, at most 200 folders per sftp run; links are left out and never
// followed; folders named ".vorel-..." are in the tree but not listed.
// Fails with the batch run's error (any folder that cannot be listed fails
// the whole listing; "The server folder “<path>” does not exist." when the
// folder itself is not there), "The operation was cancelled." at the next level after
// a cancel, and "Could not list every folder on the server." when a run's
// output holds more or fewer listings than folders.
std::expected<FolderComparer::Tree, SFTPError> load(const SFTPServer& server, const QString& path,
                                                    const CancelToken& cancel = {});

// The tree below the server folder and, where find listed it, the identity
// of the folder the path led to then, read in the same ssh run
// (RemoteTree::folderOf). `find` first, `load` when it fails (no identity:
// sftp tells none); fails with load's error.
struct Listed {
    FolderComparer::Tree tree;
    std::optional<FolderIdentity> folder;
};
std::expected<Listed, SFTPError> list(const SFTPServer& server, const QString& path, const CancelToken& cancel = {});

// Whether the server folder still leads to the folder a listing saw
// (RemoteTree::identityCommand, one ssh run), so that a run writes where
// it planned. Fails with "The server folder “%@” leads to another folder
// than when it was compared, so nothing was written." when it leads to
// another folder or to none, and with ssh's words (SSHFailure) when ssh
// cannot start or the connection fails.
std::expected<void, SFTPError> stillLeadsTo(const SFTPServer& server, const QString& path,
                                            const FolderIdentity& listed, const CancelToken& cancel = {});

} // namespace RemoteTreeListing
