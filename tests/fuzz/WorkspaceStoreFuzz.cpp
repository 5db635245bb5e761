// Workspace files as they lie on disk ("workspaces.json", "last-session.json"):
// whatever decodes must write back to bytes that decode to the same list, and
// cleaning a decoded snapshot must give two panes, a tab in each and indexes
// inside them.
#include "workspace/WorkspaceStore.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QList<WorkspaceSnapshot>> list = WorkspaceStore::decode(bytes);
    if (!list)
        return 0;
    const std::optional<QList<WorkspaceSnapshot>> again = WorkspaceStore::decode(WorkspaceStore::encode(*list));
    if (!again || *again != *list)
        __builtin_trap();
    for (const WorkspaceSnapshot& snapshot : *list) {
        const WorkspaceSnapshot clean = snapshot.sanitized(QUrl::fromLocalFile(QStringLiteral("/home/u")),
                                                           [](const QString& path) { return path.size() % 2 == 0; });
        if (clean.panes.size() < 2 || clean.activePane < 0 || clean.activePane > 1)
            __builtin_trap();
        for (const WorkspaceSnapshot::Pane& pane : clean.panes)
            if (pane.tabs.isEmpty() || pane.activeTab < 0 || pane.activeTab >= pane.tabs.size())
                __builtin_trap();
    }
    return 0;
}
