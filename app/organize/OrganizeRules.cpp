#include "OrganizeRules.h"

#include "app/schedule/Scheduler.h"

OrganizeRules& OrganizeRules::shared()
{
    static OrganizeRules* service = new OrganizeRules;
    return *service;
}

void OrganizeRules::startAutomation()
{
    automationStarted_ = true;
    Scheduler::shared().start(); // once: later calls leave the one timer running
}
