#pragma once
// What a move out of a server (SFTP, an object store) may delete once every
// item arrived: the server items whose listing right before the delete
// still shows what the download listed of them, and of a folder, what it
// holds item by item, the folder itself only when all it holds goes. What
// was added meanwhile stays and so does every folder holding it; what
// changed (another kind, another size or modification time) stays too, and
// both are named. A listing is all a server shows, so a rewrite that keeps
// the size and the modification time is not seen (ChangeGuard::listed).

#include "core/platform/ChangeGuard.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace DownloadedOriginals {

// Server items by their path below the move's server folder ("a.txt",
// "docs/b.txt"): the chosen items and everything below those that are
// folders, a folder listed or implied by what it holds.
using Listing = QHash<QString, ChangeGuard::Listed>;

struct Deletion {
    QStringList going;   // the topmost items that go whole
    QStringList files;   // every item to delete that is not a folder, those inside `going` too
    QStringList folders; // every folder to delete, once all it holds is gone
    QStringList added;   // in a chosen folder now, never downloaded
    QStringList changed; // another kind, size or modification time than the download listed

    bool operator==(const Deletion&) const = default;
};

// `read` is what the download listed, `now` the listing right before the
// delete. Every list comes sorted.
Deletion deletable(const QStringList& chosen, const Listing& read, const Listing& now);

} // namespace DownloadedOriginals
