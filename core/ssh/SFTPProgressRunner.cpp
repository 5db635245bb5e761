/*
 * Runs one sftp batch in a pseudo-terminal and turns its text into progress reports, an output
 * text and a result. run checks its input, writes the batch file and starts the process, whose
 * callbacks only push events into a queue. The calling thread pops them in order, feeds text to
 * receive and ends through finish or finishUnstarted, which remove the batch file. The runner's
 * state therefore needs no lock, and the queue is the one thing both threads touch.
 */
#include "SFTPProgressRunner.h"

#include "SFTPRun.h"
#include "SSHConnectionSharing.h"
#include "SSHFailure.h"
#include "SSHOptions.h"
#include "SSHPrograms.h"

#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"
#include "core/platform/EnvironmentStrings.h"
#include "core/platform/PlatformError.h"
#include "core/platform/PtyProcess.h"
#include "core/remote/LineBreak.h"
#include "core/remote/SFTPCommands.h"
#include "core/remote/SFTPProgressParser.h"

#include <QStringDecoder>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Carriage return counts as a break because the meter redraws its line with it, so each redraw
// becomes a line of its own.
bool isProgressRunLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

QStringView trimmedBlanks(QStringView line)
{
    while (!line.isEmpty() && (line.front() == u' ' || line.front() == u'\t'))
        line = line.mid(1);
    while (!line.isEmpty() && (line.back() == u' ' || line.back() == u'\t'))
        line.chop(1);
    return line;
}

// What the terminal's reader thread hands to the running caller, in order.
struct PtyRunEvent {
    enum class Kind { output, ended, startFailed } kind = Kind::output;
    QByteArray bytes;
    std::optional<int> exitCode;
    int error = 0;
};

// Queue between the terminal's callbacks and the caller of run. push does not wait for the caller,
// while pop blocks until an event is there, so a run ends only once an ended or startFailed event
// has been pushed.
class PtyRunEvents {
public:
    void push(PtyRunEvent event)
    {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        ready_.notify_one();
    }

    PtyRunEvent pop()
    {
        std::unique_lock lock(mutex_);
        // The condition covers an event pushed before the wait began as well as a wakeup without
        // one.
        ready_.wait(lock, [&] { return !events_.empty(); });
        PtyRunEvent event = std::move(events_.front());
        events_.pop_front();
        return event;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<PtyRunEvent> events_;
};

} // namespace

SFTPProgressRunner::SFTPProgressRunner(const QString& batch, Progress onProgress)
    : onProgress_(std::move(onProgress)), batch_(batch)
{
}

void SFTPProgressRunner::receive(const QString& text, bool final)
{
    // Pieces may end anywhere in a line. With "ab" pending, the text "c\rde" gives "abc\r" to
    // handle now and leaves "de" pending.
    QString handled = pending_ + text;
    pending_.clear();
    if (!final) {
        for (qsizetype i = handled.size() - 1; i >= 0; --i) {
            if (isProgressRunLineBreak(handled[i])) {
                pending_ = handled.mid(i + 1);
                handled.truncate(i + 1);
                break;
            }
        }
    }
    for (const QString& line : SFTPProgressParser::parseAll(handled)) {
        if (const std::optional<SFTPProgressLine> progress = SFTPProgressParser::parse(line)) {
            if (onProgress_)
                onProgress_(*progress);
            continue;
        }
        // A message printed right after the meter's last redraw shares its
        // line: the meter's text never becomes output.
        QStringView rest = line;
        // For a meter followed by a message, the part up to the meter's end is reported as
        // progress and only the trimmed rest goes to the output.
        if (const std::optional<qsizetype> meter = SFTPProgressParser::meterEnd(line)) {
            if (const std::optional<SFTPProgressLine> progress = SFTPProgressParser::parse(rest.left(*meter));
                progress && onProgress_)
                onProgress_(*progress);
            rest = trimmedBlanks(rest.mid(*meter));
            if (rest.isEmpty())
                continue;
        }
        output_ += rest;
        output_ += u'\n';
    }
}

std::optional<std::expected<QString, SFTPRunFailure>> SFTPProgressRunner::finish(std::optional<int> exitCode)
{
    removeTemporaryFile(batch_);
    const bool first = !ended_;
    ended_ = true;
    // Flushes the pending text before output_ is read below, or a last message without a line
    // break would be missing from the result.
    receive(QString(), true);
    if (!first)
        return std::nullopt;
    if (exitCode == 0)
        return output_;
    // A missing exit code, as after a signal, also differs from 1 and so counts as abrupt, like
    // 255.
    const bool abrupt = exitCode != 1;
    const QStringList lines = SFTPProgressParser::parseAll(output_);
    // Searches backwards, since the reason follows the echo of the failing command. For "sftp> get
    // a", "not found", "sftp>" the last line is skipped and "not found" becomes the message.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QStringView candidate = trimmedBlanks(*line);
        // sftp's answer to the batch's "progress" line is no reason either.
        if (candidate.isEmpty() || candidate.startsWith(u"sftp>") || SFTPProgressParser::parse(candidate)
            || candidate == u"Progress meter enabled" || candidate == u"Progress meter disabled")
            continue;
        return std::unexpected(
            SFTPRunFailure{SSHFailure::localFileFailure(candidate).value_or(candidate.toString()), output_, abrupt});
    }
    return std::unexpected(SFTPRunFailure{
        localizedFormat(u"sftp exited with status %ld."_s, {qlonglong(exitCode.value_or(-1))}), output_, abrupt});
}

