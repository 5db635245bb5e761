#include "FTPClient.h"

#include "CurlFailure.h"
#include "CurlProgressParser.h"
#include "FTPCommands.h"

#include "core/localization/Localizer.h"
#include "core/platform/PlatformError.h"
#include "core/platform/ProcessRunner.h"

#include <QRandomGenerator>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// The failure of curl's exit status with its error text.
FTPClient::Failure failureOf(int status, const QString& error)
{
    FTPClient::Failure failure{CurlFailure::message(status, error), false, CurlFailure::isConnectionLoss(status)};
    failure.cutShort = CurlFailure::isCutShort(status);
    failure.reply = CurlFailure::ftpEndReply(status, error);
    return failure;
}

// How a run that did not succeed failed: stopped, not started or curl's
// exit status with its error text.
FTPClient::Failure failureOf(const ProcessResult& result)
{
    using FTPClient::Failure;
    if (!result.started)
        return Failure{PlatformError::posix(result.startError, FTPClient::curlProgram).localizedDescription(), false};
    const int status = result.signal != 0 ? 128 + result.signal : result.exitCode;
    return failureOf(status, QString::fromUtf8(result.standardError));
}

// The part of `output` before the line that `mark` starts, with the exit
// status written after the mark; the rest of `output` after that line.
struct Part {
    QByteArray text;
    int exitCode = -1;
    QByteArray rest;
};
std::optional<Part> takePart(const QByteArray& output, const QByteArray& mark)
{
    const QByteArray start = '\n' + mark + ' ';
    const qsizetype at = output.indexOf(start);
    if (at < 0)
        return std::nullopt;
    const qsizetype codeAt = at + start.size();
    const qsizetype end = output.indexOf('\n', codeAt);
    if (end < 0)
        return std::nullopt;
    bool ok = false;
    const int code = output.sliced(codeAt, end - codeAt).toInt(&ok);
    return Part{output.first(at), ok ? code : -1, output.sliced(end + 1)};
}

} // namespace

