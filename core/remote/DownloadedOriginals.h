#pragma once
// What a move out of a server (SFTP, an object store) may delete once every
// item arrived: the server items whose listing right before the delete
// still shows what the download listed of them, and of a folder, what it
// holds item by item, the folder itself only when all it holds goes. What
// was added meanwhile stays and so does every folder holding it; what
// changed (another kind, another size or modification time) stays too, and
// both are named. A listing is all a server shows, so a rewrite that keeps
// the size and the modification time is not seen (ChangeGuard::listed);
// where the listing gives its time in steps (sftp's and FTP's minute), an
// item listed within a step that had not ended when it was listed cannot
// show a rewrite within that step: it stays too, named (`untold`).
// The same reading tells a download whether what it fetched is whole.

#include "core/platform/CancelToken.h"
#include "core/platform/ChangeGuard.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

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
    QStringList untold;  // listed alike, but listed too soon after its time for the listing to tell
    QStringList unshown{}; // in a chosen folder, its name one the listings cannot show

    bool operator==(const Deletion&) const = default;
};

// Two moments by a server's own clock: when a listing of its items began
// (`from`) and when a later one ended (`to`).
struct ServerSpan {
    QDateTime from;
    QDateTime to;

    bool operator==(const ServerSpan&) const = default;
};

// `read` is what the download listed, `now` the listing right before the
// delete. Every list comes sorted. With `listedAt` (when `read` was
// listed), an item `read` cannot tell a later change of (tellsChangesAfter,
// a date text as of an unknown zone: sftp's long listing) stays, in
// `untold`; a time from find is judged by `server` instead where it is
// given (tellsChangesBetween). `unshown`: the paths of items below the
// chosen folders whose names `now`'s listing cannot show (sftp's): no
// listing tells what they are, so each stays, in `unshown`, with every
// folder holding it.
Deletion deletable(const QStringList& chosen, const Listing& read, const Listing& now,
                   const std::optional<QDateTime>& listedAt = std::nullopt,
                   const std::optional<ServerSpan>& server = std::nullopt, const QStringList& unshown = {});

// The zone a listing's date text (RemoteDate's forms) was printed in:
// this computer's (WebDAVListing writes getlastmodified, which is GMT, so),
// or one the protocol does not tell (an FTP server's LIST prints its own:
// vsftpd GMT, others the server's local time; so does sftp's long listing,
// which is the server's). A text of an unknown zone is read in the zone
// latest for it (UTC-12, the westmost) and taken as up to a day later
// still: a file its listing could date within a day of now in any zone is
// not told by it.
enum class Zone { local, unknown };
inline constexpr qint64 unknownZoneSpan = (12 + 24) * 3600; // seconds after its reading in UTC

// Whether what a listing showed of an item (`read`, listed at `listedAt` by
// this computer's clock) would show any change made to it later: always for
// a folder (judged by what it holds) and for a time given to a fraction of a
// second ("@" and seconds since 1970, SFTPExactTimes); a time to the second
// ("@" and whole seconds) once that second is over; a time whose fraction
// is all zeros ("@1797470845.0000000000", from a disk that keeps whole
// seconds) once the widest step such a disk dates in is over (two seconds,
// ChangeGuard::widestTimeStep); and a listing's date text (RemoteDate's
// forms, read in `zone`) once its step is over: a minute, or a day for a
// date shown without a time of day. Never for a text it cannot read.
bool tellsChangesAfter(const ChangeGuard::Listed& read, const QDateTime& listedAt, Zone zone = Zone::local);
// The moment from which a listing of it tells a later change: the end of
// its time's step (the distant past for a folder or a time with a fraction
// of a second that is not all zeros), a date text of an unknown zone read
// as late as it can be; nothing for a text it cannot read.
std::optional<QDateTime> toldFrom(const ChangeGuard::Listed& read, Zone zone = Zone::local);

// Whether two listings of an item, the first begun at `from` and the second
// ended at `to` by the clock of the server that dates it, would show any
// change made to it between them: for a time from find ("@", SFTPExactTimes)
// when tellsChangesAfter tells at `from`, or when the time is more than its
// step after `to` (a file dated ahead of the server's clock, by a camera or
// an archive: a write meanwhile dates it earlier, in another step). Any
// other form as tellsChangesAfter at `from`.
bool tellsChangesBetween(const ChangeGuard::Listed& read, const QDateTime& from, const QDateTime& to);

// A server's time to the second as tellsChangesAfter reads it: "@" and
// whole seconds since 1970.
QString markedSeconds(const QDateTime& moment);

// Blocks until `moment` has come by this computer's clock, a minute and a
// second at most; false when cancelled first.
bool waitUntil(const QDateTime& moment, const CancelToken& cancel);

// A download's look at what it fetched: `read` is the listing it fetched
// from (taken at `listedAt`), `now` one taken once the items arrived.
struct Fetched {
    QStringList changed; // a chosen item something at or below which `read` listed is listed otherwise now, or gone
    QStringList untold;  // listed alike, but `read` cannot tell a change made while it was fetched

    bool operator==(const Fetched&) const = default;
};
// Items added below a chosen folder meanwhile count for nothing: a copy
// never had them. Both lists keep the order of `chosen`. A time from find
// is judged by `server` where it is given, as deletable judges it.
Fetched fetched(const QStringList& chosen, const Listing& read, const Listing& now, const QDateTime& listedAt,
                const std::optional<ServerSpan>& server = std::nullopt);

} // namespace DownloadedOriginals
