#pragma once
// Sends the batch of a remote sync run (RemoteSyncPlanner::batchScript)
// with the sftp progress runner. When the batch stops (a failure, a cancel,
// sftp killed) between an archive move and the rename into place of the
// item replacing the old one, a second, short batch moves that old item back
// to its path (RemoteSyncPlanner::restoreLines); the run's cancel does not
// stop it. Blocks its caller like SFTPProgressRunner::run (not on the main
// thread).

#include "SFTPProgressRunner.h"

#include "core/platform/CancelToken.h"
#include "core/remote/SFTPServer.h"
#include "core/sync/RemoteSyncPlanner.h"

#include <expected>
#include <optional>

namespace RemoteSyncBatch {

struct Sent {
    // The batch's own result, as SFTPProgressRunner::run gives it.
    std::expected<QString, SFTPRunError> result{};
    // The failure of the moves back, when they were needed and failed: the
    // old items they did not move stay in the run's archive folder.
    std::optional<SFTPRunError> notMovedBack{};
};

Sent send(const SFTPServer& server, const RemoteSyncPlanner::BatchScript& script,
          const SFTPProgressRunner::Progress& onProgress, const CancelToken& cancel = {});

} // namespace RemoteSyncBatch
