/*
 * Picks the certificate bundle to check and builds the user's message when it is not a readable
 * regular file.
 */
#include "TrustedCertificates.h"

#include "core/localization/TextFormat.h"

#include <QFileInfo>

namespace TrustedCertificates {

QString bundlePath()
{
    // An empty SSL_CERT_FILE counts as unset.
    const QString configured = qEnvironmentVariable("SSL_CERT_FILE");
    return configured.isEmpty() ? QStringLiteral("/etc/ssl/certs/ca-certificates.crt") : configured;
}

std::optional<QString> missingMessage(const QString& path)
{
    const QString bundle = path.isEmpty() ? bundlePath() : path;
    const QFileInfo info(bundle);
    // QFileInfo follows links, so a link to a readable file passes; a folder or dangling link does
    // not.
    if (info.isFile() && info.isReadable())
        return std::nullopt;
    return localizedFormat(QStringLiteral("The list of trusted certificates %@ is missing, so no secure connection can be "
                                          "checked. Install the package ca-certificates."),
                           {bundle});
}

} // namespace TrustedCertificates
