/*
 * Turns the address as entered into a clean http or https URL, and carries the server's fields to
 * and from JSON. baseURL() parses the address anew on each call, and the scheme check and the
 * labels build on its result. The labels fall back to the raw address when it gives no URL. Both
 * JSON writers, fromJson() and qHash() cover the same four fields, so a new field has to be added
 * to each of them.
 */
#include "WebDAVServer.h"

#include "RemoteText.h"

#include "core/platform/JsonText.h"


using namespace Qt::StringLiterals;

std::optional<QUrl> WebDAVServer::baseURL() const
{
    QString text = RemoteText::trimmedBlanksAndLineBreaks(address).toString();
    // This comes before parsing, since "host:8080" alone would read as a scheme named "host".
    if (!text.contains(u"://"))
        text.prepend(u"https://"_s);
    if (text.startsWith(u"webdav://", Qt::CaseInsensitive))
        text = u"http://"_s + text.mid(9);
    else if (text.startsWith(u"webdavs://", Qt::CaseInsensitive) || text.startsWith(u"davs://", Qt::CaseInsensitive))
        text = u"https://"_s + text.mid(text.indexOf(u"://") + 3);

    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return std::nullopt;
    url.setScheme(scheme);
    url.setUserInfo({});
    url.setQuery(QString());
    url.setFragment(QString());
    QString path = url.path(QUrl::FullyEncoded);
    if (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// False also when the address gives no URL.
bool WebDAVServer::isPlainHTTP() const
{
    const std::optional<QUrl> url = baseURL();
    return url && url->scheme() == u"http";
}

QString WebDAVServer::displayName() const
{
    const std::optional<QUrl> url = baseURL();
    if (!url || url->host().isEmpty())
        return address;
    QString label = user.isEmpty() ? QString() : user + u'@';
    label += url->host();
    // port() is -1 unless the address names one, so an explicit ":443" is shown too.
    if (url->port() != -1)
        label += u':' + QString::number(url->port());
    return label;
}

QString WebDAVServer::protocolLabel() const
{
    return isPlainHTTP() ? u"WebDAV (http)"_s : u"WebDAV"_s;
}

QString WebDAVServer::hostLabel() const
{
    const std::optional<QUrl> url = baseURL();
    return url && !url->host().isEmpty() ? url->host() : address;
}

QJsonObject WebDAVServer::toJson() const
{
    return QJsonObject{{u"address"_s, address},
                       {u"user"_s, user},
                       {u"startPath"_s, startPath},
                       {u"trustsAnyCertificate"_s, trustsAnyCertificate}};
}

QByteArray WebDAVServer::toJsonText() const
{
    const auto text = JsonText::quoted;
    return "{\"address\":" + text(address) + ",\"user\":" + text(user) + ",\"startPath\":" + text(startPath)
        + ",\"trustsAnyCertificate\":" + (trustsAnyCertificate ? "true" : "false") + '}';
}

std::optional<WebDAVServer> WebDAVServer::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue address = object.value(u"address"_s);
    const QJsonValue user = object.value(u"user"_s);
    const QJsonValue startPath = object.value(u"startPath"_s);
    const QJsonValue trusts = object.value(u"trustsAnyCertificate"_s);
    // A missing key reads as undefined and fails its type check, so nothing is filled in by
    // default.
    if (!address.isString() || !user.isString() || !startPath.isString() || !trusts.isBool())
        return std::nullopt;
    return WebDAVServer{address.toString(), user.toString(), startPath.toString(), trusts.toBool()};
}

size_t qHash(const WebDAVServer& server, size_t seed)
{
    return qHashMulti(seed, server.address, server.user, server.startPath, server.trustsAnyCertificate);
}
