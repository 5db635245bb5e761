#include "AutoConnectServers.h"

void autoConnectFavoriteServers()
{
}
