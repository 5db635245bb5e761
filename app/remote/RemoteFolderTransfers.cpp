// The transfer jobs the FTP and WebDAV browsers share: the download walk
// with its temporaries and journal, the upload loop, and their questions.

#include "RemoteFolderModel.h"

#include "app/localization/Localization.h"
#include "app/platform/SystemBeep.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/FolderContentsNotification.h"
#include "core/localization/TextFormat.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/NameLimit.h"
#include "core/platform/Threading.h"
#include "core/remote/RemoteMerge.h"
#include "core/remote/RemotePath.h"
#include "core/remote/RemoteReplace.h"
#include "core/remote/StagingLeftovers.h"
#include "core/transfer/TransferJournal.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

template <typename T>
using FolderOutcome = std::expected<T, RemoteFolderModel::Failure>;

// Whether a failure ends the whole job: a cancel, or a server gone. Any
// other failure is one item's: the walk goes on with the next.
bool endsTheJob(const RemoteFolderModel::Failure& failure)
{
    return failure.cancelled || failure.connectionLost;
}

// One download job's walk on its worker thread.
struct FolderDownload {
    const RemoteFolderModel::DownloadSource& source;
    const RemoteFolderModel::Tally& tally;
    qsizetype skipped = 0;
    // What did not arrive (server paths below the listed folder, as the user
    // chose them, never the local name a kept-both copy would have taken)
    // and why the first did not.
    QStringList failed{};
    QString firstReason{};
    QString into{};
    QString serverFolder{};

    void noteFailed(const QString& from, const RemoteFolderModel::Failure& failure)
    {
        if (failed.isEmpty())
            firstReason = failure.message;
        const QString base = serverFolder.endsWith(u'/') ? serverFolder : serverFolder + u'/';
        failed.append(from.startsWith(base) ? from.mid(base.size()) : from);
    }

    FolderOutcome<void> item(const QString& from, bool isFolder, const QString& to)
    {
        if (isFolder)
            return folder(from, to);
        return file(from, to);
    }

    FolderOutcome<void> folder(const QString& from, const QString& to)
    {
        if (const auto made = FileOps::makeFolders(FileOps::encodePath(to)); !made)
            return std::unexpected(RemoteFolderModel::Failure{made.error().localizedDescription(), false});
        const auto children = source.list(from);
        if (!children)
            return std::unexpected(children.error());
        for (const RemoteEntry& child : *children) {
            // A server names what it likes: only a plain name stays inside.
            if (!BytePath::isPlainName(QStringView(child.name))) {
                ++skipped;
                continue;
            }
            if (child.name.startsWith(uploadStagingPrefix))
                continue;
            const QString target = to + u'/' + child.name;
            if (auto done = item(RemotePath::join(from, child.name), child.kind == RemoteEntry::Kind::folder, target);
                !done) {
                if (endsTheJob(done.error()))
                    return done;
                noteFailed(RemotePath::join(from, child.name), done.error());
            }
        }
        return {};
    }

    FolderOutcome<void> file(const QString& from, const QString& to)
    {
        const QString temporary = RemoteFolderModel::downloadTemporary(to);
        const QUrl temporaryURL = QUrl::fromLocalFile(temporary);
        if (const auto recorded = transferJournal().recordPartialCopy(temporaryURL); !recorded)
            return std::unexpected(RemoteFolderModel::Failure{recorded.error().localizedDescription(), false});
        const auto forget = [&] {
            (void)FileOps::removeRecursive(FileOps::encodePath(temporary));
            transferJournal().remove(temporaryURL);
        };
        if (tally.progress.setDetail)
            tally.progress.setDetail(QFileInfo(to).fileName());
        const auto fetched = source.fetch(from, temporary, [this](double fraction) { tally.report(fraction); });
        if (!fetched) {
            forget();
            return std::unexpected(fetched.error());
        }
        if (const auto moved = FileOps::moveNoReplace(FileOps::encodePath(temporary), FileOps::encodePath(to));
            !moved) {
            forget();
            return std::unexpected(RemoteFolderModel::Failure{moved.error().localizedDescription(), false});
        }
        transferJournal().remove(temporaryURL);
        return {};
    }
};

// The failure of an upload item whose target name (`name`, below the
// upload's folder) was taken on the server after the folder was listed.
QString takenMeanwhileText(const QString& name)
{
    return localizedFormat(u"“%@” appeared on the server after its folder was listed and was left as it is."_s,
                           {name});
}

