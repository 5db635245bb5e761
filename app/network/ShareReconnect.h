#pragma once
// Mounting a network share again from its server URL (smb://host/share,
// nfs://host/path, sftp://user@host/path). The completion runs on the main
// thread with the mount point, or with nothing when the share could not be
// mounted (or mounting was cancelled). Until the mounter is installed
// (setMounter) a share already mounted is found and anything else fails.

#include <QUrl>

#include <functional>
#include <optional>

using ShareCompletion = std::function<void(const std::optional<QUrl>& mountPoint)>;

// `interactive`: the system may ask for a password or a confirmation.
void reconnectShare(const QUrl& server, bool interactive, ShareCompletion completion);

using ShareMounter = std::function<void(const QUrl& server, bool interactive, ShareCompletion completion)>;
void setShareMounter(ShareMounter mounter);
