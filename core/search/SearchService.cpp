/*
 * Wraps an engine's own search so that its answer and a cancel of the token compete for one
 * OneShot, and the first to resume it decides the result. The engine hears of a cancel only if the
 * cancel wins.
 */
#include "SearchService.h"

#include "core/platform/Threading.h"

OneShot<SearchResult> SearchService::startFindingSearch(const SearchRequest& request, const Found&)
{
    return startSearch(request);
}

OneShot<SearchResult> SearchService::search(const SearchRequest& request, const CancelToken& cancel, Found found)
{
    OneShot<SearchResult> result;
    if (cancel.isCancelled()) {
        result.resume(std::unexpected(SearchCancelled{}));
        return result;
    }

    // Engines are shared objects; the cancel below must not outlive them.
    const std::weak_ptr<SearchService> engine = weak_from_this();
    Q_ASSERT(!engine.expired());

    OneShot<SearchResult> started;
    if (found)
        started = startFindingSearch(request, [cancel, found = std::move(found)](const QList<SearchHit>& hits) {
            if (!cancel.isCancelled())
                found(hits);
        });
    else
        started = startSearch(request);
    // A page that arrives after the token was cancelled, but before the cancel handler has resumed
    // the result, still becomes SearchCancelled.
    started.then([result, cancel](SearchResult outcome) {
        if (cancel.isCancelled())
            outcome = std::unexpected(SearchCancelled{});
        result.resume(std::move(outcome));
    });

    cancel.onCancel([result, engine, requestID = request.requestID] {
        // Only a search still outstanding is worth a message to the engine.
        if (!result.resume(std::unexpected(SearchCancelled{})))
            return;
        // Queued so that the cancelling thread does not wait for the engine's cancel(). If the
        // engine is gone by then, the call is dropped.
        SerialQueue::named(cancelQueueLabel.toString()).async([engine, requestID] {
            if (const std::shared_ptr<SearchService> service = engine.lock())
                service->cancel(requestID);
        });
    });
    return result;
}
