/*
 * Fills the service through which the remote folder models start a transfer, so that each one runs
 * as an operation-center progress job.
 */
#include "RemoteFolderQueue.h"

#include "QueuedProgressJob.h"

#include "app/remote/RemoteFolderModel.h"

namespace RemoteFolderQueue {

void install()
{
    RemoteFolderModel::services().startProgressJob = [](const QString& title,
                                                        RemoteFolderModel::TransferOperation operation) {
        QueuedProgressJob::start<RemoteFolderModel::TransferProgress>(title, std::move(operation));
    };
}

} // namespace RemoteFolderQueue
