#pragma once
// Turns a logged run's changes into undo steps: exactly one step per change,
// the last change first (what the run did last is undone first). For each
// change it decides whether the item can still be put back safely: whether
// it is still where the run left it, whether it changed since (size, or the
// modification date by more than a second), and whether something else now
// stands at its old place (the original folder of a move that kept what
// another program changed in it takes the rest back, as a folder into a
// folder). A rename that changed only letter case is put
// back even though its old spelling "exists", but only when that spelling
// is the very item (same inode); a different a.txt beside A.txt is occupied.
//
// Pure: the file system is reached only through the callbacks the caller
// passes. Planning never fails; what it cannot decide is left to the
// executor's own checks. Runs synchronously in the caller's thread.

#include "ActivityRecord.h"
#include "ActivityUndoStep.h"

#include <QDateTime>
#include <QList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

namespace ActivityUndoPlanner {

// The current size (absent for folders) and content modification date of an item.
struct Attributes {
    std::optional<int64_t> size;
    std::optional<QDateTime> modified;
    bool operator==(const Attributes&) const = default;
};

using Exists = std::function<bool(const QUrl&)>;
using AttributesOf = std::function<std::optional<Attributes>(const QUrl&)>;
using SameItem = std::function<bool(const QUrl&, const QUrl&)>;

// `sameItem` defaults to FileMetadata::isSameItem.
QList<ActivityUndoStep> plan(const QList<ActivityRecord::Change>& changes, const Exists& exists,
                             const AttributesOf& attributes, const SameItem& sameItem = {});
ActivityUndoStep step(const ActivityRecord::Change& change, const Exists& exists, const AttributesOf& attributes,
                      const SameItem& sameItem = {});
// Whether the item at `url` still matches what the change recorded.
bool isUnchanged(const QUrl& url, const ActivityRecord::Change& change, const AttributesOf& attributes);
// One statx of the item itself (a final link not followed); none when it fails.
std::optional<Attributes> attributes(const QUrl& of);

} // namespace ActivityUndoPlanner
