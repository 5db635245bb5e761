#include "FTPModel.h"

#include "app/platform/RecentSites.h"
#include "app/localization/Localization.h"
#include "app/platform/SystemBeep.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/FolderContentsNotification.h"
#include "core/localization/TextFormat.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/NameLimit.h"
#include "core/platform/Threading.h"
#include "core/platform/UserDefaults.h"
#include "core/remote/CurlFailure.h"
#include "core/remote/FTPBatch.h"
#include "core/remote/DownloadedOriginals.h"
#include "core/remote/FTPCommands.h"
#include "core/remote/FTPListing.h"
#include "core/remote/RemoteName.h"
#include "core/remote/RemotePath.h"
#include "core/transfer/TransferJournal.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QThreadPool>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

using Failure = RemoteFolderModel::Failure;
template <typename T>
using Outcome = std::expected<T, Failure>;

QString ftpTrimmedBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// The last name of a server path.
QString ftpPathName(const QString& path)
{
    return path.section(u'/', -1);
}

// Why an item cannot be listed, fetched or sent by its path: curl takes no
// FTP address whose path holds a control character.
Failure unreachableName(const QString& path)
{
    return Failure{localizedFormat(u"The name “%@” holds a tab or another control character, which an FTP address "
                                   "cannot carry."_s,
                                   {ftpPathName(path)}),
                   false};
}

Failure fromCurl(const FTPClient::Failure& failure)
{
    return Failure{failure.message, failure.cancelled, failure.connectionLost, failure.cutShort};
}

// One login for the requests of one operation: the site and password as they
// were when it started, and the operation's cancel.
struct FTPSession {
    FTPServer server{};
    QString password{};
    CancelToken cancel{};

    std::expected<QByteArray, FTPClient::Failure> run(const QStringList& arguments,
                                                      const FTPClient::Progress& progress = {}) const
    {
        return FTPClient::runCurl(arguments, server, password, progress, cancel);
    }

    Outcome<QByteArray> curl(const QStringList& arguments, const FTPClient::Progress& progress = {}) const
    {
        auto result = run(arguments, progress);
        if (!result)
            return std::unexpected(fromCurl(result.error()));
        return std::move(*result);
    }

    Outcome<QList<RemoteEntry>> list(const QString& path) const
    {
        auto listed = read(path);
        if (!listed)
            return std::unexpected(listed.error());
        return std::move(listed->entries);
    }

    // The listing with the names it left out.
    Outcome<FTPListing::Listing> read(const QString& path) const
    {
        if (!FTPCommands::addressCarries(path))
            return std::unexpected(unreachableName(path));
        auto listed = FTPClient::listFolder(server, password, path, cancel);
        if (!listed)
            return std::unexpected(fromCurl(listed.error()));
        if (!listed->names)
            return FTPListing::read(QByteArrayView(listed->listing));
        return FTPListing::read(QByteArrayView(listed->listing), QByteArrayView(*listed->names));
    }

    // Sends the commands with `folder` as the request folder; true when
    // nothing could be built (a line break), which callers treat as a skip.
    Outcome<bool> quote(const QStringList& commands, const QString& folder) const
    {
        const std::optional<QStringList> arguments = FTPCommands::quoteArguments(server, commands, folder);
        if (!arguments)
            return true;
        const auto sent = curl(*arguments);
        if (!sent)
            return std::unexpected(sent.error());
        return false;
    }

    // Each server file into its temporary, in as few curl runs as FTPBatch
    // allows; each one's outcome in order.
    QList<Outcome<void>> fetchMany(const QList<RemoteFolderModel::DownloadSource::Fetch>& files,
                                   const FTPClient::BatchProgress& progress) const
    {
        // A file whose path curl will not take fails alone, before the run.
        QList<Outcome<void>> outcomes(files.size());
        QList<FTPBatch::Transfer> transfers;
        QList<qsizetype> at;
        for (qsizetype index = 0; index < files.size(); ++index) {
            const auto& file = files[index];
            if (!FTPCommands::addressCarries(file.file)) {
                outcomes[index] = std::unexpected(unreachableName(file.file));
                continue;
            }
            transfers.append({FTPBatch::Transfer::Direction::download, file.temporary, file.file, {}, file.listedSize});
            at.append(index);
        }
        const QList<std::optional<FTPClient::Failure>> ends = FTPClient::runBatch(
            transfers, server, password,
            [&](qsizetype index, double fraction) {
                if (progress && index < at.size())
                    progress(at[index], fraction);
            },
            cancel);
        for (qsizetype index = 0; index < ends.size() && index < at.size(); ++index)
            if (const std::optional<FTPClient::Failure>& failure = ends[index])
                outcomes[at[index]] = std::unexpected(fromCurl(*failure));
        return outcomes;
    }

