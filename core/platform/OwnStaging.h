#pragma once
// The hidden work items the program's own jobs make beside the user's items
// while they run, and rename into place or remove when they end: a copy's or
// a download's temporary (".vorel-" + a UUID + "-" + the name), a compress
// job's archive (".vorel-zip-"), an extraction's work folder
// (".vorel-extract-"), a server download's staging folder (".vorel-sftp-",
// ".vorel-s3-"), a rename's or a save's temporary (".vorel-rename-",
// ".vorel-save-"), an upload's staging item (".vorel-up-") and the probes
// that test what a disk takes (".vorel-probe-", ".vorel-case-probe-",
// ".vorel-link-test-"). What the program keeps for the user under a
// ".vorel-" name (".vorel-replaced", ".vorel-sync-archive", a backup's
// lists) is no staging item.

#include <array>
#include <string_view>

namespace OwnStaging {

inline bool isUuidText(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// Whether a name (bytes on disk) is one of those work items.
inline bool isStagingName(std::string_view name)
{
    constexpr std::string_view prefix = ".vorel-";
    if (!name.starts_with(prefix))
        return false;
    const std::string_view rest = name.substr(prefix.size());
    constexpr std::array<std::string_view, 10> kinds{"zip-",  "extract-", "sftp-",  "s3-",         "rename-",
                                                     "save-", "up-",      "probe-", "case-probe-", "link-test-"};
    for (const std::string_view kind : kinds)
        if (rest.size() > kind.size() && rest.starts_with(kind))
            return true;
    return rest.size() > 37 && rest[36] == '-' && isUuidText(rest.substr(0, 36));
}

} // namespace OwnStaging
