/*
 * Sends saves of a local copy back to the SFTP file it came from. A save passes through check,
 * decide, uploadAs and finish: check and uploadAs each start a pool-thread run for the server
 * work, and each run posts its result to the main thread, where decide and finish act on it. The
 * runs work on copies of the members and reach the edit itself through a QPointer on the main
 * thread. isUploading_ is set in check and cleared in finish, or in decide when nothing is to be
 * uploaded, so a second save waits until the first is settled.
 */
#include "RemoteEdit.h"

#include "app/localization/Localization.h"
#include "app/looks/OneLineText.h"
#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"
#include "core/platform/FileDigest.h"
#include "core/platform/FileOps.h"
#include "core/platform/Threading.h"
#include "core/remote/RemotePath.h"
#include "core/remote/RemoteReplace.h"
#include "core/remote/SFTPCommands.h"
#include "core/remote/SFTPListing.h"
#include "core/remote/RemoteMerge.h"
#include "core/remote/SFTPTransfers.h"
#include "core/ssh/SSHFailure.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <QThreadPool>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// None when the file cannot be examined, for example while an editor is swapping a new file in
// under the same name.
std::optional<FileTimestamp> editModified(const QString& path)
{
    const auto stat = FileStat::of(FileOps::encodePath(path), true);
    if (!stat)
        return std::nullopt;
    return stat->modified;
}

} // namespace

RemoteEdit::RemoteEdit(const QString& local, const SFTPServer& server, const QString& remotePath,
                       const std::optional<Digest>& remoteDigest, Report report, AlertPresenter ask, Runner runner,
                       Digester digester)
    : local_(local), server_(server), remotePath_(remotePath), remoteDigest_(remoteDigest), report_(std::move(report)),
      ask_(std::move(ask)), runner_(std::move(runner)), digester_(std::move(digester))
{
    QObject::connect(&watch_, &QTimer::timeout, this, &RemoteEdit::check);
}

RemoteEdit::~RemoteEdit()
{
    // The guard in a run merely drops its posted result; cancelling also lets a run still on the
    // pool skip the server steps it has not begun.
    cancel_.cancel();
}

void RemoteEdit::startWatching(std::chrono::milliseconds interval)
{
    // Noted before the timer starts, so that the copy as it stands now does not count as a save at
    // the first tick.
    lastSaved_ = editModified(local_);
    watch_.start(interval);
}

void RemoteEdit::stopWatching()
{
    watch_.stop();
    // The token is not renewed anywhere, so stopping is final: a check made afterwards would start
    // a run that ends without deciding or uploading.
    cancel_.cancel();
}

QString RemoteEdit::name() const
{
    // The part after the last slash: "/srv/site/a.txt" gives "a.txt".
    return remotePath_.section(u'/', -1);
}

std::optional<RemoteEntry> RemoteEdit::currentEntry(const Runner& runner, const SFTPServer& server,
                                                    const QString& remotePath, const CancelToken& cancel)
{
    // The path is listed by itself rather than its whole folder, so the entry's name comes back as
    // the path; uploadAs puts the plain name back before handing the entry on.
    const auto listed = runner(server, {u"ls -l "_s + SFTPCommands::quoted(remotePath)}, cancel);
    // A failed run and an empty listing both end as none, and the caller cannot tell them apart.
    if (!listed)
        return std::nullopt;
    const QList<RemoteEntry> entries = SFTPListing::allEntries(*listed);
    if (entries.isEmpty())
        return std::nullopt;
    return entries.first();
}

std::optional<RemoteEdit::Digest> RemoteEdit::serverDigest(const Runner& runner, const SFTPServer& server,
                                                           const QString& remotePath, const QString& scratchFolder,
                                                           const CancelToken& cancel)
{
    // A fresh UUID in the name keeps this fetch from landing on the edited copy, which lies in the
    // same folder, or on another fetch.
    const QString fetched = scratchFolder + u"/.vorel-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + u"-check"_s;
    // Both paths go into one batch line, so either one that does not fit it means no digest;
    // decide then treats the server's file as one it cannot compare.
    if (!SFTPCommands::fitsBatchLine(remotePath) || !SFTPCommands::fitsBatchLine(fetched) || cancel.isCancelled())
        return std::nullopt;
    const auto got =
        runner(server, {u"get "_s + SFTPCommands::quoted(remotePath) + u' ' + SFTPCommands::quoted(fetched)}, cancel);
    std::optional<Digest> digest;
    if (got)
        digest = FileDigest::sha256Hex(FileOps::encodePath(fetched));
    // Removed after a failed get as well, since that may leave part of a file behind.
    QFile::remove(fetched);
    return digest;
}

