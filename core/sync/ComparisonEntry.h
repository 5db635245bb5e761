#pragma once
// One row of a folder comparison: a relative path, whether it is a folder,
// how the two sides relate and each side's stamp (absent on the side that
// lacks the item). Identified by its relative path. Plain value.

#include "FileStamp.h"

#include <QString>

#include <array>
#include <optional>

struct ComparisonEntry {
    enum class Status {
        onlyLeft,
        onlyRight,
        leftNewer,  // two files; the left date is later by more than the tolerance
        rightNewer, // two files; the right date is later by more than the tolerance
        different,  // dates agree but sizes differ, or a folder against a file
        same,       // dates agree and sizes are equal
    };
    static constexpr std::array<Status, 6> allStatuses{Status::onlyLeft,   Status::onlyRight, Status::leftNewer,
                                                       Status::rightNewer, Status::different, Status::same};

    QString relativePath; // "/"-separated, in FileOps::decodePath form
    bool isFolder = false;
    Status status = Status::same;
    std::optional<FileStamp> left;
    std::optional<FileStamp> right;

    bool operator==(const ComparisonEntry&) const = default;
};

QString toString(ComparisonEntry::Status status);
std::optional<ComparisonEntry::Status> comparisonStatusFromString(const QString& raw);
