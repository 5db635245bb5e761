#pragma once
// What a trash or delete of several items did: the items acted on, where the
// Trash put each (trash only), the items that failed with their errors, and
// the items a delete left because another item stands at their name than
// the one the user was asked about, and the items a trash found gone, each
// list in request order.

#include "TrashedItem.h"

#include "core/platform/PlatformError.h"

#include <QList>
#include <QUrl>

struct FileActionOutcome {
    struct Failure {
        QUrl url;
        PlatformError error;

        bool operator==(const Failure&) const = default;
    };

    QList<QUrl> succeeded;
    QList<TrashedItem> trashed;
    QList<Failure> failed;
    QList<QUrl> replaced;
    QList<QUrl> gone; // trash: items nothing stood at any more (FileActions::setGoneApart)

    bool operator==(const FileActionOutcome&) const = default;
};
