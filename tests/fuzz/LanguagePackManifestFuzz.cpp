// Fuzzes the reading of a language pack's "pack.json" and the code check.
#include "core/localization/LanguagePackLoader.h"
#include "core/localization/LanguagePackManifest.h"
#include "core/localization/LanguageResolver.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<LanguagePackManifest> manifest = LanguagePackManifest::fromJson(json);
    if (!manifest)
        return 0;
    // An accepted code must have a canonical form that is a single path component, so one with a
    // slash, or "." or "..", aborts.
    if (LanguagePackLoader::isValidCode(manifest->code)) {
        const QString folder = LanguageResolver::canonicalCode(manifest->code);
        if (folder.contains(u'/') || folder == u"." || folder == u"..")
            std::abort();
    }
    // Also runs for codes the check above refused.
    LanguageResolver::fallbackChain(manifest->code);
    // Both sides are optionals, so a failed second read gives nullopt, which differs from the held
    // manifest and aborts too.
    if (LanguagePackManifest::fromJson(manifest->toJson()) != manifest)
        std::abort();
    return 0;
}
