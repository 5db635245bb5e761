/*
 * Builds the texts under which a saved site is shown and addressed, and converts the record to and
 * from JSON. toJson and toJsonText write the same four fields, and fromJson accepts a record only
 * when all four have the right type.
 */
#include "SFTPServer.h"

#include "core/platform/JsonStore.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

using namespace Qt::StringLiterals;

QString SFTPServer::destination() const
{
    return user.isEmpty() ? host : user + u'@' + host;
}

QString SFTPServer::displayName() const
{
    return port == 22 ? destination() : destination() + u':' + QString::number(port);
}

bool SFTPServer::isSafeLoginName(const QString& name)
{
    if (name.startsWith(u'-'))
        return false;
    // An empty name passes, which suits a site without a user.
    for (QChar c : name)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    return true;
}

QJsonObject SFTPServer::toJson() const
{
    return QJsonObject{{u"host"_s, host}, {u"user"_s, user}, {u"port"_s, port}, {u"startPath"_s, startPath}};
}

QByteArray SFTPServer::toJsonText() const
{
    // Each value is written by QJsonDocument, so its escaping is the standard one.
    const auto text = [](const QString& value) {
        // The value is wrapped in a one-element array and the two brackets are cut off again:
        // ["h"] becomes "h" with its quotes. This needs the compact form, which adds no line
        // breaks or indentation.
        const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    return "{\"host\":" + text(host) + ",\"user\":" + text(user) + ",\"port\":" + QByteArray::number(port)
        + ",\"startPath\":" + text(startPath) + '}';
}

std::optional<SFTPServer> SFTPServer::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue host = object.value(u"host"_s);
    const QJsonValue user = object.value(u"user"_s);
    const QJsonValue port = object.value(u"port"_s);
    const QJsonValue startPath = object.value(u"startPath"_s);
    // A missing key reads as an undefined value, which fails these tests like a wrong type does.
    if (!host.isString() || !user.isString() || !port.isDouble() || !startPath.isString())
        return std::nullopt;
    const std::optional<qint64> number = JsonStore::wholeNumber(port);
    // Without the range test the cast could turn 4294967318 (2^32 + 22) into port 22.
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        return std::nullopt;
    return SFTPServer{host.toString(), user.toString(), static_cast<int>(*number), startPath.toString()};
}

size_t qHash(const SFTPServer& server, size_t seed)
{
    // Hashes just the fields that operator== compares, so equal records get equal hashes.
    return qHashMulti(seed, server.host, server.user, server.port, server.startPath);
}
