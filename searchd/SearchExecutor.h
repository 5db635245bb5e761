#pragma once
// Runs a parsed query over a NameIndex. Matching a name looks for the most
// selective literal piece of the query in the folded name arena (NeedleFinder
// over chunks, in parallel) and tests only the entries it hits; a query
// without such a piece tests every entry.
//
// Order of the results: relevance first (the name equals the first word, then
// starts with it, then contains it; shorter names before longer ones), then
// the path's bytes. With sort:modified, newest modification first, then path.
// "total" counts every match; at most `limit` paths are returned.
//
// Content conditions are tested last, without the index: names() collects
// the candidates while the caller holds the index, readContents() reads the
// files afterwards, checking the cancel flag between files and chunks.

#include "NameIndex.h"
#include "core/search/SearchQuery.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <cstdint>
#include <vector>

class QThreadPool;

struct SearchOutcome {
    bool cancelled = false;
    uint64_t total = 0;
    QList<QByteArray> paths;
};

class SearchExecutor {
public:
    // Files larger than this are not searched for contents.
    static constexpr uint64_t ContentSizeCap = SearchQuery::ContentSizeCap;

    // One matching entry and its sort key.
    struct Match {
        uint64_t key;
        uint32_t entry;
    };

    // Everything up to the content condition; the caller holds the index for
    // reading. Cancelled outcomes have cancelled set. When the query has no
    // content condition, the outcome is final; otherwise `candidates` receives
    // the paths of all name matches that are plain files, in result order.
    static SearchOutcome run(const NameIndex& index, const SearchQuery& query, int64_t limit,
                             const std::atomic<bool>& cancel, QThreadPool* pool, QList<QByteArray>* candidates);

    // The content pass over the candidates (no index needed).
    static SearchOutcome readContents(const QList<QByteArray>& candidates, const SearchQuery& query, int64_t limit,
                                      const std::atomic<bool>& cancel);
};