// The job note of an upload that left out local items, named by their
// paths below `base`.
QString leftOutNote(const QStringList& leftOut, const QString& base)
{
    return localizedFormat(u"%ld items were not uploaded: %@"_s,
                           {QVariant::fromValue(qint64(leftOut.size())), RemoteMerge::leftOutNames(leftOut, base)});
}

// One upload job's steps on its worker thread.
struct FolderUpload {
    using Step = RemoteMerge::Step;
    using StepEnd = RemoteFolderModel::StepEnd;

    const RemoteFolderModel::UploadSource& source;
    const RemoteFolderModel::Tally& tally;
    QString into;

    // Carries out one chosen item's steps in order, up to the first that fails.
    FolderOutcome<void> run(const QList<Step>& steps) const
    {
        std::optional<QString> staged; // a staging file that did not take its name yet
        // A cancelled item's staging file, and one the server could not
        // delete now, stay in the journal for the next connection.
        const auto fail = [&](RemoteFolderModel::Failure failure) -> FolderOutcome<void> {
            if (staged && !failure.cancelled && source.discard && source.discard(*staged))
                settle(*staged);
            return std::unexpected(std::move(failure));
        };
        const auto taken = [&](const QString& path) {
            return fail(RemoteFolderModel::Failure{takenMeanwhileText(below(path)), false});
        };
        for (qsizetype at = 0; at < steps.size(); ++at) {
            const Step& step = steps[at];
            switch (step.kind) {
            case Step::Kind::makeFolder: {
                const auto made = source.makeFolder(step.path, step.mayExist);
                if (!made)
                    return fail(made.error());
                if (*made == StepEnd::taken)
                    return taken(step.path);
                break;
            }
            case Step::Kind::upload: {
                const Step* next = at + 1 < steps.size() ? &steps[at + 1] : nullptr;
                const bool joined =
                    source.joinsPlace && next && next->kind == Step::Kind::place && next->path == step.path;
                if (tally.progress.setDetail)
                    tally.progress.setDetail(QFileInfo(step.local).fileName());
                if (!source.server.isEmpty() && !StagingLeftovers::record(source.server, step.path))
                    return fail(RemoteFolderModel::Failure{
                        localized(u"The list of interrupted transfers could not be written."_s), false});
                staged = step.path;
                const auto sent = source.upload(step.local, step.path,
                                                joined ? std::optional<QString>(next->target) : std::nullopt,
                                                [this](double fraction) { tally.report(fraction); });
                if (!sent)
                    return fail(sent.error());
                if (*sent == StepEnd::taken)
                    return taken(next->target);
                if (joined) {
                    settle(step.path);
                    staged.reset();
                    ++at;
                }
                break;
            }
            case Step::Kind::setAside: {
                const auto moved = source.setAside(step.path, step.target, step.isFolder);
                if (!moved)
                    return fail(moved.error());
                if (*moved == StepEnd::taken)
                    return taken(step.target);
                // StepEnd::missing: the old item went meanwhile; there is nothing to keep.
                break;
            }
            case Step::Kind::place: {
                const auto placed = source.place(step.path, step.target);
                if (!placed)
                    return fail(placed.error());
                if (*placed == StepEnd::taken)
                    return taken(step.target);
                settle(step.path);
                staged.reset();
                break;
            }
            }
        }
        return {};
    }

    void settle(const QString& staging) const
    {
        if (!source.server.isEmpty())
            StagingLeftovers::settled(source.server, staging);
    }

    // A server path as the user knows it: below the upload's folder.
    QString below(const QString& path) const
    {
        const QString prefix = into.endsWith(u'/') ? into : into + u'/';
        return path.startsWith(prefix) ? path.mid(prefix.size()) : path;
    }
};

} // namespace

QString RemoteFolderModel::downloadTemporary(const QString& target)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    const QByteArray prefix =
        (downloadPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'-').toUtf8();
    const long limit = NameLimit::maxNameBytes(FileOps::encodePath(folder));
    const QByteArray name = NameLimit::cut(FileOps::encodePath(info.fileName()), limit - prefix.size());
    return folder + u'/' + FileOps::decodePath(prefix + name);
}

QString RemoteFolderModel::countedText(const QString& key, qsizetype count, const QString& text)
{
    QVariantList arguments{QVariant::fromValue(qint64(count))};
    if (!text.isNull())
        arguments.append(text);
    return localizedFormat(key, arguments);
}

