// The output of "id -un; id -u; id -Gn; id -G" run over ssh, then the access
// verdicts the SFTP browser draws from it for a listed item.
#include "core/remote/RemoteAccess.h"
#include "core/remote/RemoteIdentity.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString output = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<RemoteIdentity> identity = RemoteIdentity::parse(output);
    if (!identity)
        return 0;
    if (identity->users.isEmpty() || identity->users.size() > 2 || !identity->groups)
        __builtin_trap();
    for (const RemoteIdentity::Group& group : identity->memberships)
        if (!identity->groups->contains(group.name) || !identity->groups->contains(group.id))
            __builtin_trap();
    // The first line names the item's mode, owner and group as a listing would.
    const QStringList words = output.split(u' ');
    const RemoteEntry entry{QStringLiteral("x"), RemoteEntry::Kind::folder, 0, {}, words.value(0), words.value(1),
                            words.value(2)};
    const RemoteAccess read = RemoteAccess::canRead(entry, identity);
    if (identity->isRoot() && entry.permissions.size() >= 10 && read != RemoteAccess::allowed)
        __builtin_trap();
    RemoteAccess::canModify(entry, identity);
    identity->mayChangeMode(entry);
    return 0;
}
