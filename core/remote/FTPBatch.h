#pragma once
// Several FTP transfers in one curl run. curl keeps the control connection
// (and its TLS session) from one transfer to the next, so a folder of small
// files costs one login and one handshake instead of one each.
//
// Every transfer is an operation of its own in the configuration text
// (curl's "next" between them): the login line of FTPCommands::configText,
// the options of FTPCommands::baseArguments, the file and address, the
// upload's command lines sent once its file arrived, and a line curl writes
// to standard error when the transfer ended: its number, curl's exit status
// for it and curl's error text. curl goes on with the next transfer after
// one failed, so each transfer succeeds or fails on its own; where curl
// gives up the whole run instead (an upload file it cannot open), the runner
// (FTPClient::runBatch) sends the rest in a new run, and uploads check that
// each file opens before it joins a run.
//
// What the text promises: every value is a quoted, escaped configuration
// value (FTPCommands::configValue), so no local or server name can become
// an option, a directive or another transfer; server paths travel inside
// percent-encoded addresses and local paths as their bytes. Pure; any thread.

#include "FTPServer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace FTPBatch {

struct Transfer {
    enum class Direction { upload, download };
    Direction direction = Direction::download;
    QString local{}; // absolute: the file to send, or the path a download is written to
    QString path{};  // the server file
    // Upload only: raw FTP command lines sent in order once the file arrived
    // (as FTPCommands::uploadThenQuoteArguments sends them); curl stops at
    // the first one the server refuses and fails that transfer.
    QStringList after{};
    // Download only: the size the listing gave. A file listed below
    // quickFetchSize is fetched without asking the server for its size
    // first: some servers (vsftpd over TLS) pause about 0.2 s before each
    // such answer, which costs more than the whole of a small file. Larger
    // files ask, so that curl can tell how far along they are.
    qint64 listedSize = -1;
    // Upload only: raw FTP command lines (each starting with its verb) sent
    // in order once logged in, before the file goes; curl stops at the first
    // one the server refuses and fails that transfer, with nothing sent.
    QStringList before{};

    bool operator==(const Transfer&) const = default;
};

inline constexpr qint64 quickFetchSize = 1024 * 1024;

// The most transfers one run carries: a run that dies takes at most these
// with it, and the text stays small.
inline constexpr qsizetype limit = 500;

// "-q" (first, so ~/.curlrc is never read), "--progress-bar", "-K", "-":
// everything else is in the configuration text on standard input. With
// `stopAtFirstFailure`, curl runs no transfer after one that failed.
QStringList arguments(bool stopAtFirstFailure = false);

// The configuration text of the transfers in order, numbered from 0.
// Nothing when the user or password holds a NUL, a command line holds a line
// break or NUL, or a local path is not absolute or holds a NUL.
std::optional<QByteArray> configText(const FTPServer& server, const QString& password,
                                     const QList<Transfer>& transfers);

// One transfer's end as curl reported it.
struct End {
    qsizetype index = 0;
    int exitCode = 0;
    QString message{}; // curl's error text; empty on success

    bool operator==(const End&) const = default;
};

// Reads a batch run's standard error as it comes, in chunks split anywhere:
// the transfers' end lines and the percentage of the transfer under way.
// Text that is not an end line is the progress bar or curl's own messages.
// An end line that does not parse, or names a number out of order, is
// ignored (its transfer ends with the run's outcome). Bounded: a line
// longer than 64 KiB is dropped.
class EndReader {
public:
    // The end lines this chunk completed, in order.
    QList<End> feed(QByteArrayView chunk);
    // The last percentage drawn since the last end line, as a fraction.
    std::optional<double> fraction() const { return fraction_; }

private:
    QByteArray line_;
    qsizetype next_ = 0;
    bool dropping_ = false; // the end line under way grew too long
    bool endLine_ = false;  // the line under way starts like an end line
    std::optional<double> fraction_;
};

} // namespace FTPBatch
