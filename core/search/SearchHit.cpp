/*
 * Builds a search hit from a file URL and hashes hits. The identity, URL and shown name are filled
 * in before the status is asked for, so a hit whose status cannot be read still carries them. A
 * readable status then adds the kind, size and date.
 */
#include "SearchHit.h"

#include "core/filemodel/ShownName.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"

#include <QFile>
#include <QHashFunctions>

#include <cerrno>
#include <limits>

namespace {

// A lone low surrogate: how a URL's path holds a byte that is not UTF-8.
bool holdsStrayBytes(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A low surrogate right after a high one is half of an ordinary character beyond U+FFFF
        // and does not count.
        if (text[i].isLowSurrogate() && (i == 0 || !text[i - 1].isHighSurrogate()))
            return true;
    }
    return false;
}

} // namespace

QString SearchHit::folderPath() const
{
    return fileURL.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash).path();
}

SearchHit SearchHit::fromFileURL(const QUrl& fileURL)
{
    SearchHit hit;
    hit.stableID = fileURL.path();
    hit.fileURL = fileURL;
    const QByteArray path = LocalURL::path(fileURL);
    hit.displayName = fileURL.fileName();
    // A name that is not UTF-8 is shown decoded, its stray bytes as
    // replacement characters, like the listings show it.
    if (holdsStrayBytes(hit.displayName))
        hit.displayName = ShownName::ofBytes(path.mid(path.lastIndexOf('/') + 1));

    // An empty path skips the query and counts as nothing there, so the hit turns out stale.
    const std::expected<FileStat, int> status =
        path.isEmpty() ? std::unexpected(ENOENT) : FileStat::of(path);
    if (!status) {
        // ENOTDIR means a parent in the path is not a folder, so nothing can be at the path
        // either.
        const bool gone = status.error() == ENOENT || status.error() == ENOTDIR;
        hit.indexStatus = gone ? IndexStatus::stale : IndexStatus::inaccessible;
        return hit;
    }
    const qsizetype slash = path.lastIndexOf('/');
    hit.kind = itemKindOf(*status, QByteArrayView(path).sliced(slash + 1));
    if (hit.kind == ItemKind::file)
        hit.byteSize = qint64(status->size);
    hit.modifiedAt = status->modified.toDateTime();
    hit.indexStatus = IndexStatus::current;
    return hit;
}

size_t qHash(const SearchHit& hit, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, hit.stableID);
    seed = combine(seed, hit.fileURL);
    seed = combine(seed, hit.displayName);
    seed = combine(seed, int(hit.kind));
    seed = combine(seed, hit.byteSize.value_or(-1));
    // Equal dates are the same moment whatever their time zone, so hashing the moment keeps equal
    // hits on equal hashes.
    seed = combine(seed, hit.modifiedAt ? hit.modifiedAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min());
    seed = combine(seed, int(hit.indexStatus));
    return seed;
}
