#include "RemoteEdit.h"

#include "app/localization/Localization.h"
#include "core/localization/Localizer.h"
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
        return uploadAs(fileName, current, false);
    Alert alert;
    alert.message = localizedFormat(u"“%@” was changed on the server after you opened it."_s, {fileName});
    alert.informativeText = localized(u"Saving yours over it keeps the server's version in “.vorel-replaced” there. "
                                      "You can also save yours beside it under another name."_s);
    alert.buttons = {localized(u"Save Over It"_s), localized(u"Save as a Copy"_s), localized(u"Don't Upload"_s)};
    const int answer = ask_ ? ask_(alert) : 2;
    if (answer == 0)
        return uploadAs(fileName, current, true);
    if (answer == 1)
        return uploadAs(RemoteReplace::conflictName(fileName, QDateTime::currentDateTime()), current, false);
    report_(std::nullopt, localizedFormat(u"“%@” was not uploaded; the server's copy is unchanged."_s, {fileName}));
    isUploading_ = false;
}

std::optional<QStringList> RemoteEdit::replaceLines(const QString& local, const QString& remotePath,
                                                    const QString& token)
{
    using SFTPCommands::fitsBatchLine;
    using SFTPCommands::quotedDotted;
    const QString folder = RemotePath::parent(remotePath);
    const QString fileName = remotePath.section(u'/', -1);
    const QString staging = SFTPTransfers::stagingName(token, fileName);
    if (!fitsBatchLine(local) || !fitsBatchLine(remotePath) || !fitsBatchLine(token))
        return std::nullopt;
    return QStringList{u"cd "_s + quotedDotted(folder),
                       u"put -p "_s + quotedDotted(local) + u' ' + quotedDotted(staging),
                       u"rename "_s + quotedDotted(staging) + u' ' + quotedDotted(fileName)};
}

void RemoteEdit::uploadAs(const QString& uploadName, const std::optional<RemoteEntry>& current, bool keepTheirs)
{
    const QString fileName = name();
    // Saving over what this edit fetched or uploaded itself keeps nothing;
    // saving over someone else's version keeps theirs aside.
    const bool inPlace =
        uploadName == fileName && current && current->kind == RemoteEntry::Kind::file && !keepTheirs;
    QHash<QString, RemoteEntry::Kind> replacing;
    if (current && uploadName == fileName && !inPlace)
        replacing.insert(fileName, current->kind);
    QPointer<RemoteEdit> guard(this);
    const CancelToken cancel = cancel_;
    const Runner runner = runner_;
    const SFTPServer server = server_;
    const QString stamp = RemoteReplace::timestamp(QDateTime::currentDateTime());
    QThreadPool::globalInstance()->start([guard, cancel, runner, server, path = remotePath_, local = local_, replacing,
                                          stamp, uploadName, inPlace] {
        const QString folder = RemotePath::parent(path);
        auto result = std::make_shared<Fetched>();
        result->savedPath = RemotePath::join(folder, uploadName);
        if (inPlace) {
            const QString token = SFTPTransfers::newUUIDToken();
            const std::optional<QStringList> lines = replaceLines(local, path, token);
            result->upload = lines ? runner(server, *lines, cancel)
                                   : std::unexpected(SFTPError::failed(Localizer::lookup(
                                         u"A file name with a line break cannot be sent with sftp."_s)));
            // A staging file that did not take the name goes again.
            if (lines && !result->upload && !cancel.isCancelled())
                runner(server,
                       {u"cd "_s + SFTPCommands::quotedDotted(folder),
                        u"-rm "_s + SFTPCommands::quotedDotted(SFTPTransfers::stagingName(token, uploadName))},
                       cancel);
        } else {
            const SFTPTransfers::BatchRun run = [&](const QStringList& lines) -> std::expected<QString, QString> {
                const std::expected<QString, SFTPError> listed = runner(server, lines, cancel);
                if (!listed)
                    return std::unexpected(listed.error().localizedDescription());
                return *listed;
            };
            const auto batch =
                SFTPTransfers::uploadBatch({SFTPTransfers::UploadItem{local, uploadName}}, folder, replacing, stamp,
                                           SFTPTransfers::folderLister(run));
            result->upload = batch ? runner(server, batch->lines, cancel)
                                   : std::unexpected(SFTPError::failed(batch.error()));
        }
        if (result->upload && !cancel.isCancelled()) {
            result->after = currentEntry(runner, server, result->savedPath, cancel);
            if (result->after)
                result->after->name = uploadName; // ls -l of a path prints the path
        }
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
    if (result.after && onSaved)
        onSaved(result.savedPath, *result.after);
}
