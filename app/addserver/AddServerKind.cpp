/*
 * Answers what the dialog needs to know about a server kind from one name table and a few
 * switches. The table links kinds and raw values in both directions and supplies the list of
 * kinds. Whether a kind is a share follows from its having an address prefix, so the two answers
 * cannot disagree.
 */
#include "AddServerKind.h"

#include "app/localization/Localization.h"
#include "core/platform/NameTable.h"

using namespace Qt::StringLiterals;

namespace AddServerKinds {

namespace {

// A new kind needs a row here to be listed by all() and to be found by its raw value; the switches
// below have to be extended separately.
constexpr auto addServerKindNames = nameTable<AddServerKind>({
    {AddServerKind::sftp, u"sftp"},
    {AddServerKind::ftp, u"ftp"},
    {AddServerKind::smb, u"smb"},
    {AddServerKind::s3, u"s3"},
    {AddServerKind::r2, u"r2"},
    {AddServerKind::webdav, u"webdav"},
    {AddServerKind::webdavDirect, u"webdavDirect"},
    {AddServerKind::afp, u"afp"},
    {AddServerKind::nfs, u"nfs"},
});

} // namespace

const QList<AddServerKind>& all()
{
    static const QList<AddServerKind> kinds = [] {
        QList<AddServerKind> list;
        for (const AddServerKind kind : addServerKindNames.values())
            list.append(kind);
        return list;
    }();
    return kinds;
}

QString rawValue(AddServerKind kind)
{
    return addServerKindNames.name(kind);
}

std::optional<AddServerKind> fromRawValue(QStringView raw)
{
    return addServerKindNames.value(raw);
}

QString label(AddServerKind kind)
{
    // There is no default, so a compiler that checks enum switches can point out a kind without a
    // label.
    switch (kind) {
    case AddServerKind::sftp:
        return u"SFTP"_s;
    case AddServerKind::ftp:
        return u"FTP / FTPS"_s;
    case AddServerKind::smb:
        return u"SMB"_s;
    case AddServerKind::s3:
        return u"Amazon S3"_s;
    case AddServerKind::r2:
        return u"Cloudflare R2"_s;
    case AddServerKind::webdav:
        return u"WebDAV"_s;
    case AddServerKind::webdavDirect:
        return localized(u"WebDAV (direct)"_s);
    case AddServerKind::afp:
        return u"AFP"_s;
    case AddServerKind::nfs:
        return u"NFS"_s;
    }
    return {};
}

std::optional<QString> addressPrefix(AddServerKind kind)
{
    // webdav has a prefix and webdavDirect falls to the default, which alone makes the first a
    // share and the second not.
    switch (kind) {
    case AddServerKind::smb:
        return u"smb://"_s;
    case AddServerKind::webdav:
        return u"https://"_s;
    case AddServerKind::afp:
        return u"afp://"_s;
    case AddServerKind::nfs:
        return u"nfs://"_s;
    default:
        return std::nullopt;
    }
}

bool isShare(AddServerKind kind)
{
    return addressPrefix(kind).has_value();
}

std::optional<ObjectStoreFlavor> flavor(AddServerKind kind)
{
    if (kind == AddServerKind::s3)
        return ObjectStoreFlavor::s3;
    if (kind == AddServerKind::r2)
        return ObjectStoreFlavor::r2;
    return std::nullopt;
}

} // namespace AddServerKinds
