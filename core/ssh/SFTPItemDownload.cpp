/*
 * Splits a download into batches that can resume after a failing item. batchFrom writes a marker
 * before each item's line, lineFailure decides whether a failure belongs to one line, and
 * stoppedAt then reads the failing item's index from the echo. Both ends must use the same token.
 */
#include "SFTPItemDownload.h"

#include "SSHFailure.h"

#include "core/remote/SFTPEcho.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace SFTPItemDownload {

namespace {

QString markerHead(const QString& token)
{
    return u"# "_s + token + u' ';
}

} // namespace

QStringList batchFrom(const QStringList& lines, qsizetype start, const QString& token)
{
    // With start 1 and three items the batch is the first line, marker 1, lines[2], marker 2,
    // lines[3]. The index stays that of the whole list, so stoppedAt needs no offset.
    QStringList batch{lines.first()};
    for (qsizetype item = start; item + 1 < lines.size(); ++item)
        batch << markerHead(token) + QString::number(item) << lines[item + 1];
    return batch;
}

std::optional<qsizetype> stoppedAt(const QString& output, const QString& token)
{
    const QString head = markerHead(token);
    std::optional<qsizetype> last;
    for (const QString& echoed : SFTPEcho::commands(output)) {
        if (!echoed.startsWith(head))
            continue;
        bool isNumber = false;
        const qsizetype index = echoed.mid(head.size()).toLongLong(&isNumber);
        if (isNumber)
            last = index;
    }
    return last;
}

QString newToken()
{
    return u"vorel-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::optional<LineFailure> lineFailure(const SFTPRunError& error, const CancelToken& cancel)
{
    const auto* failure = std::get_if<SFTPRunFailure>(&error);
    if (!failure || failure->endedAbruptly || cancel.isCancelled() || SSHFailure::isConnectionLoss(error))
        return std::nullopt;
    return LineFailure{failure->message, failure->output};
}

std::optional<LineFailure> lineFailure(const SFTPError& error, const CancelToken& cancel)
{
    // A message that SSHFailure would word differently is not one line's failure.
    if (cancel.isCancelled() || SSHFailure::isConnectionLoss(error) || SSHFailure::message(error) != error.message)
        return std::nullopt;
    return LineFailure{error.message, error.output};
}

} // namespace SFTPItemDownload
