#pragma once
// Newest request wins: whoever starts a request makes it the current one, and
// an answer is used only while its request is still current. A plain value
// owned by its user (the quick bar keeps one on the main thread); not for use
// from several threads at once.

#include <QUuid>

#include <optional>

struct RequestGate {
    std::optional<QUuid> current; // absent when no request is current

    // Makes a new random identity the current request and returns it.
    QUuid begin();
    // True exactly when a request is current and it is `requestID`.
    bool isCurrent(const QUuid& requestID) const;
    // Forgets the current request.
    void reset();
};
