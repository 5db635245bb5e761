#pragma once
// One JSON file holding an array of workspace snapshots ("workspaces.json",
// "last-session.json"). No cache: every operation reads the file anew and
// writes it whole, atomically, creating its folder first. Synchronous, on
// the caller's thread; callers use it from the GUI thread, one at a time.
//
// Reading never fails: a missing file, a file that is not an array of
// snapshots, or one bad snapshot anywhere reads as an empty list. A file
// that exists but does not read is set aside (a dated copy beside it) before
// any save replaces it, so one bad entry never erases the saved workspaces.
//
// Written form: indented, the keys of every object in ascending order, "/"
// escaped as "\/" inside strings, UUIDs upper-case, dates to the second in UTC.

#include "WorkspaceSnapshot.h"

#include "core/platform/PlatformError.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <expected>

class WorkspaceStore {
public:
    explicit WorkspaceStore(QUrl fileURL) : fileURL_(std::move(fileURL)) {}

    const QUrl& fileURL() const { return fileURL_; }

    QList<WorkspaceSnapshot> load() const;
    std::expected<void, PlatformError> save(const QList<WorkspaceSnapshot>& snapshots) const;
    // Drops every entry with the snapshot's name (ignoring case) or its id,
    // appends it, sorts by name (numeric, case-insensitive, stable), saves.
    std::expected<QList<WorkspaceSnapshot>, PlatformError> upsert(const WorkspaceSnapshot& snapshot) const;
    // Drops every entry with that id, keeps the order of the rest, saves
    // (also when nothing matched).
    std::expected<QList<WorkspaceSnapshot>, PlatformError> remove(const QUuid& id) const;

    // The file's bytes for a list; the decoder of such bytes (nothing when
    // anything in them fails).
    static QByteArray encode(const QList<WorkspaceSnapshot>& snapshots);
    static std::optional<QList<WorkspaceSnapshot>> decode(const QByteArray& bytes);

private:
    QUrl fileURL_;
};
