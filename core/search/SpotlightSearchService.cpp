/*
 * Answers a search by walking folders on the global thread pool and matching each name against the
 * query's terms. startSearch() translates the query, enters the request in pending_ and starts the
 * walk; the walk's end and cancel() both go through finish(). Whichever takes the entry out of
 * pending_ first gives the answer, and the other finds nothing to do. Names and patterns pass
 * through the same folding, so they compare element by element.
 */
#include "SpotlightSearchService.h"

#include "core/localization/TextFormat.h"
#include "core/platform/LocalURL.h"
#include "core/search/SpotlightQueryTranslator.h"

#include <QFile>
#include <QThreadPool>


using namespace Qt::StringLiterals;

namespace {

// A name or pattern with case and diacritics taken out: decomposed, combining
// marks dropped, case folded; one element per character.
QList<char32_t> folded(const QString& text)
{
    // Decomposing first splits an accented letter into its base letter and marks, so É ends up as
    // a plain e whether the name stores it as one character or two.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining
            && category != QChar::Mark_Enclosing)
            kept.append(c);
    }
    // Whole code points, so that "?" takes one character even where UTF-16 needs a surrogate pair.
    const QList<uint> codes = kept.toCaseFolded().toUcs4();
    return QList<char32_t>(codes.cbegin(), codes.cend());
}

// "*" matches any run of characters, "?" exactly one; the whole name must match.
bool globMatches(const QList<char32_t>& pattern, const QList<char32_t>& name)
{
    // starP is the last "*" seen and starN the name position where its run currently ends. For *ab
    // against aab, the first a matches, b fails against the second a, the star then takes one
    // character, and ab matches the rest.
    qsizetype p = 0, n = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            // Lets the last star take one more character and retries what follows it. Earlier
            // stars need no retry, as the last one can absorb anything they could have given up.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match an empty run.
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

struct WalkResult {
    QList<QByteArray> paths; // the first `limit` matches, in walk order
    qint64 total = 0;
    bool cancelled = false;
};

WalkResult walkFor(const QList<QByteArray>& roots, const QList<QList<char32_t>>& patterns, int limit,
                   const BoundedTreeWalk::Limits& limits, const CancelToken& cancel)
{
    WalkResult result;
    const auto ending = BoundedTreeWalk::walk(roots, {}, limits, cancel,
                                              [&](const QByteArray& path, QByteArrayView name, bool) {
        const QList<char32_t> subject = folded(QFile::decodeName(name.toByteArray()));
        for (const QList<char32_t>& pattern : patterns)
            if (!globMatches(pattern, subject))
                return;
        // The count is compared before it grows: with limit 2 the first two matches see 0 and 1
        // and are kept, and the third is only counted.
        if (result.total++ < limit)
            result.paths.append(path);
    });
    result.cancelled = ending == BoundedTreeWalk::Ending::cancelled;
    return result;
}

SearchPage pageOf(const WalkResult& walk, const std::optional<QString>& notice)
{
    SearchPage page;
    page.hits.reserve(walk.paths.size());
    for (const QByteArray& path : walk.paths)
        page.hits.append(SearchHit::fromFileURL(LocalURL::fromPath(path)));
    page.totalCount = walk.total;
    page.notice = notice;
    return page;
}

} // namespace

SpotlightSearchService::SpotlightSearchService(QList<QUrl> scopes, Options options)
    : scopes_(std::move(scopes)), options_(std::move(options))
{
}

std::optional<QString> SpotlightSearchService::notice(const QStringList& ignored)
{
    if (ignored.isEmpty())
        return std::nullopt;
    return localizedFormat(u"Fallback search ignores: %@"_s, {ignored.join(u' ')});
}

IndexHealth SpotlightSearchService::health() const
{
    return IndexHealth{engineName.toString(), IndexHealth::State::ready(), 0};
}

OneShot<SearchResult> SpotlightSearchService::startSearch(const SearchRequest& request)
{
    OneShot<SearchResult> result;
    QList<QByteArray> roots;
    if (request.scope.kind() == SearchScope::Kind::folder)
        roots.append(LocalURL::path(request.scope.folderURL()));
    else
        for (const QUrl& scope : scopes_)
            roots.append(LocalURL::path(scope));

    const SpotlightQueryTranslator::Translation translation = SpotlightQueryTranslator::translate(request.query);
    const std::optional<QString> pageNotice = notice(translation.ignored);
    // Must come before the walk: with no patterns, the matching loop in walkFor() would accept
    // every name.
    if (translation.terms.isEmpty()) {
        result.resume(SearchPage{{}, 0, std::nullopt, pageNotice});
        return result;
    }
    QList<QList<char32_t>> patterns;
    for (const QString& term : translation.terms)
        patterns.append(folded(SpotlightQueryTranslator::pattern(term)));

    const QUuid requestID = request.requestID;
    CancelToken walkCancel;
    {
        // The check for an early cancel and the insertion share one lock, so a cancel() either has
        // left its mark already or will find the entry.
        std::lock_guard lock(mutex_);
        if (cancelledBeforeStart_.remove(requestID)) {
            result.resume(std::unexpected(SearchCancelled{}));
            return result;
        }
        pending_.insert(requestID, Pending{walkCancel, result});
    }

    // The global pool is waited for when the application object goes, so no
    // walk outlives the process's orderly end.
    const std::weak_ptr<SearchService> self = weak_from_this();
    // A negative limit counts as 0: no hits are listed, but matches are still counted.
    const int limit = std::max(request.limit, 0);
    QThreadPool::globalInstance()->start([self, requestID, roots, patterns, limit, pageNotice, walkCancel, result,
                                          limits = options_.limits, started = options_.walkStarted] {
        if (started)
            started(requestID);
        const WalkResult walk = walkFor(roots, patterns, limit, limits, walkCancel);
        // A cancelled walk gives up its partial matches instead of passing them off as a complete
        // page.
        SearchResult outcome = walk.cancelled ? SearchResult(std::unexpected(SearchCancelled{}))
                                              : SearchResult(pageOf(walk, pageNotice));
        // The walk does not keep the engine alive. If the engine is gone, so is its table, and the
        // walk resumes the OneShot itself.
        if (const auto engine = std::static_pointer_cast<SpotlightSearchService>(self.lock()))
            engine->finish(requestID, std::move(outcome));
        else
            result.resume(std::move(outcome));
    });
    return result;
}

void SpotlightSearchService::finish(const QUuid& requestID, SearchResult outcome)
{
    // The entry is taken out under the lock but answered after it is released, because a receiver
    // of the result may call cancel(), which locks the same mutex.
    std::optional<Pending> entry;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = pending_.constFind(requestID); it != pending_.cend()) {
            entry = *it;
            pending_.erase(it);
        }
    }
    if (!entry)
        return; // cancelled meanwhile: already answered
    // When cancel() brought us here this stops the walk, whose own finish() then finds no entry;
    // after a completed walk there is nothing left to stop.
    entry->walk.cancel();
    entry->result.resume(std::move(outcome));
}

void SpotlightSearchService::cancel(const QUuid& requestID)
{
    {
        std::lock_guard lock(mutex_);
        if (!pending_.contains(requestID)) {
            cancelledBeforeStart_.insert(requestID);
            return;
        }
    }
    // The walk may end between the unlock above and this call; its page then stands and this
    // finish() does nothing.
    finish(requestID, std::unexpected(SearchCancelled{}));
}
