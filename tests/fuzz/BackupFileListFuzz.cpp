// Fuzzes the reader of a snapshot's file list: every line that decodes is
// written back as one line that decodes to the same entry, so that names on
// disk that are not UTF-8 survive; a damaged line costs only itself.
#include "core/backup/BackupEntry.h"

#include <QByteArray>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<BackupEntry> entries = BackupEntry::decodeList(bytes);
    for (const BackupEntry& entry : entries) {
        const QByteArray line = entry.encodeLine();
        if (line.contains('\n'))
            std::abort();
        const std::optional<BackupEntry> back = BackupEntry::decodeLine(line);
        if (!back || back->path != entry.path || back->sha256 != entry.sha256 || back->size != entry.size
            || back->linkTarget != entry.linkTarget
            || !(back->modified == entry.modified || (std::isnan(back->modified) && std::isnan(entry.modified))))
            std::abort();
    }
    if (BackupEntry::decodeList(BackupEntry::encodeList(entries)).size() != entries.size())
        std::abort();
    return 0;
}
