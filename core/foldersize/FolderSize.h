#pragma once
// The measured size of a folder or item: bytes of the counted files, how many
// files, and how many items or folders could not be read. Adds field by
// field. JSON: {"bytes": n, "fileCount": n, "unreadableCount": n}; all three
// keys are required when reading, other keys are ignored.

#include <QJsonObject>

#include <cstdint>
#include <optional>

struct FolderSize {
    int64_t bytes = 0;
    int64_t fileCount = 0;
    int64_t unreadableCount = 0;

    FolderSize& operator+=(const FolderSize& other)
    {
        bytes += other.bytes;
        fileCount += other.fileCount;
        unreadableCount += other.unreadableCount;
        return *this;
    }
    friend FolderSize operator+(FolderSize a, const FolderSize& b) { return a += b; }
    bool operator==(const FolderSize&) const = default;

    QJsonObject toJson() const;
    // Absent when a key is missing or not an integer.
    static std::optional<FolderSize> fromJson(const QJsonValue& value);
};
