#pragma once
// Every folder remembers the sort the user last chose for it. Up to 1000
// folders whose sort differs from the default (name, ascending) are kept,
// oldest change first, in the setting "ruduzova.folderSorts": a data value
// holding a UTF-8 JSON array of {"path", "key", "ascending"} objects. A stored
// value that does not decode whole (one bad element included) reads as an
// empty memory and is replaced at the next change.
//
// Folders are identified by their standardized path (exact, case-sensitive).
// The list is read once per process, on first use; every change rewrites it
// at once. Main thread only.

#include "FileSort.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace FolderSortStore {

inline constexpr const char* settingsKey = "ruduzova.folderSorts";
inline constexpr qsizetype maxEntries = 1000;

struct Entry {
    QString path;
    QString key;
    bool ascending = true;

    bool operator==(const Entry&) const = default;
};

// The folder's remembered sort; the default when it has no usable entry (an
// entry whose key is not one of the five keys gives the default too).
FileSort sort(const QUrl& folder);
// Remembers the sort (the default removes the folder's entry) and saves.
void setSort(const FileSort& sort, const QUrl& folder);

// The entries in memory, oldest change first.
QList<Entry> entries();

// The stored form; decode answers nothing unless every element is whole.
QByteArray encode(const QList<Entry>& entries);
std::optional<QList<Entry>> decode(const QByteArray& data);

} // namespace FolderSortStore