    // Files as DELE, folders children first and then RMD; links as files.
    Outcome<void> deleteItem(const QString& path, bool isFolder) const
    {
        if (isFolder) {
            const auto children = list(path);
            if (!children)
                return std::unexpected(children.error());
            for (const RemoteEntry& child : *children) {
                if (!BytePath::isPlainName(QStringView(child.name)))
                    continue;
                if (auto done = deleteItem(RemotePath::join(path, child.name), child.kind == RemoteEntry::Kind::folder);
                    !done)
                    return done;
            }
        }
        const QString command = (isFolder ? u"RMD "_s : u"DELE "_s) + path;
        const auto sent = quote({command}, RemotePath::parent(path));
        if (!sent)
            return std::unexpected(sent.error());
        return {};
    }
};

// ---- Uploads (worker thread)

QString lineBreakRefusal(const QString& name)
{
    return localizedFormat(u"“%@” cannot be sent to an FTP server: its name holds a line break."_s, {name});
}

// The steps of one upload job on one login. The server's rename (RNTO)
// replaces a taken name, so every move and every staged file's rename into
// place first makes a folder of the target's name and removes it again in
// the same run: MKD refuses a name that anything holds, and curl stops the
// run at the first refused command. The browser's rename is such a move
// too.
struct FTPUploadSteps {
    using StepEnd = RemoteFolderModel::StepEnd;

    FTPSession session;

    static QStringList guardedMove(const QString& from, const QString& to)
    {
        return {u"MKD "_s + to, u"RMD "_s + to, u"RNFR "_s + from, u"RNTO "_s + to};
    }

    // Whether the folder of `path` lists its name now; nothing when it cannot be listed.
    std::optional<bool> listed(const QString& path) const
    {
        const auto children = session.list(RemotePath::parent(path));
        if (!children)
            return std::nullopt;
        const QString name = ftpPathName(path);
        return std::ranges::any_of(*children, [&](const RemoteEntry& entry) { return entry.name == name; });
    }

    // Whether the server answers now: a listing of `folder` (asked once,
    // then kept in `answers`).
    bool answering(const QString& folder, std::optional<bool>& answers) const
    {
        if (!answers)
            answers = session.list(folder).has_value();
        return *answers;
    }

    // The failure of a run that sent a file into `folder`. Where the file's
    // data was cut short while the server runs on (the reply curl read
    // says so, or the server answers a listing now), the server stopped
    // taking the file itself, as vsftpd resets the data connection once its
    // disk is full: the file could not be written there, and no connection
    // was lost. `answers`: whether the server answered, once asked.
    Failure notWrittenOr(const FTPClient::Failure& failure, const QString& folder,
                         std::optional<bool>& answers) const
    {
        if (failure.cancelled || !failure.cutShort || session.cancel.isCancelled())
            return fromCurl(failure);
        if ((failure.reply && CurlFailure::ftpReplyTellsNotWritten(*failure.reply)) || answering(folder, answers))
            return Failure{CurlFailure::notSavedOnServerMessage(), false};
        return fromCurl(failure);
    }

    // After a run that was to give `path` to a new item failed: taken when
    // something holds the name now, else the run's own failure.
    Outcome<StepEnd> takenOr(const Failure& failure, const QString& path) const
    {
        if (!failure.cancelled && listed(path) == true)
            return StepEnd::taken;
        return std::unexpected(failure);
    }

    Outcome<StepEnd> quote(const QStringList& commands, const QString& folder, const QString& name) const
    {
        const auto sent = session.quote(commands, folder);
        if (!sent)
            return std::unexpected(sent.error());
        if (*sent) // names with one were left out when planned; a path may still hold one
            return std::unexpected(Failure{lineBreakRefusal(name), false});
        return StepEnd::done;
    }

    Outcome<StepEnd> makeFolder(const QString& path, bool mayExist) const
    {
        // "*" lets the run go on when the folder is there already.
        const auto made = quote({(mayExist ? u"*MKD "_s : u"MKD "_s) + path}, RemotePath::parent(path),
                                ftpPathName(path));
        if (!made && !mayExist)
            return takenOr(made.error(), path);
        return made;
    }

