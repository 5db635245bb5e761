#pragma once
// The user's saved workspaces for the whole application and the two files
// they live in, both in the application's folder: "workspaces.json" (named
// workspaces, read once when the library is made) and "last-session.json"
// (the front window at the last quit; written only at quit, read only at
// start-up). The library creates no folder; its store does when it saves.
// Main thread only.

#include "core/workspace/WorkspaceSnapshot.h"
#include "core/workspace/WorkspaceStore.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <optional>

class WorkspaceLibrary : public QObject {
    Q_OBJECT
public:
    // The one library, made on first use from the application's folder.
    static WorkspaceLibrary& shared();

    // A library over the two files of `folder` (tests).
    explicit WorkspaceLibrary(const QString& folder, QObject* parent = nullptr);

    const QList<WorkspaceSnapshot>& workspaces() const { return workspaces_; }
    void setWorkspaces(const QList<WorkspaceSnapshot>& workspaces);
    const WorkspaceStore& store() const { return store_; }
    const QUrl& sessionURL() const { return sessionURL_; }

    // With a snapshot: the session file holds it alone. Without: the file is
    // removed. Failures are ignored; the previous file (or none) remains.
    void saveLastSession(const std::optional<WorkspaceSnapshot>& snapshot) const;

Q_SIGNALS:
    void workspacesChanged();

private:
    WorkspaceStore store_;
    QUrl sessionURL_;
    QList<WorkspaceSnapshot> workspaces_;
};
