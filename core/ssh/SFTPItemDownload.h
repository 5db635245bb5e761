#pragma once
// A download of several server items in which each item arrives or fails on
// its own. sftp ends a batch at its first failing line, so the items go as
// one batch ("lcd", then each item's "get" line, SFTPCommands::downloadBatch)
// and, when a "get" line fails, the next batch starts with the item after
// it: a download with no failure is one sftp run, and each failing item
// costs one more. Before each item's line the batch holds a comment with a
// token new for each download and the item's index, which sftp echoes and
// otherwise passes over; the last one echoed names the failing item. The
// server never sees the token, so no name it prints (sftp prints names with
// their line breaks) can pass for a marker. A failure that is not one
// line's (the connection lost or refused, a cancel, sftp not started, a
// refusal before it ran, a failure before the first item) ends the whole
// download.
//
// What a failed item left in the local folder (part of a file or folder)
// stays there: the caller removes it. Blocking; any thread but the main one.

#include "SFTPError.h"
#include "SFTPRunFailure.h"

#include "core/platform/CancelToken.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <optional>

namespace SFTPItemDownload {

// A chosen item that did not arrive: its name and sftp's message.
struct Failed {
    QString name;
    QString reason;

    bool operator==(const Failed&) const = default;
};

// A run's failure that is one batch line's, after which a next batch may
// go on: that line's message and what sftp printed up to it.
struct LineFailure {
    QString message;
    QString output;
};

// The batch for the items from `start` on: the "lcd" line of `lines`, then
// for each item its marker and its line.
QStringList batchFrom(const QStringList& lines, qsizetype start, const QString& token);
// The index of the item whose marker sftp echoed last; nothing when it
// echoed none.
std::optional<qsizetype> stoppedAt(const QString& output, const QString& token);
// A new token for a download.
QString newToken();

// A progress run's failure (SFTPProgressRunner) as one line's: sftp ended
// by a failing line (status 1), not cancelled, the connection not lost.
std::optional<LineFailure> lineFailure(const SFTPRunError& error, const CancelToken& cancel);
// The same for a plain run (SFTPRun.h), which tells no exit status: not
// cancelled, not a connection lost, no refusal of ssh's in its error output.
std::optional<LineFailure> lineFailure(const SFTPError& error, const CancelToken& cancel);

// Downloads `names` with the lines SFTPCommands::downloadBatch made for them
// (the "lcd" line, then one line per name, in order), running each batch
// through `run`. The items that failed, in order, or the error that ended
// the download.
template <typename Error>
std::expected<QList<Failed>, Error>
download(const QStringList& names, const QStringList& lines,
         const std::function<std::expected<QString, Error>(const QStringList& batch)>& run,
         const std::function<std::optional<LineFailure>(const Error&)>& goesOn)
{
    const QString token = newToken();
    QList<Failed> failed;
    qsizetype start = 0;
    while (start < names.size()) {
        const std::expected<QString, Error> ran = run(batchFrom(lines, start, token));
        if (ran)
            break;
        const std::optional<LineFailure> stop = goesOn(ran.error());
        const std::optional<qsizetype> at = stop ? stoppedAt(stop->output, token) : std::nullopt;
        if (!at || *at < start || *at >= names.size())
            return std::unexpected(ran.error());
        failed.append(Failed{names[*at], stop->message});
        start = *at + 1;
    }
    return failed;
}

} // namespace SFTPItemDownload
