// The output of an sftp batch run, as the SFTP browser hands it to the
// listing reader, then each line read on its own.
#include "core/remote/SFTPListing.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString output = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QList<RemoteEntry>& listing : SFTPListing::parseBatchOutput(output))
        for (const RemoteEntry& entry : listing)
            if (entry.name.isEmpty() || entry.name == QStringLiteral(".") || entry.name == QStringLiteral("..")
                || entry.name.contains(u'\n') || entry.permissions.isEmpty())
                __builtin_trap();
    for (QStringView line : QStringView(output).tokenize(u'\n'))
        if (const std::optional<RemoteEntry> entry = SFTPListing::entry(line))
            if (!line.endsWith(entry->name) && entry->kind != RemoteEntry::Kind::link)
                __builtin_trap();
    return 0;
}
