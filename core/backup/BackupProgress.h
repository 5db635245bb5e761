#pragma once
// The progress of a running backup, as its engine reports it.

#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>

struct BackupProgress {
    enum class Phase { scanning, copying, verifying, finishing };

    Phase phase = Phase::scanning;
    int64_t filesDone = 0;
    int64_t filesTotal = 0;
    int64_t bytesDone = 0;  // bytes copied so far in this run
    int64_t bytesTotal = 0; // bytes the run has to copy (all files it cannot share)
    std::optional<QString> current{}; // the item being worked on, or the last one

    // The share done: by bytes when there are any to copy (at most 1), else
    // by files (not capped), else 0.
    double fraction() const
    {
        if (bytesTotal > 0)
            return std::min(1.0, double(bytesDone) / double(bytesTotal));
        if (filesTotal > 0)
            return double(filesDone) / double(filesTotal);
        return 0.0;
    }

    bool operator==(const BackupProgress&) const = default;
};
