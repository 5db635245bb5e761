#pragma once
// The running totals of one sftp transfer, fed with every progress line
// that parses. A line for a new name counts the previous file as finished;
// the last file of a run is never counted here: the owner decides at the
// end of the run how to count it.

#include "SFTPProgressLine.h"

#include <optional>

struct SFTPProgressTally {
    qint64 finishedBytes = 0;
    std::optional<SFTPProgressLine> current;
    int filesFinished = 0;

    void update(const SFTPProgressLine& with);
    // finishedBytes plus the bytes of the file in progress.
    qint64 transferredBytes() const;

    bool operator==(const SFTPProgressTally&) const = default;
};
