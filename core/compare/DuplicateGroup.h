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
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

// A file of a group with its modification time when the search saw it.
struct DuplicateSeenFile {
    QUrl file;
    FileTimestamp modified;
    bool operator==(const DuplicateSeenFile&) const = default;
};

struct DuplicateGroup {
    QString id{};       // the path of files.first()
    int64_t size{};     // bytes of each file
    QList<QUrl> files{}; // at least two
    QByteArray digest{}; // of the contents, in hexadecimal, as the search computed it (the SHA-256 up
                         // to DuplicateFinder::partLimit bytes, else of the parts' SHA-256s); empty
                         // when not known
    QList<DuplicateSeenFile> modified{}; // each file's time, as the search saw it (a list: a map costs
                                         // a kilobyte a group, and a search may find many)

    // The bytes freed if every copy but one were removed.
    int64_t reclaimableBytes() const { return size * (int64_t(files.size()) - 1); }

    // The modification time the search saw for a file of the group.
    std::optional<FileTimestamp> modifiedOf(const QUrl& file) const
    {
        for (const DuplicateSeenFile& seen : modified)
            if (seen.file == file)
                return seen.modified;
        return std::nullopt;
    }

    bool operator==(const DuplicateGroup&) const = default;
};
