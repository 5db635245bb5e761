#pragma once
// Reads the date texts HTTP servers send (Last-Modified, getlastmodified) in
// their three forms, with English month and weekday names whatever the
// user's locale:
//   "Sun, 06 Nov 1994 08:49:37 GMT"   (the usual form)
//   "Sunday, 06-Nov-94 08:49:37 GMT"  (the old two-digit-year form)
//   "Sun Nov  6 08:49:37 1994"        (the C library's form, always GMT)
// A zone is GMT, UTC, UT, Z or a numeric offset (+0100, GMT+01:00). A
// two-digit year falls in the hundred years that start 80 years before now.
// Names are matched without regard to case; the weekday is not checked
// against the date. Pure; any thread; bounded work for any input.

#include <QDateTime>
#include <QStringView>

#include <optional>

namespace HTTPDate {

// The moment in UTC, or nothing when the text (trimmed of blanks and line
// breaks) reads in none of the three forms or names an impossible date.
std::optional<QDateTime> parse(QStringView text);

} // namespace HTTPDate