    Outcome<StepEnd> upload(const QString& local, const QString& staging, const std::optional<QString>& placeAt,
                            const std::function<void(double)>& progress) const
    {
        std::optional<bool> answers;
        const QString folder = RemotePath::parent(staging);
        if (!placeAt) {
            if (const auto sent = session.run(FTPCommands::uploadArguments(session.server, local, staging), progress);
                !sent)
                return std::unexpected(notWrittenOr(sent.error(), folder, answers));
            return StepEnd::done;
        }
        // The rename into place rides on the upload's own run.
        const std::optional<QStringList> arguments =
            FTPCommands::uploadThenQuoteArguments(session.server, local, staging, guardedMove(staging, *placeAt));
        if (!arguments)
            return std::unexpected(Failure{lineBreakRefusal(ftpPathName(*placeAt)), false});
        if (const auto sent = session.run(*arguments, progress); !sent) {
            if (sent.error().cutShort)
                return std::unexpected(notWrittenOr(sent.error(), folder, answers));
            return takenOr(fromCurl(sent.error()), *placeAt);
        }
        return StepEnd::done;
    }

    // Several uploads, each renamed into place in its own transfer, in one
    // curl run; each one's end as upload() would answer it.
    QList<Outcome<StepEnd>> uploadMany(const QList<RemoteFolderModel::UploadSource::Send>& sends,
                                       const FTPClient::BatchProgress& progress) const
    {
        QList<FTPBatch::Transfer> transfers;
        for (const auto& send : sends)
            transfers.append({FTPBatch::Transfer::Direction::upload, send.local, send.staging,
                              guardedMove(send.staging, send.placeAt)});
        // Names with a line break were left out when planned; a path may still hold one.
        QList<std::optional<Outcome<StepEnd>>> refused(sends.size());
        QList<FTPBatch::Transfer> going;
        QList<qsizetype> at;
        for (qsizetype index = 0; index < transfers.size(); ++index) {
            if (!FTPCommands::commandsSendable(transfers[index].after)) {
                refused[index] = std::unexpected(Failure{lineBreakRefusal(ftpPathName(sends[index].placeAt)), false});
                continue;
            }
            going.append(transfers[index]);
            at.append(index);
        }
        const QList<std::optional<FTPClient::Failure>> ends = FTPClient::runBatch(
            going, session.server, session.password,
            [&](qsizetype index, double fraction) {
                if (progress && index < at.size())
                    progress(at[index], fraction);
            },
            session.cancel);
        std::optional<bool> answers;
        for (qsizetype index = 0; index < going.size(); ++index) {
            const std::optional<FTPClient::Failure>& failure = ends[index];
            if (!failure)
                refused[at[index]] = StepEnd::done;
            else if (failure->cancelled || failure->cutShort)
                refused[at[index]] =
                    std::unexpected(notWrittenOr(*failure, RemotePath::parent(going[index].path), answers));
            else if (failure->connectionLost)
                refused[at[index]] = std::unexpected(fromCurl(*failure));
            else
                refused[at[index]] = takenOr(Failure{failure->message, false}, sends[at[index]].placeAt);
        }
        QList<Outcome<StepEnd>> outcomes;
        for (const auto& end : refused)
            outcomes.append(*end);
        return outcomes;
    }

