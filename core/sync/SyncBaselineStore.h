#pragma once
// The baselines of two-way tasks: one compact JSON file per task,
// "<folder>/<task UUID in upper case>.json" (the folder is "sync-state" in
// the application's folder). Blocking file work on the caller's thread.

#include "SyncBaseline.h"

#include "core/platform/PlatformError.h"

#include <QUrl>
#include <QUuid>

#include <expected>
#include <optional>

class SyncBaselineStore {
public:
    explicit SyncBaselineStore(const QUrl& folder) : folder_(folder) {}
    // "sync-state" in the application's folder.
    static SyncBaselineStore standard();

    const QUrl& folder() const { return folder_; }

    // Absent when the file is missing, unreadable or not a baseline.
    std::optional<SyncBaseline> load(const QUuid& taskID) const;
    // Makes the folder when missing and writes atomically.
    std::expected<void, PlatformError> save(const SyncBaseline& baseline, const QUuid& taskID) const;
    // Deletes the file; every error (a missing file among them) is ignored.
    void remove(const QUuid& taskID) const;

private:
    QByteArray filePath(const QUuid& taskID) const;

    QUrl folder_;
};
