#pragma once
// A quick-bar result set handed to an explorer window: the search text, the
// hits in their order and the stable ids of the hits the user had selected.
// The window opens the folder of the first selected hit (else of the first
// hit) and selects the chosen hits there. Value type; any thread.

#include "core/search/SearchHit.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

struct RuduzovaHandoff {
    QString query;
    QList<SearchHit> hits;
    QStringList selectedIDs;

    bool operator==(const RuduzovaHandoff&) const = default;

    // The hits whose stable id is among selectedIDs, in the order of hits;
    // an id named twice does not repeat a hit.
    QList<SearchHit> selectedHits() const;

    // The folder holding the first selected hit, else the first hit; none
    // without hits.
    std::optional<QUrl> folderToOpen() const;
};