    // A whole new folder under its staging name, then moved to `placeAt`,
    // in as few curl runs as FTPBatch allows: the first makes every folder
    // before its first file goes, the last moves the folder into place once
    // its last file arrived. A run stops at its first failed transfer, so
    // the folder never takes its name with a file missing. The staging
    // folder's name is this job's own, so its files go straight to their
    // names, without a staging name and a guarded move each.
    Outcome<StepEnd> uploadFolder(const QString& local, const QString& staging, const std::optional<QString>& placeAt,
                                  const std::function<void(qint64, double)>& progress,
                                  const std::function<void(qint64)>& fileEnded) const
    {
        QStringList folders{u"MKD "_s + staging};
        QList<FTPBatch::Transfer> transfers;
        QList<qint64> sizes;
        // The tree as it is now; it was plain when the upload was planned.
        std::optional<QString> changed;
        const std::function<void(const QString&, const QString&)> walk = [&](const QString& from, const QString& to) {
            const std::optional<QStringList> children = FileOps::childNames(from);
            if (!children) {
                changed = from;
                return;
            }
            for (const QString& child : *children) {
                if (changed)
                    return;
                const QString local = from + u'/' + child;
                const QString path = RemotePath::join(to, child);
                struct stat info {};
                if (::lstat(FileOps::encodePath(local).constData(), &info) != 0
                    || (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode))) {
                    changed = local;
                } else if (S_ISDIR(info.st_mode)) {
                    folders.append(u"MKD "_s + path);
                    walk(local, path);
                } else {
                    transfers.append({FTPBatch::Transfer::Direction::upload, local, path});
                    sizes.append(qint64(info.st_size));
                }
            }
        };
        walk(local, staging);
        if (changed)
            return std::unexpected(Failure{
                localizedFormat(u"“%@” changed while the folder was being uploaded."_s,
                                {changed->section(u'/', -1)}),
                false});
        const QStringList move = placeAt ? guardedMove(staging, *placeAt) : QStringList();
        if (transfers.isEmpty()) {
            const auto sent = quote(folders + move, RemotePath::parent(staging), ftpPathName(placeAt.value_or(staging)));
            if (!sent && placeAt)
                return takenOr(sent.error(), *placeAt);
            return sent;
        }
        transfers.front().before = folders;
        transfers.back().after = move;
        for (qsizetype first = 0; first < transfers.size(); first += FTPBatch::limit) {
            const QList<FTPBatch::Transfer> run = transfers.mid(first, FTPBatch::limit);
            const QList<std::optional<FTPClient::Failure>> ends = FTPClient::runBatch(
                run, session.server, session.password,
                [&](qsizetype index, double fraction) {
                    if (progress && fraction < 1.0 && first + index < sizes.size())
                        progress(sizes[first + index], fraction);
                },
                session.cancel, true);
            std::optional<bool> answers;
            for (qsizetype index = 0; index < run.size(); ++index) {
                const std::optional<FTPClient::Failure>& failure = ends[index];
                if (!failure) {
                    if (fileEnded)
                        fileEnded(sizes[first + index]);
                    continue;
                }
                Failure failed = notWrittenOr(*failure, RemotePath::parent(run[index].path), answers);
                if (failed.cancelled || failed.connectionLost)
                    return std::unexpected(failed);
                // Only the last transfer moves the folder: its failure may be a taken name.
                if (placeAt && first + index == transfers.size() - 1)
                    if (const auto taken = takenOr(failed, *placeAt); taken)
                        return taken;
                // Named by its path inside the folder.
                failed.message = localizedFormat(u"“%@”: %@"_s, {run[index].path.mid(staging.size() + 1), failed.message});
                return std::unexpected(failed);
            }
        }
        return StepEnd::done;
    }

    Outcome<StepEnd> setAside(const QString& from, const QString& to) const
    {
        const auto moved = quote(guardedMove(from, to), RemotePath::parent(from), ftpPathName(from));
        if (moved || moved.error().cancelled)
            return moved;
        if (listed(from) == false)
            return StepEnd::missing;
        return takenOr(moved.error(), to);
    }

    Outcome<StepEnd> place(const QString& staging, const QString& target) const
    {
        const auto placed = quote(guardedMove(staging, target), RemotePath::parent(target), ftpPathName(target));
        if (!placed)
            return takenOr(placed.error(), target);
        return placed;
    }

    // The staging file of an item that failed; true once it is gone.
    bool discard(const QString& staging) const
    {
        FTPSession cleanup = session;
        cleanup.cancel = CancelToken();
        return removeStaging(cleanup, staging);
    }

    // Deletes a staging file; true once nothing holds its path (also when
    // nothing did), false while the server cannot be reached.
    static bool removeStaging(const FTPSession& on, const QString& staging)
    {
        const QString folder = RemotePath::parent(staging);
        const auto sent = on.quote({u"DELE "_s + staging}, folder);
        if (sent)
            return !*sent;
        if (sent.error().connectionLost)
            return false;
        const auto children = on.list(folder);
        if (!children)
            return false;
        const QString name = ftpPathName(staging);
        const auto found =
            std::ranges::find_if(*children, [&](const RemoteEntry& entry) { return entry.name == name; });
        if (found == children->end())
            return true;
        // A folder sent whole: what arrived of it goes with it.
        return found->kind == RemoteEntry::Kind::folder && on.deleteItem(staging, true).has_value();
    }
};

} // namespace

