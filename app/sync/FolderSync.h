#pragma once
// The application's folder-sync service: made on first use and kept for the
// life of the application. Holds no tasks until folder sync is built.
// Main thread only.

#include <QList>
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

    // How many items each of a task's last runs moved into an archive,
    // oldest first, at most removalHistoryLength: "sync.removals.<id>" in the
    // standard user defaults. A missing or damaged history reads as empty.
    static QList<qint64> removalHistory(const QUuid& of);
    // Appends a run's count, dropping the oldest beyond removalHistoryLength.
    static void recordRemovals(qint64 count, const QUuid& task);
    static constexpr qsizetype removalHistoryLength = 5;

Q_SIGNALS:
    void pendingCheckChanged();

private:
    FolderSync() = default;

    std::optional<QUuid> pendingCheck_;
};
