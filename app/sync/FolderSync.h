#pragma once
// The application's folder-sync service: made on first use and kept for the
// life of the application. Holds no tasks until folder sync is built.
// Main thread only.

#include <QObject>
#include <QUuid>

#include <optional>

class FolderSync : public QObject {
    Q_OBJECT
public:
    static FolderSync& shared();

    // The task the Folder Sync window is asked to check once it looks;
    // each change is announced, the window takes the value and clears it.
    std::optional<QUuid> pendingCheck() const { return pendingCheck_; }
    void setPendingCheck(const std::optional<QUuid>& id);

Q_SIGNALS:
    void pendingCheckChanged();

private:
    FolderSync() = default;

    std::optional<QUuid> pendingCheck_;
};