// ---- Construction and sites

QList<FTPServer> FTPModel::storedRecents()
{
    return RecentSites::load<FTPServer>(recentServersKey);
}

FTPModel::FTPModel(QObject* parent) : RemoteFolderModel(parent), recents_(storedRecents())
{
}

void FTPModel::setServer(const FTPServer& server)
{
    if (server_ == server)
        return;
    server_ = server;
    Q_EMIT serverChanged();
    Q_EMIT headerChanged();
}

std::shared_ptr<FTPModel> FTPModel::duplicate() const
{
    auto copy = std::make_shared<FTPModel>();
    copy->server_ = server_;
    copy->copyFolderState(*this);
    return copy;
}

QString FTPModel::keychainAccount(const FTPServer& server)
{
    return server.user + u'@' + server.host + u':' + QString::number(server.port);
}

QString FTPModel::stagingServer(const FTPServer& server)
{
    return u"ftp://"_s + keychainAccount(server);
}

void FTPModel::savedPassword(const FTPServer& server, QObject* receiver, SecretAnswer answer)
{
    readKeyring(keychainService, keychainAccount(server), receiver, std::move(answer));
}

void FTPModel::savePassword(const QString& password, const FTPServer& server)
{
    writeKeyring(keychainService, keychainAccount(server), password, server.displayName());
}

void FTPModel::use(const FTPServer& server, std::function<void()> then)
{
    setServer(server);
    setPassword(QString());
    awaitSecret([server](QObject* receiver, SecretAnswer answer) { savedPassword(server, receiver, answer); },
                [this, server, then = std::move(then)](const std::optional<QString>& saved) {
                    // Kept only while the form still shows the site and nothing was typed.
                    if (saved && server_ == server && password().isEmpty()) {
                        setPassword(*saved);
                        // The form shows the password: let it read the model again.
                        Q_EMIT serverChanged();
                    }
                    if (then)
                        then();
                });
}

void FTPModel::rememberServer()
{
    if (remembersPassword() && !password().isEmpty())
        savePassword(password(), server_);
    RecentSites::putFirst(recents_, server_, recentLimit, [](const FTPServer& site, const FTPServer& first) {
        return site.host == first.host && site.port == first.port && site.user == first.user;
    });
    writeRecents();
}

void FTPModel::forget(const FTPServer& server)
{
    recents_.removeAll(server);
    writeRecents();
    removeKeyring(keychainService, keychainAccount(server), server.displayName());
}

void FTPModel::writeRecents()
{
    RecentSites::save(recentServersKey, recents_);
    Q_EMIT recentsChanged();
}

// ---- Connection and listing

void FTPModel::connect()
{
    setError(std::nullopt);
    const QString host = ftpTrimmedBlanks(server_.host);
    if (host.isEmpty())
        return;
    FTPServer trimmed = server_;
    trimmed.host = host;
    setServer(trimmed);
    if (server_.security == FTPServer::Security::plain) {
        QPointer<FTPModel> guard(this);
        const int answer = alertPresenter(
            Alert{localized(u"Connect without encryption?"_s),
                  localized(u"With plain FTP the password and the files travel unencrypted; anyone on the network "
                            "can read them. Use FTPS when the server offers it."_s),
                  {localized(u"Connect Anyway"_s), localized(u"Cancel"_s)}});
        if (!guard || answer != 0)
            return;
    }
    const auto openStart = [this] {
        const QString start = server_.startPath.isEmpty() ? u"/"_s : server_.startPath;
        list(start, true, [this] {
            setConnected(true);
            rememberServer();
            cleanStagingLeftovers(stagingServer(server_), [session = FTPSession{server_, password(), {}}](
                                                              const QString& staging) {
                return FTPUploadSteps::removeStaging(session, staging);
            });
        });
    };
    openWithSavedPassword(keychainService, [this] { return keychainAccount(server_); }, openStart);
}

void FTPModel::disconnect()
{
    cancelOperation();
    setBusy(false);
    setStatus(std::nullopt);
    RemoteFolderModel::disconnect();
}

QString FTPModel::title() const
{
    return server_.protocolName() + u" · "_s + server_.displayName() + u" · "_s + path();
}

