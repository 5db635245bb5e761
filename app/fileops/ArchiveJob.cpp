/*
 * Zips items of one folder on a pool thread and settles the result on the main thread. compress()
 * checks the list and hands a shared job to the OperationCenter; run() journals and creates the
 * temporary, then gives the worker its own copies and a weak pointer to the job. The worker posts
 * an Outcome back, and end() combines it with cancelRequested_ to set the final status. The
 * journal entry is made before the temporary exists and dropped after it has been moved or its
 * removal tried.
 */
#include "ArchiveJob.h"

#include "FileAlertPresenter.h"
#include "FileUndo.h"
#include "OperationCenter.h"

#include "core/archive/ZipWriter.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/FolderContentsNotification.h"
#include "app/localization/Localization.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/FolderErrorText.h"
#include "core/platform/LocalURL.h"
#include "app/platform/SystemBeep.h"
#include "core/platform/Threading.h"
#include "core/platform/UniqueFd.h"
#include "core/localization/TextFormat.h"
#include "core/transfer/TransferError.h"
#include "core/transfer/TransferJournal.h"

#include <QThreadPool>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

struct ArchiveJob::Outcome {
    bool succeeded = false;
    QString error; // the writer's text; empty when it had none
};

namespace {

QUrl archiveJobFolderOf(const QUrl& item)
{
    return item.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
}

} // namespace

std::optional<QString> ArchiveJob::validate(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return localized(QStringLiteral("The selected items no longer exist."));
    const QUrl reference = archiveJobFolderOf(urls.first());
    for (const QUrl& url : urls)
        if (archiveJobFolderOf(url) != reference)
            return localized(QStringLiteral("Compress items from one folder at a time."));
    return std::nullopt;
}

void ArchiveJob::compress(const QList<QUrl>& items)
{
    // Tested before validate(), which would answer an empty list with a message instead of the
    // beep.
    if (items.isEmpty()) {
        SystemBeep::beep();
        return;
    }
    if (const auto refusal = validate(items)) {
        FileAlertPresenter::current().alert(*refusal, {});
        return;
    }
    // The job must be owned by a shared_ptr: run() takes weak_from_this(), which is empty
    // otherwise, and the finished zip would then be deleted as if the job were gone.
    OperationCenter::shared().startArchiveJob(std::make_shared<ArchiveJob>(items));
}

ArchiveJob::ArchiveJob(const QList<QUrl>& sources, std::function<void(const QUrl&)> onDone)
    : id_(QUuid::createUuid()), sources_(sources), parent_(archiveJobFolderOf(sources.value(0))),
      onDone_(std::move(onDone))
{
    // The initializers use value(0), which yields an empty URL for an empty list, so this check is
    // reached without an out-of-range read.
    Q_ASSERT(!sources.isEmpty());
}

ArchiveJob::~ArchiveJob()
{
    // The worker's token is a copy that shares this cancellation, so dropping the job also stops
    // its writer.
    stop_.cancel();
}

QString ArchiveJob::title() const
{
    if (sources_.size() == 1)
        return localizedFormat(QStringLiteral("Compressing “%@”"), {sources_.first().fileName()});
    return localizedFormat(QStringLiteral("Compressing %ld items"), {qlonglong(sources_.size())});
}

QString ArchiveJob::shownTitle() const
{
    const bool one = sources_.size() == 1;
    QString format;
    switch (status_.kind) {
    case Status::Kind::running:
        return title();
    case Status::Kind::finished:
        format = one ? QStringLiteral("Compressed “%@”") : QStringLiteral("Compressed %ld items");
        break;
    case Status::Kind::failed:
        format = one ? QStringLiteral("Compression of “%@” did not finish")
                     : QStringLiteral("Compression of %ld items did not finish");
        break;
    case Status::Kind::cancelled:
        format = one ? QStringLiteral("Compression of “%@” cancelled")
                     : QStringLiteral("Compression of %ld items cancelled");
        break;
    }
    // The same flag picked the format, so the name goes with %@ and the count with %ld.
    if (one)
        return localizedFormat(format, {sources_.first().fileName()});
    return localizedFormat(format, {qlonglong(sources_.size())});
}

// The source's extension stays: notes.txt becomes notes.txt.zip. If that and "notes.txt 2.zip"
// exist, the loop ends at "notes.txt 3.zip". The name is only free at the moment of the check,
// which is why end() retries.
QUrl ArchiveJob::archiveURL(const QUrl& parent, const QList<QUrl>& sources)
{
    const QString base = sources.size() == 1 ? sources.first().fileName() : localized(QStringLiteral("Archive"));
    const QByteArray folder = LocalURL::path(parent);
    QUrl candidate = LocalURL::child(folder, FileOps::encodePath(base + u".zip"));
    for (int n = 2; FileMetadata::exists(candidate); ++n)
        candidate = LocalURL::child(folder, FileOps::encodePath(base + u' ' + QString::number(n) + u".zip"));
    return candidate;
}

