/*
 * Searches a folder by walking it and testing each entry against a query. run gives
 * BoundedTreeWalk a callback that tests the name first, then lets passesFacts read status, tags
 * and contents, and gathers the matches both for the outcome and for batches to the caller.
 * Cancelling reaches the walk through the token and the contents reader through a shared flag.
 */
#include "FolderWalkSearch.h"

#include "core/filemodel/FinderTags.h"
#include "core/platform/FileStat.h"
#include "core/search/BoundedTreeWalk.h"
#include "core/search/NameFold.h"

#include <QElapsedTimer>

#include <atomic>
#include <limits>
#include <memory>

namespace FolderWalkSearch {

namespace {

QByteArray folded(const SearchQuery& query, QByteArrayView text)
{
    return query.caseInsensitive ? NameFold::fold(std::string_view(text.data(), size_t(text.size())))
                                 : text.toByteArray();
}

// The entry's status, its size and date, tags and contents, as the index
// keeps them: sizes of regular files only, the date in whole seconds, tags
// of files and folders.
bool passesFacts(const SearchQuery& query, int folderFd, const QByteArray& folderPath, const QByteArray& path,
                 const char* name, const std::atomic<bool>& stop)
{
    // Without one of these conditions no status is read here, so a search by name alone makes no
    // extra system call per match.
    const bool needsStatus = query.minimumBytes || query.maximumBytes || query.modifiedFrom || query.modifiedTo
                             || !query.tags.isEmpty() || !query.content.isEmpty();
    if (!needsStatus)
        return true;
    const auto status = FileStat::at(folderFd, name);
    if (!status)
        return false;
    if (query.minimumBytes || query.maximumBytes) {
        // A size condition also rules out folders, links and other entries that are not regular
        // files.
        if (!status->isRegular() || (query.minimumBytes && status->size < *query.minimumBytes)
            || (query.maximumBytes && status->size > *query.maximumBytes))
            return false;
    }
    if (query.modifiedFrom || query.modifiedTo) {
        const int64_t modified = status->modified.seconds;
        if ((query.modifiedFrom && modified < *query.modifiedFrom) || (query.modifiedTo && modified > *query.modifiedTo))
            return false;
    }
    if (!query.tags.isEmpty()) {
        if (!status->isRegular() && !status->isDirectory())
            return false;
        const QList<FinderTag> tags = FinderTags::tagsAt(folderFd, folderPath, name);
        // Every wanted tag must be carried. Only the entry's tag names are folded here, so
        // query.tags must already hold folded UTF-8.
        for (const QByteArray& wanted : query.tags) {
            const bool carried = std::any_of(tags.begin(), tags.end(), [&](const FinderTag& tag) {
                const QByteArray tagName = tag.name.toUtf8();
                return NameFold::fold(std::string_view(tagName.constData(), size_t(tagName.size()))) == wanted;
            });
            if (!carried)
                return false;
        }
    }
    // Contents come last, so a file is read only after it has met all the other conditions.
    if (!query.content.isEmpty()
        && (!status->isRegular() || !SearchQuery::fileContains(path, query.content, query.caseInsensitive, stop)))
        return false;
    return true;
}

} // namespace

Outcome run(const QByteArray& folder, bool subfolders, const SearchQuery& query, int limit, const CancelToken& cancel,
            const Found& found, std::chrono::milliseconds interval)
{
    Outcome outcome;
    // The contents reader asks a flag between its chunks.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The callback holds its own share of the flag, so the flag stays valid as long as the
    // callback does, even after run has returned.
    cancel.onCancel([stop] { stop->store(true); });

    BoundedTreeWalk::Limits limits;
    limits.maxEntries = std::numeric_limits<int64_t>::max();
    // Depth 0 lists the folder alone. One below the largest int keeps the walk's folder.depth + 1
    // from overflowing.
    limits.maxDepth = subfolders ? std::numeric_limits<int>::max() - 1 : 0;
    limits.entersHiddenFolders = true;

    QList<QByteArray> fresh;
    QElapsedTimer sinceTold;
    sinceTold.start();
    const auto ending = BoundedTreeWalk::walkInFolders(
        {folder}, {}, limits, cancel,
        [&](int folderFd, const QByteArray& folderPath, const QByteArray& path, QByteArrayView name, bool) {
            const QByteArray subject = folded(query, name);
            const std::string_view view(subject.constData(), size_t(subject.size()));
            // The path is folded only if termsMatch calls the lambda, and the facts are read only
            // for names that match.
            if (!query.hasExtension(view) || !query.termsMatch(view, [&] { return folded(query, path); })
                || !passesFacts(query, folderFd, folderPath, path, name.data(), *stop))
                return;
            // A token cancelled while this entry was being tested must not add a match.
            if (stop->load())
                return;
            ++outcome.total;
            // With limit 2 and five matches, paths holds two and total is 5, while found is still
            // told all five.
            if (outcome.paths.size() < limit)
                outcome.paths.append(path);
            if (found) {
                fresh.append(path);
                // The interval is looked at only when a match arrives, so a batch can wait longer
                // than that, up to the end of the walk.
                if (sinceTold.hasExpired(interval.count())) {
                    found(std::exchange(fresh, {}));
                    sinceTold.restart();
                }
            }
        });
    // The walk asks the token only now and then, so a cancellation after its last check is caught
    // here.
    outcome.cancelled = ending == BoundedTreeWalk::Ending::cancelled || cancel.isCancelled();
    if (outcome.cancelled)
        return outcome;
    if (found && !fresh.isEmpty())
        found(fresh);
    return outcome;
}

} // namespace FolderWalkSearch
