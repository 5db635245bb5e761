#pragma once
// A connected SFTP model that shows the listings a test hands it and
// records the folders it is asked to open in place of asking a server.

#include "app/remote/SFTPModel.h"

#include <QString>
#include <QStringList>

namespace ListedSFTP {

// One listing line as sftp prints it.
inline QString listed(const QString& mode, const QString& owner, qint64 size, const QString& name)
{
    return QStringLiteral("%1    1 %2 %2 %3 Jan  1 12:00 %4\n").arg(mode, owner).arg(size).arg(name);
}

// A folder "docs", a 1,536-byte "a.txt", an empty root-owned "locked.txt"
// and a link "latest", all but the locked file owned by ann.
inline QString standardListing()
{
    return listed(QStringLiteral("drwxr-xr-x"), QStringLiteral("ann"), 4096, QStringLiteral("docs"))
           + listed(QStringLiteral("-rw-r--r--"), QStringLiteral("ann"), 1536, QStringLiteral("a.txt"))
           + listed(QStringLiteral("-rw-r--r--"), QStringLiteral("root"), 0, QStringLiteral("locked.txt"))
           + listed(QStringLiteral("lrwxrwxrwx"), QStringLiteral("ann"), 5, QStringLiteral("latest"));
}

class Model final : public SFTPModel {
public:
    QStringList opened;

    using RemoteBrowserModel::setBusy;
    using RemoteBrowserModel::setEntries;
    using RemoteBrowserModel::setError;
    using RemoteBrowserModel::setStatus;

    void open(const QString& path, bool, Move) override { opened.append(path); }

    // The folder owned by `folderOwner` (mode drwxr-xr-x) with the lines.
    void show(const QString& folder, const QString& folderOwner, const QString& lines)
    {
        applyListing(QStringLiteral("Remote working directory: ") + folder + u'\n'
                         + listed(QStringLiteral("drwxr-xr-x"), folderOwner, 4096, QStringLiteral("."))
                         + listed(QStringLiteral("drwxr-xr-x"), QStringLiteral("root"), 4096, QStringLiteral(".."))
                         + lines,
                     folder, path(), Move::navigate, false);
    }
};

} // namespace ListedSFTP
