// The listing text a server sends for an FTP list run, as curl prints it.
#include "core/remote/FTPListing.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString listing = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const RemoteEntry& entry : FTPListing::parse(listing))
        if (entry.name.isEmpty() || entry.name == QStringLiteral(".") || entry.name == QStringLiteral("..")
            || entry.name.contains(u'\n') || entry.name.contains(u'\r')
            || (entry.kind == RemoteEntry::Kind::folder && entry.permissions.isEmpty() && entry.size != 0))
            __builtin_trap();
    return 0;
}