std::optional<QString> FTPModel::securityWarning() const
{
    if (server_.security != FTPServer::Security::plain)
        return std::nullopt;
    return localized(u"Plain FTP: the password and files travel unencrypted."_s);
}

void FTPModel::list(const QString& path, bool recordingHistory, std::function<void()> then)
{
    runOperation<FTPListing::Listing>(
        localizedFormat(u"Opening %@…"_s, {path}),
        [session = FTPSession{server_, password(), {}}, path](const CancelToken& cancel) mutable {
            session.cancel = cancel;
            return session.read(path);
        },
        [this, path, recordingHistory, then = std::move(then)](const FTPListing::Listing& listing) {
            applyListing(path, listing.entries, recordingHistory, listing.leftOut, EntryOrder::server,
                         listing.shownTwice);
            if (then)
                then();
        });
}

// ---- Changes on the server

void FTPModel::createFolder(const QString& named)
{
    const std::optional<QString> name = RemoteName::validated(named);
    if (!name)
        return;
    const std::optional<QStringList> arguments =
        FTPCommands::quoteArguments(server_, {u"MKD "_s + RemotePath::join(path(), *name)}, path());
    if (!arguments)
        return;
    runOperation<bool>(
        localized(u"Creating folder…"_s),
        [session = FTPSession{server_, password(), {}}, arguments = *arguments](const CancelToken& cancel) mutable
        -> Outcome<bool> {
            session.cancel = cancel;
            if (const auto sent = session.curl(arguments); !sent)
                return std::unexpected(sent.error());
            return true;
        },
        [this](const bool&) { reload(); });
}

void FTPModel::rename(const RemoteEntry& entry, const QString& to)
{
    const std::optional<QString> name = RemoteName::validated(to);
    if (!name || *name == entry.name)
        return;
    if (std::ranges::any_of(entries(), [&](const RemoteEntry& listed) { return listed.name == *name; })) {
        setError(localizedFormat(u"“%@” already exists on the server."_s, {*name}));
        return;
    }
    const QString from = RemotePath::join(path(), entry.name);
    const QString target = RemotePath::join(path(), *name);
    if (!FTPCommands::commandsSendable({u"RNFR "_s + from, u"RNTO "_s + target}))
        return;
    // Whether the rename went (false: another user gave the name to an item
    // of theirs after the listing, which the folder listed again shows).
    runOperation<bool>(
        localized(u"Renaming…"_s),
        [steps = FTPUploadSteps{FTPSession{server_, password(), {}}}, from, target,
         caseOnly = entry.name.compare(*name, Qt::CaseInsensitive) == 0](const CancelToken& cancel) mutable
        -> Outcome<bool> {
            steps.session.cancel = cancel;
            // RNTO would replace an item another user gave the name after
            // the listing: the guarded move refuses it, and the listing tells why.
            const auto moved = steps.quote(FTPUploadSteps::guardedMove(from, target), RemotePath::parent(target),
                                           ftpPathName(target));
            if (moved)
                return true;
            const Failure failure = moved.error();
            if (failure.cancelled || failure.connectionLost)
                return std::unexpected(failure);
            const std::optional<bool> held = steps.listed(target);
            if (held == true)
                return false;
            // A server that ignores case refuses the folder of a name that
            // differs only in case from the item's own; with nothing of
            // exactly that name there, the plain rename goes.
            if (!caseOnly || held != false)
                return std::unexpected(failure);
            const auto sent = steps.session.quote({u"RNFR "_s + from, u"RNTO "_s + target}, RemotePath::parent(target));
            if (!sent)
                return std::unexpected(sent.error());
            return true;
        },
        [this](const bool& renamed) {
            if (renamed) {
                reload();
                return;
            }
            list(path(), false, [this] { setError(RemoteName::takenOnServer()); });
        });
}

void FTPModel::deleteEntries(const QList<RemoteEntry>& entries)
{
    if (entries.isEmpty())
        return;
    if (!confirmDelete(entries))
        return;
    runOperation<bool>(
        localized(u"Deleting…"_s),
        [session = FTPSession{server_, password(), {}}, folder = path(), entries](const CancelToken& cancel) mutable
        -> Outcome<bool> {
            session.cancel = cancel;
            for (const RemoteEntry& entry : entries)
                if (auto done = session.deleteItem(RemotePath::join(folder, entry.name),
                                                   entry.kind == RemoteEntry::Kind::folder);
                    !done)
                    return std::unexpected(done.error());
            return true;
        },
        [this](const bool&) { reload(); });
}

