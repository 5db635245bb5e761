/*
 * Turns a saved FTP site into its label, its JSON forms and back. One name table ties each
 * security kind to its text, and toJson(), toJsonText(), fromJson() and the hash all go through
 * it. The default port follows from the security kind, so a site built without a port and the
 * label that hides a usual port agree. Reading is all or nothing: a record is filled only after
 * every value has passed its check.
 */
#include "FTPServer.h"

#include "core/platform/JsonStore.h"
#include "core/platform/JsonText.h"
#include "core/platform/NameTable.h"


#include <limits>

using namespace Qt::StringLiterals;

namespace {

// These texts are the saved form: once one is changed, records written with the old text no longer
// read.
constexpr auto ftpSecurityNames = nameTable<FTPServer::Security>({
    {FTPServer::Security::explicitTLS, u"explicitTLS"},
    {FTPServer::Security::implicitTLS, u"implicitTLS"},
    {FTPServer::Security::plain, u"plain"},
});

} // namespace

QString FTPServer::toString(Security security)
{
    return ftpSecurityNames.name(security);
}

std::optional<FTPServer::Security> FTPServer::securityFromString(QStringView text)
{
    return ftpSecurityNames.value(text);
}

const QList<FTPServer::Security>& FTPServer::allSecurities()
{
    // Built on the first call and kept, so the returned reference stays good for later callers.
    static const QList<Security> all = [] {
        QList<Security> list;
        for (Security security : ftpSecurityNames.values())
            list << security;
        return list;
    }();
    return all;
}

// In the initialisers `security` is the parameter, not the member: the member is declared after
// `port` and is not yet set when the port is worked out.
FTPServer::FTPServer(QString host, std::optional<int> port, QString user, Security security, QString startPath,
                     bool trustsAnyCertificate)
    : host(std::move(host))
    , port(port.value_or(defaultPort(security)))
    , user(std::move(user))
    , security(security)
    , startPath(std::move(startPath))
    , trustsAnyCertificate(trustsAnyCertificate)
{
}

int FTPServer::defaultPort(Security security)
{
    return security == Security::implicitTLS ? 990 : 21;
}

QString FTPServer::displayName() const
{
    // User "ann" on host "h" with port 2121 gives "ann@h:2121". Port 21 shows as ":21" under
    // implicit TLS, whose default is 990.
    QString label = user.isEmpty() ? host : user + u'@' + host;
    if (port != defaultPort())
        label += u':' + QString::number(port);
    return label;
}

QString FTPServer::protocolName() const
{
    return security == Security::plain ? u"FTP"_s : u"FTPS"_s;
}

QJsonObject FTPServer::toJson() const
{
    return QJsonObject{{u"host"_s, host},
                       {u"port"_s, port},
                       {u"user"_s, user},
                       {u"security"_s, toString(security)},
                       {u"startPath"_s, startPath},
                       {u"trustsAnyCertificate"_s, trustsAnyCertificate}};
}

QByteArray FTPServer::toJsonText() const
{
    // Written by hand because QJsonObject sorts its keys, which would lose the field order.
    const auto text = JsonText::quoted;
    return "{\"host\":" + text(host) + ",\"port\":" + QByteArray::number(port) + ",\"user\":" + text(user)
        + ",\"security\":" + text(toString(security)) + ",\"startPath\":" + text(startPath)
        + ",\"trustsAnyCertificate\":" + (trustsAnyCertificate ? "true" : "false") + '}';
}

std::optional<FTPServer> FTPServer::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue host = object.value(u"host"_s);
    const QJsonValue port = object.value(u"port"_s);
    const QJsonValue user = object.value(u"user"_s);
    const QJsonValue security = object.value(u"security"_s);
    const QJsonValue startPath = object.value(u"startPath"_s);
    const QJsonValue trusts = object.value(u"trustsAnyCertificate"_s);
    if (!host.isString() || !port.isDouble() || !user.isString() || !security.isString() || !startPath.isString()
        || !trusts.isBool())
        return std::nullopt;
    // The range is checked before the cast to int below: 2147483648 is refused instead of wrapping
    // to another port.
    const std::optional<qint64> number = JsonStore::wholeNumber(port);
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        return std::nullopt;
    const std::optional<Security> kind = securityFromString(security.toString());
    if (!kind)
        return std::nullopt;
    FTPServer server;
    server.host = host.toString();
    server.port = static_cast<int>(*number);
    server.user = user.toString();
    server.security = *kind;
    server.startPath = startPath.toString();
    server.trustsAnyCertificate = trusts.toBool();
    return server;
}

size_t qHash(const FTPServer& server, size_t seed)
{
    // Hashes the same fields that the defaulted operator== compares, so equal sites hash alike; a
    // field added to one belongs in the other.
    return qHashMulti(seed, server.host, server.port, server.user, FTPServer::toString(server.security),
                      server.startPath, server.trustsAnyCertificate);
}
