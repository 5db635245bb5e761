#pragma once
// What a trash or delete of several items did: the items acted on, where the
// Trash put each (trash only), and the items that failed with their errors,
// each list in request order.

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

    bool operator==(const FileActionOutcome&) const = default;
};
