#pragma once
// What a transfer does with an item whose name is already taken in the
// destination folder.

#include <QString>

#include <array>
#include <optional>

enum class ConflictResolution {
    skip,     // the item is not transferred
    replace,  // the item takes the name; the existing item is put out of the way
    keepBoth, // the item arrives under the next free numbered name
    merge,    // folders only: the contents are added to the existing folder
};

inline constexpr std::array<ConflictResolution, 4> allConflictResolutions{
    ConflictResolution::skip, ConflictResolution::replace, ConflictResolution::keepBoth, ConflictResolution::merge};

QString toString(ConflictResolution resolution); // "skip", "replace", "keepBoth", "merge"
std::optional<ConflictResolution> conflictResolutionFromString(const QString& raw);
