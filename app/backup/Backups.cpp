#include "Backups.h"

Backups& Backups::shared()
{
    static Backups* service = new Backups;
    return *service;
}

void Backups::checkHealth()
{
}
