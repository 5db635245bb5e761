// Workspace files as they lie on disk ("workspaces.json", "last-session.json"):
// whatever decodes must write bytes that decode again and write back the same
// (a stored address may be normalised once, never lost), and cleaning a
// decoded snapshot must give two panes, a tab in each and indexes inside them.
#include "core/workspace/WorkspaceStore.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QList<WorkspaceSnapshot>> list = WorkspaceStore::decode(bytes);
    if (!list)
        return 0;
    const QByteArray written = WorkspaceStore::encode(*list);
    const std::optional<QList<WorkspaceSnapshot>> again = WorkspaceStore::decode(written);
    if (!again || again->size() != list->size() || WorkspaceStore::encode(*again) != written)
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
