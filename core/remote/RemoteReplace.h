#pragma once
// The date texts in names the system creates on servers: the folder of
// replaced items inside ".vorel-replaced" and the keep-both name of a
// conflicting copy. Both use the POSIX locale and the local time zone.

#include <QDateTime>
#include <QString>

// The hidden folder that keeps replaced server items, one subfolder per run.
inline const QString replacedItemsFolderName = QStringLiteral(".vorel-replaced");

namespace RemoteReplace {

// "yyyy-MM-dd HHmmss".
QString timestamp(const QDateTime& date);

// "report (Vorel yyyy-MM-dd HHmm).txt"; a name without an extension (none
// after its last ".", or a dot only at its start or end) gets the date at its end.
QString conflictName(const QString& forName, const QDateTime& date);

// folder/.vorel-replaced/name, joined as RemotePath::join joins.
QString replacedPath(const QString& in, const QString& name);

} // namespace RemoteReplace
