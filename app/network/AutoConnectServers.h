#pragma once
// Start-up connection of the favourite servers marked for automatic
// connection ("network.autoConnectServers"): mounts each that is not mounted
// yet, without any user interface. Nothing is marked until the network view
// can mark servers, so this mounts nothing yet. Main thread.

void autoConnectFavoriteServers();
