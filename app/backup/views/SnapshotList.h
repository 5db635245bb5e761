#pragma once
// The sheet that lists one backup task's snapshots, newest first, read from
// the disk anew whenever the service announces a change: each with its pin
// symbol, date and counts, "Open" (shows the folder in an explorer window;
// the sheet stays), "Check" (reads it back with a new engine; the service
// shows the outcome), "Pin"/"Unpin" and the delete button, which asks
// first. "Close" (Escape) calls onClose. Main thread only.

#include "app/backup/Backups.h"
#include "app/looks/ToolWindowKit.h"
#include "core/backup/Snapshot.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

class SnapshotList final : public QDialog {
    Q_OBJECT
public:
    using OpenFolder = std::function<void(const QUrl& folder)>;

    SnapshotList(Backups& model, const BackupTask& task, std::function<void()> onClose, OpenFolder openFolder,
                 QWidget* parent = nullptr);

    const BackupTask& task() const { return task_; }

    // "Open", "Check", the pin and the delete button of one snapshot.
    void open(const Snapshot& snapshot);
    void check(const Snapshot& snapshot);
    void togglePin(const Snapshot& snapshot);
    void confirmDelete(const Snapshot& snapshot);

    // The row widgets, newest first; each named after its snapshot. Inside a
    // row: "symbol" (its tooltip is the symbol's name), "date", "counts",
    // "open", "check", "pin" and "delete".
    QList<QWidget*> rows() const;
    QLabel* emptyText() const { return empty_; }
    QPushButton* closeButton() const { return close_; }

protected:
    void reject() override;

private:
    void rebuild();
    QWidget* makeRow(const Snapshot& snapshot);

    QPointer<Backups> model_;
    BackupTask task_;
    std::function<void()> onClose_;
    OpenFolder openFolder_;
    QLabel* empty_ = nullptr;
    ToolWindowKit::RowList rowList_;
    QPushButton* close_ = nullptr;
};
