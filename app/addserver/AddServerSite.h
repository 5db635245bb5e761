#pragma once
// One saved site of the add-server dialog's list: an SFTP, FTP or WebDAV
// server, an object-store connection, or the address of a network share.
// Sites are not stored on their own; the list is read from the saved lists
// of the connection models each time. Main thread only (titles go through
// the text lookup).

#include "core/remote/FTPServer.h"
#include "core/remote/ObjectStoreConfig.h"
#include "core/remote/SFTPServer.h"
#include "core/remote/WebDAVServer.h"

#include <QString>

#include <variant>

struct AddServerSite {
    // A share's address as the recent servers keep it.
    struct Share {
        QString address{};
        bool operator==(const Share&) const = default;
    };
    using Value = std::variant<SFTPServer, ObjectStoreConfig, Share, FTPServer, WebDAVServer>;

    Value value{};

    // The identifier the dialog's selection holds; never "new".
    QString id() const;
    QString title() const;
    QString subtitle() const;
    QString symbolName() const;

    // The title of a share address: its host, or "Network computer (…xxxx)"
    // for a numeric IPv6 host, which is too long to read.
    static QString shareTitle(const QString& address);

    bool operator==(const AddServerSite&) const = default;
};
