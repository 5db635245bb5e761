#pragma once
// The manifest of one snapshot (".vorel-backup.json"): when its run started
// and finished, where each source folder came from, and what the run did.
// Plain value.
//
// JSON form: one indented object with sorted keys, dates as ISO 8601 text in
// UTC with whole seconds. Every key but "previous" is required when reading
// (a missing or mistyped one refuses the whole manifest); unknown keys are
// ignored; "previous" is left out when absent.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>

struct SnapshotInfo {
    QDateTime started{};
    QDateTime finished{};
    QMap<QString, QString> sources{}; // folder name in the snapshot -> source path
    int64_t fileCount = 0;
    int64_t bytesWritten = 0;
    int64_t linkedFiles = 0;
    bool usesHardLinks = false;
    std::optional<QString> previous{}; // the snapshot that was newest when the run started
    bool pinned = false;
    int64_t failedFiles = 0;
    int64_t changedDuringBackup = 0;

    QJsonObject toJson() const;
    static std::optional<SnapshotInfo> fromJson(const QJsonValue& value);

    // The manifest file's bytes, and their reading (absent when they do not decode).
    QByteArray encode() const;
    static std::optional<SnapshotInfo> decode(const QByteArray& bytes);

    bool operator==(const SnapshotInfo&) const = default;
};
