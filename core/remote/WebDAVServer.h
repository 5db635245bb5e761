#pragma once
// A saved WebDAV site: the address as the user typed it, the login name, the
// folder to open and whether any certificate is accepted. Never holds a
// password.
//
// JSON form: {"address", "user", "startPath", "trustsAnyCertificate"} in that
// order; all four keys are required, the last a JSON Boolean.

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

struct WebDAVServer {
    QString address;   // with or without a scheme (see baseURL)
    QString user;      // may be empty
    QString startPath; // relative to the base URL
    bool trustsAnyCertificate = false;

    // The address made into an http or https URL: "https://" when no scheme
    // is given, "webdav://" read as http, "webdavs://" and "davs://" as https
    // (in any case); scheme lower-cased; user, password, query and fragment
    // dropped; the port kept; one trailing "/" of the path removed. Nothing
    // for another scheme, an empty host or an address that does not parse.
    std::optional<QUrl> baseURL() const;
    bool isPlainHTTP() const; // the base URL exists and is http

    // user@host:port (user and port only when given), or the address as
    // typed when it gives no base URL with a host.
    QString displayName() const;
    QString protocolLabel() const; // "WebDAV (http)" or "WebDAV"
    QString hostLabel() const;     // the base URL's host, else the address

    QJsonObject toJson() const;
    QByteArray toJsonText() const; // compact, keys in field order
    static std::optional<WebDAVServer> fromJson(const QJsonValue& value);

    bool operator==(const WebDAVServer&) const = default;
};

size_t qHash(const WebDAVServer& server, size_t seed = 0);
