#pragma once
// The system's list of trusted certificates, which curl (FTPS) and Qt's TLS
// (object stores over https) check servers against. On Debian it comes with
// the package ca-certificates; without it every secure connection fails, and
// the failure should say so rather than blame the server. Any thread.

#include <QString>

#include <optional>

namespace TrustedCertificates {

// Where the list is looked for: $SSL_CERT_FILE when set, else Debian's bundle.
QString bundlePath();

// The text for a user when the list at `path` (default: bundlePath()) cannot
// be read, naming it and the package that brings it; nothing while it is there.
std::optional<QString> missingMessage(const QString& path = {});

} // namespace TrustedCertificates
