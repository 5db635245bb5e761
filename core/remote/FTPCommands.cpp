/*
 * Builds what one curl run needs: the argument list, the configuration text for its standard
 * input, and the percent-encoded addresses. Single-operation lists start from baseArguments, or
 * from progressArguments when a progress bar is wanted, and end with what url returns. The run
 * that lists a folder with its names differs: its argument list is short, and
 * listWithNamesConfigText carries options, login and address, so the two belong together.
 * lastModified reads back the output headArguments asks for, so both must agree on the mark line.
 * No state is kept between calls.
 */
#include "FTPCommands.h"

#include "HTTPDate.h"
#include "LineBreak.h"

#include "core/platform/FileOps.h"

#include <QByteArray>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A local name that is not UTF-8 (see FileOps::decodePath) goes as its own bytes.
QString encodedFTPPiece(const QString& piece)
{
    // A percent sign in the name is encoded too, so "a%2Fb" goes out as "a%252Fb" and curl decodes
    // it to the same name. The result is plain ASCII, so fromLatin1 loses nothing.
    return QString::fromLatin1(FileOps::encodePath(piece).toPercentEncoding("!$&'()*+,=:@"));
}

} // namespace

namespace FTPCommands {

bool commandsSendable(const QStringList& commands)
{
    return std::ranges::none_of(commands, [](const QString& command) {
        return containsLineBreak(command) || command.contains(QChar(0));
    });
}

bool addressCarries(QStringView path)
{
    // An empty path passes. url does not make this check, so a caller has to ask first.
    return std::ranges::none_of(path, [](QChar c) { return c.unicode() < 0x20; });
}

std::optional<QString> configText(const QString& user, const QString& password)
{
    if (user.contains(QChar(u'\0')) || password.contains(QChar(u'\0')))
        return std::nullopt;
    const QString name = user.isEmpty() ? u"anonymous"_s : user;
    return u"user = "_s + QString::fromUtf8(configValue((name + u':' + password).toUtf8())) + u'\n';
}

QByteArray configValue(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + 8);
    out += '"';
    // Going byte by byte is sound for UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above and match none of these cases.
    for (char c : bytes) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    out += '"';
    return out;
}

QStringList transferOptions(const FTPServer& server)
{
    QStringList options{u"--ftp-pasv"_s, u"--connect-timeout"_s, u"15"_s, u"--globoff"_s};
    if (server.security == FTPServer::Security::explicitTLS)
        options << u"--ssl-reqd"_s;
    if (server.trustsAnyCertificate)
        options << u"-k"_s;
    return options;
}

QByteArray transferOptionLines(const FTPServer& server)
{
    QByteArray lines;
    const QStringList options = transferOptions(server);
    for (qsizetype at = 0; at < options.size(); ++at) {
        lines += options[at].toUtf8();
        // Only the leading dash tells an option from a value, so a value added to transferOptions
        // must not start with one. "--connect-timeout" followed by "15" becomes one line, and the
        // increment steps over the value.
        if (at + 1 < options.size() && !options[at + 1].startsWith(u'-'))
            lines += ' ' + configValue(options[++at].toUtf8());
        lines += '\n';
    }
    return lines;
}

QStringList baseArguments(const FTPServer& server)
{
    return QStringList{u"-q"_s, u"-sS"_s, u"-K"_s, u"-"_s} + transferOptions(server);
}

QStringList progressArguments(const FTPServer& server)
{
    QStringList arguments = baseArguments(server);
    // Replacing in place keeps "-q" first, the only position where curl honours it. The text must
    // match the one in baseArguments exactly.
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
    // The root has no pieces, so its address already ends with the slash after the port and gets
    // no second one.
    if (isFolder && !address.endsWith(u'/'))
        address += u'/';
    return address;
}

QStringList listArguments(const FTPServer& server, const QString& path)
{
    return baseArguments(server) << url(server, path, true);
}

