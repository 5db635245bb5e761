// Capturing a window as a workspace snapshot and restoring one into it.

#include "RuduzovaModel.h"

#include "app/explorer/PaneModel.h"
#include "core/platform/AppPaths.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/SecretStore.h"
#include "app/remote/FTPModel.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remote/SFTPModel.h"
#include "app/remote/WebDAVModel.h"

#include <algorithm>

namespace {

RuduzovaModel::WorkspaceRemoteHooks standardWorkspaceRemoteHooks()
{
    RuduzovaModel::WorkspaceRemoteHooks hooks;
    hooks.connect = [](const RemoteConnection& connection) {
        if (const std::shared_ptr<SFTPModel> sftp = connection.sftp())
            sftp->connect();
        else if (const std::shared_ptr<ObjectStoreModel> store = connection.objectStore())
            store->connect();
        else if (const std::shared_ptr<FTPModel> ftp = connection.ftp())
            ftp->connect();
        else if (const std::shared_ptr<WebDAVModel> webdav = connection.webdav())
            webdav->connect();
    };
    return hooks;
}

// Anything at the path, a file as much as a folder; links are followed.
bool workspacePathExists(const QString& path)
{
    return !path.isEmpty() && FileStat::of(FileOps::encodePath(path), true).has_value();
}

// Spaces and tabs, not line breaks.
bool isBlankHost(const QString& host)
{
    return std::ranges::all_of(host, [](QChar c) { return c == u' ' || c == u'\t'; });
}

} // namespace

RuduzovaModel::WorkspaceRemoteHooks& RuduzovaModel::workspaceRemoteHooks()
{
    static WorkspaceRemoteHooks hooks = standardWorkspaceRemoteHooks();
    return hooks;
}

void RuduzovaModel::resetWorkspaceRemoteHooks()
{
    workspaceRemoteHooks() = standardWorkspaceRemoteHooks();
}

// ---- Capture

WorkspaceSnapshot RuduzovaModel::makeSnapshot(const QString& name) const
{
    WorkspaceSnapshot snapshot;
    snapshot.id = QUuid::createUuid();
    snapshot.name = name;
    snapshot.splitMode = toString(splitMode_);
    snapshot.showsSidebar = showsSidebar_;
    snapshot.showsInspector = showsInspector_;
    snapshot.activePane = activePaneIndex_;
    for (const auto& pane : panes_)
        snapshot.panes.append(snapshotTabs(*pane));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    snapshot.savedAt = now.addMSecs(-now.time().msec());
    return snapshot;
}

WorkspaceSnapshot::Pane RuduzovaModel::snapshotTabs(const PaneTabs& of) const
{
    QList<PaneTabs::Tab> written;
    for (const PaneTabs::Tab& tab : of.tabs()) {
        const auto state = tabViewStates_.constFind(tab->id());
        if (state == tabViewStates_.cend() || !state->terminal)
            written.append(tab);
    }
    if (written.isEmpty())
        written.append(of.tabs().first());

    WorkspaceSnapshot::Pane pane;
    for (qsizetype i = 0; i < written.size(); ++i) {
        const PaneModel& model = *written.at(i);
        if (model.id() == of.activeID())
            pane.activeTab = i;
        WorkspaceSnapshot::Tab tab;
        tab.path = model.url().toLocalFile();
        tab.viewMode = toString(model.viewMode());
        tab.sortKey = FileSort::toString(model.sort().key);
        tab.sortAscending = model.sort().ascending;
        tab.server = sftpServer(model.id());
        tab.ftp = ftpServer(model.id());
        tab.objectStore = objectStoreConfig(model.id());
        tab.webdav = webdavServer(model.id());
        pane.tabs.append(std::move(tab));
    }
    return pane;
}

namespace {

std::optional<RemoteConnection> storedConnection(const QHash<QUuid, RuduzovaModel::TabViewState>& states,
                                                 const QUuid& tab)
{
    const auto state = states.constFind(tab);
    if (state == states.cend())
        return std::nullopt;
    if (state->remote)
        return state->remote;
    // A server parked behind the terminal the tab shows is what the tab
    // stands for; a tab that shows its folder restores as that folder,
    // whatever it keeps parked (a copy of a terminal tab keeps its parked
    // server).
    return state->terminal ? state->parkedRemote : std::nullopt;
}

} // namespace

std::optional<SFTPServer> RuduzovaModel::sftpServer(const QUuid& forTab) const
{
    const std::optional<RemoteConnection> connection = storedConnection(tabViewStates_, forTab);
    const auto model = connection ? connection->sftp() : nullptr;
    if (!model || isBlankHost(model->server().host))
        return std::nullopt;
    SFTPServer server = model->server();
    if (model->path().startsWith(u'/'))
        server.startPath = model->path();
    return server;
}

std::optional<FTPServer> RuduzovaModel::ftpServer(const QUuid& forTab) const
{
    const std::optional<RemoteConnection> connection = storedConnection(tabViewStates_, forTab);
    const auto model = connection ? connection->ftp() : nullptr;
    if (!model || model->server().host.isEmpty())
        return std::nullopt;
    FTPServer server = model->server();
    // A model that has shown no folder yet (a restored tab never connected)
    // keeps the folder it was saved with.
    if (!model->path().isEmpty())
        server.startPath = model->path();
    return server;
}

std::optional<ObjectStoreConfig> RuduzovaModel::objectStoreConfig(const QUuid& forTab) const
{
    const std::optional<RemoteConnection> connection = storedConnection(tabViewStates_, forTab);
    const auto model = connection ? connection->objectStore() : nullptr;
    if (!model || !model->config())
        return std::nullopt;
    ObjectStoreConfig config = *model->config();
    if (model->isConnected() || !model->prefix().isEmpty())
        config.startPrefix = model->prefix();
    return config;
}

