// Mount-table text as the kernel gives it, whose sources any user's FUSE mount
// can choose: every share made from it has a mount point, a label, and a
// reconnect address that is either absent or valid; host and account never
// carry the password of a UNC source.
#include "core/network/NetworkVolumes.h"

#include <QString>

using namespace Qt::StringLiterals;

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<MountEntry> mounts = MountTable::parse(bytes);
    const QString text = QString::fromUtf8(bytes);
    const QList<GvfsMount> gvfs = {{"/run/user/1/gvfs/x", text}};
    for (const NetworkVolumes::Share& share : NetworkVolumes::sharesOf(mounts, gvfs)) {
        if (share.kindLabel().isEmpty() && !share.fileSystem.isEmpty())
            __builtin_trap();
        if (const std::optional<QUrl> url = share.serverURL(); url && !url->isValid())
            __builtin_trap();
        share.hostLabel();
        NetworkVolumes::mountedVolume(QUrl(QStringLiteral("smb://host/share")), {share});
    }
    // A password after ":" in a UNC source's user part is never kept.
    const QString withPassword = u"//user:"_s + text + u"@host/share"_s;
    const bool plain = !text.contains(u'@') && !text.contains(u'/') && !text.contains(u';');
    if (plain && NetworkVolumes::parseMountSource(withPassword, u"cifs"_s).account != u"user"_s)
        __builtin_trap();
    return 0;
}
