/*
 * Passes a pane's reconnect on to mountServer, giving up the completion.
 */
#include "ShareReconnect.h"

void reconnectShare(const QUrl& server, bool interactive, ShareCompletion completion)
{
    mountServer(server, interactive, std::move(completion));
}
