#pragma once
// The message a user sees when a curl run ends with a non-zero exit status.
// Statuses a user can act on (no such host, no connection, a folder or file
// the server refuses or lacks, a time-out, an untrusted certificate, no TLS
// on offer, a refused login, a missing list of trusted certificates, which
// names it, a download that could not be written on this computer) have fixed texts passed through
// Localizer::lookup; a connection that broke off during a request (a send or
// receive failure, a transfer cut short, an empty answer) reads "The
// connection to the server was lost."; any other status shows curl's own
// error line (its "curl: (N) ..." line, never the progress bar drawn on the
// same stream), or "curl stopped with error %ld." when curl said nothing.
// Pure; any thread.

#include <QString>
#include <QStringView>

#include <optional>

namespace CurlFailure {

QString message(int exitCode, QStringView standardError);

// Whether the status tells that the server could not be reached or stopped
// answering (no connection, a time-out, a connection that broke off).
bool isConnectionLoss(int exitCode);

// The sentence of a download that could not be written on this computer (a
// full disk, a folder that may not be written), for every kind of server.
QString notSavedHereMessage();

// The sentence of an upload the server could not write (its disk full, a
// quota used up, a folder it may not write to), for every kind of server:
// the form of notSavedHereMessage, on the server's side.
QString notSavedOnServerMessage();

// Whether a transfer's data stopped before its end (curl's exit status 18,
// the file shorter than announced; 55, the data connection reset while
// sending): the connection broke, or the server ended it itself (a file it
// serves shrank, a file it takes could not be written). Which of them is
// for what the server answers next to tell.
bool isCutShort(int exitCode);

// The reply an FTP server ended a transfer with, where curl read one other
// than the success it waited for and names it in its error line ("server
// did not report OK, got 451", exit status 18); nothing otherwise.
std::optional<int> ftpEndReply(int exitCode, QStringView errorLine);

// Whether an FTP reply to a file sent says that the server could not write
// it: 451 (its local error, as a write that failed), 452 (no room), 552
// (storage allocation exceeded, a quota).
bool ftpReplyTellsNotWritten(int reply);

// The sentence of a server name that does not resolve, for every kind of
// server.
QString nameNotFoundMessage();

// The sentence of a folder the server would not open (list), for every kind
// of server.
QString refusedFolderMessage();

} // namespace CurlFailure
