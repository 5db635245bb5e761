/*
 * Drives one WebDAV server for the shared remote-folder model. Listings and single changes go
 * through the base's runOperation, while a download or upload hands the base a set of callbacks.
 * Their closures copy the client_ pointer instead of reading it through the model, so work keeps
 * the connection it started with, and invalidate() is what ends its requests. connect() has to run
 * first, since it makes client_; without one, listings and changes fail with davNoClient(). HTTP
 * statuses are judged before an error is converted to the model's Failure, as the conversion drops
 * them.
 */
#include "WebDAVModel.h"

#include "app/platform/RecentSites.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "core/remote/DownloadedOriginals.h"
#include "core/remote/HTTPDate.h"
#include "core/remote/RemoteName.h"
#include "core/remote/RemotePath.h"
#include "core/remote/SFTPTransfers.h"
#include "core/remote/WebDAVClient.h"
#include "core/remote/WebDAVListing.h"
#include "core/remote/WebDAVRequests.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using DAVFailure = RemoteFolderModel::Failure;
template <typename T>
using DAVOutcome = std::expected<T, DAVFailure>;

DAVFailure davFailure(const WebDAVClient::Failure& failure)
{
    // The fields are filled by position. The HTTP status is not passed on, so callers that tell
    // 404, 405 or 412 apart must look at it before converting.
    return DAVFailure{failure.message, failure.cancelled, failure.connectionLost, failure.cutShort};
}

DAVFailure davNoClient()
{
    return DAVFailure{localized(u"Could not connect to the server."_s), false};
}

// A folder's children without the staging names of unfinished uploads,
// with the names its listing left out.
WebDAVClient::Result<WebDAVListing::Listing> davChildren(const WebDAVClient& client, const QString& folder,
                                                         const CancelToken& cancel,
                                                         WebDAVListing::Order order = WebDAVListing::Order::answer)
{
    auto listed = client.listing(folder, cancel, order);
    // Only entries are filtered; the left-out names pass through as they came. Removing keeps the
    // order of the rest, so a listing asked for sorted stays sorted.
    if (listed)
        listed->entries.removeIf([](const RemoteEntry& entry) { return entry.name.startsWith(uploadStagingPrefix); });
    return listed;
}

// The requests of one transfer job: a download lists with them, an upload
// carries out its planned steps. Moves send "Overwrite: F", so a taken name
// fails them (412); MKCOL fails on a taken name too (see makeFolder).
struct DAVTransferSteps {
    using StepEnd = RemoteFolderModel::StepEnd;

    // Shared with the model, so the client outlives a disconnect while a job still holds it. Null
    // when the job was started without a connection.
    std::shared_ptr<WebDAVClient> client;
    CancelToken cancel;

    DAVOutcome<RemoteFolderModel::Listed> list(const QString& folder,
                                               WebDAVListing::Order order = WebDAVListing::Order::answer) const
    {
        if (!client)
            return std::unexpected(davNoClient());
        auto listed = davChildren(*client, folder, cancel, order);
        if (!listed)
            return std::unexpected(davFailure(listed.error()));
        return RemoteFolderModel::Listed{std::move(listed->entries), std::move(listed->leftOut)};
    }

    DAVOutcome<StepEnd> makeFolder(const QString& path, bool mayExist) const
    {
        if (!client)
            return std::unexpected(davNoClient());
        // With mayExist false, a 405 gives taken at once, without the extra listing. A 409 is
        // ambiguous: it means taken if the parent lists the name, else an error, for instance when
        // the parent itself is missing.
        const auto made = client->makeFolder(path, cancel);
        if (made)
            return StepEnd::done;
        // One already there is fine; anything else shows at the next step in it.
        if (mayExist && !made.error().cancelled)
            return StepEnd::done;
        // A taken name fails with 405, or with 404 or 409 when a file holds
        // it (the folder's address ends in "/"): the listing tells.
        if (!made.error().cancelled && (made.error().status == 405 || holds(path)))
            return StepEnd::taken;
        return std::unexpected(davFailure(made.error()));
    }

