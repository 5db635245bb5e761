#pragma once
// The progress of a running backup, as its engine reports it.

#include <QString>

#include <cstdint>
#include <optional>

struct BackupProgress {
    enum class Phase { scanning, copying, verifying, finishing };

    Phase phase = Phase::scanning;
    int64_t filesDone = 0;
    int64_t filesTotal = 0;
    int64_t bytesDone = 0;
    int64_t bytesTotal = 0;
    std::optional<QString> current; // the item being worked on

    bool operator==(const BackupProgress&) const = default;
};
