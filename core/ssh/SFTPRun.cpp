#include "SFTPRun.h"

#include "PrivateFile.h"
#include "SSHConnectionSharing.h"
#include "SSHFailure.h"
#include "SSHOptions.h"
#include "SSHPrograms.h"

#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"
#include "core/platform/FileOps.h"
#include "core/platform/PlatformError.h"
#include "core/remote/LineBreak.h"
#include "core/remote/SFTPCommands.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The last line holding more than spaces and tabs, as it stands (without a
// carriage return that ended it), or nothing.
std::optional<QString> lastMeaningfulLine(const QString& text)
{
    const QList<QStringView> lines = QStringView(text).split(u'\n', Qt::SkipEmptyParts);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        QStringView candidate = *line;
        if (candidate.endsWith(u'\r'))
            candidate.chop(1);
        for (QChar c : candidate)
            if (c != u' ' && c != u'\t')
                return candidate.toString();
    }
    return std::nullopt;
}

// sftp's "ls" tells a folder it could not read only on its error output
// and goes on, exit status 0 ("remote readdir(\"/srv/x\"): Permission
// denied", or "Couldn't read directory: …" part-way): in a batch with an
// "ls" that must list its folder (not one whose "-" lets it fail alone),
// that line is the batch's failure rather than an empty listing.
std::optional<QString> unreadFolderLine(const QStringList& commands, const QString& errors)
{
    const bool lists = std::ranges::any_of(commands, [](const QString& line) {
        return line == u"ls"_s || line.startsWith(u"ls "_s);
    });
    if (!lists)
        return std::nullopt;
    for (QStringView line : QStringView(errors).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (SSHFailure::isUnreadFolderLine(line))
            return line.toString();
    }
    return std::nullopt;
}

} // namespace

std::expected<QString, SFTPError> run(const SFTPServer& server, const QStringList& commands, const CancelToken& cancel)
{
    for (const QString& line : commands)
        if (containsLineBreak(line))
            return std::unexpected(
                SFTPError::failed(Localizer::lookup(u"A file name with a line break cannot be sent with sftp."_s)));
    const std::optional<QStringList> plain = SFTPCommands::arguments(QString(), server);
    if (!plain)
        return std::unexpected(
            SFTPError::failed(Localizer::lookup(u"This server address or user name cannot be used with ssh."_s)));

    if (std::expected<void, SFTPError> signedIn = SSHConnectionSharing::checkMaster(server); !signedIn)
        return std::unexpected(signedIn.error());

    const std::expected<QString, QString> batchFile = writeBatchFile(commands);
    if (!batchFile)
        return std::unexpected(SFTPError::failed(batchFile.error()));

    ProcessSpec spec;
    spec.program = SSHPrograms::sftp;
    spec.arguments = *SFTPCommands::arguments(*batchFile, server, SSHOptions::common(server));
    spec.environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    // sftp dates each listed line with localtime(), which, without TZ, looks
    // at /etc/localtime again every time; naming that same file once spares
    // a file system call per entry and gives the same dates.
    if (!qEnvironmentVariableIsSet("TZ"))
        spec.environment.insert(u"TZ"_s, u":/etc/localtime"_s);
    // sftp writes its output a line at a time: into memory, not a pipe
    // whose reader each line would wake.
    spec.outputToMemory = true;
    spec.cancel = cancel;
    const ProcessResult result = ProcessRunner::run(spec);
    removeTemporaryFile(*batchFile);
    if (!result.started)
        return std::unexpected(
            SFTPError::failed(PlatformError::posix(result.startError, SSHPrograms::sftp).localizedDescription()));
    std::expected<QString, SFTPError> collected = collectOutput(result);
    if (collected) {
        const QString errors = QString::fromUtf8(result.standardError);
        if (const std::optional<QString> unread = unreadFolderLine(commands, errors)) {
            SFTPError failure = SFTPError::failed(*unread, errors);
            failure.output = *collected;
            return std::unexpected(std::move(failure));
        }
    }
    return collected;
}

std::expected<QString, QString> writeBatchFile(const QStringList& commands)
{
    const QString path = QDir::tempPath() + u"/vorel-sftp-"_s
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".txt"_s;
    QByteArray contents;
    // A local name that is not UTF-8 goes in as its own bytes.
    for (const QString& line : commands)
        contents += FileOps::encodePath(line) + '\n';
    contents += "bye\n";
    if (const auto made = PrivateFile::create(path, contents, 0600); !made)
        // Why, naming the temporary folder: its permission, or what the
        // disk said of the file in it.
        return std::unexpected(
            Localizer::lookup(u"Could not write the sftp command file."_s) + u' '
            + PlatformError::changingEntry(made.error(), FileOps::encodePath(path), true).localizedDescription());
    return path;
}

std::expected<QString, SFTPError> collectOutput(const ProcessResult& of)
{
    const QString output = QString::fromUtf8(of.standardOutput);
    const int status = of.signal != 0 ? of.signal : of.exitCode;
    const bool ended = of.started && of.signal == 0 && of.exitCode == 0 && !of.timedOut && !of.cancelled;
    if (ended && !of.outputTruncated)
        return output;
    const QString errors = QString::fromUtf8(of.standardError);
    const std::optional<QString> line = lastMeaningfulLine(errors);
    // Output cut at the reader's limit would read as a shorter answer.
    SFTPError failure = SFTPError::failed(
        ended  ? Localizer::lookup(u"sftp's answer was too long to read whole."_s)
        : line ? SSHFailure::localFileFailure(*line).value_or(*line)
               : localizedFormat(u"sftp exited with status %ld."_s, {qlonglong(status)}),
        errors);
    failure.output = output;
    failure.endedAbruptly = of.started && !ended && !of.cancelled && !of.timedOut && (of.signal != 0 || of.exitCode != 1);
    return std::unexpected(std::move(failure));
}

void removeTemporaryFile(const QString& path)
{
    ::unlink(QFile::encodeName(path).constData());
}

std::optional<QString> remoteWorkingDirectory(const QString& in)
{
    static const QString marker = u"Remote working directory: "_s;
    for (QStringView line : QStringView(in).split(u'\n', Qt::SkipEmptyParts))
        if (line.startsWith(marker))
            return line.mid(marker.size()).toString();
    return std::nullopt;
}