bool RemoteFolderModel::confirmDelete(const QList<RemoteEntry>& entries)
{
    QStringList names;
    for (const RemoteEntry& entry : entries.mid(0, 8))
        names.append(entry.name);
    QPointer<RemoteFolderModel> guard(this);
    Alert alert{countedText(u"Delete %ld items from the server for good?"_s, entries.size()), names.join(u'\n'),
                {localized(u"Delete"_s), localized(u"Cancel"_s)}};
    alert.critical = true;
    const int answer = alertPresenter(alert);
    return guard && answer == 0;
}

void RemoteFolderModel::cleanStagingLeftovers(const QString& server, std::function<bool(const QString&)> remove)
{
    if (transferJournal().serverStagings(server).isEmpty())
        return;
    QThreadPool::globalInstance()->start(
        [server, remove = std::move(remove)] { StagingLeftovers::clean(server, remove); });
}

QString RemoteFolderModel::connectionLostText(qsizetype arrived, qsizetype total)
{
    return localizedFormat(u"The connection to the server was lost after %ld of %ld items arrived."_s,
                           {QVariant::fromValue(qint64(arrived)), QVariant::fromValue(qint64(total))});
}

QString RemoteFolderModel::notDownloadedText(const QStringList& names, const QString& firstReason)
{
    if (names.size() == 1)
        return localizedFormat(u"“%@” could not be downloaded: %@"_s, {names.front(), firstReason});
    return localizedFormat(u"%ld items could not be downloaded: %@"_s,
                           {QVariant::fromValue(qint64(names.size())), RemoteMerge::leftOutNames(names)});
}

void RemoteFolderModel::runTransfer(TransferFinish finish, std::function<Outcome<void>()> work)
{
    QThreadPool::globalInstance()->start([finish = std::move(finish), work = std::move(work)] {
        const Outcome<void> outcome = work();
        if (outcome)
            finish({});
        else
            finish(std::unexpected(outcome.error().message));
    });
}

void RemoteFolderModel::startDownload(const QList<RemoteEntry>& entries, const QString& serverName,
                                      std::function<DownloadSource(const CancelToken&)> source)
{
    const std::optional<QUrl> destination = destinationFolder ? destinationFolder() : std::nullopt;
    const auto& start = services().startProgressJob;
    if (entries.isEmpty() || !destination || !start) {
        SystemBeep::beep();
        return;
    }
    const QString title = countedText(u"Downloading %ld items from %@"_s, entries.size(), serverName);
    const QString folder = path();
    const QString into = destination->toLocalFile();
    start(title, [source = std::move(source), folder, into, entries](const TransferProgress& progress,
                                                                     const CancelToken& cancel, TransferFinish finish) {
        runTransfer(std::move(finish), [source, folder, into, entries, progress, cancel]() -> Outcome<void> {
            const DownloadSource made = source(cancel);
            Tally tally{progress, std::max<qsizetype>(entries.size(), 1), 0};
            FolderDownload download{made, tally, 0, {}, {}, into, folder};
            const auto noteSkipped = [&] {
                if (download.skipped > 0 && progress.setNote)
                    progress.setNote(skippedNote(download.skipped));
            };
            QList<QUrl> arrived;
            const QUrl intoURL = QUrl::fromLocalFile(into);
            for (const RemoteEntry& entry : entries) {
                if (!BytePath::isPlainName(QStringView(entry.name))) {
                    ++download.skipped;
                    ++tally.done;
                    continue;
                }
                const bool isFolder = entry.kind == RemoteEntry::Kind::folder;
                QString name = entry.name;
                if (FileMetadata::exists(QUrl::fromLocalFile(into + u'/' + name)))
                    name = UniqueName::make(name, intoURL, !isFolder, FileMetadata::exists);
                const QString target = into + u'/' + name;
                // Each chosen item arrives or fails on its own; a cancel or
                // a server gone ends the job, with what arrived so far.
                if (auto done = download.item(RemotePath::join(folder, entry.name), isFolder, target); !done) {
                    if (endsTheJob(done.error())) {
                        noteSkipped();
                        postToMain([intoURL, arrived] { notifyFolderContentsChanged({intoURL}, arrived); });
                        if (done.error().connectionLost && !done.error().cancelled)
                            done.error().message = connectionLostText(arrived.size(), entries.size());
                        return done;
                    }
                    download.noteFailed(RemotePath::join(folder, entry.name), done.error());
                    ++tally.done;
                    continue;
                }
                ++tally.done;
                arrived.append(QUrl::fromLocalFile(target));
            }
            noteSkipped();
            postToMain([intoURL, arrived] { notifyFolderContentsChanged({intoURL}, arrived); });
            if (progress.setDetail)
                progress.setDetail(
                    countedText(u"Downloaded %ld items to %@"_s, arrived.size(), QFileInfo(into).fileName()));
            if (!download.failed.isEmpty())
                return std::unexpected(Failure{notDownloadedText(download.failed, download.firstReason), false});
            return {};
        });
    });
}

