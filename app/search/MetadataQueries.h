#pragma once
// One-shot queries for files the desktop already knows: the files used
// recently and the files that carry a tag. Callers and their limits: the quick
// bar's recent files (15), the sidebar's Recents (300), a tag's place in the
// sidebar (2000), renaming a tag on every file that carries it (20000).
//
// - recentFiles(limit): from the desktop's recent files list
//   ($XDG_DATA_HOME/recently-used.xbel): files last used within the past 30
//   days, neither folders nor applications, most recently used first.
// - filesTagged(tag, limit): files carrying the tag, its name compared without
//   regard to case, most recently modified first. Asked of the indexed search
//   service's tag index when one is set and covers the home folder; otherwise,
//   or when it cannot answer, found by a bounded walk of the home folder (no
//   links followed, no hidden folders, the Trash and the caches left out),
//   whose entries' tags are read on a few threads while it lists.
//
// Both answer a list of file URLs, possibly empty, and never fail. Call them
// on the main thread; the answer is delivered on the main thread in a later
// turn of its event loop (so never wait() for it there: use then()). Each
// gives up after timeLimit (15 seconds) and answers what it has gathered by
// then, up to the limit.

#include "core/filemodel/FinderTag.h"
#include "core/platform/OneShot.h"
#include "core/search/BoundedTreeWalk.h"
#include "core/search/SearchScope.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SearchService;

class MetadataQueries {
public:
    static constexpr std::chrono::milliseconds defaultTimeLimit{15000};
    static constexpr int recentDays = 30;

    struct Options {
        std::chrono::milliseconds timeLimit = defaultTimeLimit;
        BoundedTreeWalk::Limits walkLimits;
        std::function<QDateTime()> now; // empty: the current time
    };

    MetadataQueries();
    explicit MetadataQueries(Options options);

    // The application's instance, made on first use (main thread).
    static MetadataQueries& shared();

    // Tag queries go to `engine` (the indexed search service, which indexes
    // `indexRoot`) from now on; nullptr goes back to walking.
    void setTagIndex(std::shared_ptr<SearchService> engine, const QUrl& indexRoot);

    OneShot<QList<QUrl>> recentFiles(int limit) const;
    OneShot<QList<QUrl>> filesTagged(const QString& tag, int limit) const;

    // A file filesTagged found, with its tags when the walk has just read
    // them (absent where the index answered: read them yourself).
    struct TaggedFile {
        QUrl url;
        std::optional<QList<FinderTag>> tags;
    };
    // The same search, handing back what the walk read so that a caller
    // about to rewrite the tags need not read every file again.
    OneShot<QList<TaggedFile>> filesTaggedWithTags(const QString& tag, int limit) const;

    // The scope that asks the index for the home folder's files: everything
    // it indexes when its root is the home folder or inside it, the home
    // folder when the root holds it; absent when the index does not cover it.
    static std::optional<SearchScope> tagScope(const QString& indexRoot, const QString& home);
    // The index query for a tag, newest modification first; absent for an
    // empty tag or one the query language cannot quote (it holds a double quote).
    static std::optional<QString> tagQuery(const QString& tag);

private:
    QDateTime now() const;

    Options options_;
    std::shared_ptr<SearchService> tagIndex_;
    QUrl indexRoot_;
};
