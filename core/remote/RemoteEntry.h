#pragma once
// One item of a server listing: the record every remote listing (SFTP, FTP,
// WebDAV) produces and the remote browsers, transfers and sync consume.
// Tables and selections identify an entry by its name.

#include "core/platform/ChangeGuard.h"

#include <QCollatorSortKey>
#include <QFuture>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

struct RemoteEntry {
    enum class Kind { file, folder, link };

    QString name;        // within its folder, no "/"
    Kind kind = Kind::file;
    qint64 size = 0;     // as the server reported it; 0 for WebDAV folders
    QString modified;    // display text in the protocol's own form; empty when unknown
    QString permissions; // the "ls -l" mode text (type letter and three triplets); empty when unknown
    QString owner;       // name or number as listed; empty when unknown
    QString group;       // as listed; empty when unknown

    // The permissions, two spaces, owner, ":" and group ("drwxr-xr-x  ann:staff");
    // empty when the permissions are unknown, whatever the owner and group.
    QString permissionsSummary() const
    {
        if (permissions.isEmpty())
            return {};
        return permissions + QStringLiteral("  ") + owner + u':' + group;
    }

    // The one order of the FTP, SFTP and WebDAV browsers: folders first, then
    // the standard name order (NameOrder); entries equal under both keep
    // their order.
    static QList<RemoteEntry> sortForListing(QList<RemoteEntry> entries);

    // What the listing shows of the item, for the change guard: its kind
    // (by the mode's type letter where the listing gave one, so that a FIFO
    // is none of file, folder and link), size and modification text.
    ChangeGuard::Listed listed() const;

    bool operator==(const RemoteEntry&) const = default;
};

// Puts a listing into the listing order while it is still being read:
// entries are added as they arrive, and each block of them is keyed and
// sorted on the thread pool as soon as it fills, so that little is left to
// do once the last one came. sorted() gives what sortForListing() gives for
// the entries in the order they were added. One thread at a time.
class ListingSorter {
public:
    void add(RemoteEntry entry);
    // Adds the entries `make` gives, made on the pool with their block.
    void addMade(std::function<QList<RemoteEntry>()> make);
    // Ends it: waits for the blocks still being sorted and merges them.
    QList<RemoteEntry> sorted();

    // Entries in the order they came, their names' sort keys
    // (NameOrder::sortKey) and their places in the listing order.
    struct Block {
        QList<RemoteEntry> entries;
        std::vector<QCollatorSortKey> keys;
        std::vector<qsizetype> order;
    };

private:
    QList<RemoteEntry> filling_;
    std::vector<QFuture<Block>> blocks_;
};