// ---- Transfers

void FTPModel::download(const QList<RemoteEntry>& entries)
{
    startDownload(entries, server_.displayName(), [base = FTPSession{server_, password(), {}}](const CancelToken& cancel) {
        auto session = std::make_shared<FTPSession>(base);
        session->cancel = cancel;
        DownloadSource source;
        source.list = [session](const QString& folder) -> Outcome<Listed> {
            auto listed = session->read(folder);
            if (!listed)
                return std::unexpected(listed.error());
            return Listed{std::move(listed->entries), std::move(listed->leftOut), std::move(listed->shownTwice)};
        };
        source.fetch = [session](const QString& file, const QString& temporary,
                                 const std::function<void(double)>& progress) -> Outcome<void> {
            if (!FTPCommands::addressCarries(file))
                return std::unexpected(unreachableName(file));
            const auto fetched =
                session->curl(FTPCommands::downloadArguments(session->server, file, temporary), progress);
            if (!fetched)
                return std::unexpected(fetched.error());
            return {};
        };
        source.fetchMany = [session](const QList<DownloadSource::Fetch>& files,
                                     const std::function<void(qsizetype, double)>& progress) {
            return session->fetchMany(files, progress);
        };
        source.batchLimit = FTPBatch::limit;
        // LIST gives times to the minute; MDTM, which curl asks for its
        // headers, to the second: one curl run for a batch's files.
        source.exactTimes = [session](const QStringList& files) {
            QList<std::optional<QString>> times(files.size());
            QStringList asked;
            for (const QString& file : files)
                if (FTPCommands::addressCarries(file))
                    asked.append(file);
            const auto heads = asked.isEmpty() ? Outcome<QByteArray>()
                                               : session->curl(FTPCommands::headArguments(session->server, asked));
            if (!heads || asked.isEmpty())
                return times;
            const QList<std::optional<QDateTime>> read = FTPCommands::lastModified(*heads, asked.size());
            for (qsizetype at = 0, index = 0; index < files.size(); ++index)
                if (FTPCommands::addressCarries(files[index]) && read[at++])
                    times[index] = DownloadedOriginals::markedSeconds(*read[at - 1]);
            return times;
        };
        return source;
    });
}

void FTPModel::upload(const QList<QUrl>& items)
{
    startUpload(items, server_.displayName(), [base = FTPSession{server_, password(), {}}](const CancelToken& cancel) {
        auto steps = std::make_shared<FTPUploadSteps>(FTPUploadSteps{base});
        steps->session.cancel = cancel;
        UploadSource source;
        // curl sends no address whose name holds a control character, and a
        // line break would end a command early.
        source.carries = [](QStringView name) { return FTPCommands::addressCarries(name); };
        // The listing leaves out a name that is not UTF-8 (a byte of it
        // reads as a lone surrogate here): it would arrive unseen.
        source.shows = [](QStringView name) { return name.isValidUtf16(); };
        source.list = [steps](const QString& folder) { return steps->session.list(folder); };
        source.makeFolder = [steps](const QString& path, bool mayExist) { return steps->makeFolder(path, mayExist); };
        source.upload = [steps](const QString& local, const QString& staging, const std::optional<QString>& placeAt,
                                const std::function<void(double)>& progress) {
            return steps->upload(local, staging, placeAt, progress);
        };
        source.joinsPlace = true;
        source.uploadMany = [steps](const QList<UploadSource::Send>& sends,
                                    const std::function<void(qsizetype, double)>& progress) {
            return steps->uploadMany(sends, progress);
        };
        source.batchLimit = FTPBatch::limit;
        source.uploadFolder = [steps](const QString& local, const QString& staging, const std::optional<QString>& placeAt,
                                      const std::function<void(qint64, double)>& progress,
                                      const std::function<void(qint64)>& fileEnded) {
            return steps->uploadFolder(local, staging, placeAt, progress, fileEnded);
        };
        source.setAside = [steps](const QString& from, const QString& to, bool) { return steps->setAside(from, to); };
        source.place = [steps](const QString& staging, const QString& target) { return steps->place(staging, target); };
        source.discard = [steps](const QString& staging) { return steps->discard(staging); };
        source.server = stagingServer(steps->session.server);
        return source;
    });
}
