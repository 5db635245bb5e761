/*
 * Holds the saved workspaces in memory and announces when the list changes. setWorkspaces writes
 * no file: the caller changes the store first and hands over the resulting list.
 */
#include "WorkspaceLibrary.h"

#include "core/platform/AppPaths.h"
#include "core/platform/FileOps.h"

#include <unistd.h>

WorkspaceLibrary& WorkspaceLibrary::shared()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static WorkspaceLibrary* library = new WorkspaceLibrary(AppPaths::appSupport());
    return *library;
}

WorkspaceLibrary::WorkspaceLibrary(const QString& folder, QObject* parent)
    : QObject(parent)
    , store_(QUrl::fromLocalFile(folder + QStringLiteral("/workspaces.json")))
    , sessionURL_(QUrl::fromLocalFile(folder + QStringLiteral("/last-session.json")))
    , workspaces_(store_.load())
{
}

void WorkspaceLibrary::setWorkspaces(const QList<WorkspaceSnapshot>& workspaces)
{
    // An equal list emits nothing, which spares the listeners a needless reload.
    if (workspaces_ == workspaces)
        return;
    workspaces_ = workspaces;
    Q_EMIT workspacesChanged();
}

void WorkspaceLibrary::saveLastSession(const std::optional<WorkspaceSnapshot>& snapshot) const
{
    const WorkspaceStore session(sessionURL_);
    if (!snapshot) {
        ::unlink(FileOps::encodePath(sessionURL_.toLocalFile()).constData());
        return;
    }
    (void)session.save({*snapshot});
}
