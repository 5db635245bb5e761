#pragma once
// The access verdict for one server item, from the first ten characters of
// its mode text and the classes the user falls in. The first class that
// matches decides: an owner whose triplet lacks a letter is denied even when
// the group or others would grant it. Pure; any thread.

#include "RemoteAccess.h"
#include "RemoteEntry.h"

#include <QSet>
#include <QString>

#include <optional>

namespace RemotePermissions {

// `needs` holds the letters "r", "w" and "x". A mode text shorter than ten
// characters gives unknown; no users (identity not known yet) decide by the
// others' triplet, unknown rather than denied.
RemoteAccess access(const RemoteEntry& entry, QStringView needs, const std::optional<QSet<QString>>& users,
                    const std::optional<QSet<QString>>& groups);

} // namespace RemotePermissions
