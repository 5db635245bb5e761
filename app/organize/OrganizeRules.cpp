#include "OrganizeRules.h"

OrganizeRules& OrganizeRules::shared()
{
    static OrganizeRules* service = new OrganizeRules;
    return *service;
}

void OrganizeRules::startAutomation()
{
    automationStarted_ = true;
}
