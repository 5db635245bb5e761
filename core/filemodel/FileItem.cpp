/*
 * Builds the value record for one file or folder and hashes it. The URL route gathers raw name,
 * status, writability and optional tags itself, then hands them to the same assembly step that
 * folder listings call with facts they already hold. Values that could not be read stay at the
 * record's defaults.
 */
#include "FileItem.h"

#include "FileTypeLookup.h"
#include "FinderTags.h"
#include "ShownName.h"
#include "core/platform/LocalURL.h"

#include <QFile>
#include <QHashFunctions>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <fcntl.h>
#include <unistd.h>

FileItem FileItem::fromURL(const QUrl& url, bool readTags)
{
    const QByteArray path = LocalURL::path(url);
    QByteArrayView trimmed(path);
    // "/a/b/" yields the name "b"; a lone "/" is kept and yields an empty name. The name is a view
    // into path, which must outlive it.
    while (trimmed.size() > 1 && trimmed.endsWith('/'))
        trimmed.chop(1);
    const QByteArrayView rawName = trimmed.sliced(trimmed.lastIndexOf('/') + 1);

    std::optional<FileStat> status;
    bool writable = true;
    if (!path.isEmpty()) {
        if (std::expected<FileStat, int> result = FileStat::of(path))
            status = *result;
        writable = isWritableAt(AT_FDCWD, path.constData());
    }
    QList<FinderTag> tags;
    if (readTags && !path.isEmpty())
        tags = FinderTags::tags(path);
    return fromStatus(url, rawName, status, writable, std::move(tags));
}

FileItem FileItem::fromStatus(const QUrl& url, QByteArrayView rawName, const std::optional<FileStat>& status,
                              bool isWritable, QList<FinderTag> tags)
{
    FileItem item;
    item.url = url;
    // ASCII bytes mean the same in Latin-1 and UTF-8, so such names skip ShownName. The cast
    // matters where char is signed: bytes from 0x80 up would be negative and pass.
    const bool ascii = std::all_of(rawName.begin(), rawName.end(), [](char c) { return uchar(c) < 0x80; });
    item.name = ascii ? QString::fromLatin1(rawName) : ShownName::ofBytes(rawName);
    item.tags = std::move(tags);
    item.isWritable = isWritable;
    if (!status)
        return item;

    item.kind = itemKindOf(*status, rawName);
    if (item.kind == ItemKind::file)
        item.byteSize = qint64(status->size);
    item.modifiedAt = status->modified.toDateTime();
    if (status->born)
        item.addedAt = status->born->toDateTime();
    item.typeDescription = FileTypeLookup::forItem(rawName, item.kind, status->type).description;
    return item;
}

bool FileItem::isWritableAt(int dirFd, const char* name)
{
    if (::faccessat(dirFd, name, W_OK, AT_EACCESS) == 0)
        return true;
    // Only these errors count as a refusal; ENOENT, as for a dangling link, still gives true.
    return errno != EACCES && errno != EROFS && errno != EPERM && errno != ETXTBSY;
}

size_t qHash(const FileItem& item, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, item.url);
    seed = combine(seed, item.name);
    seed = combine(seed, int(item.kind));
    seed = combine(seed, item.byteSize.value_or(-1));
    // An absent date hashes as the smallest qint64, so it stays apart from the epoch, which is 0.
    seed = combine(seed, item.modifiedAt ? item.modifiedAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min());
    seed = combine(seed, item.addedAt ? item.addedAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min());
    // Absent and empty descriptions hash alike, though operator== tells them apart; that costs
    // only a collision.
    seed = combine(seed, item.typeDescription.value_or(QString()));
    seed = combine(seed, int(item.cloudState));
    for (const FinderTag& tag : item.tags)
        seed = combine(seed, tag);
    seed = combine(seed, item.isWritable);
    return seed;
}
