#include "ShareReconnect.h"

#include "network/NetworkVolumes.h"

namespace {

ShareMounter& installedMounter()
{
    static ShareMounter mounter;
    return mounter;
}

} // namespace

void reconnectShare(const QUrl& server, bool interactive, ShareCompletion completion)
{
    if (!completion)
        return;
    if (const std::optional<QUrl> mountPoint = NetworkVolumes::mountedVolume(server)) {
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
