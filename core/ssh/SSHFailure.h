#pragma once
// The user's text for a failed ssh or sftp run. ssh's host-key and
// permission complaints are found anywhere in the tool's error output (the
// message alone keeps only its last line) and become explanations; any
// other failure reads as its own message.

#include "SFTPError.h"
#include "SFTPRunFailure.h"

#include <QString>

namespace SSHFailure {

// First match wins: "REMOTE HOST IDENTIFICATION HAS CHANGED" gives the
// changed-key text; "Host key verification failed" the unsaved-key text;
// "permission denied" in any case "The server refused: your account has no
// permission for this. (%@)" with the message, or, when only the error
// output holds the words, with its last line that does; else the message.
QString message(const SFTPError& from);
// The same for a progress run's failure, whose output holds ssh's words.
QString message(const SFTPRunFailure& from);
QString message(const SFTPRunError& from);

} // namespace SSHFailure
