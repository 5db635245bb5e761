#pragma once
// Why one item of a copy or move failed, in the few categories the transfer
// panel words and counts (all cases in declaration order: allFailureKinds).
// volumeGone and noSpace are stalls: the engine waits for the volume to come
// back or to get space instead of failing the item.
//
// Classification, first match wins: a gone volume (from the run's
// VolumeWatch) is volumeGone whatever the error says; otherwise the POSIX
// error number the error carries decides (EPERM, EACCES, EROFS: permission;
// ENOSPC, EDQUOT: noSpace; ENAMETOOLONG: nameTooLong); anything else, or no
// error number at all, is other. nameRefused is never the classification's:
// the engine finds it when a disk that takes other names refuses the item's
// (":" on a FAT disk), which no retry mends. Pure functions, safe on any thread.

#include "core/platform/PlatformError.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

struct TransferError;

enum class FailureKind { volumeGone, noSpace, permission, nameTooLong, other, nameRefused };

inline constexpr std::array<FailureKind, 6> allFailureKinds{
    FailureKind::volumeGone, FailureKind::noSpace, FailureKind::permission, FailureKind::nameTooLong,
    FailureKind::other, FailureKind::nameRefused};

QString toString(FailureKind kind); // "volumeGone", "noSpace", "permission", "nameTooLong", "other", "nameRefused"
std::optional<FailureKind> failureKindFromString(const QString& raw); // exact, case-sensitive

// True for volumeGone and noSpace.
bool isStall(FailureKind kind);

// The POSIX error number an error carries: the code of a copy failure, the
// errno of a POSIX-domain platform error; absent otherwise.
std::optional<int32_t> posixCode(const TransferError& error);
std::optional<int32_t> posixCode(const PlatformError& error);

FailureKind failureKind(std::optional<int32_t> posixCode, bool volumeGone);
FailureKind failureKind(const TransferError& error, bool volumeGone);
FailureKind failureKind(const PlatformError& error, bool volumeGone);
