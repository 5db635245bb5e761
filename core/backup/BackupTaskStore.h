#pragma once
// The list of backup tasks in one JSON file ("backup-tasks.json" in the
// application's folder): an indented array of task objects, keys sorted.
//
// load() never fails: a missing file, one that does not parse and one in
// which any task does not decode all read as the empty list. Such a file is
// not lost: save() first renames what is there and does not decode to a
// dated copy beside it, then writes atomically, creating the folder. Blocking
// file work on the caller's thread.

#include "BackupTask.h"

#include "core/platform/PlatformError.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <expected>
#include <optional>

class BackupTaskStore {
public:
    explicit BackupTaskStore(const QUrl& fileURL) : fileURL_(fileURL) {}
    // "backup-tasks.json" in the application's folder.
    static BackupTaskStore standard();

    const QUrl& fileURL() const { return fileURL_; }

    QList<BackupTask> load() const;
    std::expected<void, PlatformError> save(const QList<BackupTask>& tasks) const;

    static QByteArray encode(const QList<BackupTask>& tasks);
    // Absent unless the bytes are one JSON array of tasks that all decode.
    static std::optional<QList<BackupTask>> decode(const QByteArray& bytes);

private:
    QUrl fileURL_{};
};
