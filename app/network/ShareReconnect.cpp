#include "ShareReconnect.h"

#include "network/NetworkVolumes.h"
#include "platform/MountTable.h"

namespace {

ShareMounter& installedMounter()
{
    static ShareMounter mounter;
    return mounter;
}

// The mount point of a share of this server and path that is mounted now.
std::optional<QUrl> mountedShare(const QUrl& server)
{
    for (const MountEntry& entry : MountTable::current())
        if (const std::optional<NetworkVolumes::Share> share = NetworkVolumes::Share::from(entry))
            if (const std::optional<QUrl> url = share->serverURL();
                url && url->adjusted(QUrl::StripTrailingSlash) == server.adjusted(QUrl::StripTrailingSlash))
                return share->mountPoint;
    return std::nullopt;
}

} // namespace

void reconnectShare(const QUrl& server, bool interactive, ShareCompletion completion)
{
    if (!completion)
        return;
    if (const std::optional<QUrl> mountPoint = mountedShare(server)) {
        completion(mountPoint);
        return;
    }
    if (const ShareMounter& mounter = installedMounter()) {
        mounter(server, interactive, std::move(completion));
        return;
    }
    completion(std::nullopt);
}

void setShareMounter(ShareMounter mounter)
{
    installedMounter() = std::move(mounter);
}
