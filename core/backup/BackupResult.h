#pragma once
// How one backup run ended and what it did, as the operation queue and the
// backup card read it. A plain value.

#include <QString>
#include <QStringList>

#include <cstdint>

struct BackupResult {
    struct Outcome {
        enum class Kind {
            failed,    // message: what went wrong
            problem,   // message: the user text of the problem found before the run
            completed,
            cancelled,
        };
        Kind kind = Kind::completed;
        QString message;

        bool operator==(const Outcome&) const = default;
    };

    Outcome outcome;
    QStringList failures;       // one text per item that could not be backed up
    QStringList verifyFailures; // one text per file that failed the check after the run
    int64_t filesTotal = 0;
    int64_t filesWritten = 0;
    int64_t filesLinked = 0;
    int64_t bytesWritten = 0;
    int64_t changedDuringBackup = 0;

    // Completed without a single failure: its card may leave by itself.
    bool completedCleanly() const { return outcome.kind == Outcome::Kind::completed && failures.isEmpty(); }

    bool operator==(const BackupResult&) const = default;
};