    // Whether the folder of `path` lists its name now.
    bool holds(const QString& path) const
    {
        // Asks the client directly, as davChildren would hide a staging name. A listing that fails
        // counts as not held, which leaves makeFolder with its first error. For "/docs/new" the
        // parent is "/docs" and the name "new".
        const auto children = client->list(RemotePath::parent(path), cancel);
        const QString name = path.section(u'/', -1);
        return children && std::ranges::any_of(*children, [&](const RemoteEntry& entry) { return entry.name == name; });
    }

    DAVOutcome<StepEnd> upload(const QString& local, const QString& staging,
                               const std::function<void(double)>& progress) const
    {
        if (!client)
            return std::unexpected(davNoClient());
        if (const auto sent = client->uploadFile(QUrl::fromLocalFile(local), staging, progress, cancel); !sent)
            return std::unexpected(davFailure(sent.error()));
        return StepEnd::done;
    }

    DAVOutcome<StepEnd> move(const QString& from, const QString& to, bool isFolder, bool mayBeGone) const
    {
        if (!client)
            return std::unexpected(davNoClient());
        // The status is judged only when the move was not cancelled: a stop must reach the caller
        // as a stop, not as a taken or missing name.
        const auto moved = client->move(from, to, isFolder, cancel);
        if (moved)
            return StepEnd::done;
        if (!moved.error().cancelled && moved.error().status == 412)
            return StepEnd::taken;
        // A 404 is an expected end only when an old item is set aside. When a staged file is
        // placed, mayBeGone is false, so a vanished staging file is an error.
        if (mayBeGone && !moved.error().cancelled && moved.error().status == 404)
            return StepEnd::missing;
        return std::unexpected(davFailure(moved.error()));
    }

    bool discard(const QString& staging) const { return client && removeStaging(*client, staging); }

    // Deletes a staging file; true once nothing holds its path (also when
    // nothing did), false while the server cannot be reached.
    static bool removeStaging(const WebDAVClient& on, const QString& staging)
    {
        // A fresh token, not the job's: with its own token a cancelled transfer could not delete
        // what it left behind. The false says that the path is a file.
        const auto gone = on.remove(staging, false, CancelToken());
        return gone || gone.error().status == 404;
    }
};

} // namespace

// ---- Construction and sites

QList<WebDAVServer> WebDAVModel::storedRecents()
{
    return RecentSites::load<WebDAVServer>(recentServersKey);
}

WebDAVModel::WebDAVModel(QObject* parent) : RemoteFolderModel(parent), recents_(storedRecents())
{
    server_.address = u"https://"_s;
}

WebDAVModel::~WebDAVModel()
{
    // Running work holds its own reference to the client, so letting go of client_ would not end
    // its requests; invalidate() does.
    if (client_)
        client_->invalidate();
}

void WebDAVModel::setServer(const WebDAVServer& server)
{
    if (server_ == server)
        return;
    // client_ is left alone: an open connection keeps the site and password it was made with until
    // connect() runs again.
    server_ = server;
    Q_EMIT serverChanged();
    Q_EMIT headerChanged();
}

std::shared_ptr<WebDAVModel> WebDAVModel::duplicate() const
{
    auto copy = std::make_shared<WebDAVModel>();
    copy->server_ = server_;
    // Must precede the check below, which reads the connection state just copied. The copy gets
    // its own client, so disconnecting one tab does not cancel the other's requests.
    copy->copyFolderState(*this);
    if (copy->isConnected())
        copy->client_ = std::make_shared<WebDAVClient>(server_, password());
    return copy;
}

QString WebDAVModel::keychainAccount(const WebDAVServer& server)
{
    // The password is saved, read and removed under this text, so another format would no longer
    // find the saved ones. User "ann" with an address "nas" that gives no base URL becomes
    // "ann@nas".
    const std::optional<QUrl> base = server.baseURL();
    return server.user + u'@' + (base ? base->toString() : server.address);
}