void RemoteEdit::check()
{
    // Returns before lastSaved_ is touched, so a save made during an upload is still seen as a
    // change at the first tick after that upload ends.
    if (isUploading_)
        return;
    const std::optional<FileTimestamp> modified = editModified(local_);
    // A missing file is no save, and lastSaved_ stays as it was, so the file counts as changed if
    // it returns with another time. The test is for a different time, not a later one: a copy
    // replaced by an older file is uploaded too.
    if (!modified || modified == lastSaved_)
        return;
    isUploading_ = true;
    // Advanced before the outcome is known: a save that fails or that the user declines is not
    // tried again at each tick, but waits for the next change of the file.
    lastSaved_ = modified;
    QPointer<RemoteEdit> guard(this);
    const CancelToken cancel = cancel_;
    // The local copy's own folder also takes the temporary file that serverDigest fetches.
    const QString scratch = QFileInfo(local_).absolutePath();
    QThreadPool::globalInstance()->start([guard, cancel, runner = runner_, server = server_, path = remotePath_,
                                          scratch] {
        auto current = std::make_shared<std::optional<RemoteEntry>>();
        auto digest = std::make_shared<std::optional<Digest>>();
        if (!cancel.isCancelled())
            *current = currentEntry(runner, server, path, cancel);
        // Anything but a plain file is left without a digest, which makes decide keep it aside
        // instead of comparing it.
        if (*current && (*current)->kind == RemoteEntry::Kind::file)
            *digest = serverDigest(runner, server, path, scratch, cancel);
        // Both results are shared pointers because they are filled on the pool thread and read
        // later on the main thread, after this lambda has returned. The guard is tested there,
        // where the edit lives.
        postToMain([guard, cancel, current, digest] {
            if (guard && !cancel.isCancelled())
                guard->decide(*current, *digest);
        });
    });
}

// Picks how the save goes up from the server's state. For a known digest A: a fetched A is
// replaced directly, a fetched B asks the user, and no fetched digest replaces the file but keeps
// the server's version without asking.
void RemoteEdit::decide(const std::optional<RemoteEntry>& current, const std::optional<Digest>& digest)
{
    const QString fileName = name();
    // No file on the server: nothing to keep. A file that cannot be compared
    // (not fetched, not a plain file, nothing known to compare it with):
    // kept aside, since it may be someone else's.
    if (!current)
        return uploadAs(fileName, current, false);
    if (!digest || !remoteDigest_)
        return uploadAs(fileName, current, true);
    if (*digest == *remoteDigest_)
        return uploadAs(fileName, current, false);
    Alert alert;
    alert.message = localizedFormat(u"“%@” was changed on the server after you opened it."_s, {oneLineText(fileName)});
    alert.informativeText = localized(u"Saving yours over it keeps the server's version in “.vorel-replaced” there. "
                                      "You can also save yours beside it under another name."_s);
    // The order matters: the answer is the index of a button here, so 0 saves over, 1 saves a copy
    // and any other value uploads nothing.
    alert.buttons = {localized(u"Save Over It"_s), localized(u"Save as a Copy"_s), localized(u"Don't Upload"_s)};
    // Without a presenter nobody can agree to replace the other version, so the answer is the one
    // that leaves the server alone.
    const int answer = ask_ ? ask_(alert) : 2;
    if (answer == 0)
        return uploadAs(fileName, current, true);
    // The new name differs from the edited one, so uploadAs replaces nothing and the server's
    // version stays where it is.
    if (answer == 1)
        return uploadAs(RemoteReplace::conflictName(fileName, QDateTime::currentDateTime()), current, false);
    report_(std::nullopt, localizedFormat(u"“%@” was not uploaded; the server's copy is unchanged."_s, {fileName}));
    // No run follows this branch and finish is not reached, so the flag has to be cleared here or
    // later saves would be ignored.
    isUploading_ = false;
}

