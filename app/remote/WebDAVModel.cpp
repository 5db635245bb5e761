#include "WebDAVModel.h"

#include "app/platform/RecentSites.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "core/remote/RemoteName.h"
#include "core/remote/RemotePath.h"
#include "core/remote/RemoteReplace.h"
#include "core/remote/SFTPTransfers.h"
#include "core/remote/WebDAVClient.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using DAVFailure = RemoteFolderModel::Failure;
template <typename T>
using DAVOutcome = std::expected<T, DAVFailure>;

DAVFailure davFailure(const WebDAVClient::Failure& failure)
{
    return DAVFailure{failure.message, failure.cancelled};
}

DAVFailure davNoClient()
{
    return DAVFailure{localized(u"Could not connect to the server."_s), false};
}

// A folder's children without the staging names of unfinished uploads.
WebDAVClient::Result<QList<RemoteEntry>> davChildren(const WebDAVClient& client, const QString& folder,
                                                     const CancelToken& cancel)
{
    auto listed = client.list(folder, cancel);
    if (listed)
        listed->removeIf([](const RemoteEntry& entry) { return entry.name.startsWith(uploadStagingPrefix); });
    return listed;
}

// One upload job's requests on its worker thread.
struct DAVUpload {
    const WebDAVClient& client;
    const CancelToken& cancel;
    const RemoteFolderModel::Tally& tally;
    QString stamp;

    DAVOutcome<void> item(const QString& local, const QString& into, bool replacing)
    {
        const QFileInfo info(local);
        const QString name = info.fileName();
        const QString target = RemotePath::join(into, name);
        if (info.isDir() && !info.isSymLink())
            return folder(local, target, replacing);
        const QString staging = RemotePath::join(
            into, SFTPTransfers::stagingName(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), name));
        if (tally.progress.setDetail)
            tally.progress.setDetail(name);
        if (const auto sent = client.uploadFile(QUrl::fromLocalFile(local), staging,
                                                [this](double fraction) { tally.report(fraction); }, cancel);
            !sent)
            return std::unexpected(davFailure(sent.error()));
        if (replacing) {
            // The folders usually exist already: only a cancel stops here.
            const QString replaced = RemotePath::join(into, replacedItemsFolderName);
            const QString stampFolder = RemotePath::join(replaced, stamp);
            for (const QString& folder : {replaced, stampFolder})
                if (const auto made = client.makeFolder(folder, cancel); !made && made.error().cancelled)
                    return std::unexpected(davFailure(made.error()));
            const auto aside = client.move(target, RemotePath::join(stampFolder, name), false, cancel);
            if (!aside && (aside.error().cancelled || aside.error().status != 404))
                return std::unexpected(davFailure(aside.error()));
        }
        if (const auto placed = client.move(staging, target, false, cancel); !placed) {
            (void)client.remove(staging, false, CancelToken());
            return std::unexpected(davFailure(placed.error()));
        }
        return {};
    }

    // A folder that exists there is merged into, item by item.
    DAVOutcome<void> folder(const QString& local, const QString& target, bool replacing)
    {
        QSet<QString> existing;
        if (replacing) {
            const auto listed = davChildren(client, target, cancel);
            if (!listed)
                return std::unexpected(davFailure(listed.error()));
            for (const RemoteEntry& entry : *listed)
                existing.insert(entry.name);
        } else if (const auto made = client.makeFolder(target, cancel); !made) {
            return std::unexpected(davFailure(made.error()));
        }
        const QStringList children =
            QDir(local).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& child : children)
            if (auto done = item(local + u'/' + child, target, existing.contains(child)); !done)
                return done;
        return {};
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
    if (client_)
        client_->invalidate();
}

void WebDAVModel::setServer(const WebDAVServer& server)
{
    if (server_ == server)
        return;
    server_ = server;
    Q_EMIT serverChanged();
    Q_EMIT headerChanged();
}

std::shared_ptr<WebDAVModel> WebDAVModel::duplicate() const
{
    auto copy = std::make_shared<WebDAVModel>();
    copy->server_ = server_;
    copy->copyFolderState(*this);
    if (copy->isConnected())
        copy->client_ = std::make_shared<WebDAVClient>(server_, password());
    return copy;
}