QString WebDAVModel::stagingServer(const WebDAVServer& server)
{
    // upload() notes its staging files under this text and connect() looks for leftovers by it, so
    // both must build it here.
    return u"webdav:"_s + keychainAccount(server);
}

void WebDAVModel::savedPassword(const WebDAVServer& server, QObject* receiver, SecretAnswer answer)
{
    readKeyring(keychainService, keychainAccount(server), receiver, std::move(answer));
}

void WebDAVModel::savePassword(const QString& password, const WebDAVServer& server)
{
    writeKeyring(keychainService, keychainAccount(server), password, server.displayName());
}

void WebDAVModel::use(const WebDAVServer& server, std::function<void()> then)
{
    // The password is cleared before the keyring is asked, so the previous site's password does
    // not stay beside the new site during the wait.
    setServer(server);
    setPassword(QString());
    // The form shows the password: let it read the model again.
    Q_EMIT serverChanged();
    awaitSecret([server](QObject* receiver, SecretAnswer answer) { savedPassword(server, receiver, answer); },
                [this, server, then = std::move(then)](const std::optional<QString>& saved) {
                    // Kept only while the form still shows the site and nothing was typed.
                    if (saved && server_ == server && password().isEmpty()) {
                        setPassword(*saved);
                        Q_EMIT serverChanged();
                    }
                    // Runs also when nothing was saved or the answer came too late to be used.
                    if (then)
                        then();
                });
}

void WebDAVModel::saveSite()
{
    if (remembersPassword() && !password().isEmpty())
        savePassword(password(), server_);
    // A site with the same base URL and user counts as the same entry, so connecting again with
    // another start path replaces the older entry instead of adding a second.
    RecentSites::putFirst(recents_, server_, recentLimit, [](const WebDAVServer& site, const WebDAVServer& first) {
        return site.baseURL() == first.baseURL() && site.user == first.user;
    });
    writeRecents();
}

void WebDAVModel::forget(const WebDAVServer& server)
{
    // The list is written before the keyring is asked, so the entry is gone even if the password
    // could not be removed.
    recents_.removeAll(server);
    writeRecents();
    removeKeyring(keychainService, keychainAccount(server), server.displayName());
}

void WebDAVModel::writeRecents()
{
    RecentSites::save(recentServersKey, recents_);
    Q_EMIT recentsChanged();
}

// ---- Connection and listing

void WebDAVModel::connect()
{
    setError(std::nullopt);
    if (!server_.baseURL()) {
        setError(WebDAVClient::addressHint());
        return;
    }
    if (server_.isPlainHTTP()) {
        // The model may be destroyed while the question is open. The guard is tested first
        // afterwards, before any member is touched.
        QPointer<WebDAVModel> guard(this);
        const int answer = alertPresenter(
            Alert{localized(u"Connect without encryption?"_s),
                  localized(u"Over http the password and the files travel unencrypted; anyone on the network can "
                            "read them. Use https when the server offers it."_s),
                  {localized(u"Connect Anyway"_s), localized(u"Cancel"_s)}});
        // 0 is the position of "Connect Anyway"; Cancel, at 1, and any other answer end here with
        // the old connection untouched.
        if (!guard || answer != 0)
            return;
    }
    const auto openStart = [this] {
        if (client_)
            client_->invalidate();
        client_ = std::make_shared<WebDAVClient>(server_, password());
        const QString start = server_.startPath.isEmpty() ? u"/"_s : server_.startPath;
        // The end runs only after the listing worked, so a site that refused it is not saved and
        // its leftovers are not looked for.
        list(start, true, [this] {
            setConnected(true);
            saveSite();
            cleanStagingLeftovers(stagingServer(server_), [client = client_](const QString& staging) {
                return DAVTransferSteps::removeStaging(*client, staging);
            });
        });
    };
    openWithSavedPassword(keychainService, [this] { return keychainAccount(server_); }, openStart);
}

void WebDAVModel::cancel()
{
    cancelOperation();
    setBusy(false);
    setStatus(std::nullopt);
}

