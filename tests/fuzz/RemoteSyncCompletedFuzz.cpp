// The output of an sftp batch that stopped, as the remote sync reads it to
// tell which items reached the server: only paths of the completion table
// come back, and never the item whose line was echoed last.
#include "core/sync/RemoteSyncPlanner.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const RemoteSyncPlanner::CompletionTable table{
        {QStringLiteral("a"), QStringLiteral("rename -l \"/r/.vorel-up-1-a\" \"/r/a\"")},
        {QStringLiteral("b"), QStringLiteral("rename -l \"/r/b\" \"/r/.vorel-sync-archive/x/b\"")},
        {QStringLiteral("c"), QStringLiteral("-mkdir \"/r/c\"")},
    };
    const QString output = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QSet<QString> complete = RemoteSyncPlanner::completedCommands(output, table);
    for (const QString& path : complete)
        if (!table.contains(path))
            __builtin_trap();
    // With the prompt nowhere in the output, nothing is complete.
    if (!output.contains(QStringLiteral("sftp> ")) && !complete.isEmpty())
        __builtin_trap();
    return 0;
}
