#pragma once
// One dated snapshot folder of a task, as the catalogue lists it: its name,
// folder, the date its name encodes and its manifest when that reads. Plain
// value; identified by its name.

#include "SnapshotInfo.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

struct Snapshot {
    QString name{};
    QUrl url{};
    QDateTime date{};
    std::optional<SnapshotInfo> info{}; // absent when the manifest is missing or does not read

    bool operator==(const Snapshot&) const = default;
};