void WebDAVModel::disconnect()
{
    cancel();
    if (client_) {
        // Needed besides reset(): transfers hold their own references, and reset() alone would
        // leave their requests running.
        client_->invalidate();
        client_.reset();
    }
    RemoteFolderModel::disconnect();
}

QString WebDAVModel::title() const
{
    return server_.protocolLabel() + u" · "_s + server_.displayName() + u" · "_s + path();
}

std::optional<QString> WebDAVModel::securityWarning() const
{
    if (!server_.isPlainHTTP())
        return std::nullopt;
    return localized(u"http without encryption: the password and files travel unencrypted."_s);
}

void WebDAVModel::list(const QString& path, bool recordingHistory, std::function<void()> then)
{
    runOperation<Listed>(
        localizedFormat(u"Opening %@…"_s, {path}),
        [client = client_, path](const CancelToken& cancel) -> Outcome<Listed> {
            // Sorted for the pane while the answer arrives.
            return DAVTransferSteps{client, cancel}.list(path, WebDAVListing::Order::listing);
        },
        [this, path, recordingHistory, then = std::move(then)](const Listed& listed) {
            // EntryOrder::sorted holds because the work above asked for Order::listing; the two
            // must change together. A failed listing reaches neither this nor `then`, which
            // connect() relies on.
            applyListing(path, listed.entries, recordingHistory, listed.leftOut, EntryOrder::sorted);
            if (then)
                then();
        });
}

// ---- Changes on the server

void WebDAVModel::runChange(const QString& status,
                            std::function<Outcome<void>(const WebDAVClient&, const CancelToken&)> work)
{
    runOperation<bool>(
        status,
        [client = client_, work = std::move(work)](const CancelToken& cancel) -> Outcome<bool> {
            if (!client)
                return std::unexpected(davNoClient());
            if (auto done = work(*client, cancel); !done)
                return std::unexpected(done.error());
            return true;
        },
        [this](const bool&) { reload(); });
}

void WebDAVModel::createFolder(const QString& named)
{
    // A refused name ends silently here. The request uses the validated text, and the target path
    // is fixed now, so opening another folder meanwhile does not move it.
    const std::optional<QString> name = RemoteName::validated(named);
    if (!name)
        return;
    runChange(localized(u"Creating folder…"_s),
              [target = RemotePath::join(path(), *name)](const WebDAVClient& client,
                                                          const CancelToken& cancel) -> Outcome<void> {
                  if (const auto made = client.makeFolder(target, cancel); !made)
                      return std::unexpected(davFailure(made.error()));
                  return {};
              });
}

void WebDAVModel::rename(const RemoteEntry& entry, const QString& to)
{
    const std::optional<QString> name = RemoteName::validated(to);
    if (!name || *name == entry.name)
        return;
    // Checks only the listing shown, without a request. A name another program took since then is
    // refused by the server and shown as a failure.
    if (std::ranges::any_of(entries(), [&](const RemoteEntry& listed) { return listed.name == *name; })) {
        setError(localizedFormat(u"“%@” already exists on the server."_s, {*name}));
        return;
    }
    runChange(localized(u"Renaming…"_s),
              [from = RemotePath::join(path(), entry.name), target = RemotePath::join(path(), *name),
               isFolder = entry.kind == RemoteEntry::Kind::folder](const WebDAVClient& client,
                                                                   const CancelToken& cancel) -> Outcome<void> {
                  if (const auto moved = client.move(from, target, isFolder, cancel); !moved)
                      return std::unexpected(davFailure(moved.error()));
                  return {};
              });
}

void WebDAVModel::deleteEntries(const QList<RemoteEntry>& entries)
{
    if (entries.isEmpty() || !confirmDelete(entries))
        return;
    // Entries go one request at a time and the first failure ends the loop: if the second of three
    // fails, the first is already gone and the third is untouched.
    runChange(localized(u"Deleting…"_s),
              [folder = path(), entries](const WebDAVClient& client, const CancelToken& cancel) -> Outcome<void> {
                  // A folder goes with everything inside in one request.
                  for (const RemoteEntry& entry : entries)
                      if (const auto gone = client.remove(RemotePath::join(folder, entry.name),
                                                          entry.kind == RemoteEntry::Kind::folder, cancel);
                          !gone)
                          return std::unexpected(davFailure(gone.error()));
                  return {};
              });
}

