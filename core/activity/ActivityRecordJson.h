#pragma once
// The JSON form of activity records, byte for byte: one compact object per
// record with its keys sorted, "failedPaths", "archiveFolder", empty
// "notes" and "sideFolders" and absent change fields left out (never null), dates as "2024-01-02T03:04:05Z" in
// whole seconds (a fraction is cut off), UUIDs in upper case, "/" and
// characters outside ASCII written as they are (UTF-8), no white space. A
// lone surrogate (a byte of a name that is not UTF-8, see FileOps::decodePath)
// is written as a \u escape, so the file stays valid UTF-8 and the name reads
// back with its bytes.
//
// Reading is strict where the writer is: every key a record always carries
// must be there with a value of its type, an unknown origin, trigger or kind
// string refuses the whole record (or the whole change list of a side file),
// and dates and UUIDs are read in the form they are written. Unknown keys are
// ignored. Nothing here touches the file system; safe on any thread.

#include "ActivityRecord.h"

#include "core/platform/PlatformError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>

#include <expected>
#include <optional>

namespace ActivityRecordJson {

// Fails (Format domain) only for a date that is not valid or whose year has
// no four-digit form.
std::expected<QByteArray, PlatformError> encode(const ActivityRecord& record);
// A side file's content: a JSON array of change objects.
std::expected<QByteArray, PlatformError> encode(const QList<ActivityRecord::Change>& changes);

std::optional<ActivityRecord> decodeRecord(QByteArrayView json);
std::optional<QList<ActivityRecord::Change>> decodeChanges(QByteArrayView json);

// "2024-01-02T03:04:05Z" for the date cut to whole seconds (UTC); empty when
// it cannot be written. Parsing takes exactly that form.
QString dateText(const QDateTime& date);
std::optional<QDateTime> parseDate(QStringView text);

} // namespace ActivityRecordJson
