#pragma once
// The user's text for a failed ssh or sftp run. ssh's host-key and
// permission complaints are found anywhere in the tool's error output (the
// message alone keeps only its last line) and become explanations; any
// other failure reads as its own message.

#include "SFTPError.h"
#include "SFTPRunFailure.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace SSHFailure {

// sftp's own clause about a local file it could not make or write during a
// download ("write local \"PATH\": No space left on device", "open local
// ...", "local ftruncate ...", "Couldn't create local directory ..."), in the
// words every server download uses (CurlFailure::notSavedHereMessage);
// nothing for any other line.
std::optional<QString> localFileFailure(QStringView line);

// The server path sftp names in its clause about a file it could not write
// on the server during an upload ("write remote \"PATH\": Failure", as a
// full disk gives); nothing for any other line.
std::optional<QString> unwrittenServerFile(QStringView line);
// "The file could not be saved on the server: its disk is full or may not
// be written.", the upload's counterpart of the download's words.
QString notSavedOnServerMessage();

// First match wins: a message that is already localFileFailure's sentence
// stays (sftp's clause in the error output may say "Permission denied" of a
// local folder); ssh's "Could not resolve hostname" gives "The server name
// could not be found."; "REMOTE HOST IDENTIFICATION HAS CHANGED" gives the
// changed-key text; "Host key verification failed" the unsaved-key text;
// sftp's refusal of a file its folder would not take ("dest open \"PATH\":
// Permission denied", as for an upload's staging name) "You don’t have
// permission to add, rename or delete items in the folder “%@”." with the
// folder; of a folder it would not read ("remote readdir(\"PATH\"):
// Permission denied") "The server refused to open the folder “%@”." with the
// folder; "permission denied" in any case "The server refused: your
// account has no permission for this. (%@)" with the message, or, when only
// the error output holds the words, with its last line that does; else the
// message.
QString message(const SFTPError& from);
// The same for a progress run's failure, whose output holds ssh's words.
QString message(const SFTPRunFailure& from);
QString message(const SFTPRunError& from);

// A batch that entered `folder` first ("cd") and failed with sftp's words
// for a path that is not there ("stat remote: No such file or directory"):
// "The server folder “%@” does not exist." with the folder; nothing for any
// other failure.
std::optional<QString> missingFolder(const SFTPError& from, const QString& folder);

// Whether a line of sftp's error output says an "ls" could not read its
// folder ("remote readdir(\"PATH\"): …", or "Couldn't read directory: …").
bool isUnreadFolderLine(QStringView line);

// A listing that failed because the server would not let the folder be
// read (SFTPRun's failure of an "ls"): "The server refused to open that
// folder.", as every server pane words it; nothing for any other failure.
std::optional<QString> refusedFolder(const SFTPError& from);

// Whether the run failed because the server offers no changes that leave a
// link alone (no lsetstat@openssh.com: sftp refuses "chmod -h" and "chgrp
// -h" before it sends anything).
bool lacksNoFollowChanges(const SFTPError& from);

// Whether the run failed because the server could not be reached or the
// connection to it broke off (ssh's and sftp's words for a closed, reset,
// refused or timed-out connection, a broken pipe, a control master that
// went away), rather than because the server refused a command. A failure
// also counts when sftp ended abruptly (a signal, a fatal status) without a
// refusal of ssh's in its output.
bool isConnectionLoss(const SFTPError& from);
bool isConnectionLoss(const SFTPRunFailure& from);
bool isConnectionLoss(const SFTPRunError& from);

// "The connection to the server was lost.", the words every kind of server
// uses for a connection that broke off.
QString connectionLostMessage();
// The user's text of a failed run, the one mapping of ssh's and sftp's
// words to the program's: connectionLostMessage() when the connection broke
// off (never ssh's or sftp's own words for it), else message().
QString lostOrMessage(const SFTPError& from);
QString lostOrMessage(const SFTPRunError& from);

} // namespace SSHFailure
