#pragma once
// The lifecycle of an engine that keeps an index: the coordinator starts it
// after launch and saves it at termination; Settings reopens it with a new
// root and excludes and asks for rescans. Callers reach it only after checking
// that their SearchService also is an IndexLifecycle (dynamic_cast), so an
// engine without an index never receives these calls.

#include <QList>
#include <QUrl>

class IndexLifecycle {
public:
    virtual ~IndexLifecycle() = default;

    // Starts the index once; nothing when it was started or opened before.
    virtual void start() = 0;
    // (Re)opens the index with a new root, excludes and includes, in any state.
    virtual void open(const QUrl& root, const QList<QUrl>& excludes, const QList<QUrl>& includes) = 0;
    // Asks the open index to rescan; an index never started is started.
    virtual void rescan() = 0;
    // Asks the open index to save its cache and waits for the answer.
    virtual void save() = 0;
};
