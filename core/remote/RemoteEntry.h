#pragma once
// One item of a server listing: the record every remote listing (SFTP, FTP,
// WebDAV) produces and the remote browsers, transfers and sync consume.
// Tables and selections identify an entry by its name.

#include <QList>
#include <QString>
#include <QtGlobal>

struct RemoteEntry {
    enum class Kind { file, folder, link };

    QString name;        // within its folder, no "/"
    Kind kind = Kind::file;
    qint64 size = 0;     // as the server reported it; 0 for WebDAV folders
    QString modified;    // display text in the protocol's own form; empty when unknown
    QString permissions; // the "ls -l" mode text (type letter and three triplets); empty when unknown
    QString owner;       // name or number as listed; empty when unknown
    QString group;       // as listed; empty when unknown

    // The permissions, two spaces, owner, ":" and group ("drwxr-xr-x  ann:staff");
    // empty when the permissions are unknown, whatever the owner and group.
    QString permissionsSummary() const
    {
        if (permissions.isEmpty())
            return {};
        return permissions + QStringLiteral("  ") + owner + u':' + group;
    }

    // The one order of the FTP, SFTP and WebDAV browsers: folders first, then
    // the standard name order (NameOrder); entries equal under both keep
    // their order.
    static QList<RemoteEntry> sortForListing(QList<RemoteEntry> entries);

    bool operator==(const RemoteEntry&) const = default;
};
