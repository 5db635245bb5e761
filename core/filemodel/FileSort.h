#pragma once
// The sort order of a file list: a key and a direction. Folders come first in
// both directions (packages, applications and links sort with the files);
// items equal under the key fall back to their names in ascending standard
// order (NameOrder); items equal under both keep their input order.

#include "FileItem.h"

#include <QCollatorSortKey>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

struct FileSort {
    enum class Key { name, modified, added, kind, size }; // kind orders by type description

    Key key = Key::name;
    bool ascending = true;

    bool operator==(const FileSort&) const = default;

    // Name, ascending; the same as FileSort{}.
    static constexpr FileSort defaultSort() { return {}; }

    // Raw values "name", "modified", "added", "kind", "size" (exact case).
    static QString toString(Key key);
    static std::optional<Key> keyFromString(QStringView rawValue);

    // -1, 0 or 1 comparing a with b under `key` alone, ascending. Absent dates
    // count as older than any date, absent sizes as -1, absent descriptions
    // as empty.
    static int compareKeys(const FileItem& a, const FileItem& b, Key key);

    // True when a comes before b under this sort.
    bool areInIncreasingOrder(const FileItem& a, const FileItem& b) const;

    // The items stably sorted (pass an rvalue to sort without copying).
    // O(n log n); long lists are sorted through precomputed collation keys on
    // several threads, with the same result as sorting by
    // areInIncreasingOrder.
    QList<FileItem> sorted(QList<FileItem> items) const;

    // The same, with the items' name keys already made (nameKeys[i] is
    // NameOrder::sortKey(items[i].name), every one present): a listing makes
    // them while it builds the items.
    using NameKeys = std::vector<std::optional<QCollatorSortKey>>;
    QList<FileItem> sorted(QList<FileItem> items, NameKeys nameKeys) const;
};
