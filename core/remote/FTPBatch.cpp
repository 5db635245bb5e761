#include "FTPBatch.h"

#include "CurlProgressParser.h"
#include "FTPCommands.h"

#include "core/platform/FileOps.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Starts an end line on standard error; a byte the progress bar and curl's
// messages never write.
constexpr char endMark = '\x1e';
constexpr QByteArrayView endWord = "vorel-end ";
constexpr qsizetype lineLimit = 64 * 1024;

std::optional<FTPBatch::End> parsedEnd(QByteArrayView line)
{
    // "<mark>vorel-end <index> <exit code> <message>"
    if (!line.startsWith(endMark) || !line.sliced(1).startsWith(endWord))
        return std::nullopt;
    const QByteArrayView rest = line.sliced(1 + endWord.size());
    const qsizetype space = rest.indexOf(' ');
    const qsizetype second = space < 0 ? -1 : rest.indexOf(' ', space + 1);
    if (space < 0 || second < 0)
        return std::nullopt;
    bool indexOK = false;
    bool codeOK = false;
    const qsizetype index = rest.first(space).toLongLong(&indexOK);
    const int code = rest.sliced(space + 1, second - space - 1).toInt(&codeOK);
    if (!indexOK || !codeOK || index < 0 || code < 0)
        return std::nullopt;
    return FTPBatch::End{index, code, QString::fromUtf8(rest.sliced(second + 1)).trimmed()};
}

} // namespace

namespace FTPBatch {

QStringList arguments(bool stopAtFirstFailure)
{
    QStringList list{u"-q"_s, u"--progress-bar"_s};
    if (stopAtFirstFailure)
        list << u"--fail-early"_s;
    return list << u"-K"_s << u"-"_s;
}

std::optional<QByteArray> configText(const FTPServer& server, const QString& password,
                                     const QList<Transfer>& transfers)
{
    const std::optional<QString> login = FTPCommands::configText(server.user, password);
    if (!login)
        return std::nullopt;
    const QByteArray shared = login->toUtf8() + FTPCommands::transferOptionLines(server);
    QByteArray text;
    for (qsizetype index = 0; index < transfers.size(); ++index) {
        const Transfer& transfer = transfers[index];
        const QByteArray local = FileOps::encodePath(transfer.local);
        if (!local.startsWith('/') || local.contains('\0') || !FTPCommands::commandsSendable(transfer.before) ||
            !FTPCommands::commandsSendable(transfer.after) ||
            std::ranges::any_of(transfer.before, [](const QString& command) {
                // A leading "-", "+" or "*" would move the command or let its refusal pass.
                return command.isEmpty() || QStringView(u"-+*").contains(command.front());
            }))
            return std::nullopt;
        if (index > 0)
            text += "next\n";
        text += shared;
        if (transfer.direction == Transfer::Direction::upload) {
            text += "--ftp-create-dirs\n--upload-file " + FTPCommands::configValue(local) + '\n';
            // Without a prefix curl sends the command before the transfer;
            // every command here starts with its verb.
            for (const QString& command : transfer.before)
                text += "--quote " + FTPCommands::configValue(FileOps::encodePath(command)) + '\n';
            // A leading "-" makes curl send the command after the transfer.
            for (const QString& command : transfer.after)
                text += "--quote " + FTPCommands::configValue(FileOps::encodePath(u'-' + command)) + '\n';
        } else {
            text += "--output " + FTPCommands::configValue(local) + '\n';
            // Without the size, curl reads until the server closes the data connection.
            if (transfer.listedSize >= 0 && transfer.listedSize < quickFetchSize)
                text += "--ignore-content-length\n";
        }
        text += "--url " + FTPCommands::configValue(FTPCommands::url(server, transfer.path, false).toUtf8()) + '\n';
        // "%{stderr}" sends the rest of the line to standard error, after the progress bar.
        const QByteArray endLine = "%{stderr}\n" + QByteArray(1, endMark) + endWord.toByteArray() +
                                   QByteArray::number(index) + " %{exitcode} %{errormsg}\n";
        text += "--write-out " + FTPCommands::configValue(endLine) + '\n';
    }
    return text;
}

QList<End> EndReader::feed(QByteArrayView chunk)
{
    QList<End> ends;
    for (qsizetype at = 0; at < chunk.size();) {
        const qsizetype lineEnd = chunk.indexOf('\n', at);
        const QByteArrayView piece = chunk.sliced(at, (lineEnd < 0 ? chunk.size() : lineEnd) - at);
        at += piece.size() + (lineEnd < 0 ? 0 : 1);
        if (line_.isEmpty() && !piece.isEmpty() && !dropping_)
            endLine_ = piece.front() == endMark;
        if (!dropping_)
            line_.append(piece);
        if (endLine_ && line_.size() > lineLimit) {
            line_.clear();
            dropping_ = true;
        } else if (!endLine_ && line_.size() > 128) {
            // The progress bar redraws with carriage returns and no line
            // feed: only its last drawing counts, kept whole from its
            // carriage return (a percentage cut in two would read as
            // another).
            const qsizetype redraw = line_.lastIndexOf('\r');
            line_ = redraw >= 0 && line_.size() - redraw <= 128 ? line_.sliced(redraw) : QByteArray();
        }
        if (lineEnd < 0)
            break;
        if (endLine_ && !dropping_) {
            if (const std::optional<End> end = parsedEnd(line_); end && end->index == next_) {
                ends.append(*end);
                ++next_;
                fraction_.reset();
            }
        } else if (!endLine_) {
            if (const std::optional<double> drawn = CurlProgressParser::percent(QString::fromUtf8(line_)))
                fraction_ = drawn;
        }
        line_.clear();
        dropping_ = false;
        endLine_ = false;
    }
    if (!endLine_ && !line_.isEmpty())
        if (const std::optional<double> drawn = CurlProgressParser::percent(QString::fromUtf8(line_)))
            fraction_ = drawn;
    return ends;
}

} // namespace FTPBatch
