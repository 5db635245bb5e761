#pragma once
// One item that arrived (source: where it was, destination: where it is now),
// or one replaced item that was set aside.

#include <QUrl>

struct TransferRecord {
    QUrl source;
    QUrl destination;

    bool operator==(const TransferRecord&) const = default;
};
