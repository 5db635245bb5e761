#include "RemoteEdit.h"

#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "core/platform/FileOps.h"
#include "core/platform/Threading.h"
#include "core/remote/RemotePath.h"
#include "core/remote/RemoteReplace.h"
#include "core/remote/SFTPCommands.h"
#include "core/remote/SFTPListing.h"
#include "core/remote/SFTPTransfers.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

std::optional<FileTimestamp> editModified(const QString& path)
{
    const auto stat = FileStat::of(FileOps::encodePath(path), true);
    if (!stat)
        return std::nullopt;
    return stat->modified;
}

} // namespace

RemoteEdit::RemoteEdit(const QString& local, const SFTPServer& server, const QString& remotePath,
                       const std::optional<Stamp>& remoteStamp, Report report, AlertPresenter ask, Runner runner)
    : local_(local), server_(server), remotePath_(remotePath), remoteStamp_(remoteStamp), report_(std::move(report)),
      ask_(std::move(ask)), runner_(std::move(runner))
{
    QObject::connect(&watch_, &QTimer::timeout, this, &RemoteEdit::check);
}

RemoteEdit::~RemoteEdit()
{
    cancel_.cancel();
}

void RemoteEdit::startWatching(std::chrono::milliseconds interval)
{
    lastSaved_ = editModified(local_);
    watch_.start(interval);
}

void RemoteEdit::stopWatching()
{
    watch_.stop();
    cancel_.cancel();
}

QString RemoteEdit::name() const
{
    return remotePath_.section(u'/', -1);
}

std::optional<RemoteEntry> RemoteEdit::currentEntry(const Runner& runner, const SFTPServer& server,
                                                    const QString& remotePath, const CancelToken& cancel)
{
    const auto listed = runner(server, {u"ls -l "_s + SFTPCommands::quoted(remotePath)}, cancel);
    if (!listed)
        return std::nullopt;
    const QList<RemoteEntry> entries = SFTPListing::allEntries(*listed);
    if (entries.isEmpty())
        return std::nullopt;
    return entries.first();
}

void RemoteEdit::check()
{
    if (isUploading_)
        return;
    const std::optional<FileTimestamp> modified = editModified(local_);
    if (!modified || modified == lastSaved_)
        return;
    isUploading_ = true;
    lastSaved_ = modified;
    QPointer<RemoteEdit> guard(this);
    const CancelToken cancel = cancel_;
    QThreadPool::globalInstance()->start([guard, cancel, runner = runner_, server = server_, path = remotePath_] {
        auto current = std::make_shared<std::optional<RemoteEntry>>();
        if (!cancel.isCancelled())
            *current = currentEntry(runner, server, path, cancel);
        postToMain([guard, cancel, current] {
            if (guard && !cancel.isCancelled())
                guard->decide(*current);
        });
    });
}

void RemoteEdit::decide(const std::optional<RemoteEntry>& current)
{
    const QString fileName = name();
    const bool conflict = remoteStamp_ && current
        && (current->size != remoteStamp_->size || current->modified != remoteStamp_->modified);
    if (!conflict)
        return uploadAs(fileName, current);
    Alert alert;
    alert.message = localizedFormat(u"“%@” was changed on the server after you opened it."_s, {fileName});
    alert.informativeText = localized(u"Saving yours over it keeps the server's version in “.vorel-replaced” there. "
                                      "You can also save yours beside it under another name."_s);
    alert.buttons = {localized(u"Save Over It"_s), localized(u"Save as a Copy"_s), localized(u"Don't Upload"_s)};
    const int answer = ask_ ? ask_(alert) : 2;
    if (answer == 0)
        return uploadAs(fileName, current);
    if (answer == 1)
        return uploadAs(RemoteReplace::conflictName(fileName, QDateTime::currentDateTime()), current);
    report_(std::nullopt, localizedFormat(u"“%@” was not uploaded; the server's copy is unchanged."_s, {fileName}));
    isUploading_ = false;
}

void RemoteEdit::uploadAs(const QString& uploadName, const std::optional<RemoteEntry>& current)
{
    const QString fileName = name();
    QHash<QString, RemoteEntry::Kind> replacing;
    if (current && uploadName == fileName)
        replacing.insert(fileName, current->kind);
    QPointer<RemoteEdit> guard(this);
    const CancelToken cancel = cancel_;
    const bool sameName = uploadName == fileName;
    const Runner runner = runner_;
    const SFTPServer server = server_;
    const QString stamp = RemoteReplace::timestamp(QDateTime::currentDateTime());
    QThreadPool::globalInstance()->start([guard, cancel, runner, server, path = remotePath_, local = local_, replacing,
                                          stamp, sameName, uploadName] {
        const SFTPTransfers::BatchRun run = [&](const QStringList& lines) -> std::expected<QString, QString> {
            const std::expected<QString, SFTPError> listed = runner(server, lines, cancel);
            if (!listed)
                return std::unexpected(listed.error().localizedDescription());
            return *listed;
        };
        const auto batch = SFTPTransfers::uploadBatch({SFTPTransfers::UploadItem{local, uploadName}},
                                                      RemotePath::parent(path), replacing, stamp,
                                                      SFTPTransfers::folderLister(run));
        auto result = std::make_shared<Fetched>(
            batch ? Fetched{runner(server, batch->lines, cancel), std::nullopt}
                  : Fetched{std::unexpected(SFTPError::failed(batch.error())), std::nullopt});
        if (result->upload && sameName && !cancel.isCancelled())
            result->after = currentEntry(runner, server, path, cancel);
        postToMain([guard, cancel, result, uploadName] {
            if (guard && !cancel.isCancelled())
                guard->finish(uploadName, *result);
        });
    });
}

void RemoteEdit::finish(const QString& uploadName, const Fetched& result)
{
    const QString fileName = name();
    if (!result.upload) {
        report_(std::nullopt, localizedFormat(u"Could not save “%@” to the server: %@"_s,
                                              {fileName, result.upload.error().localizedDescription()}));
        isUploading_ = false;
        return;
    }
    if (uploadName == fileName) {
        report_(localizedFormat(u"Saved “%@” to the server"_s, {fileName}), std::nullopt);
        if (result.after)
            remoteStamp_ = Stamp{result.after->size, result.after->modified};
    } else {
        report_(localizedFormat(u"Saved a copy as “%@” on the server"_s, {uploadName}), std::nullopt);
    }
    isUploading_ = false;
}
