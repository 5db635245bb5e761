#pragma once
// How one backup run ended and what it did, as the operation queue and the
// backup card read it. A plain value.

#include "BackupProblem.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <optional>

struct BackupResult {
    struct Outcome {
        enum class Kind {
            failed,    // message: what went wrong
            problem,   // problem: found before anything was copied; message: its user text
            completed,
            cancelled,
        };
        Kind kind = Kind::completed;
        QString message{};
        std::optional<BackupProblem> problem{}; // set for problem only

        static Outcome completedRun() { return {Kind::completed, {}, std::nullopt}; }
        static Outcome cancelledRun() { return {Kind::cancelled, {}, std::nullopt}; }
        static Outcome failedRun(const QString& message) { return {Kind::failed, message, std::nullopt}; }
        static Outcome ofProblem(const BackupProblem& problem) { return {Kind::problem, problem.message(), problem}; }

        bool operator==(const Outcome&) const = default;
    };

    Outcome outcome{};
    std::optional<QUrl> snapshot{}; // the finished snapshot folder; completed runs only
    QStringList failures{};       // one text per item that could not be backed up
    QStringList verifyFailures{}; // one path per copied file that did not read back the same
    QStringList removedUnfinished{}; // unfinished folders of earlier runs this run removed
    int64_t filesTotal = 0;
    int64_t filesWritten = 0;
    int64_t filesLinked = 0;
    int64_t bytesWritten = 0;
    int64_t changedDuringBackup = 0;
    bool usesHardLinks = false;

    // Completed without a single failure: its card may leave by itself.
    bool completedCleanly() const { return outcome.kind == Outcome::Kind::completed && failures.isEmpty(); }

    bool operator==(const BackupResult&) const = default;
};
