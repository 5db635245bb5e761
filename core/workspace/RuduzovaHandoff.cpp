/*
 * Works out which hits, and which folder, an explorer window shows for a result set handed to it.
 */
#include "RuduzovaHandoff.h"

#include <QSet>

QList<SearchHit> RuduzovaHandoff::selectedHits() const
{
    const QSet<QString> chosen(selectedIDs.cbegin(), selectedIDs.cend());
    QList<SearchHit> result;
    for (const SearchHit& hit : hits) {
        if (chosen.contains(hit.stableID))
            result.append(hit);
    }
    return result;
}

std::optional<QUrl> RuduzovaHandoff::folderToOpen() const
{
    if (hits.isEmpty())
        return std::nullopt;
    const QList<SearchHit> selected = selectedHits();
    const SearchHit& hit = selected.isEmpty() ? hits.first() : selected.first();
    // Drops the file name, then the slash left behind: "/a/b.txt" becomes "/a/" and then "/a".
    return hit.fileURL.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}
