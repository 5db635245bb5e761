#pragma once
// The message a user sees when a curl run ends with a non-zero exit status.
// Statuses a user can act on (no such host, no connection, a folder or file
// the server refuses or lacks, a time-out, an untrusted certificate, no TLS
// on offer, a refused login, a missing list of trusted certificates, which
// names it) have fixed texts passed through
// Localizer::lookup; any other status shows curl's own error text as it came,
// or "curl stopped with error %ld." when curl said nothing. Pure; any thread.

#include <QString>
#include <QStringView>

namespace CurlFailure {

QString message(int exitCode, QStringView standardError);

} // namespace CurlFailure
