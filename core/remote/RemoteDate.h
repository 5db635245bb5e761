#pragma once
// Reads the date text of a server listing entry (RemoteEntry::modified) into
// a moment, so every server pane can show its dates in the one list form:
//   "Dec 14 13:05", "Dec 14  2025"   the "ls -l" forms sftp and most FTP
//                                    servers print (RemoteTree::parseListingDate)
//   "12-14-25 01:05PM"               FTP servers that list in the DOS form
//                                    (two- or four-digit year, "AM"/"PM"
//                                    with or without a blank)
//   "2025-12-14 13:05"               WebDAVListing's form of getlastmodified
// Each is read as clock time in `zone`. Pure; any thread.

#include <QDateTime>
#include <QStringView>
#include <QTimeZone>

#include <optional>

namespace RemoteDate {

// The moment, or nothing when the text is in none of the forms or names a
// day or time the calendar does not have. `now` settles the year of an
// "ls -l" date given with a time of day, and the century of a two-digit year
// (the latest year not more than one after now's).
std::optional<QDateTime> parse(QStringView text, const QDateTime& now, const QTimeZone& zone);

} // namespace RemoteDate
