#pragma once
// The kinds of server the add-server dialog offers, in the order of its
// pop-up and of every search over all kinds. Each kind is known by its raw
// value; SMB, WebDAV, AFP and NFS are shares the system mounts, the others
// are browsed inside the application. Main thread only.

#include "app/objectstore/ObjectStoreFlavor.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

enum class AddServerKind { sftp, ftp, smb, s3, r2, webdav, webdavDirect, afp, nfs };

namespace AddServerKinds {

// Every kind, in pop-up order.
const QList<AddServerKind>& all();
QString rawValue(AddServerKind kind);
// None for a text that is no kind's raw value.
std::optional<AddServerKind> fromRawValue(QStringView raw);
// The pop-up's label; only "WebDAV (direct)" goes through the text lookup.
QString label(AddServerKind kind);
// "smb://", "https://", "afp://", "nfs://" for the share kinds; none else.
std::optional<QString> addressPrefix(AddServerKind kind);
bool isShare(AddServerKind kind);
// The object-store form's flavour of s3 and r2; none for the other kinds.
std::optional<ObjectStoreFlavor> flavor(AddServerKind kind);

} // namespace AddServerKinds
