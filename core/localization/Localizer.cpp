#include "Localizer.h"

#include <mutex>
#include <shared_mutex>

namespace {
std::shared_mutex& hookMutex()
{
    static std::shared_mutex mutex;
    return mutex;
}

Localizer::Lookup& hook()
{
    static Localizer::Lookup lookup;
    return lookup;
}
} // namespace

namespace Localizer {

QString lookup(const QString& key)
{
    Lookup current;
    {
        std::shared_lock lock(hookMutex());
        current = hook();
    }
    return current ? current(key) : key;
}

void setLookup(Lookup lookup)
{
    std::unique_lock lock(hookMutex());
    hook() = std::move(lookup);
}

} // namespace Localizer
