#pragma once
// The state of a running local copy or move as the engine reports it; the
// operation queue publishes it and the transfer panel draws it.

#include "FailureKind.h"

#include <QString>

#include <cstdint>
#include <optional>

struct TransferProgress {
    // Present while the run waits for a full volume to get space or a vanished
    // volume to come back.
    struct Stall {
        FailureKind kind = FailureKind::noSpace; // the engine sets volumeGone or noSpace
        std::optional<QString> volumeName;       // last path component of the volume's mount point

        bool operator==(const Stall&) const = default;
    };

    int64_t completedItems = 0;             // finished so far, arrived or failed
    int64_t totalItems = 0;                 // items to transfer in this run
    int64_t completedBytes = 0;             // including the item in progress
    std::optional<int64_t> totalBytes;      // absent when sizes are not measured
    std::optional<QString> currentName;     // the item in progress
    std::optional<QString> currentFile;     // the file of that item that finished last (relative to its source)
    int64_t completedFiles = 0;             // regular files finished (each item adds at least 1)
    std::optional<Stall> stall;
    // Present while a file another program may be writing is read a second
    // time, to confirm that its copy holds one version: how far that read is.
    struct Check {
        int64_t bytes = 0; // read again so far
        int64_t of = 0;    // the file's size

        bool operator==(const Check&) const = default;
    };
    std::optional<Check> checking;

    TransferProgress() = default;
    TransferProgress(int64_t totalItems, std::optional<int64_t> totalBytes);

    // For a progress bar: bytes done of a positive byte total (capped at 1),
    // else items done of the item total (not capped), else 1.
    double fraction() const;

    bool operator==(const TransferProgress&) const = default;
};
