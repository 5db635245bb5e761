/*
 * Runs a sync batch through sftp and, if it fails part way, a second batch of the moves back that
 * the first one's output calls for.
 */
#include "RemoteSyncBatch.h"

namespace RemoteSyncBatch {

Sent send(const SFTPServer& server, const RemoteSyncPlanner::BatchScript& script,
          const SFTPProgressRunner::Progress& onProgress, const CancelToken& cancel)
{
    Sent sent{SFTPProgressRunner::run(server, script.lines, onProgress, cancel), std::nullopt};
    if (sent.result)
        return sent;
    const auto* failure = std::get_if<SFTPRunFailure>(&sent.result.error());
    if (!failure)
        return sent; // refused before sftp started: nothing moved
    const QStringList back = RemoteSyncPlanner::restoreLines(failure->output, script);
    if (back.isEmpty())
        return sent;
    // A failure here goes beside the first one, and sent.result still tells why the batch stopped.
    if (std::expected<QString, SFTPRunError> restored = SFTPProgressRunner::run(server, back, {}); !restored)
        sent.notMovedBack = std::move(restored.error());
    return sent;
}

} // namespace RemoteSyncBatch
