/*
 * Builds ssh command lines, runs them to their end and reads what they print. A builder returns
 * nothing for an empty host or a name that fails the login check; otherwise its list is ready for
 * output(), and parseDigest takes the digest command's text from there. No state is kept between
 * calls.
 */
#include "SSHCommand.h"

#include "SSHPrograms.h"

#include "core/platform/ProcessRunner.h"
#include "core/remote/ShellQuote.h"

using namespace Qt::StringLiterals;

namespace {

bool commandServerIsSafe(const SFTPServer& server)
{
    return !server.host.isEmpty() && SFTPServer::isSafeLoginName(server.host)
        && SFTPServer::isSafeLoginName(server.user);
}

} // namespace

namespace SSHCommand {

std::optional<QString> output(const QStringList& arguments)
{
    ProcessSpec spec;
    spec.program = SSHPrograms::ssh;
    spec.arguments = arguments;
    const ProcessResult result = ProcessRunner::run(spec);
    if (!result.succeeded())
        return std::nullopt;
    return QString::fromUtf8(result.standardOutput);
}

std::optional<QStringList> identityArguments(const QStringList& common, const SFTPServer& server)
{
    if (!commandServerIsSafe(server))
        return std::nullopt;
    QStringList out = common;
    // The port has to stand before "--", which ends ssh's options. The four commands are joined by
    // ";", so a failing one doesn't stop the next, and the status ssh reports is that of the last,
    // "id -G".
    out << u"-o"_s << u"BatchMode=yes"_s << u"-o"_s << u"ConnectTimeout=10"_s << u"-p"_s
        << QString::number(server.port) << u"--"_s << server.destination() << u"id -un; id -u; id -Gn; id -G"_s;
    return out;
}

std::optional<QStringList> digestArguments(const QStringList& common, const SFTPServer& server, const QString& path)
{
    if (!commandServerIsSafe(server) || path.isEmpty())
        return std::nullopt;
    QStringList out = common;
    out << u"-o"_s << u"BatchMode=yes"_s << u"-o"_s << u"ConnectTimeout=10"_s << u"-p"_s
        << QString::number(server.port) << u"--"_s << server.destination()
        << u"sha256sum -- "_s + ShellQuote::quoted(path);
    return out;
}

std::optional<QByteArray> parseDigest(const QString& output)
{
    constexpr qsizetype digestLength = 64;
    const QStringView line = QStringView(output).startsWith(u'\\') ? QStringView(output).mid(1) : QStringView(output);
    // Index 64 exists only from 65 characters on, so the size test must come first; the space
    // there proves the digest isn't longer.
    if (line.size() <= digestLength || line[digestLength] != u' ')
        return std::nullopt;
    // Lowering the case first lets the loop test a to f alone.
    QByteArray digest = line.first(digestLength).toLatin1().toLower();
    for (const char c : digest)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    return digest;
}

std::optional<QStringList> configurationArguments(const SFTPServer& server)
{
    if (!commandServerIsSafe(server))
        return std::nullopt;
    return QStringList{u"-G"_s, u"-p"_s, QString::number(server.port), u"--"_s, server.destination()};
}

} // namespace SSHCommand