void ArchiveJob::run(std::function<void()> then)
{
    const QByteArray folder = LocalURL::path(parent_);
    const QByteArray temporaryName =
        (temporaryPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".zip").toUtf8();
    const QUrl temporary = LocalURL::child(folder, temporaryName);

    // Ends the run before any worker exists, so `then` is called before run() returns.
    auto failAtOnce = [&](const QString& message) {
        status_ = Status::failed(message);
        Q_EMIT changed();
        if (then)
            then();
    };
    // Recorded first, so that a stop right after the file is created still leaves an entry to
    // clean up by.
    if (auto noted = transferJournal().recordPartialCopy(temporary); !noted)
        return failAtOnce(noted.error().localizedDescription());
    const QByteArray temporaryPath = LocalURL::path(temporary);
    UniqueFd fd(::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd.isOpen()) {
        // Saved at once, because the journal call below may overwrite errno.
        const int code = errno;
        transferJournal().remove(temporary);
        return failAtOnce(hiddenEntryFailureText(code, temporaryPath));
    }

    QList<QByteArray> names;
    for (const QUrl& source : sources_)
        names.append(BytePath::name(LocalURL::path(source)));
    const std::weak_ptr<ArchiveJob> weakJob = weak_from_this();
    const CancelToken stop = stop_;
    CopyIO& io = copyIO_ ? *copyIO_ : CopyIO::system();
    // The shared_ptr keeps the lambda copyable and lets its const body close the descriptor.
    // `then` is moved away here, so failAtOnce must not be used after this point.
    QThreadPool::globalInstance()->start(
        [weakJob, stop, &io, folder, names, temporary, then = std::move(then), fd = std::make_shared<UniqueFd>(std::move(fd))] {
            const auto written = ZipWriter::write(fd->get(), folder, names, stop, io);
            Outcome outcome;
            // A write error may surface only at close, so success needs both. A failed close
            // leaves the error empty, and end() falls back to its general text.
            outcome.succeeded = written.has_value() && fd->close() == 0;
            if (!written && !written.error().changed.isEmpty())
                outcome.error = changedWhileReadText(FileOps::decodePath(BytePath::name(written.error().changed)),
                                                     ReadFor::compress);
            else if (!written)
                outcome.error = written.error().message;
            // Back on the main thread the job may be gone; the temporary and its entry are then
            // cleared here, since end() cannot run. `then` is called either way.
            postToMain([weakJob, outcome, temporary, then] {
                if (const auto job = weakJob.lock()) {
                    job->end(outcome, temporary);
                } else {
                    (void)FileOps::removeRecursive(LocalURL::path(temporary));
                    transferJournal().remove(temporary);
                }
                if (then)
                    then();
            });
        });
}

void ArchiveJob::cancel()
{
    if (!isRunning())
        return;
    // Kept apart from the token so that end() also sees a cancel that arrives after the writer has
    // succeeded.
    cancelRequested_ = true;
    stop_.cancel();
}

void ArchiveJob::end(const Outcome& outcome, const QUrl& temporary)
{
    const QByteArray temporaryPath = LocalURL::path(temporary);
    if (outcome.succeeded && !cancelRequested_) {
        // The name is chosen now, so nothing made while the writer ran is
        // overwritten; one taken in between makes the next number.
        std::expected<void, PlatformError> moved;
        QUrl target;
        // Another program can take the name between the check and the move. EEXIST picks a new
        // name, up to 100 times; any other error ends the loop at once.
        for (int attempt = 0; attempt < 100; ++attempt) {
            target = archiveURL(parent_, sources_);
            moved = FileOps::moveNoReplace(temporaryPath, LocalURL::path(target));
            if (moved || moved.error().code != EEXIST)
                break;
        }
        if (moved) {
            transferJournal().remove(temporary);
            archive_ = target;
            // Set after archive_ and before changed(), so listeners that see a finished job also
            // find its archive.
            status_ = Status::finished();
            Q_EMIT changed();
            notifyFolderContentsChanged({parent_}, {target});
            const QString name = localized(QStringLiteral("Compress"));
            // Captures copies rather than the job, so the undo step works after the job is
            // destroyed.
            FileUndo::shared().registerStep(name, [target, name] { return FileUndo::shared().trash({target}, name); });
            if (onDone_)
                onDone_(target);
            return;
        }
        (void)FileOps::removeRecursive(temporaryPath);
        transferJournal().remove(temporary);
        status_ = Status::failed(moved.error().localizedDescription());
        Q_EMIT changed();
        return;
    }
    (void)FileOps::removeRecursive(temporaryPath);
    // Struck only after the removal: a stop between the two leaves the entry for the next start.
    transferJournal().remove(temporary);
    // A cancel wins over a writer error, since stopping the writer may itself make it report one.
    if (cancelRequested_) {
        status_ = Status::cancelled();
    } else {
        const QString message = outcome.error.trimmed();
        status_ = Status::failed(message.isEmpty() ? localized(QStringLiteral("The items could not be compressed."))
                                                   : message);
    }
    Q_EMIT changed();
}
