#pragma once
// The baselines of two-way tasks: one compact JSON file per task,
// "<folder>/<task UUID in upper case>.json" (the folder is "sync-state" in
// the application's folder). Blocking file work on the caller's thread.
//
// Beside it, "<task UUID>.prior.json" keeps the baseline that the task's
// last run to save one replaced, so that an undo of that run can put it
// back: the replaced baseline's own object with the key "run" (the run's
// UUID) added, or only that key when the task had none. One such file per
// task: a later run's save takes its place.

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
    // The same for the baseline a run left, first keeping the one it
    // replaces for that run's undo (putBackBefore). A run that saves again
    // (a retry of its copies) keeps what it replaced the first time.
    std::expected<void, PlatformError> save(const SyncBaseline& baseline, const QUuid& taskID,
                                            const QUuid& runID) const;
    // The undo of a run: the baseline kept for it takes the task's baseline's
    // place; where none was kept for that run (the task had none before it,
    // a later run saved its own since, or the run saved none), the task's
    // baseline is deleted, so the next plan treats each file that differs
    // as a conflict.
    void putBackBefore(const QUuid& taskID, const QUuid& runID) const;
    // Deletes the file and the one kept beside it; every error (a missing
    // file among them) is ignored.
    void remove(const QUuid& taskID) const;

private:
    QByteArray filePath(const QUuid& taskID) const;
    QByteArray priorPath(const QUuid& taskID) const;
    // Whether the kept baseline (its file's bytes) was kept for this run.
    static bool keptFor(const QByteArray& prior, const QUuid& runID);

    QUrl folder_;
};