std::optional<QStringList> RemoteEdit::replaceLines(const QString& local, const QString& remotePath,
                                                    const QString& staged, const QString& aside)
{
    using SFTPCommands::fitsBatchLine;
    using SFTPCommands::quotedDotted;
    // The staging names are bare names that the "cd" makes relative to this folder. For
    // "/srv/site/a.txt" the lines enter "/srv/site", put the copy under `staged`, rename "a.txt"
    // to `aside` and rename `staged` to "a.txt".
    const QString folder = RemotePath::parent(remotePath);
    const QString fileName = remotePath.section(u'/', -1);
    if (!fitsBatchLine(local) || !fitsBatchLine(remotePath) || !fitsBatchLine(staged) || !fitsBatchLine(aside))
        return std::nullopt;
    // The upload comes before both renames, so the file's name is free only between the two of
    // them and not during the transfer. No line has the leading "-" that lets sftp go on after an
    // error, so a failed put leaves the server's file untouched.
    return QStringList{u"cd "_s + quotedDotted(folder),
                       u"put -p "_s + quotedDotted(local) + u' ' + quotedDotted(staged),
                       u"rename -l "_s + quotedDotted(fileName) + u' ' + quotedDotted(aside),
                       u"rename -l "_s + quotedDotted(staged) + u' ' + quotedDotted(fileName)};
}

namespace {

// A save over the file: the lines, then the set-aside file compared with what
// the edit knew. Returns the run's result; `changedMeanwhile` is set when the
// set-aside file differed and was kept in ".vorel-replaced".
std::expected<QString, SFTPError> replaceInPlace(const RemoteEdit::Runner& runner, const SFTPServer& server,
                                                 const QString& local, const QString& path,
                                                 const std::optional<RemoteEdit::Digest>& known,
                                                 const std::function<std::optional<RemoteEdit::Digest>(const QString&)>& digestOf,
                                                 const QString& stamp, const CancelToken& cancel, bool& changedMeanwhile)
{
    using SFTPCommands::quotedDotted;
    const QString folder = RemotePath::parent(path);
    const QString fileName = path.section(u'/', -1);
    // Each name gets its own token, so the copy going up and the file moved aside cannot meet
    // under one name.
    const QString staged = SFTPTransfers::stagingName(SFTPTransfers::newUUIDToken(), fileName);
    const QString aside = SFTPTransfers::stagingName(SFTPTransfers::newUUIDToken(), fileName);
    const std::optional<QStringList> lines = RemoteEdit::replaceLines(local, path, staged, aside);
    if (!lines)
        return std::unexpected(
            SFTPError::failed(Localizer::lookup(u"A file name with a line break cannot be sent with sftp."_s)));
    const std::expected<QString, SFTPError> upload = runner(server, *lines, cancel);
    // Which line failed is not known, so the cleanup covers each case: the "-" lets it go on when
    // there is nothing to move back or to remove. "cd" has no "-", because the bare names must not
    // be applied in another folder. After a cancel nothing is undone.
    if (!upload) {
        // The file goes back to its name when it was moved aside already;
        // a staged copy that did not take the name goes.
        if (!cancel.isCancelled())
            runner(server,
                   {u"cd "_s + quotedDotted(folder), u"-rename -l "_s + quotedDotted(aside) + u' ' + quotedDotted(fileName),
                    u"-rm "_s + quotedDotted(staged)},
                   cancel);
        // The first failure is returned; how the cleanup went does not change what the user is
        // told.
        return upload;
    }
    // What was moved aside is dropped only while it is exactly what the edit
    // fetched or saved last; anything else (also a copy that cannot be read)
    // is kept as every replaced server file is.
    const std::optional<RemoteEdit::Digest> previous = digestOf(RemotePath::join(folder, aside));
    // Both digests must be present, since two empty optionals would compare equal and the
    // set-aside file would be removed unread.
    if (previous && known && *previous == *known) {
        runner(server, {u"cd "_s + quotedDotted(folder), u"rm "_s + quotedDotted(aside)}, cancel);
        return upload;
    }
    // A set-aside file that could not be digested is kept as well, but not reported as changed,
    // since that is not known.
    changedMeanwhile = previous.has_value();
    const QString kept = RemotePath::join(replacedItemsFolderName,
                                          RemoteMerge::runFolderName(stamp, SFTPTransfers::newUUIDToken()));
    // The other parts of these lines already passed the check in replaceLines. ".vorel-replaced"
    // may exist from an earlier save, hence "-mkdir"; the folder of this run has to be new, and if
    // it cannot be made the file stays under its staging name.
    if (SFTPCommands::fitsBatchLine(stamp))
        runner(server,
               {u"cd "_s + quotedDotted(folder), u"-mkdir "_s + quotedDotted(replacedItemsFolderName),
                u"mkdir "_s + quotedDotted(kept),
                u"rename -l "_s + quotedDotted(aside) + u' ' + quotedDotted(RemotePath::join(kept, fileName))},
               cancel);
    return upload;
}

} // namespace

