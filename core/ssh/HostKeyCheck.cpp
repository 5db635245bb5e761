/*
 * Works out a verdict on a server's host key by running ssh, ssh-keygen and ssh-keyscan in turn
 * and reading what they print. run leads the way through the other functions, which keep nothing
 * between calls: the configuration gives the host name and the files for the lookup, a miss there
 * leads to the scan, and each scanned line goes back to ssh-keygen for its fingerprint. When
 * neither a known entry nor a fingerprint comes out, the result is the default status,
 * unavailable.
 */
#include "HostKeyCheck.h"

#include "SSHCommand.h"
#include "SSHHome.h"
#include "SSHPrograms.h"

#include "core/platform/ProcessRunner.h"

#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Compared with the lower-cased value from readConfiguration, so entries must be lower case. With
// these settings ssh takes a new host's key without asking, which leaves the user nothing to
// settle.
const QStringList noCheckValues{u"no"_s, u"off"_s, u"false"_s, u"accept-new"_s};
// Prefixes in order of preference: "ecdsa-sha2" also matches "ecdsa-sha2-nistp256".
const QStringList keyTypePreference{u"ssh-ed25519"_s, u"ecdsa-sha2"_s, u"ssh-rsa"_s};

// Trims spaces and tabs from both ends.
QString trimmedHostBlanks(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    // The begin < end test stops at the end of a text of blanks only, which gives an empty result.
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

// ssh-keygen puts the type last on its line, so "(ED25519)" with its line feed becomes "ED25519".
QString trimmedTypeField(QString field)
{
    const auto trims = [](QChar c) { return c == u'(' || c == u')' || c == u'\n'; };
    while (!field.isEmpty() && trims(field.front()))
        field.remove(0, 1);
    while (!field.isEmpty() && trims(field.back()))
        field.chop(1);
    return field;
}

} // namespace

namespace HostKeyCheck {

HostKeyStatus run(const SFTPServer& server)
{
    // Starts from the defaults ("ask" and the user's two files), which stand when ssh cannot be
    // started or prints no line that is recognised.
    Configuration configuration;
    configuration.hostName = trimmedHostBlanks(server.host);
    // A host or user that ssh would read as an option is never handed to a tool.
    SFTPServer trimmed = server;
    trimmed.host = configuration.hostName;
    const std::optional<QStringList> query = SSHCommand::configurationArguments(trimmed);
    if (!query)
        return {};
    if (const std::optional<ToolResult> answer = runTool(SSHPrograms::ssh, *query))
        configuration = readConfiguration(answer->output, configuration);
    if (noCheckValues.contains(configuration.strictChecking))
        return {};

    // The lookup uses the name ssh resolved, not the alias typed: known_hosts entries are kept
    // under the real host name.
    const QString name = lookupName(configuration.hostName, server.port);
    for (const QString& file : std::as_const(configuration.files)) {
        const QString path = SSHHome::expanded(file);
        if (!QFileInfo::exists(path))
            continue;
        const std::optional<ToolResult> found =
            runTool(SSHPrograms::sshKeygen, {u"-F"_s, name, u"-f"_s, path});
        // A hit needs both a zero status and some output; one file with an entry is enough, and no
        // scan is made.
        if (found && found->status == 0 && !found->output.isEmpty())
            return HostKeyStatus{HostKeyStatus::Kind::known, {}};
    }

    const std::optional<ToolResult> scan =
        runTool(SSHPrograms::sshKeyscan, scanArguments(configuration.hostName, server.port));
    // Only a scan that could not start ends here; its exit status is not looked at, since the
    // printed lines decide.
    if (!scan)
        return {};
    for (const QString& line : preferredKeyLines(scan->output)) {
        // "-f -" makes ssh-keygen read the key line from standard input, so no temporary file is
        // needed.
        const std::optional<ToolResult> fingerprint =
            runTool(SSHPrograms::sshKeygen, {u"-l"_s, u"-f"_s, u"-"_s}, line + u'\n');
        if (!fingerprint)
            continue;
        if (const std::optional<ScannedHostKey> key = scannedKey(line, fingerprint->output))
            return HostKeyStatus{HostKeyStatus::Kind::unknown, *key};
    }
    return {};
}

std::optional<ToolResult> runTool(const QString& program, const QStringList& arguments,
                                  const std::optional<QString>& input)
{
    ProcessSpec spec;
    spec.program = program;
    spec.arguments = arguments;
    if (input)
        spec.standardInput = input->toUtf8();
    const ProcessResult result = ProcessRunner::run(spec);
    if (!result.started)
        return std::nullopt;
    // A tool ended by a signal reports the signal number as its status, so one killed by signal 9
    // gives 9 and cannot pass for a success.
    return ToolResult{result.signal != 0 ? result.signal : result.exitCode, QString::fromUtf8(result.standardOutput)};
}

Configuration readConfiguration(const QString& output, Configuration start)
{
    QStringList userFiles, globalFiles;
    for (QStringView line : QStringView(output).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype space = line.indexOf(u' ');
        // Skips a line with no space (-1), one that begins with a space (0) and one with nothing
        // after the space.
        if (space <= 0 || space + 1 >= line.size())
            continue;
        const QString key = line.left(space).toString().toLower();
        const QString value = line.mid(space + 1).toString();
        if (key == u"hostname")
            start.hostName = value;
        else if (key == u"stricthostkeychecking")
            start.strictChecking = value.toLower();
        else if (key == u"userknownhostsfile")
            userFiles += value.split(u' ', Qt::SkipEmptyParts);
        else if (key == u"globalknownhostsfile")
            globalFiles += value.split(u' ', Qt::SkipEmptyParts);
    }
    // The default files stay in the list even when the configuration names others; a file named
    // twice is just looked up twice.
    start.files = userFiles + start.files + globalFiles;
    return start;
}

QString lookupName(const QString& host, int port)
{
    // ssh stores a host on another port in this form, so port 2222 is looked up as "[host]:2222".
    return port == 22 ? host : u'[' + host + u"]:"_s + QString::number(port);
}

QStringList scanArguments(const QString& host, int port)
{
    return {u"-T"_s, u"6"_s, u"-p"_s, QString::number(port), u"-t"_s, u"ed25519,ecdsa,rsa"_s, u"--"_s, host};
}

QStringList preferredKeyLines(const QString& scanOutput)
{
    QStringList kept;
    for (QStringView line : QStringView(scanOutput).split(u'\n', Qt::SkipEmptyParts))
        if (!line.startsWith(u'#'))
            kept.append(line.toString());
    QStringList out;
    // The outer loop runs over the types, so the order of the scan does not matter: an rsa line
    // before an ed25519 line still comes out second.
    for (const QString& type : keyTypePreference) {
        for (const QString& line : std::as_const(kept)) {
            const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
            if (fields.size() >= 2 && fields[1].startsWith(type)) {
                out.append(line);
                break;
            }
        }
    }
    return out;
}

std::optional<ScannedHostKey> scannedKey(const QString& line, const QString& fingerprintOutput)
{
    const QStringList fields = fingerprintOutput.split(u' ', Qt::SkipEmptyParts);
    // Looked for by prefix, not by position. In "256 SHA256:abc host (ED25519)" the second field
    // matches and the last one is the type; a match also proves that fields.back() exists.
    const auto fingerprint = std::find_if(fields.begin(), fields.end(),
                                          [](const QString& field) { return field.startsWith(u"SHA256:"); });
    if (fingerprint == fields.end())
        return std::nullopt;
    return ScannedHostKey{line, trimmedTypeField(fields.back()), *fingerprint};
}

} // namespace HostKeyCheck
