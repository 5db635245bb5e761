// The output of `git status --porcelain=v2 -z --branch`, as the git status
// loader hands it to the parser, then looked up the way the file lists do.
#include "core/git/GitStatusParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray output(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const GitStatus status = GitStatusParser::parse(output);

    if (status.changedFileCount() > status.files.size())
        __builtin_trap();
    for (auto entry = status.files.cbegin(); entry != status.files.cend(); ++entry)
        if (status.code(entry.key(), false) != entry.value() || status.code(entry.key(), true) != entry.value())
            __builtin_trap();
    // Folders are relative paths below the top level, never the top level or "/" itself.
    for (const QString& folder : status.changedFolders)
        if (folder.isEmpty() || folder == QStringLiteral("/") || !status.code(folder, true))
            __builtin_trap();
    return 0;
}
