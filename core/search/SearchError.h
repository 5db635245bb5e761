#pragma once
// Why an engine delivered no page. It carries no user text of its own:
// callers choose the words.

#include <QString>

struct SearchError {
    enum class Kind {
        indexNotReady,    // no usable index now: not yet opened, being built, or unreachable
        unsupportedScope, // the engine cannot search the requested scope
        timedOut,         // no answer within the engine's time limit
        engineFailure,    // the engine or its connection failed; message holds its text
    };

    Kind kind = Kind::indexNotReady;
    QString message; // engineFailure only

    static SearchError indexNotReady() { return {Kind::indexNotReady, {}}; }
    static SearchError unsupportedScope() { return {Kind::unsupportedScope, {}}; }
    static SearchError timedOut() { return {Kind::timedOut, {}}; }
    static SearchError engineFailure(const QString& message) { return {Kind::engineFailure, message}; }

    // Same case and, for engineFailure, the same message.
    bool operator==(const SearchError& other) const;
};
