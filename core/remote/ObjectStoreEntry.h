#pragma once
// One item of a bucket listing: an object, or a folder (a key prefix ending in
// "/", size 0). Identified by its key; `name` is the key's last component.

#include "core/platform/ChangeGuard.h"

#include <QDateTime>
#include <QString>

#include <optional>

struct ObjectStoreEntry {
    QString key;
    QString name;
    bool isFolder = false;
    qint64 size = 0;
    std::optional<QDateTime> modified;

    ObjectStoreEntry() = default;
    // Derives `isFolder` (key ends in "/") and `name` (last "/"-separated
    // piece after dropping one trailing "/"; "a//" gives ""). A folder gets
    // size 0 and no time, whether a prefix or a marker object named it, so
    // it reads the same in every listing.
    ObjectStoreEntry(const QString& key, qint64 size, std::optional<QDateTime> modified);

    // What the listing shows of it, for the change guard: a folder or a
    // file, its size and its modification time (to the millisecond).
    ChangeGuard::Listed listed() const;

    bool operator==(const ObjectStoreEntry&) const = default;
};