namespace FTPClient {

std::expected<QByteArray, Failure> runCurl(const QStringList& arguments, const FTPServer& server,
                                           const QString& password, const Progress& progress,
                                           const CancelToken& cancel)
{
    const std::optional<QString> config = FTPCommands::configText(server.user, password);
    if (!config) // a NUL in the user or password: it could not reach the server whole
        return std::unexpected(Failure{CurlFailure::message(67, {}), false});

    ProcessSpec spec;
    spec.program = curlProgram;
    spec.arguments = arguments;
    spec.standardInput = config->toUtf8();
    spec.cancel = cancel;
    spec.terminateGrace = std::chrono::seconds(2);
    // A percentage may be split between two reads: each chunk is read
    // together with the end of the one before.
    QByteArray tail;
    if (progress)
        spec.onStandardError = [&progress, &tail](QByteArrayView chunk) {
            tail.append(chunk);
            const std::optional<double> fraction = CurlProgressParser::percent(QString::fromUtf8(tail));
            tail = tail.right(16);
            if (fraction && chunk.contains('%'))
                progress(*fraction);
        };
    const ProcessResult result = ProcessRunner::run(spec);
    if (result.cancelled || cancel.isCancelled())
        return std::unexpected(Failure{Localizer::lookup(u"Cancelled"_s), true});
    if (result.started && result.succeeded())
        return result.standardOutput;
    return std::unexpected(failureOf(result));
}

std::expected<FolderListing, Failure> listFolder(const FTPServer& server, const QString& password,
                                                 const QString& path, const CancelToken& cancel)
{
    QRandomGenerator* random = QRandomGenerator::system();
    const QByteArray mark = "vorel-listed-" + QByteArray::number(random->generate64(), 16) +
                            QByteArray::number(random->generate64(), 16);
    const std::optional<QByteArray> config = FTPCommands::listWithNamesConfigText(server, password, path, mark);
    if (!config) // a NUL in the user or password: it could not reach the server whole
        return std::unexpected(Failure{CurlFailure::message(67, {}), false});
    ProcessSpec spec;
    spec.program = curlProgram;
    spec.arguments = FTPCommands::listWithNamesArguments();
    spec.standardInput = *config;
    spec.cancel = cancel;
    spec.terminateGrace = std::chrono::seconds(2);
    const ProcessResult result = ProcessRunner::run(spec);
    if (result.cancelled || cancel.isCancelled())
        return std::unexpected(Failure{Localizer::lookup(u"Cancelled"_s), true});
    const std::optional<Part> listed = takePart(result.standardOutput, mark);
    if (!listed || listed->exitCode != 0) {
        if (!result.started || !result.succeeded())
            return std::unexpected(failureOf(result));
        // curl wrote no end for the listing, yet ended well.
        return FolderListing{result.standardOutput, std::nullopt};
    }
    FolderListing out{listed->text, std::nullopt};
    if (const std::optional<Part> named = takePart(listed->rest, mark); named && named->exitCode == 0)
        out.names = named->text;
    return out;
}

QList<std::optional<Failure>> runBatch(const QList<FTPBatch::Transfer>& transfers, const FTPServer& server,
                                       const QString& password, const BatchProgress& progress,
                                       const CancelToken& cancel, bool stopAtFirstFailure)
{
    QList<std::optional<Failure>> outcomes(transfers.size());
    if (transfers.isEmpty())
        return outcomes;
    const auto failAllFrom = [&](qsizetype first, const Failure& failure) {
        for (qsizetype index = first; index < outcomes.size(); ++index)
            outcomes[index] = failure;
        return outcomes;
    };
    if (!FTPCommands::configText(server.user, password)) // a NUL in the user or password
        return failAllFrom(0, Failure{CurlFailure::message(67, {}), false});
    const std::optional<QByteArray> config = FTPBatch::configText(server, password, transfers);
    if (!config) // callers hand over only transfers the text can carry
        return failAllFrom(0, Failure{CurlFailure::message(3, {}), false});

    // Stopped by the job's cancel, or once a transfer lost the server.
    const CancelToken stop;
    cancel.onCancel([stop] { stop.cancel(); });
    for (qsizetype first = 0; first < transfers.size();) {
        // Built for all of them above: any tail of them builds too.
        const QByteArray part = *FTPBatch::configText(server, password, transfers.mid(first));
        bool lost = false;
        qsizetype ended = first;
        int lastExitCode = 0; // curl's status for the last transfer it reported
        FTPBatch::EndReader reader;
        ProcessSpec spec;
        spec.program = curlProgram;
        spec.arguments = FTPBatch::arguments(stopAtFirstFailure);
        spec.standardInput = part;
        spec.cancel = stop;
        spec.terminateGrace = std::chrono::seconds(2);
        spec.onStandardError = [&](QByteArrayView chunk) {
            for (const FTPBatch::End& end : reader.feed(chunk)) {
                const qsizetype index = first + end.index;
                if (lost || index >= outcomes.size())
                    continue;
                ended = index + 1;
                lastExitCode = end.exitCode;
                if (end.exitCode != 0) {
                    const QString line = u"curl: ("_s + QString::number(end.exitCode) + u") "_s + end.message;
                    outcomes[index] = failureOf(end.exitCode, line);
                    if (outcomes[index]->connectionLost && !outcomes[index]->cutShort) {
                        lost = true;
                        stop.cancel();
                    }
                }
                if (progress)
                    progress(index, 1.0);
            }
            if (progress && !lost && ended < outcomes.size())
                if (const std::optional<double> fraction = reader.fraction())
                    progress(ended, *fraction);
        };
        const ProcessResult result = ProcessRunner::run(spec);
        if (lost)
            return failAllFrom(ended, Failure{CurlFailure::message(56, {}), false, true});
        if (cancel.isCancelled())
            return failAllFrom(ended, Failure{Localizer::lookup(u"Cancelled"_s), true});
        if (!result.started)
            return failAllFrom(first, Failure{PlatformError::posix(result.startError, curlProgram).localizedDescription(), false});
        if (stopAtFirstFailure)
            for (qsizetype index = first; index < ended; ++index)
                if (outcomes[index])
                    return failAllFrom(ended, *outcomes[index]);
        if (ended == outcomes.size())
            break;
        const int status = result.signal != 0 ? 128 + result.signal : result.exitCode;
        const QString error = QString::fromUtf8(result.standardError);
        const Failure failure =
            status == 0 ? Failure{CurlFailure::message(-1, error), false} : failureOf(status, error);
        // A run that ended before its first transfer ended (curl refused
        // the text, say) would end the same way again.
        if (stopAtFirstFailure || failure.connectionLost || ended == first)
            return failAllFrom(ended, failure);
        // curl gave up the whole run at a transfer: the next run starts at
        // the first it did not report. When it reported the one it gave up
        // at (an upload file it could not open ends with its own status),
        // that one failed with its own reason above; otherwise the first
        // it did not report is the one, and fails alone with the run's.
        if (lastExitCode != 0 && lastExitCode == status) {
            first = ended;
            continue;
        }
        outcomes[ended] = failure;
        if (progress)
            progress(ended, 1.0);
        first = ended + 1;
    }
    return outcomes;
}

} // namespace FTPClient
