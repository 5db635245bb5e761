#pragma once
// What an engine reports about its index: its display name, its state and how
// many items the index held when last reported (0 for an engine that does not
// count). A plain value.

#include <QString>

struct IndexHealth {
    struct State {
        enum class Kind {
            notStarted, // no index has been opened
            indexing,   // an index is being opened, built or rescanned
            ready,      // searches can run
            failed,     // the engine failed to open or keeps stopping; see message
        };

        Kind kind = Kind::notStarted;
        QString message; // failed only: already in the user's language

        static State notStarted() { return {Kind::notStarted, {}}; }
        static State indexing() { return {Kind::indexing, {}}; }
        static State ready() { return {Kind::ready, {}}; }
        static State failed(const QString& message) { return {Kind::failed, message}; }

        bool isReady() const { return kind == Kind::ready; }
        // Same case and, for failed, the same message.
        bool operator==(const State& other) const;
    };

    QString engine;
    State state;
    qint64 itemCount = 0;

    bool operator==(const IndexHealth&) const = default;
};
