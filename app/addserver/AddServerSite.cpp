/*
 * Derives the row texts, the symbol and the selection identifier of a saved site from whichever
 * alternative its variant holds. Nothing is cached, so each call reads the value as it stands. The
 * methods test four alternatives and take the fifth, WebDAV, as what remains; a new alternative
 * must be handled in each of them.
 */
#include "AddServerSite.h"

#include "app/localization/Localization.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// A subtitle, with " · " and the start folder when there is one.
QString siteSubtitleWithPath(const QString& kind, const QString& path)
{
    return path.isEmpty() ? kind : kind + u" · "_s + path;
}

} // namespace

QString AddServerSite::id() const
{
    // The identifier is made from the site's own fields, so editing one of them gives another
    // identifier. An FTP site with user "anna", host "nas" and port 21 becomes "ftp:anna@nas:21";
    // with port 2121 it no longer matches that selection.
    if (const auto* sftp = std::get_if<SFTPServer>(&value))
        return u"sftp:"_s + sftp->destination() + u':' + QString::number(sftp->port);
    if (const auto* config = std::get_if<ObjectStoreConfig>(&value))
        return u"object:"_s + config->displayName + u':' + config->accessKeyID;
    if (const auto* share = std::get_if<Share>(&value))
        return u"share:"_s + share->address;
    if (const auto* ftp = std::get_if<FTPServer>(&value))
        return u"ftp:"_s + ftp->user + u'@' + ftp->host + u':' + QString::number(ftp->port);
    const auto& webdav = std::get<WebDAVServer>(value);
    // An address that yields no base URL still gets an identifier, from the text as it was typed.
    const std::optional<QUrl> base = webdav.baseURL();
    return u"webdav:"_s + webdav.user + u'@' + (base ? base->toString() : webdav.address);
}

QString AddServerSite::title() const
{
    if (const auto* sftp = std::get_if<SFTPServer>(&value))
        return sftp->displayName();
    if (const auto* config = std::get_if<ObjectStoreConfig>(&value))
        return config->displayName;
    if (const auto* share = std::get_if<Share>(&value))
        return shareTitle(share->address);
    if (const auto* ftp = std::get_if<FTPServer>(&value))
        return ftp->displayName();
    return std::get<WebDAVServer>(value).displayName();
}

QString AddServerSite::subtitle() const
{
    if (const auto* sftp = std::get_if<SFTPServer>(&value))
        return siteSubtitleWithPath(u"SFTP"_s, sftp->startPath);
    if (const auto* config = std::get_if<ObjectStoreConfig>(&value))
        return config->provider == ObjectStoreConfig::Provider::CloudflareR2 ? u"Cloudflare R2"_s : u"Amazon S3"_s;
    if (const auto* share = std::get_if<Share>(&value))
        return share->address;
    if (const auto* ftp = std::get_if<FTPServer>(&value))
        return siteSubtitleWithPath(ftp->security == FTPServer::Security::plain ? u"FTP"_s : u"FTPS"_s,
                                    ftp->startPath);
    const auto& webdav = std::get<WebDAVServer>(value);
    const std::optional<QUrl> base = webdav.baseURL();
    // Only a base URL with the http scheme is marked; an address that yields none is shown as
    // plain "WebDAV".
    const bool plain = base && base->scheme() == u"http"_s;
    return siteSubtitleWithPath(plain ? u"WebDAV (http)"_s : u"WebDAV"_s, webdav.startPath);
}

QString AddServerSite::symbolName() const
{
    // The numbers are positions in Value: 0 SFTP, 1 object store, 2 share, 3 FTP. Reordering the
    // variant would still compile but would show the wrong symbols.
    switch (value.index()) {
    case 0:
        return u"lock.shield"_s;
    case 1:
        return u"cloud"_s;
    case 2:
        return u"externaldrive.connected.to.line.below"_s;
    case 3:
        return u"arrow.up.arrow.down.circle"_s;
    default:
        return u"globe.badge.chevron.backward"_s;
    }
}

QString AddServerSite::shareTitle(const QString& address)
{
    const QUrl url(address);
    QString name = url.isValid() && !url.host().isEmpty() ? url.host() : address;
    // A colon in a host means a numeric IPv6 address: a host of "fe80::1234:abcd" gives "Network
    // computer (…abcd)", while "nas.local" is returned unchanged.
    if (!name.contains(u':'))
        return name;
    name.remove(u'%');
    return localized(u"Network computer"_s) + u" (…"_s + name.right(4) + u')';
}
