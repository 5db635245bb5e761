#pragma once
// The record of one listed file or folder: every pane, layout, tool and search
// result that shows local files holds these. Built in one place from one
// status query, so all callers agree on kind, size, dates, tags and
// writability. Plain value; identified by its URL.

#include "CloudState.h"
#include "FinderTag.h"
#include "ItemKind.h"
#include "core/platform/FileStat.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

struct FileItem {
    QUrl url;                               // as passed to the builder, not standardized
    QString name;                           // last path component of url, decoded for display
    ItemKind kind = ItemKind::file;
    std::optional<qint64> byteSize{};         // only for kind file
    std::optional<QDateTime> modifiedAt{};    // content modification, UTC
    std::optional<QDateTime> addedAt{};       // birth time where the file system keeps one
    std::optional<QString> typeDescription{}; // from the MIME database, by extension
    CloudState cloudState = CloudState::none;
    QList<FinderTag> tags{};                  // stored order; empty when not read
    bool isWritable = true;

    bool operator==(const FileItem&) const = default;
    const QUrl& id() const { return url; }

    // Builds the item for a file URL from one status query (the final link
    // is not followed). Never fails: a value that cannot be read takes its
    // fallback (kind file, no size, dates or description, writable), and an
    // unreadable item is still an item. Tags cost one or two extended
    // attribute reads and are read only when asked for.
    static FileItem fromURL(const QUrl& url, bool readTags);

    // Builds an item from facts already read: `status` is the item's own
    // status (absent when it could not be read), `rawName` its name on disk.
    static FileItem fromStatus(const QUrl& url, QByteArrayView rawName, const std::optional<FileStat>& status,
                               bool isWritable, QList<FinderTag> tags);

    // Whether the current user may write the item, by the effective ids
    // (faccessat with W_OK and AT_EACCESS relative to `dirFd`, or AT_FDCWD).
    // True when the answer cannot be had for a reason other than a refusal.
    static bool isWritableAt(int dirFd, const char* name);
};

size_t qHash(const FileItem& item, size_t seed = 0) noexcept;
