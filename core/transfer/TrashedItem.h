#pragma once
// One item moved to the Trash: where it was and where the Trash put it. Undo
// moves it from location back to original.

#include <QUrl>

struct TrashedItem {
    QUrl original;
    QUrl location;

    bool operator==(const TrashedItem&) const = default;
};
