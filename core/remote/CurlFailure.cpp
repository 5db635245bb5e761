#include "CurlFailure.h"

#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"
#include "core/platform/TrustedCertificates.h"

using namespace Qt::StringLiterals;

namespace CurlFailure {

QString message(int exitCode, QStringView standardError)
{
    switch (exitCode) {
    case 6: return nameNotFoundMessage();
    case 7: return Localizer::lookup(u"Could not connect to the server."_s);
    case 9: return refusedFolderMessage();
    case 28: return Localizer::lookup(u"The server did not answer in time."_s);
    case 35:
    case 60:
        return Localizer::lookup(u"The secure connection failed: the server's certificate is not trusted. "
                                 "If this is your own NAS, you can choose to trust it."_s);
    case 64: return Localizer::lookup(u"The server does not offer an encrypted connection (FTPS)."_s);
    case 67: return Localizer::lookup(u"The user name or password was not accepted."_s);
    // FTP servers answer 550 both for a file that went and for one the
    // account may not read.
    case 78:
        return Localizer::lookup(
            u"The server would not send the file: it is no longer there, or this account may not read it."_s);
    // STOR refused (550, 553): the folder is not writable, the name not allowed, or the disk full.
    case 25:
        return Localizer::lookup(
            u"The server would not store the file: this account may not write there, or it refuses the name or is full."_s);
    // A download that could not be written here: curl names neither the file nor why.
    case 23: return notSavedHereMessage();
    // An upload file that could not be read here (deleted while the job
    // ran, say): curl names neither the file nor why.
    case 26:
        return Localizer::lookup(
            u"The file could not be read on this computer: it is no longer there, or may not be read."_s);
    case 18:
    case 52:
    case 55:
    case 56: return Localizer::lookup(u"The connection to the server was lost."_s);
    case 77: {
        // "error setting certificate file: PATH": the trusted list curl was built to read.
        static const QLatin1StringView marker("certificate file: ");
        const qsizetype at = standardError.indexOf(marker);
        const QString path = at < 0 ? QString()
                                    : standardError.mid(at + marker.size()).toString().section(u'\n', 0, 0).trimmed();
        if (const auto missing = TrustedCertificates::missingMessage(path))
            return *missing;
        break;
    }
    default: break;
    }
    // Only curl's own error line: the progress bar shares the stream.
    static const QLatin1StringView errorMark("curl: (");
    const qsizetype at = standardError.lastIndexOf(errorMark);
    if (at >= 0) {
        QStringView line = standardError.mid(at);
        const qsizetype end = line.indexOf(u'\n');
        if (end >= 0)
            line = line.left(end);
        return line.trimmed().toString();
    }
    return localizedFormat(u"curl stopped with error %ld."_s, {QVariant::fromValue(qint64(exitCode))});
}

QString notSavedHereMessage()
{
    return Localizer::lookup(u"The file could not be saved on this computer: its disk is full or may not be written."_s);
}

QString notSavedOnServerMessage()
{
    return Localizer::lookup(u"The file could not be saved on the server: its disk is full or may not be written."_s);
}

bool isCutShort(int exitCode)
{
    return exitCode == 18 || exitCode == 55;
}

std::optional<int> ftpEndReply(int exitCode, QStringView errorLine)
{
    if (exitCode != 18)
        return std::nullopt;
    static const QLatin1StringView marker("did not report OK, got ");
    const qsizetype at = errorLine.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    const QStringView digits = errorLine.mid(at + marker.size()).left(3);
    bool ok = false;
    const int reply = digits.toInt(&ok);
    if (!ok || digits.size() != 3 || reply < 100)
        return std::nullopt;
    return reply;
}

bool ftpReplyTellsNotWritten(int reply)
{
    return reply == 451 || reply == 452 || reply == 552;
}

QString nameNotFoundMessage()
{
    return Localizer::lookup(u"The server name could not be found."_s);
}

QString refusedFolderMessage()
{
    return Localizer::lookup(u"The server refused to open that folder."_s);
}

bool isConnectionLoss(int exitCode)
{
    switch (exitCode) {
    case 7:
    case 18:
    case 28:
    case 52:
    case 55:
    case 56: return true;
    default: return false;
    }
}

} // namespace CurlFailure
