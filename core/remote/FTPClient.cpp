#include "FTPClient.h"

#include "CurlFailure.h"
#include "CurlProgressParser.h"
#include "FTPCommands.h"

#include "core/localization/Localizer.h"
#include "core/platform/PlatformError.h"
#include "core/platform/ProcessRunner.h"

#include <chrono>

using namespace Qt::StringLiterals;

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
    if (!result.started)
        return std::unexpected(Failure{PlatformError::posix(result.startError, curlProgram).localizedDescription(), false});
    if (result.succeeded())
        return result.standardOutput;
    const int status = result.signal != 0 ? 128 + result.signal : result.exitCode;
    return std::unexpected(Failure{CurlFailure::message(status, QString::fromUtf8(result.standardError)), false,
                                   CurlFailure::isConnectionLoss(status)});
}

} // namespace FTPClient
