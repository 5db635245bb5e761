#pragma once
// The user text for an HTTP status a WebDAV server answered with (any status
// outside 200...299 is a failure). Texts pass through Localizer::lookup.

#include <QString>

namespace WebDAVStatus {

QString message(int status);

} // namespace WebDAVStatus
