#pragma once
// The failure of an sftp run that got as far as running sftp: one line for
// the user and everything sftp printed up to its end (progress lines left
// out), from which callers learn how far the batch got.

#include "SFTPError.h"

#include <QString>

#include <variant>

struct SFTPRunFailure {
    QString message; // one line, shown as it is
    QString output;  // the run's output at its end
    // sftp ended otherwise than by a batch line failing (status 1): killed
    // by a signal, or fatal (255), as when the connection broke off.
    bool endedAbruptly = false;

    QString localizedDescription() const { return message; }

    bool operator==(const SFTPRunFailure&) const = default;
};

// What a progress run can fail with: a refusal before sftp starts
// (SFTPError), or sftp's own failure.
using SFTPRunError = std::variant<SFTPError, SFTPRunFailure>;

inline QString localizedDescription(const SFTPRunError& error)
{
    return std::visit([](const auto& failure) { return failure.localizedDescription(); }, error);
}