// Three ways up: in place over a file known to be unchanged; over an entry that is kept, which is
// then listed in `replacing`; or to a name where nothing is to be replaced, with `replacing`
// empty.
void RemoteEdit::uploadAs(const QString& uploadName, const std::optional<RemoteEntry>& current, bool keepTheirs)
{
    const QString fileName = name();
    // Saving over what this edit fetched or uploaded itself keeps nothing;
    // saving over someone else's version, or one that could not be
    // compared, keeps it aside.
    const bool inPlace =
        uploadName == fileName && current && current->kind == RemoteEntry::Kind::file && !keepTheirs;
    QHash<QString, RemoteEntry::Kind> replacing;
    if (current && uploadName == fileName && !inPlace)
        replacing.insert(fileName, current->kind);
    QPointer<RemoteEdit> guard(this);
    const CancelToken cancel = cancel_;
    const Runner runner = runner_;
    const Digester digester = digester_;
    const SFTPServer server = server_;
    const std::optional<Digest> known = remoteDigest_;
    const QString scratch = QFileInfo(local_).absolutePath();
    const QString stamp = RemoteReplace::timestamp(QDateTime::currentDateTime());
    QThreadPool::globalInstance()->start([guard, cancel, runner, digester, server, path = remotePath_, local = local_,
                                          replacing, stamp, uploadName, inPlace, known, scratch] {
        const QString folder = RemotePath::parent(path);
        auto result = std::make_shared<Fetched>();
        result->savedPath = RemotePath::join(folder, uploadName);
        // If the copy cannot be read here, `sent` is none; should the upload still succeed, the
        // next save has nothing to compare with and keeps the server's file aside.
        result->sent = FileDigest::sha256Hex(FileOps::encodePath(local));
        if (inPlace) {
            // The set-aside file is digested where it is; fetched only when
            // the server cannot.
            const auto digestOf = [&](const QString& remote) -> std::optional<Digest> {
                if (cancel.isCancelled())
                    return std::nullopt;
                if (digester)
                    if (std::optional<Digest> digest = digester(server, remote))
                        return digest;
                return serverDigest(runner, server, remote, scratch, cancel);
            };
            result->upload =
                replaceInPlace(runner, server, local, path, known, digestOf, stamp, cancel, result->changedMeanwhile);
        } else {
            // uploadBatch works with plain text errors, so this wraps the runner and turns its
            // SFTPError into a message.
            const SFTPTransfers::BatchRun run = [&](const QStringList& lines) -> std::expected<QString, QString> {
                const std::expected<QString, SFTPError> listed = runner(server, lines, cancel);
                if (!listed)
                    return std::unexpected(listed.error().localizedDescription());
                return *listed;
            };
            // This plans the upload and gives back its lines; they are sent by the runner call
            // below, once the plan is known to hold no failed item.
            const auto batch =
                SFTPTransfers::uploadBatch({SFTPTransfers::UploadItem{local, uploadName}}, folder, replacing, stamp,
                                           SFTPTransfers::folderLister(run));
            if (!batch)
                result->upload = std::unexpected(SFTPError::failed(batch.error()));
            else if (!batch->failed.isEmpty()) // the copy here could not be read
                result->upload = std::unexpected(SFTPError::failed(batch->failed.front().reason));
            else
                result->upload = runner(server, batch->lines, cancel);
        }
        // The new entry is a bonus for the browser: if it cannot be listed the save still counts
        // as done, and finish just does not call onSaved.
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
        // remoteDigest_ keeps its value, so the next save is compared with the last version known
        // to be on the server.
        report_(std::nullopt, localizedFormat(u"Could not save “%@” to the server: %@"_s,
                                              {fileName, SSHFailure::lostOrMessage(result.upload.error())}));
        isUploading_ = false;
        return;
    }
    // A copy under another name leaves remoteDigest_ alone: the edited file on the server still
    // differs from it, so the next save asks again.
    if (uploadName == fileName) {
        // What went up is what the next save compares with.
        remoteDigest_ = result.sent;
        report_(localizedFormat(u"Saved “%@” to the server"_s, {fileName}),
                result.changedMeanwhile
                    ? std::optional<QString>(localizedFormat(
                          u"“%@” was changed on the server while your save went up; that version is kept in "
                          u"“.vorel-replaced” there."_s,
                          {fileName}))
                    : std::nullopt);
    } else {
        report_(localizedFormat(u"Saved a copy as “%@” on the server"_s, {uploadName}), std::nullopt);
    }
    // Cleared before onSaved, so the callback finds the edit idle.
    isUploading_ = false;
    if (result.after && onSaved)
        onSaved(result.savedPath, *result.after);
}
