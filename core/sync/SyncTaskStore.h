#pragma once
// The list of sync tasks in one JSON file ("sync-tasks.json" in the
// application's folder): an indented array of task objects, keys sorted.
//
// load() never fails: a missing file, one that does not parse and one in
// which any task does not decode all read as the empty list. Such a file is
// not lost: save() first renames what is there and does not decode to a
// dated copy beside it (never overwritten), then writes atomically, so a
// crash leaves the old list or the new one. Blocking file work on the
// caller's thread.

#include "SyncTask.h"

#include "core/platform/PlatformError.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <expected>
#include <optional>

class SyncTaskStore {
public:
    explicit SyncTaskStore(const QUrl& fileURL) : fileURL_(fileURL) {}
    // "sync-tasks.json" in the application's folder.
    static SyncTaskStore standard();

    const QUrl& fileURL() const { return fileURL_; }

    QList<SyncTask> load() const;
    std::expected<void, PlatformError> save(const QList<SyncTask>& tasks) const;

    static QByteArray encode(const QList<SyncTask>& tasks);
    // Absent unless the bytes are one JSON array of tasks that all decode.
    static std::optional<QList<SyncTask>> decode(const QByteArray& bytes);

private:
    QUrl fileURL_;
};
