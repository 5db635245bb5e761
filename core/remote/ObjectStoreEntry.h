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
    // piece after dropping one trailing "/"; "a//" gives ""); folders get size 0.
    ObjectStoreEntry(const QString& key, qint64 size, std::optional<QDateTime> modified);

    // What the listing shows of it, for the change guard: a folder or a
    // file, its size and its modification time (to the millisecond).
    ChangeGuard::Listed listed() const;

    bool operator==(const ObjectStoreEntry&) const = default;
};
