#pragma once
// Whether a transfer copies its sources or moves them out of their folders.

#include <QString>

#include <optional>

enum class TransferKind { copy, move };

QString toString(TransferKind kind); // "copy", "move"
std::optional<TransferKind> transferKindFromString(const QString& raw);
