/*
 * Routes a copy or move to one process-wide performer; while that function is empty, as it is at
 * first, perform returns without doing anything.
 */
#include "RemoteTransferCommand.h"

namespace {

RemoteTransferCommand::Performer& installedRemoteTransferPerformer()
{
    static RemoteTransferCommand::Performer performer;
    return performer;
}

} // namespace

void RemoteTransferCommand::perform(bool move) const
{
    if (const auto& performer = installedRemoteTransferPerformer())
        performer(window_, fromPane_, move);
}

void RemoteTransferCommand::setPerformer(Performer performer)
{
    installedRemoteTransferPerformer() = std::move(performer);
}
