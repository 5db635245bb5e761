#include "SSHFailure.h"

#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"
#include "core/remote/CurlFailure.h"
#include "core/remote/RemotePath.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// The last line of the text holding the words, trimmed, or empty.
QString lastLineHolding(const QString& text, const QString& words)
{
    const QList<QStringView> lines = QStringView(text).split(u'\n', Qt::SkipEmptyParts);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line)
        if (line->contains(words, Qt::CaseInsensitive))
            return line->trimmed().toString();
    return {};
}

// The path sftp quotes in a refusal of the form `opening` PATH `closing`
// "Permission denied" ("dest open \"PATH\": Permission denied"); nothing
// for any other line.
std::optional<QString> refusedPath(QStringView line, QLatin1StringView opening, QLatin1StringView closing)
{
    const QStringView trimmed = line.trimmed();
    if (!trimmed.startsWith(opening) || !trimmed.endsWith(QLatin1StringView("Permission denied"), Qt::CaseInsensitive))
        return std::nullopt;
    const qsizetype end = trimmed.lastIndexOf(closing);
    if (end < opening.size())
        return std::nullopt;
    return trimmed.mid(opening.size(), end - opening.size()).toString();
}

// A server folder as the user names it: without a trailing "/".
QString folderShown(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

namespace SSHFailure {

std::optional<QString> localFileFailure(QStringView line)
{
    static const QLatin1StringView clauses[] = {
        QLatin1StringView("write local \""),
        QLatin1StringView("open local \""),
        QLatin1StringView("local ftruncate \""),
        QLatin1StringView("Couldn't create local directory \""),
    };
    const QStringView trimmed = line.trimmed();
    for (const QLatin1StringView& clause : clauses)
        if (trimmed.startsWith(clause))
            return CurlFailure::notSavedHereMessage();
    return std::nullopt;
}

std::optional<QString> unwrittenServerFile(QStringView line)
{
    static const QLatin1StringView opening("write remote \"");
    const QStringView trimmed = line.trimmed();
    const qsizetype end = trimmed.lastIndexOf(u"\": "_s);
    if (!trimmed.startsWith(opening) || end < opening.size())
        return std::nullopt;
    return trimmed.mid(opening.size(), end - opening.size()).toString();
}

QString notSavedOnServerMessage()
{
    return CurlFailure::notSavedOnServerMessage(); // one sentence for every kind of server
}

QString message(const SFTPError& from)
{
    const QString& description = from.message;
    if (description == CurlFailure::notSavedHereMessage())
        return description;
    const auto holds = [&](const QString& words, Qt::CaseSensitivity sensitivity) {
        return description.contains(words, sensitivity) || from.errorOutput.contains(words, sensitivity);
    };
    // ssh's "Could not resolve hostname NAME: ..." comes before sftp's
    // "Connection closed", which would read as a connection lost.
    if (holds(u"Could not resolve hostname"_s, Qt::CaseSensitive))
        return CurlFailure::nameNotFoundMessage();
    if (holds(u"REMOTE HOST IDENTIFICATION HAS CHANGED"_s, Qt::CaseSensitive))
        return Localizer::lookup(
            u"The server's host key is different from the one saved before. It may be a different computer pretending to be the server, or the server was reinstalled. Ask its administrator before you go on; to trust the new key, remove the old one with: ssh-keygen -R <host>"_s);
    if (holds(u"Host key verification failed"_s, Qt::CaseSensitive))
        return Localizer::lookup(
            u"The server's host key is not saved, so the connection was refused. Connect again from Add Server and choose Accept."_s);
    // sftp's refusals that quote a path: a file the folder would not take
    // (an upload's hidden staging name, never shown: its folder is named)
    // and a folder that would not be read.
    if (const std::optional<QString> file =
            refusedPath(description, QLatin1StringView("dest open \""), QLatin1StringView("\": ")))
        return localizedFormat(u"You don’t have permission to add, rename or delete items in the folder “%@”."_s,
                               {folderShown(RemotePath::parent(*file))});
    if (const std::optional<QString> folder =
            refusedPath(description, QLatin1StringView("remote readdir(\""), QLatin1StringView("\"): ")))
        return localizedFormat(u"The server refused to open the folder “%@”."_s, {folderShown(*folder)});
    const QString denied = u"permission denied"_s;
    if (holds(denied, Qt::CaseInsensitive)) {
        const QString shown = description.contains(denied, Qt::CaseInsensitive)
            ? description
            : lastLineHolding(from.errorOutput, denied);
        return localizedFormat(u"The server refused: your account has no permission for this. (%@)"_s, {shown});
    }
    return description;
}

QString message(const SFTPRunFailure& from)
{
    return message(SFTPError::failed(from.message, from.output));
}

QString message(const SFTPRunError& from)
{
    return std::visit([](const auto& failure) { return message(failure); }, from);
}

std::optional<QString> missingFolder(const SFTPError& from, const QString& folder)
{
    if (!from.message.endsWith(u"No such file or directory"_s))
        return std::nullopt;
    return localizedFormat(u"The server folder “%@” does not exist."_s, {folder});
}

bool isUnreadFolderLine(QStringView line)
{
    return line.startsWith(u"remote readdir(\""_s) || line.startsWith(u"Couldn't read directory: "_s);
}

std::optional<QString> refusedFolder(const SFTPError& from)
{
    if (!isUnreadFolderLine(from.message))
        return std::nullopt;
    return CurlFailure::refusedFolderMessage();
}

bool lacksNoFollowChanges(const SFTPError& from)
{
    return from.message.contains(u"does not support lsetstat@openssh.com"_s);
}

bool isConnectionLoss(const SFTPError& from)
{
    // A refused key or login ends in sftp's "Connection closed" as well.
    if (message(from) != from.message)
        return false;
    // sftp killed (a broken pipe to the ssh that carried it) or fatal,
    // without a refusal in what it said.
    if (from.endedAbruptly)
        return true;
    static const QLatin1StringView words[] = {
        QLatin1StringView("Connection closed"),     QLatin1StringView("Connection reset"),
        QLatin1StringView("Connection refused"),    QLatin1StringView("Connection timed out"),
        QLatin1StringView("closed by remote host"), QLatin1StringView("Broken pipe"),
        QLatin1StringView("Connection lost"),       QLatin1StringView("No route to host"),
        QLatin1StringView("Network is unreachable"), QLatin1StringView("read from master failed"),
        QLatin1StringView("Timeout, server"),       QLatin1StringView("Couldn't read packet"),
        QLatin1StringView("client_loop: send disconnect"),
    };
    for (const QLatin1StringView& said : words)
        if (from.message.contains(said, Qt::CaseInsensitive) || from.errorOutput.contains(said, Qt::CaseInsensitive))
            return true;
    return false;
}

bool isConnectionLoss(const SFTPRunFailure& from)
{
    const SFTPError error = SFTPError::failed(from.message, from.output);
    if (isConnectionLoss(error))
        return true;
    // The progress run sees no error output of ssh's: sftp ending abruptly,
    // with no refusal of ssh's in what it printed, is a connection gone.
    return from.endedAbruptly && message(error) == from.message;
}

bool isConnectionLoss(const SFTPRunError& from)
{
    return std::visit([](const auto& failure) { return isConnectionLoss(failure); }, from);
}

QString connectionLostMessage()
{
    return Localizer::lookup(u"The connection to the server was lost."_s);
}

QString lostOrMessage(const SFTPError& from)
{
    return isConnectionLoss(from) ? connectionLostMessage() : message(from);
}

QString lostOrMessage(const SFTPRunError& from)
{
    return isConnectionLoss(from) ? connectionLostMessage() : message(from);
}

} // namespace SSHFailure
