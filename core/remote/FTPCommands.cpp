#include "FTPCommands.h"

#include "LineBreak.h"

#include <QByteArray>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString escapedConfigValue(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'\\': out += u"\\\\"_s; break;
        case u'"': out += u"\\\""_s; break;
        case u'\r': out += u"\\r"_s; break;
        case u'\n': out += u"\\n"_s; break;
        case u'\t': out += u"\\t"_s; break;
        default: out += c;
        }
    }
    return out;
}

// Whether every command line reaches the server as one whole command. NUL
// would cut it short ("DELE a\0b" would delete "a"); a line break would end
// it early and send the rest as another command.
bool ftpCommandsSendable(const QStringList& commands)
{
    return std::ranges::none_of(commands, [](const QString& command) {
        return containsLineBreak(command) || command.contains(QChar(0));
    });
}

QString encodedFTPPiece(const QString& piece)
{
    return QString::fromLatin1(piece.toUtf8().toPercentEncoding("!$&'()*+,=:@"));
}

} // namespace

namespace FTPCommands {

std::optional<QString> configText(const QString& user, const QString& password)
{
    if (user.contains(QChar(u'\0')) || password.contains(QChar(u'\0')))
        return std::nullopt;
    const QString name = user.isEmpty() ? u"anonymous"_s : user;
    return u"user = \""_s + escapedConfigValue(name + u':' + password) + u"\"\n"_s;
}

QStringList baseArguments(const FTPServer& server)
{
    QStringList arguments{u"-q"_s, u"-sS"_s, u"--ftp-pasv"_s, u"--connect-timeout"_s, u"15"_s,
                          u"-K"_s, u"-"_s,   u"--globoff"_s};
    if (server.security == FTPServer::Security::explicitTLS)
        arguments << u"--ssl-reqd"_s;
    if (server.trustsAnyCertificate)
        arguments << u"-k"_s;
    return arguments;
}

QStringList progressArguments(const FTPServer& server)
{
    QStringList arguments = baseArguments(server);
    for (QString& argument : arguments)
        if (argument == u"-sS")
            argument = u"--progress-bar"_s;
    return arguments;
}

QString url(const FTPServer& server, const QString& path, bool isFolder)
{
    const QString scheme = server.security == FTPServer::Security::implicitTLS ? u"ftps"_s : u"ftp"_s;
    const QString host =
        server.host.contains(u':') && !server.host.startsWith(u'[') ? u'[' + server.host + u']' : server.host;
    QStringList pieces;
    for (const QString& piece : path.split(u'/', Qt::SkipEmptyParts))
        pieces << encodedFTPPiece(piece);
    QString address = scheme + u"://"_s + host + u':' + QString::number(server.port) + u'/' + pieces.join(u'/');
    if (isFolder && !address.endsWith(u'/'))
        address += u'/';
    return address;
}

QStringList listArguments(const FTPServer& server, const QString& path)
{
    return baseArguments(server) << url(server, path, true);
}

QStringList downloadArguments(const FTPServer& server, const QString& path, const QString& to)
{
    return progressArguments(server) << u"-o"_s << to << url(server, path, false);
}

QStringList uploadArguments(const FTPServer& server, const QString& from, const QString& path)
{
    return progressArguments(server) << u"--ftp-create-dirs"_s << u"-T"_s << from << url(server, path, false);
}

std::optional<QStringList> quoteArguments(const FTPServer& server, const QStringList& commands, const QString& path)
{
    if (!ftpCommandsSendable(commands))
        return std::nullopt;
    QStringList arguments = baseArguments(server);
    for (const QString& command : commands)
        arguments << u"-Q"_s << command;
    arguments << url(server, path, true);
    return arguments;
}

std::optional<QStringList> uploadThenQuoteArguments(const FTPServer& server, const QString& from, const QString& path,
                                                    const QStringList& commands)
{
    if (!ftpCommandsSendable(commands))
        return std::nullopt;
    QStringList arguments = progressArguments(server) << u"--ftp-create-dirs"_s << u"-T"_s << from;
    // A leading "-" makes curl send the command after the transfer.
    for (const QString& command : commands)
        arguments << u"-Q"_s << u'-' + command;
    arguments << url(server, path, false);
    return arguments;
}

} // namespace FTPCommands
