#pragma once
// Whether the signed-in user may read or change a listed server item, judged
// from its mode text, owner and group: allowed, denied, or unknown when the
// listing or the identity does not tell. Pure; any thread.

#include "RemoteEntry.h"
#include "RemoteIdentity.h"

#include <optional>

struct RemoteAccess {
    enum Verdict { allowed, denied, unknown };

    constexpr RemoteAccess(Verdict verdict = unknown) : verdict(verdict) { }

    // Writing needs "w" and "x" on a folder, "w" on a file or link.
    static RemoteAccess canModify(const RemoteEntry& entry, const std::optional<RemoteIdentity>& identity);
    // Reading needs "r" and "x" on a folder, "r" on a file or link.
    static RemoteAccess canRead(const RemoteEntry& entry, const std::optional<RemoteIdentity>& identity);

    Verdict verdict;

    bool operator==(const RemoteAccess&) const = default;
};
