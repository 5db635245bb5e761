#pragma once
// The fallback search engine: the same SearchService contract as the client
// of the indexed search service, for a machine without that service. It keeps
// no index; each search walks its folders (BoundedTreeWalk) and matches file
// names. The application does not create it.
//
// What it honours of a query: the plain terms of SpotlightQueryTranslator,
// each matched against the whole file name as a pattern ("*" any run, "?" one
// character), ignoring case and diacritics; every term must match the same
// name. The tokens it cannot honour are named in the page's notice ("Fallback
// search ignores: " and the tokens). A query without terms answers at once
// with an empty page and walks nothing. A folder scope always includes its
// subfolders; allIndexed searches the folders given at construction.
//
// Hits come in walk order; at most the request's limit are turned into hits,
// while totalCount counts every match the walk found.
//
// Cancellation: cancel() of a running search stops its walk and ends it as
// cancelled; cancel() of an identity it does not know is remembered, and a
// search that later starts under that identity ends at once as cancelled,
// walking nothing. One mutex guards the table of running searches; walks run
// on the global thread pool. A walk that ends without being cancelled always
// gives a page (an empty one when nothing matches or no folder can be read).

#include "core/search/BoundedTreeWalk.h"
#include "core/search/SearchService.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUrl>

#include <functional>
#include <mutex>

class SpotlightSearchService final : public SearchService {
public:
    static constexpr QStringView engineName = u"Fallback search";

    struct Options {
        BoundedTreeWalk::Limits limits;
        // Runs on the walk's thread as each walk begins (tests hold a walk there).
        std::function<void(const QUuid& requestID)> walkStarted;
    };

    explicit SpotlightSearchService(QList<QUrl> scopes, Options options = {});

    // SearchService
    void cancel(const QUuid& requestID) override;
    // Always this engine's name, ready, item count 0.
    IndexHealth health() const override;

    // The notice for the tokens a search leaves out; absent when there are none.
    static std::optional<QString> notice(const QStringList& ignored);

protected:
    OneShot<SearchResult> startSearch(const SearchRequest& request) override;

private:
    struct Pending {
        CancelToken walk;
        OneShot<SearchResult> result;
    };

    void finish(const QUuid& requestID, SearchResult outcome);

    const QList<QUrl> scopes_;
    const Options options_;

    std::mutex mutex_;
    QHash<QUuid, Pending> pending_;
    QSet<QUuid> cancelledBeforeStart_;
};
