#pragma once
// The state a two-way task left behind: every file (not folder; a package
// counts as a file) that was the same on both sides after its last two-way
// run that was neither cancelled nor left failures. The local planner asks
// it which side changed since. Plain value.
//
// JSON form (compact): {"files": {"<relative path>": {"size": integer,
// "modified": seconds since 1970 with fraction}}, "date": seconds since
// 1970}; all four keys required, others ignored. A path that is not UTF-8
// is written with its lone-surrogate escapes and reads back unchanged.

#include "FileStamp.h"
#include "SyncTask.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

struct SyncBaseline {
    struct Stamp {
        qint64 size = 0;
        QDateTime modified; // UTC
        bool operator==(const Stamp&) const = default;
    };

    QHash<QString, Stamp> files; // relative path ("/"-separated, decodePath form) -> stamp
    QDateTime date;              // when it was built

    // Scans the task's source and then its target (its leave-out patterns,
    // hidden items as the task says) and keeps every file that is the same
    // on both sides. Absent when either scan was cancelled; a folder that
    // cannot be read records none of its files.
    static std::optional<SyncBaseline> build(const SyncTask& task, const std::function<bool()>& isCancelled);

    // Whether the file differs from its stamp: no stamp, no current file, a
    // size that differs, or dates more than 2 seconds apart (2.0 exactly is
    // unchanged; no wider window for coarse file systems).
    bool changed(const QString& path, const std::optional<FileStamp>& current) const;
    bool contains(const QString& path) const { return files.contains(path); }
    // Whether any stamped path lies below the folder. Linear in the number of files.
    bool containsItems(const QString& under) const;

    QByteArray encode() const;
    static std::optional<SyncBaseline> decode(const QByteArray& bytes);

    bool operator==(const SyncBaseline&) const = default;
};