QString WebDAVModel::keychainAccount(const WebDAVServer& server)
{
    const std::optional<QUrl> base = server.baseURL();
    return server.user + u'@' + (base ? base->toString() : server.address);
}

void WebDAVModel::savedPassword(const WebDAVServer& server, QObject* receiver, SecretAnswer answer)
{
    if (const auto& read = services().readPassword)
        read(keychainService, keychainAccount(server), receiver, std::move(answer));
    else
        answer(std::nullopt);
}

void WebDAVModel::savePassword(const QString& password, const WebDAVServer& server)
{
    if (const auto& write = services().writePassword)
        write(keychainService, keychainAccount(server), password);
}

void WebDAVModel::use(const WebDAVServer& server, std::function<void()> then)
{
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
                    if (then)
                        then();
                });
}

void WebDAVModel::saveSite()
{
    if (remembersPassword() && !password().isEmpty())
        savePassword(password(), server_);
    RecentSites::putFirst(recents_, server_, recentLimit, [](const WebDAVServer& site, const WebDAVServer& first) {
        return site.baseURL() == first.baseURL() && site.user == first.user;
    });
    writeRecents();
}

void WebDAVModel::forget(const WebDAVServer& server)
{
    recents_.removeAll(server);
    writeRecents();
    if (const auto& remove = services().removePassword)
        remove(keychainService, keychainAccount(server));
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
        QPointer<WebDAVModel> guard(this);
        const int answer = alertPresenter(
            Alert{localized(u"Connect without encryption?"_s),
                  localized(u"Over http the password and the files travel unencrypted; anyone on the network can "
                            "read them. Use https when the server offers it."_s),
                  {localized(u"Connect Anyway"_s), localized(u"Cancel"_s)}});
        if (!guard || answer != 0)
            return;
    }
    const auto openStart = [this] {
        if (client_)
            client_->invalidate();
        client_ = std::make_shared<WebDAVClient>(server_, password());
        const QString start = server_.startPath.isEmpty() ? u"/"_s : server_.startPath;
        list(start, true, [this] {
            setConnected(true);
            saveSite();
        });
    };
    if (!password().isEmpty())
        return openStart();
    const QString account = keychainAccount(server_);
    awaitSecret([server = server_](QObject* receiver, SecretAnswer answer) { savedPassword(server, receiver, answer); },
                [this, account, openStart](const std::optional<QString>& saved) {
                    if (saved && password().isEmpty() && keychainAccount(server_) == account)
                        setPassword(*saved);
                    openStart();
                });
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
    runOperation<QList<RemoteEntry>>(
        localizedFormat(u"Opening %@…"_s, {path}),
        [client = client_, path](const CancelToken& cancel) -> Outcome<QList<RemoteEntry>> {
            if (!client)
                return std::unexpected(davNoClient());
            auto listed = client->list(path, cancel);
            if (!listed)
                return std::unexpected(davFailure(listed.error()));
            return std::move(*listed);
        },
        [this, path, recordingHistory, then = std::move(then)](const QList<RemoteEntry>& entries) {
            applyListing(path, entries, recordingHistory);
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
        source.list = [client, cancel](const QString& folder) -> Outcome<QList<RemoteEntry>> {
            if (!client)
                return std::unexpected(davNoClient());
            auto listed = davChildren(*client, folder, cancel);
            if (!listed)
                return std::unexpected(davFailure(listed.error()));
            return std::move(*listed);
        };
        source.fetch = [client, cancel](const QString& file, const QString& temporary,
                                        const std::function<void(double)>& progress) -> Outcome<void> {
            if (!client)
                return std::unexpected(davNoClient());
            if (const auto fetched = client->downloadFile(file, QUrl::fromLocalFile(temporary), progress, cancel);
                !fetched)
                return std::unexpected(davFailure(fetched.error()));
            return {};
        };
        return source;
    });
}

void WebDAVModel::upload(const QList<QUrl>& items)
{
    startUpload(items, server_.displayName(), [client = client_](const CancelToken& cancel) {
        UploadSource source;
        source.item = [client, cancel](const QString& local, const QString& into, bool replacing,
                                       const QString& stamp, const Tally& tally) -> Outcome<void> {
            if (!client)
                return std::unexpected(davNoClient());
            DAVUpload upload{*client, cancel, tally, stamp};
            return upload.item(local, into, replacing);
        };
        return source;
    });
}