// ---- Transfers

void WebDAVModel::download(const QList<RemoteEntry>& entries)
{
    startDownload(entries, server_.displayName(), [client = client_](const CancelToken& cancel) {
        DownloadSource source;
        source.list = [steps = DAVTransferSteps{client, cancel}](const QString& folder) { return steps.list(folder); };
        source.fetch = [client, cancel](const QString& file, const QString& temporary,
                                        const std::function<void(double)>& progress) -> Outcome<void> {
            if (!client)
                return std::unexpected(davNoClient());
            if (const auto fetched = client->downloadFile(file, QUrl::fromLocalFile(temporary), progress, cancel);
                !fetched)
                return std::unexpected(davFailure(fetched.error()));
            return {};
        };
        // The listing shows times to the minute; getlastmodified has the second.
        source.exactTimes = [client, cancel](const QStringList& files) {
            // Answers line up with the files by position, so a file without a time gets an empty
            // entry instead of being skipped: if the second of three fails, the result is time,
            // none, time.
            QList<std::optional<QString>> times;
            for (const QString& file : files) {
                // Without a client this yields a default result, which is not a failure but empty
                // bytes; the next line therefore tests the client again before parsing.
                const auto body = client ? client->send(WebDAVRequests::propfindItem(client->server(), file), cancel)
                                         : WebDAVClient::Result<QByteArray>();
                const auto responses = client && body ? WebDAVListing::responses(*body) : std::nullopt;
                // The request asks about one item, so the first response is taken as the file's. A
                // missing or unreadable date gives no time.
                const std::optional<QDateTime> modified = responses && !responses->isEmpty()
                                                                && responses->first().modified
                                                            ? HTTPDate::parse(*responses->first().modified)
                                                            : std::nullopt;
                times.append(modified ? std::optional(DownloadedOriginals::markedSeconds(*modified)) : std::nullopt);
            }
            return times;
        };
        return source;
    });
}

void WebDAVModel::upload(const QList<QUrl>& items)
{
    startUpload(items, server_.displayName(), [client = client_, server = stagingServer(server_)](
                                                  const CancelToken& cancel) {
        // One object shared by the callbacks below, which therefore use the same client and stop
        // with the same token.
        const auto steps = std::make_shared<DAVTransferSteps>(DAVTransferSteps{client, cancel});
        UploadSource source;
        // The listing leaves out a name that is not UTF-8 (a byte of it
        // reads as a lone surrogate here): it would arrive unseen.
        source.shows = [](QStringView name) { return name.isValidUtf16(); };
        source.list = [steps](const QString& folder) -> Outcome<QList<RemoteEntry>> {
            auto listed = steps->list(folder);
            if (!listed)
                return std::unexpected(listed.error());
            return std::move(listed->entries);
        };
        source.makeFolder = [steps](const QString& path, bool mayExist) { return steps->makeFolder(path, mayExist); };
        source.upload = [steps](const QString& local, const QString& staging, const std::optional<QString>&,
                                const std::function<void(double)>& progress) {
            return steps->upload(local, staging, progress);
        };
        // The old item may have gone meanwhile: then there is nothing to keep.
        source.setAside = [steps](const QString& from, const QString& to, bool isFolder) {
            return steps->move(from, to, isFolder, true);
        };
        // What upload() stages is a file, so isFolder is false. A taken target is reported as
        // taken, and the staging file is then still there for discard to remove.
        source.place = [steps](const QString& staging, const QString& target) {
            return steps->move(staging, target, false, false);
        };
        source.discard = [steps](const QString& staging) { return steps->discard(staging); };
        source.server = server;
        return source;
    });
}
