#pragma once
// The search of a folder the index does not cover: a walk of the folder that
// tests each entry as the index's search does (SearchQuery: the name terms
// and extensions, then size and date from the entry's status, its tags and
// its contents). Only the query's conditions count; its scope is the folder
// and `subfolders` given here.
//
// The walk is BoundedTreeWalk's, without its caps and into hidden folders as
// the index goes: it never follows a link below the folder (however the links
// loop), never crosses into another mount and lists a folder only while it is
// the one its parent listed. Paths are the bytes on disk.
//
// Synchronous on the caller's thread, which must not be the GUI's. `found`
// is called on it with the paths found since its last call, at most every
// `interval` and once more at the end, so a caller can show hits as they
// come; the first `limit` matches are kept for the outcome, every match is
// counted. A cancelled token ends the walk at once (no last `found`).

#include "core/platform/CancelToken.h"
#include "core/search/SearchQuery.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <functional>

namespace FolderWalkSearch {

struct Outcome {
    QList<QByteArray> paths; // the first `limit` matches, in walk order
    qint64 total = 0;
    bool cancelled = false;
};

using Found = std::function<void(const QList<QByteArray>& paths)>;

Outcome run(const QByteArray& folder, bool subfolders, const SearchQuery& query, int limit, const CancelToken& cancel,
            const Found& found = {}, std::chrono::milliseconds interval = std::chrono::milliseconds(100));

} // namespace FolderWalkSearch