std::optional<SFTPRunFailure> SFTPProgressRunner::finishUnstarted(int error)
{
    removeTemporaryFile(batch_);
    if (ended_)
        return std::nullopt;
    ended_ = true;
    return SFTPRunFailure{PlatformError::posix(error, SSHPrograms::sftp).localizedDescription(), output_};
}

std::expected<QString, SFTPRunError> SFTPProgressRunner::run(const SFTPServer& server, const QStringList& commands,
                                                             const Progress& onProgress, const CancelToken& cancel)
{
    // A line break inside a command would make sftp read it as two batch lines.
    for (const QString& line : commands)
        if (containsLineBreak(line))
            return std::unexpected(
                SFTPError::failed(Localizer::lookup(u"A file name with a line break cannot be sent with sftp."_s)));
    // Tested before the batch file is written, so that a refused server leaves no file behind.
    if (!SFTPCommands::arguments(QString(), server))
        return std::unexpected(
            SFTPError::failed(Localizer::lookup(u"This server address or user name cannot be used with ssh."_s)));
    if (std::expected<void, SFTPError> signedIn = SSHConnectionSharing::checkMaster(server); !signedIn)
        return std::unexpected(signedIn.error());
    // Without a callback sftp draws no meter, which costs it time for every file.
    const std::expected<QString, QString> batch =
        writeBatchFile(onProgress ? QStringList{u"progress"_s} + commands : commands);
    if (!batch)
        return std::unexpected(SFTPError::failed(batch.error()));

    // From here on the runner has to remove the batch file, so every way out of the loop below
    // goes through finish or finishUnstarted.
    SFTPProgressRunner runner(*batch, onProgress);
    QHash<QString, QString> environment = processEnvironment();
    environment.insert(u"TERM"_s, u"xterm-256color"_s);
    // Names in sftp's messages and meter as they are, not as octal escapes.
    environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    PtyProcess::Spec spec;
    spec.program = SSHPrograms::sftp;
    spec.argv0 = u"sftp"_s;
    spec.arguments = *SFTPCommands::arguments(*batch, server, SSHOptions::common(server));
    spec.environment = environmentStrings(environment);
    spec.rows = rows;
    spec.columns = columns;

    // Each callback holds its own reference to the queue, which thus stays valid even if one is
    // called after run has returned.
    auto events = std::make_shared<PtyRunEvents>();
    auto process = std::make_shared<PtyProcess>();
    process->start(spec, PtyProcess::Events{
                             [events](const QByteArray& bytes) {
                                 events->push({PtyRunEvent::Kind::output, bytes, std::nullopt, 0});
                             },
                             [events](std::optional<int> exitCode) {
                                 events->push({PtyRunEvent::Kind::ended, {}, exitCode, 0});
                             },
                             [events](int error) {
                                 events->push({PtyRunEvent::Kind::startFailed, {}, std::nullopt, error});
                             }});
    // A weak reference, so that the handler left with the cancel token does not keep the process
    // object alive. Cancelling only asks sftp to end; the loop still waits for the ended event.
    std::weak_ptr<PtyProcess> cancellable = process;
    cancel.onCancel([cancellable] {
        if (const std::shared_ptr<PtyProcess> running = cancellable.lock())
            running->terminate();
    });

    // One decoder serves the whole run because it keeps state: a character whose bytes C3 and A9
    // arrive in two pieces still decodes as one.
    QStringDecoder decoder(QStringDecoder::Utf8);
    for (;;) {
        PtyRunEvent event = events->pop();
        switch (event.kind) {
        case PtyRunEvent::Kind::output:
            runner.receive(decoder.decode(event.bytes), false);
            break;
        case PtyRunEvent::Kind::startFailed:
            return std::unexpected(*runner.finishUnstarted(event.error));
        case PtyRunEvent::Kind::ended: {
            // The optional holds a value here, since this runner is local and its first ending
            // event leaves the loop.
            std::expected<QString, SFTPRunFailure> result = *runner.finish(event.exitCode);
            if (result)
                return *result;
            return std::unexpected(result.error());
        }
        }
    }
}