std::optional<WebDAVServer> RuduzovaModel::webdavServer(const QUuid& forTab) const
{
    const std::optional<RemoteConnection> connection = storedConnection(tabViewStates_, forTab);
    const auto model = connection ? connection->webdav() : nullptr;
    if (!model || !model->server().baseURL())
        return std::nullopt;
    WebDAVServer server = model->server();
    if (!model->path().isEmpty())
        server.startPath = model->path();
    return server;
}

// ---- Restore

void RuduzovaModel::apply(const WorkspaceSnapshot& snapshot, bool connect)
{
    const WorkspaceSnapshot clean =
        snapshot.sanitized(QUrl::fromLocalFile(AppPaths::home()), workspacePathExists);

    QList<QUuid> retitle;
    for (int index : {0, 1}) {
        const WorkspaceSnapshot::Pane& stored = clean.panes.at(index);
        QList<PaneTabs::Tab> tabs;
        const qsizetype active = std::clamp<qint64>(stored.activeTab, 0, std::max<qsizetype>(stored.tabs.size() - 1, 0));
        // Only the tab on screen lists its folder now; the others when they first show.
        for (qsizetype at = 0; at < stored.tabs.size(); ++at)
            tabs.append(makePane(stored.tabs.at(at), connect, retitle, at != active));
        if (tabs.isEmpty())
            continue;
        const QUuid activeID = tabs.at(active)->id();
        panes_[index]->replaceTabs(std::move(tabs), activeID);
    }
    for (const QUuid& tab : std::as_const(retitle))
        refreshTabTitle(tab);

    // The restored first-pane tab is the one whose layout is on screen: the
    // layout rule, which runs later for the new active tab, must keep what
    // is set below instead of giving the tab a default layout.
    layoutTab_ = panes_[0]->activeID();

    setSplitMode(splitModeFromString(clean.splitMode).value_or(SplitMode::single));
    setShowsSidebar(clean.showsSidebar);
    setShowsInspector(clean.showsInspector);
    setActivePaneIndex(splitMode_ != SplitMode::single ? int(clean.activePane) : 0);
    setSearchContext(std::nullopt);
}

PaneTabs::Tab RuduzovaModel::makePane(const WorkspaceSnapshot::Tab& tab, bool connect, QList<QUuid>& retitle,
                                      bool asleep)
{
    const FileViewMode viewMode = fileViewModeFromString(tab.viewMode).value_or(FileViewMode::details);
    const QUrl folder = QUrl::fromLocalFile(tab.path);
    auto pane = asleep ? PaneModel::asleep(folder, viewMode) : std::make_shared<PaneModel>(folder, viewMode);
    if (const std::optional<FileSort::Key> key = FileSort::keyFromString(tab.sortKey))
        pane->applySort(FileSort{*key, tab.sortAscending});

    // An SFTP site connects (its password, if any, comes from the keyring
    // then). An FTP or WebDAV site first takes its saved password and a
    // bucket its secret, without waiting for the keyring: the model is busy
    // until it answered, and connects then when it has what it needs (or
    // needs none); else its form asks.
    std::optional<RemoteConnection> connection;
    std::function<void()> fill;
    const auto connectWhen = [connect](const auto& model, auto canConnect) {
        return [connect, weak = std::weak_ptr(model), canConnect] {
            if (const auto restored = weak.lock(); restored && connect && canConnect(*restored))
                workspaceRemoteHooks().connect(RemoteConnection(restored));
        };
    };
    if (tab.server) {
        auto model = std::make_shared<SFTPModel>();
        model->setServer(*tab.server);
        connection = RemoteConnection(model);
        fill = connectWhen(model, [](const SFTPModel&) { return true; });
    } else if (tab.ftp) {
        auto model = std::make_shared<FTPModel>();
        model->setServer(*tab.ftp);
        connection = RemoteConnection(model);
        fill = [model, site = *tab.ftp, then = connectWhen(model, [](const FTPModel& restored) {
                    return !restored.password().isEmpty() || restored.server().user.isEmpty();
                })] { model->use(site, then); };
    } else if (tab.webdav) {
        auto model = std::make_shared<WebDAVModel>();
        model->setServer(*tab.webdav);
        connection = RemoteConnection(model);
        fill = [model, site = *tab.webdav, then = connectWhen(model, [](const WebDAVModel& restored) {
                    return !restored.password().isEmpty() || restored.server().user.isEmpty();
                })] { model->use(site, then); };
    } else if (tab.objectStore) {
        auto model = std::make_shared<ObjectStoreModel>();
        model->setConfig(*tab.objectStore);
        model->setAdvancedEndpoint(tab.objectStore->provider == ObjectStoreConfig::Provider::Custom);
        connection = RemoteConnection(model);
        fill = [model, config = *tab.objectStore, then = connectWhen(model, [](const ObjectStoreModel& restored) {
                    return !restored.form().secret.isEmpty();
                })] { model->useRecent(config, then); };
    }
    if (!connection)
        return pane;

    attachWindow(*connection);
    tabOwnedRemotes_.append(*connection);
    TabViewState state;
    state.remote = *connection;
    storeTabViewState(pane->id(), state);
    retitle.append(pane->id());
    {
        // The window asks the keyring on its own: once the user dismissed
        // its unlock prompt, the other restored tabs do not ask again.
        const SecretStore::Unattended unattended;
        fill();
    }
    return pane;
}
