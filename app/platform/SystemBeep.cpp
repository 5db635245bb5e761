/*
 * Sends the application's alert through one replaceable hook, which starts empty and so leaves
 * QApplication::beep as the default.
 */
#include "SystemBeep.h"

#include <QApplication>

namespace {

std::function<void()>& beepHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void SystemBeep::beep()
{
    if (const auto& hook = beepHook())
        hook();
    else
        QApplication::beep();
}

void SystemBeep::setHook(std::function<void()> hook)
{
    beepHook() = std::move(hook);
}