QStringList listWithNamesArguments()
{
    return {u"-q"_s, u"-sS"_s, u"--fail-early"_s, u"-K"_s, u"-"_s};
}

std::optional<QByteArray> listWithNamesConfigText(const FTPServer& server, const QString& password,
                                                  const QString& path, QByteArrayView mark)
{
    const std::optional<QString> login = configText(server.user, password);
    if (!login || mark.contains('\n') || mark.contains('\r') || mark.contains('\0'))
        return std::nullopt;
    // "next" makes curl start the second operation with fresh options, so login, transfer options,
    // address and mark are all written twice. The line feed before the mark puts it on its own
    // line even when a listing ends without one.
    const QByteArray shared = login->toUtf8() + transferOptionLines(server) + "--url " +
                              configValue(url(server, path, true).toUtf8()) + '\n' + "--write-out " +
                              configValue(QByteArray("\n" + mark.toByteArray() + " %{exitcode}\n")) + '\n';
    return shared + "next\n" + shared + "--list-only\n";
}

QStringList downloadArguments(const FTPServer& server, const QString& path, const QString& to)
{
    return progressArguments(server) << u"-o"_s << to << url(server, path, false);
}

QStringList headArguments(const FTPServer& server, const QStringList& paths)
{
    QStringList arguments = baseArguments(server) << u"-I"_s << u"-w"_s << u"\n<vorel-head %{urlnum}>\n"_s;
    for (const QString& path : paths)
        arguments << url(server, path, false);
    return arguments;
}

QList<std::optional<QDateTime>> lastModified(QByteArrayView heads, qsizetype count)
{
    QList<std::optional<QDateTime>> times(count);
    constexpr QByteArrayView field = "last-modified:";
    std::optional<QDateTime> seen;
    for (const QByteArray& text : heads.toByteArray().split('\n')) {
        const QByteArrayView line = QByteArrayView(text).trimmed();
        if (line.startsWith("<vorel-head ") && line.endsWith('>')) {
            bool ok = false;
            // The prefix is 12 characters and the closing bracket one more: "<vorel-head 3>" has
            // 14, leaving one character, "3". With no digits the slice is empty and the conversion
            // fails.
            const qsizetype index = line.sliced(12, line.size() - 13).toLongLong(&ok);
            if (ok && index >= 0 && index < count)
                times[index] = seen;
            // Without this, a file the server refused would take the date of the file before it.
            seen.reset();
        } else if (line.size() > field.size() && line.first(field.size()).compare(field, Qt::CaseInsensitive) == 0) {
            seen = HTTPDate::parse(QString::fromLatin1(line.sliced(field.size())));
        }
    }
    return times;
}

QStringList uploadArguments(const FTPServer& server, const QString& from, const QString& path)
{
    return progressArguments(server) << u"--ftp-create-dirs"_s << u"-T"_s << from << url(server, path, false);
}

std::optional<QStringList> quoteArguments(const FTPServer& server, const QStringList& commands, const QString& path)
{
    if (!commandsSendable(commands))
        return std::nullopt;
    QStringList arguments = baseArguments(server);
    for (const QString& command : commands)
        arguments << u"-Q"_s << command;
    // The commands go out before the transfer, so the folder address must name a folder that can
    // still be listed after them.
    arguments << url(server, path, true);
    return arguments;
}

std::optional<QStringList> uploadThenQuoteArguments(const FTPServer& server, const QString& from, const QString& path,
                                                    const QStringList& commands)
{
    // The commands are checked before anything is built, so one bad line means no upload either.
    // An empty list passes and gives a plain upload.
    if (!commandsSendable(commands))
        return std::nullopt;
    QStringList arguments = progressArguments(server) << u"--ftp-create-dirs"_s << u"-T"_s << from;
    // A leading "-" makes curl send the command after the transfer.
    for (const QString& command : commands)
        arguments << u"-Q"_s << u'-' + command;
    arguments << url(server, path, false);
    return arguments;
}

} // namespace FTPCommands
