#pragma once
// Reads the folder listing that curl prints for an FTP list run into
// RemoteEntry records, in listing order. Pure; any thread; never fails.
//
// Unix "ls -l" lines are read by SFTPListing ("." and ".." dropped). Only
// when that finds nothing are the lines read in the DOS form of some Windows
// servers: "MM-DD-YY  HH:MMAM  <DIR>|size  name", where the name is the rest
// of the line as the server wrote it. A listing holding both forms is read
// as a Unix listing only. CR LF and lone CR line ends read like LF. Names
// that are not one item's name are left out (ListedNames).

#include "RemoteEntry.h"

#include <QByteArrayView>
#include <QList>
#include <QStringList>
#include <QStringView>

namespace FTPListing {

QList<RemoteEntry> parse(QStringView listing);
// The listing as curl printed it: a line that is not UTF-8 exactly as sent
// names an item by bytes no name shown could reach again, so it is left
// out (and logged) before the rest is read as above.
QList<RemoteEntry> parse(QByteArrayView listing);

// `parse` of the bytes, with the items it left out because no name shown
// or sent back could reach them: a name that is not UTF-8 (shown with
// U+FFFD where its bytes do not decode) and a name that holds a line break
// (its lines joined by "↵"), in listing order.
//
// A name with a line break goes on in lines of its own, and such a line may
// read as an entry of another item, made up; so may a line of a link's
// target. `names`, the folder's bare names (NLST) as the server printed
// them, tells them apart: a line is an entry only when the name it shows
// (a link's before " -> ") is one of them. A line break in a name breaks it
// there too, so each of its later lines stands in the names whole, where a
// real entry's line never does unless an item is named like it: such a line
// is no entry while the names hold it more often than entries show it as
// their name and at least as often as the listing holds it. The lines of a
// name, and after a link any line that is no entry, go on the item before
// them, which is left out and named; any other line showing a name the
// folder does not hold is left out alone. A name listed twice is no one
// item's either: each of its entries is left out and the name goes, once,
// to `shownTwice`, apart from the names this client cannot send.
// Without `names`, only the lines that read as no entry tell a name that
// goes on.
struct Listing {
    QList<RemoteEntry> entries;
    QStringList leftOut{};
    QStringList shownTwice{};
};
Listing read(QByteArrayView listing, std::optional<QByteArrayView> names = std::nullopt);

} // namespace FTPListing
