#pragma once
// One set of files with identical contents, as the duplicate finder reports
// it: every file has `size` bytes, the files are in the standard name order
// of their paths, and `id` is the path of the first of them.
//
// The group also keeps what the search saw, so that the copy kept can be
// checked before the others are removed: the SHA-256 of the contents all
// files shared, and each file's modification time.

#include "core/platform/FileStat.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>

struct DuplicateGroup {
    QString id{};       // the path of files.first()
    int64_t size{};     // bytes of each file
    QList<QUrl> files{}; // at least two
    QByteArray digest{}; // the contents' FileDigest::sha256Hex; empty when not known (larger than
                         // DuplicateFinder::checkLimit)
    QHash<QUrl, FileTimestamp> modified{}; // of each file, as the search saw it

    // The bytes freed if every copy but one were removed.
    int64_t reclaimableBytes() const { return size * (int64_t(files.size()) - 1); }

    bool operator==(const DuplicateGroup&) const = default;
};
