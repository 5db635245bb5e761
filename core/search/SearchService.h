#pragma once
// The one interface every search engine offers, and through which the pane
// search, the search link and the quick bar search. An engine is one shared
// object: make it with std::make_shared and hand out std::shared_ptr.
//
// The calling order: make a SearchRequest with a new requestID, call
// search(request, token) and apply the page only while that request is still
// the caller's current one (RequestGate). Cancelling the token resolves the
// search at once as SearchCancelled and asks the engine, from the serial queue
// labelled cancelQueueLabel, to stop the search with that identity.
//
// Threads: search(), cancel() and health() may be called from any thread, also
// at the same time; each engine guards its own state. A cancel may overtake
// the search it names. The result arrives on the thread that finished the
// search (the engine's, or the one that cancelled the token): callers hop to
// their own thread, for example with postTo().

#include "core/platform/CancelToken.h"
#include "core/platform/OneShot.h"
#include "core/search/IndexHealth.h"
#include "core/search/SearchFailure.h"
#include "core/search/SearchPage.h"
#include "core/search/SearchRequest.h"

#include <QUuid>

#include <expected>
#include <functional>
#include <memory>

using SearchResult = std::expected<SearchPage, SearchFailure>;

class SearchService : public std::enable_shared_from_this<SearchService> {
public:
    static constexpr QStringView cancelQueueLabel = u"vorel.search.cancel";

    virtual ~SearchService() = default;

    // Runs one search and returns at once. The OneShot resolves exactly once:
    // with the page, with the engine's failure, or with SearchCancelled when
    // the token was cancelled (before the call, while the search ran, or
    // before its page was handed over). A search whose token is already
    // cancelled never reaches the engine.
    //
    // `found`, when given, hears of hits before the page: an engine that finds
    // them one by one (the walk of a folder outside an index) calls it on its
    // thread with the hits found since its last call, never after the token
    // is cancelled; the page still holds every hit. Others never call it.
    using Found = std::function<void(const QList<SearchHit>& hits)>;
    OneShot<SearchResult> search(const SearchRequest& request, const CancelToken& cancel = CancelToken(),
                                 Found found = {});

    // Asks the engine to stop the search with this identity and returns
    // without waiting. An unknown identity (finished, or never started) is
    // ignored, though an engine may remember it so that a search starting
    // later under it ends at once as cancelled. The stopped search itself
    // resolves through its own OneShot (as SearchCancelled, or with a time-out).
    virtual void cancel(const QUuid& requestID) = 0;

    // The engine's current health; never fails and never waits for the engine.
    virtual IndexHealth health() const = 0;

protected:
    // The engine's side of search(): start the search and resolve the OneShot
    // exactly once, on any thread. Called only with a token not yet cancelled.
    virtual OneShot<SearchResult> startSearch(const SearchRequest& request) = 0;
    // The same with `found` (see search()); an engine that finds its hits all
    // at once keeps this one, which ignores it.
    virtual OneShot<SearchResult> startFindingSearch(const SearchRequest& request, const Found& found);
};
