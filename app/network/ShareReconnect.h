#pragma once
// Mounting a lost share again from its reconnect address, for a pane whose
// share went away: the same operation as mountServer (NetworkFavorites), under
// the name panes call. The completion runs on the main thread with the
// mounted folder, or with nothing when the share could not be mounted.

#include "app/network/NetworkFavorites.h"

using ShareCompletion = MountCompletion;

// `interactive`: gvfs may ask for a password through our dialog.
void reconnectShare(const QUrl& server, bool interactive, ShareCompletion completion);