void RemoteFolderModel::startUpload(const QList<QUrl>& items, const QString& serverName,
                                    std::function<UploadSource(const CancelToken&)> source)
{
    const auto& start = services().startProgressJob;
    if (!isConnected() || items.isEmpty() || !start)
        return;
    QHash<QString, RemoteEntry::Kind> listed;
    for (const RemoteEntry& entry : entries())
        listed.insert(entry.name, entry.kind);
    QStringList conflicts;
    QHash<QString, RemoteEntry::Kind> replacing;
    for (const QUrl& item : items) {
        const QString name = QFileInfo(item.toLocalFile()).fileName();
        if (const auto found = listed.constFind(name); found != listed.cend()) {
            conflicts.append(name);
            replacing.insert(name, *found);
        }
    }
    if (!conflicts.isEmpty()) {
        QPointer<RemoteFolderModel> guard(this);
        const int answer = alertPresenter(
            Alert{countedText(u"%ld items already exist on the server"_s, conflicts.size()),
                  localized(u"Replacing keeps the old files in a “.vorel-replaced” folder there."_s) + u"\n\n"_s +
                      conflicts.mid(0, 8).join(u'\n'),
                  {localized(u"Replace"_s), localized(u"Cancel"_s)}});
        if (!guard || answer != 0)
            return;
    }
    const QString stamp =
        RemoteReplace::timestamp(services().now ? services().now() : QDateTime::currentDateTime());
    const QString title = countedText(u"Uploading %ld items to %@"_s, items.size(), serverName);
    const QString folder = path();
    QPointer<RemoteFolderModel> guard(this);
    start(title, [source = std::move(source), folder, items, replacing, stamp,
                  guard](const TransferProgress& progress, const CancelToken& cancel, TransferFinish finish) {
        runTransfer(std::move(finish), [source, folder, items, replacing, stamp, guard, progress,
                                        cancel]() -> Outcome<void> {
            const UploadSource made = source(cancel);
            UploadReport report{items, {}, {}, std::nullopt};
            const auto end = [&](Outcome<void> outcome) {
                if (!outcome)
                    report.failure = outcome.error().message;
                postToMain([guard, report] {
                    if (guard)
                        Q_EMIT guard->uploadEnded(report);
                });
                return outcome;
            };
            if (made.check)
                if (auto checked = made.check(); !checked)
                    return end(checked);
            Tally tally{progress, std::max<qsizetype>(items.size(), 1), 0};
            RemoteMerge::Planner planner(
                folder,
                [&made](const QString& listed) -> std::expected<QList<RemoteEntry>, QString> {
                    auto children = made.list(listed);
                    if (!children)
                        return std::unexpected(children.error().message);
                    return std::move(*children);
                },
                RemoteMerge::Options{stamp, false, {}});
            FolderUpload upload{made, tally, folder};
            const auto noteLeftOut = [&] {
                report.leftOut = planner.leftOut();
                if (!report.leftOut.isEmpty() && progress.setNote)
                    progress.setNote(leftOutNote(report.leftOut, QFileInfo(items.front().toLocalFile()).path()));
            };
            for (const QUrl& item : items) {
                const QString local = item.toLocalFile();
                const auto existing = replacing.constFind(QFileInfo(local).fileName());
                const auto steps =
                    planner.item(local, existing == replacing.cend() ? std::nullopt
                                                                     : std::optional<RemoteEntry::Kind>(*existing));
                if (!steps) {
                    noteLeftOut();
                    return end(std::unexpected(Failure{steps.error(), cancel.isCancelled()}));
                }
                if (auto done = upload.run(*steps); !done) {
                    noteLeftOut();
                    if (done.error().connectionLost && !done.error().cancelled)
                        done.error().message = connectionLostText(report.sent.size(), items.size());
                    return end(done);
                }
                report.sent.append(item);
                ++tally.done;
            }
            noteLeftOut();
            if (progress.setDetail)
                progress.setDetail(countedText(u"Uploaded %ld items"_s, items.size()));
            postToMain([guard] {
                if (guard)
                    guard->reload();
            });
            return end({});
        });
    });
}
