/*
 * Keeps two replaceable callbacks behind one reader-writer lock and falls back to the key or to
 * "en" while none is set.
 */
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

Localizer::Language& languageHook()
{
    static Localizer::Language language;
    return language;
}
} // namespace

namespace Localizer {

QString lookup(const QString& key)
{
    // The callback is copied under the lock and called after its release; if it were called while
    // locked, a callback that installs a new one would deadlock.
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

QString language()
{
    Language current;
    {
        std::shared_lock lock(hookMutex());
        current = languageHook();
    }
    return current ? current() : QStringLiteral("en");
}

void setLanguage(Language language)
{
    std::unique_lock lock(hookMutex());
    languageHook() = std::move(language);
}

} // namespace Localizer
