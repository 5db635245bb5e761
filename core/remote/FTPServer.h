#pragma once
// A saved FTP or FTPS site: where to connect, how the connection is secured
// and which folder to open. Never holds a password (that lives in the
// keychain and reaches curl only through FTPCommands::configText).
//
// JSON form: {"host", "port", "user", "security", "startPath",
// "trustsAnyCertificate"} in that order; every key is required, and a value of
// the wrong type or an unknown security text fails the whole record.

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

struct FTPServer {
    enum class Security {
        explicitTLS, // "explicitTLS": plain connection upgraded to TLS, required
        implicitTLS, // "implicitTLS": TLS from the first byte (ftps scheme)
        plain,       // "plain": no encryption
    };
    static QString toString(Security security);
    static std::optional<Security> securityFromString(QStringView text);
    static const QList<Security>& allSecurities(); // in declaration order

    QString host; // as typed; an IPv6 address may come without brackets
    int port = 21;
    QString user; // empty: anonymous
    Security security = Security::explicitTLS;
    QString startPath;
    bool trustsAnyCertificate = false; // accept a certificate that does not verify

    FTPServer() = default;
    // A missing port becomes the default port of the security (990 or 21).
    FTPServer(QString host, std::optional<int> port, QString user, Security security, QString startPath,
              bool trustsAnyCertificate);

    static int defaultPort(Security security); // 990 for implicit TLS, else 21
    int defaultPort() const { return defaultPort(security); }
    // user@host (the host alone for anonymous), then ":port" when the port
    // is not the security's default.
    QString displayName() const;
    // "FTP" for plain, "FTPS" for both TLS kinds.
    QString protocolName() const;

    QJsonObject toJson() const;
    QByteArray toJsonText() const; // compact, keys in field order
    static std::optional<FTPServer> fromJson(const QJsonValue& value);

    bool operator==(const FTPServer&) const = default;
};

size_t qHash(const FTPServer& server, size_t seed = 0);
