// The shipped release notes and the update feed: whatever reads gives
// well-formed versions newest first, languages with at least one non-blank
// trimmed line, and a feed address on our own https hosts.
#include "core/release/ReleaseInfo.h"
#include "core/release/ReleaseNotes.h"

#include <cstddef>
#include <cstdint>

namespace {

// Feeds the same bytes to two readers, the update feed's and the release notes', and traps when a
// result breaks its rules. The feed check comes first and does not end the run, so the notes are
// tried whether or not it read. This helper judges one list of lines: blank text such as "  "
// fails because trimming changes it, while an empty list passes.
bool fuzzLinesSound(const QStringList& lines)
{
    for (const QString& line : lines)
        if (line.isEmpty() || line != line.trimmed())
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const std::optional<ReleaseInfo> info = ReleaseInfo::parse(bytes)) {
        if (!ReleaseVersion::isWellFormed(info->version) || info->downloadURL.scheme() != QStringLiteral("https")
            || !ReleaseInfo::allowedDownloadHosts().contains(info->downloadURL.host().toLower()))
            __builtin_trap();
    }
    const std::optional<ReleaseNotes> notes = ReleaseNotes::parse(bytes);
    if (!notes)
        return 0;
    for (qsizetype i = 0; i < notes->releases.size(); ++i) {
        const ReleaseNotes::Release& release = notes->releases.at(i);
        if (!ReleaseVersion::isWellFormed(release.version) || release.texts.isEmpty())
            __builtin_trap();
        // The first release has nothing before it, so comparing starts at index 1.
        if (i > 0 && ReleaseInfo::isVersion(release.version, notes->releases.at(i - 1).version))
            __builtin_trap();
        // Single sections may be empty, but not all the texts of a language together.
        for (const ReleaseNotes::Texts& texts : release.texts)
            if (texts.isEmpty() || !fuzzLinesSound(texts.added) || !fuzzLinesSound(texts.changed)
                || !fuzzLinesSound(texts.fixed))
                __builtin_trap();
        // With no lower bound, the range up to this version must hold at least one release.
        if (notes->releasesBetween(std::nullopt, release.version).isEmpty())
            __builtin_trap();
    }
    return 0;
}
