/*
 * Holds the state of an explorer window: two sets of tabs, the split, the active pane, and what a
 * tab shows in place of its folder. The setters for server, network and terminal describe one tab,
 * stateTab_; saveTabViewState writes them into tabViewStates_ and syncTabViewState loads them when
 * another tab becomes active. The pane queries read the stored states. Tab and split signals reach
 * the sync, layout and pruning slots queued, so code needing the new state at once calls
 * syncTabViewState itself. Terminals and duplicated connections are ended once no stored state
 * refers to them.
 */
#include "RuduzovaModel.h"

#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "FileOperationsController.h"
#include "app/localization/Localization.h"
#include "app/platform/SystemBeep.h"
#include "app/remote/RemoteBrowserModel.h"
#include "app/fileops/OperationCenter.h"
#include "app/quickbar/DefaultPrograms.h"
#include "app/remote/SFTPModel.h"
#include "app/remote/transfer/ObjectStoreQueue.h"
#include "app/remote/transfer/RemoteFolderQueue.h"
#include "app/terminal/TerminalSession.h"
#include "app/terminal/TerminalWarning.h"

#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/StandardizedURL.h"
#include "core/localization/TextFormat.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Gathers the steps that create sessions or connections or look up a server's tint, so that they
// can be replaced together and resetFactory can put them back.
RuduzovaModel::Factory standardFactory()
{
    RuduzovaModel::Factory factory;
    factory.localTerminal = [](const QUrl& folder) { return std::make_shared<TerminalSession>(folder); };
    factory.serverTerminal = [](const SFTPServer& server, const std::optional<QString>& startPath) {
        return std::make_shared<TerminalSession>(server, startPath);
    };
    factory.duplicateConnection = [](const RemoteConnection& connection) { return connection.duplicate(); };
    factory.serverTint = [](const SFTPServer& server) { return TerminalWarning::color(server); };
    return factory;
}

bool holdsConnection(const std::optional<RemoteConnection>& held, const RemoteBrowserModel* model)
{
    // Compares the browser model by identity, not the account or server: two connections to the
    // same server are different here.
    return held && held->browser() == model;
}

} // namespace

RuduzovaModel::Factory& RuduzovaModel::factory()
{
    static Factory factory = standardFactory();
    return factory;
}

void RuduzovaModel::resetFactory()
{
    factory() = standardFactory();
}

void RuduzovaModel::installRemoteBrowserServices()
{
    ObjectStoreQueue::install();
    RemoteFolderQueue::install();
    SFTPModel::Services& services = SFTPModel::services();
    services.openWithDefaultProgram = [](const QUrl& file) {
        DefaultPrograms::open({file});
        return true;
    };
    services.queueLocalMove = [](const TransferPlan& plan, const DownloadLanding& landing,
                                 std::function<void()> whenIdle) {
        // The move is queued before the centre is asked whether it is busy, so that this very work
        // counts. If nothing is running, no idle moment would follow to trigger the handler, so it
        // is called at once.
        OperationCenter& center = OperationCenter::shared();
        center.enqueueLanding(plan, landing);
        if (center.isBusy())
            center.idleHandlers.append(std::move(whenIdle));
        else
            whenIdle();
    };
}

RuduzovaModel::RuduzovaModel(const QUrl& url, const QUrl& otherURL, QObject* parent) : QObject(parent)
{
    // The static makes this run for the first window only. Later windows do not overwrite services
    // that were replaced in the meantime.
    static const bool remoteServicesInstalled = (installRemoteBrowserServices(), true);
    Q_UNUSED(remoteServicesInstalled);
    UserDefaults& defaults = UserDefaults::standard();
    // A missing, zero or negative height is ignored and the member's initial value stays. The
    // settings in this constructor go straight into the members, because the setters would write
    // them back and send signals.
    if (const std::optional<double> height = defaults.doubleValue(QString::fromLatin1(drawerHeightKey));
        height && *height > 0)
        drawerHeight_ = *height;

    const std::optional<QString> split = defaults.stringValue(QString::fromLatin1(splitModeKey));
    splitMode_ = split ? splitModeFromString(*split).value_or(SplitMode::single) : SplitMode::single;
    showsSidebar_ = defaults.boolValue(QString::fromLatin1(showsSidebarKey)).value_or(true);
    std::optional<double> width = defaults.doubleValue(QString::fromLatin1(sidebarWidthKey));
    if (!width) {
        // The width may have been stored as a whole number, which is tried when no double is
        // found.
        if (const std::optional<qint64> whole = defaults.intValue(QString::fromLatin1(sidebarWidthKey)))
            width = double(*whole);
    }
    // Without a stored width it is 300. Stored values are brought into range: 90 becomes 160 and
    // 900 becomes 400.
    sidebarWidth_ = std::clamp(width.value_or(300.0), 160.0, 400.0);
    showsInspector_ = defaults.boolValue(QString::fromLatin1(showsInspectorKey)).value_or(false);

    panes_[0] = std::make_unique<PaneTabs>(url);
    panes_[1] = std::make_unique<PaneTabs>(otherURL);

    // Needs both panes to exist. It also connects syncTabViewState to the tab change before
    // restoreTabLayout is connected below, so for one switch the state is synced first and the
    // layout follows.
    observeTabState();
    // The starting tab counts as already laid out, so restoreTabLayout does nothing until another
    // tab comes to the front of the first pane.
    layoutTab_ = panes_[0]->activeID();

    tabStateSubscriptions_.append(connect(this, &RuduzovaModel::tabViewStatesUpdated, this,
                                          &RuduzovaModel::tabViewStatesChanged, Qt::QueuedConnection));
    tabStateSubscriptions_.append(connect(&AppNotifications::shared(), &AppNotifications::terminalColorChanged, this,
                                          &RuduzovaModel::terminalColorChanged, Qt::QueuedConnection));
    tabStateSubscriptions_.append(connect(panes_[0].get(), &PaneTabs::activeIDChanged, this,
                                          &RuduzovaModel::restoreTabLayout, Qt::QueuedConnection));

    // A tab that comes (a restored one with its state) or goes, and the
    // layout (only the explorer's shows other places), change what is covered.
    for (const auto& pane : panes_)
        connect(pane.get(), &PaneTabs::tabsChanged, this, &RuduzovaModel::coverSelections);
    connect(&RuduzovaPreferences::shared(), &RuduzovaPreferences::layoutChanged, this,
            &RuduzovaModel::coverSelections);

    // The closures stored in the panes hold a QPointer and do nothing once this model is gone.
    QPointer<RuduzovaModel> self(this);
    for (int index : {0, 1}) {
        panes_[index]->onTabAdded = [self, index](const PaneTabs::Tab& tab) {
            if (self)
                self->tabAdded(tab, index);
        };
    }
    for (const auto& pane : panes_) {
        pane->onDuplicate = [self](const PaneTabs::Tab& tab, const PaneTabs::Tab& source) {
            if (self)
                self->duplicateTab(tab, source);
        };
    }
}

RuduzovaModel::~RuduzovaModel() = default;

void RuduzovaModel::observeTabState()
{
    stateTab_ = activeTabID();
    // Queued because moving a tab removes it from one pane and then inserts it into the other
    // within one call. Pruning in between would find the tab in neither pane, drop its state and
    // end its terminal.
    for (const auto& pane : panes_) {
        tabStateSubscriptions_.append(connect(pane.get(), &PaneTabs::tabsChanged, this,
                                              &RuduzovaModel::pruneClosedTabs, Qt::QueuedConnection));
    }
    // Several of these signals can come from one action. The first queued call does the work, and
    // the rest find the tab unchanged and return.
    tabStateSubscriptions_.append(connect(panes_[0].get(), &PaneTabs::activeIDChanged, this,
                                          &RuduzovaModel::syncTabViewState, Qt::QueuedConnection));
    tabStateSubscriptions_.append(connect(panes_[1].get(), &PaneTabs::activeIDChanged, this,
                                          &RuduzovaModel::syncTabViewState, Qt::QueuedConnection));
    tabStateSubscriptions_.append(connect(this, &RuduzovaModel::activePaneIndexChanged, this,
                                          &RuduzovaModel::syncTabViewState, Qt::QueuedConnection));
    tabStateSubscriptions_.append(connect(this, &RuduzovaModel::splitModeChanged, this,
                                          &RuduzovaModel::syncTabViewState, Qt::QueuedConnection));
}

// ---- Window settings

void RuduzovaModel::setSplitMode(SplitMode mode)
{
    const bool changed = splitMode_ != mode;
    splitMode_ = mode;
    UserDefaults::standard().setString(QString::fromLatin1(splitModeKey), toString(mode));
    // The active pane goes back to the first before splitModeChanged is sent, so its listeners do
    // not meet a single pane with the second one active.
    if (mode == SplitMode::single)
        setActivePaneIndex(0);
    if (changed)
        Q_EMIT splitModeChanged(mode);
}

void RuduzovaModel::changeSplitMode(SplitMode to)
{
    // Asks by tab id and not by pane number, because remote(1) reports a folder as long as the
    // window is single. Only a second pane whose front tab shows something else gets a new folder
    // tab.
    if (splitMode_ == SplitMode::single && to != SplitMode::single
        && !remote(panes_[1]->activeID()).isFolder()) {
        // The seeded folder tab stays in the second pane (it is not reported
        // as added), so the split stays on.
        auto tab = std::make_shared<PaneModel>(panes_[0]->active().url(), panes_[1]->active().viewMode());
        panes_[1]->insert(std::move(tab), true);
    }
    setSplitMode(to);
}

void RuduzovaModel::setSidebarWidth(double width)
{
    const bool changed = sidebarWidth_ != width;
    // Stored as given; the limits of 160 and 400 are applied when the constructor reads the value.
    sidebarWidth_ = width;
    UserDefaults::standard().setDouble(QString::fromLatin1(sidebarWidthKey), width);
    if (changed)
        Q_EMIT sidebarWidthChanged(width);
}

void RuduzovaModel::setShowsSidebar(bool shows)
{
    const bool changed = showsSidebar_ != shows;
    showsSidebar_ = shows;
    UserDefaults::standard().setBool(QString::fromLatin1(showsSidebarKey), shows);
    if (changed)
        Q_EMIT showsSidebarChanged(shows);
    // Called even if the value stayed the same, and after the signal. It tells a change by the
    // user from an automatic one by the flag that setShowsSidebarAutomatically raises.
    sidebarToggled();
}

void RuduzovaModel::setShowsInspector(bool shows)
{
    const bool changed = showsInspector_ != shows;
    showsInspector_ = shows;
    UserDefaults::standard().setBool(QString::fromLatin1(showsInspectorKey), shows);
    if (changed)
        Q_EMIT showsInspectorChanged(shows);
}

// ---- Panes

void RuduzovaModel::setActivePaneIndex(int index)
{
    // Every number other than 1 means the first pane, so the index can be used on the array
    // without a further check.
    index = index == 1 ? 1 : 0;
    if (activePaneIndex_ == index)
        return;
    activePaneIndex_ = index;
    Q_EMIT activePaneIndexChanged(index);
}

bool RuduzovaModel::isExplorerLayout() const
{
    return RuduzovaPreferences::shared().layout() == RuduzovaLayout::ruduzova;
}

bool RuduzovaModel::showsTwoPanes() const
{
    // The commander counts as two panes and the DOS mode as one, whatever split is stored; the
    // split decides in the explorer layout alone.
    switch (RuduzovaPreferences::shared().layout()) {
    case RuduzovaLayout::commander:
        return true;
    case RuduzovaLayout::dos:
        return false;
    case RuduzovaLayout::ruduzova:
        break;
    }
    return splitMode_ != SplitMode::single;
}

int RuduzovaModel::focusedPaneIndex() const
{
    return showsTwoPanes() ? activePaneIndex_ : 0;
}

QUuid RuduzovaModel::activeTabID() const
{
    // Goes by the split and not by the layout, unlike focusedPaneIndex. In the commander with a
    // single split stored and the second pane active, focus is 1 while this still gives the first
    // pane's tab.
    const int index = splitMode_ != SplitMode::single ? activePaneIndex_ : 0;
    return panes_[index]->activeID();
}

void RuduzovaModel::tabAdded(const PaneTabs::Tab& tab, int inPane)
{
    // In the explorer layout a tab opened in the second pane is taken over to the end and front of
    // the first. Inserting does not report a tab as added, so this does not call itself again.
    if (inPane != 1 || !isExplorerLayout())
        return;
    if (PaneTabs::Tab removed = panes_[1]->remove(tab->id()))
        panes_[0]->insert(std::move(removed), true);
}

void RuduzovaModel::moveTab(const QUuid& id, int toPane, qsizetype at)
{
    PaneTabs& target = *panes_[toPane == 1 ? 1 : 0];
    PaneTabs& other = *panes_[toPane == 1 ? 0 : 1];
    if (target.contains(id)) {
        target.move(id, at);
        return;
    }
    // A pane has to keep at least one tab, so its last one is not given away. That case and an
    // unknown id both end in the beep.
    if (other.contains(id) && other.tabs().size() > 1) {
        target.insert(other.remove(id), at);
        setActivePaneIndex(toPane);
        return;
    }
    SystemBeep::beep();
}

void RuduzovaModel::moveTabToOtherPane(const PaneTabs::Tab& tab, int from)
{
    const int to = from == 1 ? 0 : 1;
    // Taken before anything changes, since it is to be remembered as the layout of the tab that
    // was in front until now.
    const TabLayout before{splitMode_, panes_[1]->activeID(), activePaneIndex_};
    PaneTabs::Tab removed = panes_[from == 1 ? 1 : 0]->remove(tab->id());
    if (!removed)
        return;
    // The second pane has to be visible, or the moved tab would vanish from sight.
    if (splitMode_ == SplitMode::single)
        setSplitMode(SplitMode::horizontal);
    panes_[to]->insert(std::move(removed), true);
    setActivePaneIndex(to);

    // The move changes the first pane's front tab. The window stays as the
    // move left it, now as that tab's layout: were the front tab's remembered
    // layout applied on the next turn, a single pane would come back and hide
    // the tab just moved.
    const QUuid front = panes_[0]->activeID();
    if (front == layoutTab_)
        return;
    // If the former front tab is itself the one that moved, it is no longer in the first pane and
    // gets no remembered layout.
    if (panes_[0]->contains(layoutTab_))
        tabLayouts_.insert(layoutTab_, before);
    // This makes the restoreTabLayout already queued find nothing to do, so what it would have
    // done for the sidebar is done on the next line.
    layoutTab_ = front;
    unfoldSidebarIfNeeded(front);
}

// ---- Quick-bar hand-off

void RuduzovaModel::setSearchContext(const std::optional<RuduzovaHandoff>& context)
{
    if (searchContext_ == context)
        return;
    searchContext_ = context;
    Q_EMIT searchContextChanged();
}

void RuduzovaModel::openHandoff(const RuduzovaHandoff& handoff)
{
    setSearchContext(handoff);
    setActivePaneIndex(0);
    const std::optional<QUrl> folder = handoff.folderToOpen();
    if (!folder)
        return;
    QList<SearchHit> hits = handoff.selectedHits();
    // Without a selection the first hit stands in. With no hits either, the list stays empty and
    // the folder opens with nothing selected.
    if (hits.isEmpty())
        hits = handoff.hits.mid(0, 1);
    QSet<QString> select;
    // Selections are keyed by standardized path, so the hits are brought into that form before the
    // tab is asked to select them.
    for (const SearchHit& hit : hits)
        select.insert(StandardizedURL::path(hit.fileURL));
    panes_[0]->addTab(*folder, select, true);
}

// ---- Per-tab layouts and sidebar folding

void RuduzovaModel::restoreTabLayout()
{
    // Layouts belong to the tabs of the first pane; a switch in the second pane changes no layout.
    const QUuid tab = panes_[0]->activeID();
    if (tab == layoutTab_)
        return;
    // A tab that has left both panes needs no layout any more.
    if (panes_[0]->contains(layoutTab_) || panes_[1]->contains(layoutTab_))
        tabLayouts_.insert(layoutTab_, TabLayout{splitMode_, panes_[1]->activeID(), activePaneIndex_});
    layoutTab_ = tab;

    // Looked up after the insert above, which may rearrange the hash, and copied out before the
    // setters run.
    const auto stored = tabLayouts_.constFind(tab);
    const bool hadLayout = stored != tabLayouts_.cend();
    // A tab without a remembered layout starts as a single pane with the first one active.
    const TabLayout layout = hadLayout ? *stored : TabLayout{SplitMode::single, panes_[1]->activeID(), 0};
    int pane = 0;
    if (layout.mode != SplitMode::single) {
        // The remembered right-hand tab may have been closed or moved since; then the second pane
        // keeps the tab it has. It is brought forward before the split is shown.
        if (panes_[1]->contains(layout.rightTab))
            panes_[1]->setActiveID(layout.rightTab);
        setSplitMode(layout.mode);
        pane = layout.activePane;
    } else {
        setSplitMode(SplitMode::single);
    }
    setActivePaneIndex(pane);
    unfoldSidebarIfNeeded(tab);
    // A tab that comes to the front without a remembered layout brings a hidden sidebar back, even
    // one the user closed. With the flag cleared, no fold is left to undo.
    if (!hadLayout && !showsSidebar_) {
        setShowsSidebarAutomatically(true);
        sidebarIsFolded_ = false;
    }
}

void RuduzovaModel::setShowsSidebarAutomatically(bool shows)
{
    // The flag keeps sidebarToggled from taking this for the user's choice. The new value is still
    // stored as the preference by setShowsSidebar.
    isFoldingSidebar_ = true;
    setShowsSidebar(shows);
    isFoldingSidebar_ = false;
}

void RuduzovaModel::foldSidebar(const QUuid& forTab)
{
    // The tab is noted even if the sidebar is hidden already. sidebarIsFolded_ is raised only if
    // it was open, so a sidebar the user had closed is not opened later on account of this fold.
    foldedTabs_.insert(forTab);
    if (showsSidebar_) {
        setShowsSidebarAutomatically(false);
        sidebarIsFolded_ = true;
    }
}

void RuduzovaModel::unfoldSidebarIfNeeded(const QUuid& tab)
{
    // Switching from a folded tab to another opens the sidebar, and switching back hides it again.
    // Opening depends on sidebarIsFolded_, so it undoes a fold made by this class and not a close
    // by the user.
    const bool folded = foldedTabs_.contains(tab);
    if (folded && showsSidebar_) {
        setShowsSidebarAutomatically(false);
        sidebarIsFolded_ = true;
    } else if (!folded && sidebarIsFolded_) {
        setShowsSidebarAutomatically(true);
        sidebarIsFolded_ = false;
    }
}

void RuduzovaModel::tabViewStatesChanged()
{
    const QUuid tab = panes_[0]->activeID();
    // The fold lasts while a visible pane shows a server. Once none does, the front tab loses its
    // mark and the sidebar returns if it was folded here.
    if (!foldedTabs_.contains(tab) || anyPaneShowsRemote())
        return;
    foldedTabs_.remove(tab);
    if (sidebarIsFolded_) {
        setShowsSidebarAutomatically(true);
        sidebarIsFolded_ = false;
    }
}

void RuduzovaModel::sidebarToggled()
{
    if (isFoldingSidebar_)
        return;
    // When the user opens the sidebar, the front tab stops being a folded one. Either way the flag
    // is dropped, so the user's choice is not reversed by the next tab switch as if it were a
    // fold.
    if (showsSidebar_)
        foldedTabs_.remove(panes_[0]->activeID());
    sidebarIsFolded_ = false;
}

void RuduzovaModel::terminalColorChanged()
{
    // Walks a copy of the keys. Refreshing a title asks the factory for the server's tint again,
    // which picks up the new colour.
    for (const QUuid& tab : tabViewStates_.keys())
        refreshTabTitle(tab);
}

// ---- Tab view states

void RuduzovaModel::setActiveRemote(const std::optional<RemoteConnection>& remote)
{
    // Server, network and terminal exclude one another: setting one clears the other two through
    // their setters. This ends by itself, as a cleared value clears nothing further.
    const bool changed = activeRemote_ != remote;
    activeRemote_ = remote;
    if (changed)
        Q_EMIT activeRemoteChanged();
    if (remote && showsNetwork_)
        setShowsNetwork(false);
    if (remote && activeTerminal_)
        setActiveTerminal(nullptr);
    // Saves even without a change. The nested clearing calls have saved already by then, and they
    // saw the new connection because the member is set before they run.
    saveTabViewState();
}

void RuduzovaModel::setShowsNetwork(bool shows)
{
    const bool changed = showsNetwork_ != shows;
    showsNetwork_ = shows;
    if (changed)
        Q_EMIT showsNetworkChanged(shows);
    if (shows && activeRemote_)
        setActiveRemote(std::nullopt);
    if (shows && activeTerminal_)
        setActiveTerminal(nullptr);
    saveTabViewState();
}

void RuduzovaModel::setActiveTerminal(const std::shared_ptr<TerminalSession>& terminal)
{
    const bool changed = activeTerminal_ != terminal;
    // Set before the server is cleared below, so the save nested in that call sees the new
    // terminal with the server gone and can park the server behind it.
    activeTerminal_ = terminal;
    if (changed)
        Q_EMIT activeTerminalChanged();
    if (terminal) {
        if (showsNetwork_)
            setShowsNetwork(false);
        if (activeRemote_)
            setActiveRemote(std::nullopt);
    }
    saveTabViewState();
}

void RuduzovaModel::setTabViewStates(QHash<QUuid, TabViewState> states)
{
    tabViewStates_ = std::move(states);
    // Both ways of changing the hash, this one and storeTabViewState, must be followed by
    // coverSelections and the signal, or the covered selections and the sidebar fold would lag
    // behind the states.
    coverSelections();
    Q_EMIT tabViewStatesUpdated();
}

void RuduzovaModel::storeTabViewState(const QUuid& tab, const TabViewState& state)
{
    tabViewStates_.insert(tab, state);
    coverSelections();
    Q_EMIT tabViewStatesUpdated();
}

void RuduzovaModel::saveTabViewState()
{
    // While a state is being restored the setters pass through mixed combinations of old and new,
    // which must not be written over a stored state.
    if (isRestoringTabState_)
        return;
    // The old state is copied out, because storing the new one replaces the entry it would be read
    // from.
    const auto found = tabViewStates_.constFind(stateTab_);
    const std::optional<TabViewState> old =
        found == tabViewStates_.cend() ? std::nullopt : std::optional<TabViewState>(*found);

    TabViewState state;
    state.remote = activeRemote_;
    state.network = showsNetwork_;
    state.terminal = activeTerminal_;
    // Keeps the pair of a server and its terminal together. Server R in front again with T parked
    // keeps T. If T was in front with R parked and R is now set, T becomes the parked one. A
    // server that is neither starts without a parked terminal.
    if (state.remote && old) {
        if (state.remote == old->remote)
            state.parkedTerminal = old->parkedTerminal;
        else if (state.remote == old->parkedRemote)
            state.parkedTerminal = old->terminal;
    }
    // The mirror of the case above: the same terminal keeps its parked server, and a parked
    // terminal that comes forward parks the server it replaces.
    if (state.terminal && old) {
        if (state.terminal == old->terminal)
            state.parkedRemote = old->parkedRemote;
        else if (state.terminal == old->parkedTerminal)
            state.parkedRemote = old->remote;
    }
    storeTabViewState(stateTab_, state);
    refreshTabTitle(stateTab_);
}

void RuduzovaModel::restoreTabViewState(const QUuid& tab)
{
    // A tab without an entry gives an empty state, so the three setters clear everything and the
    // folder shows.
    const TabViewState state = tabViewStates_.value(tab);
    isRestoringTabState_ = true;
    setActiveRemote(state.remote);
    setShowsNetwork(state.network);
    setActiveTerminal(state.terminal);
    isRestoringTabState_ = false;
}

void RuduzovaModel::syncTabViewState()
{
    const QUuid tab = activeTabID();
    if (tab == stateTab_)
        return;
    // Changed before the restore, so that a save after it goes to the new tab's entry.
    stateTab_ = tab;
    restoreTabViewState(tab);
}

void RuduzovaModel::showFolder(const QUrl& folder, const QSet<QString>& selecting)
{
    const int index = focusedPaneIndex();
    // A pane that shows its folder already is left as it is, which also keeps whatever is parked
    // in its state.
    if (remote(index).kind != TabContent::Kind::folder) {
        setActiveRemote(std::nullopt);
        setActiveTerminal(nullptr);
        setShowsNetwork(false);
    }
    pane(index).active().navigate(folder, selecting);
}

RuduzovaModel::TabContent RuduzovaModel::remote(const QUuid& forTab) const
{
    const auto found = tabViewStates_.constFind(forTab);
    if (found == tabViewStates_.cend())
        return TabContent::folder();
    // The order ranks the terminal above the server and the server above the network view;
    // refreshTabTitle tests in the same order, so title and content agree.
    if (found->terminal)
        return TabContent::ofTerminal(found->terminal);
    if (found->remote)
        return TabContent::ofRemote(*found->remote);
    if (found->network)
        return TabContent::network();
    return TabContent::folder();
}

RuduzovaModel::TabContent RuduzovaModel::remote(int inPane) const
{
    // Outside the explorer layout the panes count as folders, whatever their tabs have stored, and
    // so does a second pane hidden by a single split.
    if (!isExplorerLayout())
        return TabContent::folder();
    if (inPane == 1 && splitMode_ == SplitMode::single)
        return TabContent::folder();
    return remote(panes_[inPane == 1 ? 1 : 0]->activeID());
}

int RuduzovaModel::paneShowing(const RemoteBrowserModel* model) const
{
    if (!isExplorerLayout())
        return -1;
    const int visible = splitMode_ == SplitMode::single ? 1 : 2;
    for (int index = 0; index < visible; ++index) {
        const auto found = tabViewStates_.constFind(panes_[index]->activeID());
        // A tab with a terminal does not count, as the terminal is what it shows. Parked servers
        // are not looked at either.
        if (found != tabViewStates_.cend() && !found->terminal && holdsConnection(found->remote, model))
            return index;
    }
    return -1;
}

bool RuduzovaModel::anyPaneShowsRemote() const
{
    if (!isExplorerLayout())
        return false;
    const int visible = splitMode_ == SplitMode::single ? 1 : 2;
    for (int index = 0; index < visible; ++index) {
        const auto found = tabViewStates_.constFind(panes_[index]->activeID());
        if (found != tabViewStates_.cend() && !found->terminal && found->remote)
            return true;
    }
    return false;
}

bool RuduzovaModel::canUploadSelection(const RemoteBrowserModel* model) const
{
    if (!showsTwoPanes())
        return false;
    const int pane = paneShowing(model);
    // -1 from paneShowing ends the test before it is used to work out the opposite pane.
    return pane >= 0 && remote(1 - pane).isFolder();
}

bool RuduzovaModel::canUploadSelection(const RemoteConnection& to) const
{
    return canUploadSelection(to.browser());
}

PaneTabs::Tab RuduzovaModel::counterpartPane(const RemoteBrowserModel* model) const
{
    if (showsTwoPanes()) {
        const int pane = paneShowing(model);
        if (pane >= 0 && remote(1 - pane).isFolder())
            return panes_[1 - pane]->activeTab();
    }
    // If the model is in no visible pane, or the opposite one shows no folder, the tab of the
    // focused pane is the answer.
    return panes_[showsTwoPanes() ? activePaneIndex_ : 0]->activeTab();
}

PaneTabs::Tab RuduzovaModel::counterpartPane(const RemoteConnection& forConnection) const
{
    return counterpartPane(forConnection.browser());
}

bool RuduzovaModel::showsFolder(const QUrl& folder) const
{
    // Cleaning both paths makes "/a/b/" and "/a/b" equal. It works on the text alone, so a link
    // and its target stay different folders.
    const QString wanted = QDir::cleanPath(folder.toLocalFile());
    for (int pane = 0; pane < (showsTwoPanes() ? 2 : 1); ++pane) {
        const PaneTabs::Tab tab = panes_[pane]->activeTab();
        if (tab && remote(pane).isFolder() && !tab->virtualLocation() && tab->url().isLocalFile()
            && QDir::cleanPath(tab->url().toLocalFile()) == wanted)
            return true;
    }
    return false;
}

void RuduzovaModel::attachWindow(const RemoteConnection& connection)
{
    // openRemote comes through here each time, also for a known connection; the unique connection
    // keeps the titles from being refreshed several times per signal.
    connect(connection.browser(), &RemoteBrowserModel::isConnectedChanged, this, &RuduzovaModel::refreshRemoteTitles,
            Qt::UniqueConnection);
    // Both closures live in the browser model: holding it or this model
    // strongly would keep both alive for ever.
    QPointer<RuduzovaModel> self(this);
    QPointer<RemoteBrowserModel> browser(connection.browser());
    connection.attach(
        [self, browser]() -> std::optional<QUrl> {
            // Worked out at the time of the call, so the answer follows the panes as they are then
            // and not as they were when the window was attached.
            if (!self || !browser)
                return std::nullopt;
            return self->counterpartPane(browser.data())->url();
        },
        [self, browser]() -> QList<QUrl> {
            QList<QUrl> urls;
            if (!self || !browser || !self->canUploadSelection(browser.data()))
                return urls;
            for (const FileItem& item : self->counterpartPane(browser.data())->selectedItems())
                urls.append(item.url);
            return urls;
        });
    // With the window gone the answer is true, the same as for a folder that is on show.
    connection.browser()->folderInSight = [self](const QUrl& folder) { return !self || self->showsFolder(folder); };
}

void RuduzovaModel::openRemote(const RemoteConnection& connection)
{
    attachWindow(connection);
    // Only a connection new to the window folds the sidebar, so opening a known one again leaves
    // it alone. The fold is noted for the first pane's tab because the unfolding logic looks at
    // that pane.
    if (!remoteConnections_.contains(connection)) {
        remoteConnections_.append(connection);
        Q_EMIT remoteConnectionsChanged();
        foldSidebar(panes_[0]->activeID());
    }
    presentRemote(connection);
}

void RuduzovaModel::presentRemote(const RemoteConnection& connection)
{
    if (isExplorerLayout() && splitMode_ == SplitMode::single) {
        setSplitMode(SplitMode::horizontal);
        setActivePaneIndex(1);
        // The queued sync would come too late: stateTab_ would still be the first pane's tab, and
        // the connection would be written there. Syncing now makes the second pane's tab the one
        // that setActiveRemote saves to.
        syncTabViewState();
    }
    setActiveRemote(connection);
}

void RuduzovaModel::closeRemote(const RemoteConnection& connection)
{
    connection.disconnect();
    if (remoteConnections_.removeAll(connection) > 0)
        Q_EMIT remoteConnectionsChanged();
    // A copy of the keys, since storing a state inside the loop changes the hash.
    const QList<QUuid> tabs = tabViewStates_.keys();
    for (const QUuid& tab : tabs) {
        TabViewState state = tabViewStates_.value(tab);
        if (state.remote != connection && state.parkedRemote != connection)
            continue;
        // Noted before the reset below, because the folder check applies to tabs that had the
        // server in front and not to those that had it parked.
        const bool showedServer = state.remote == connection;
        if (state.remote == connection)
            state.remote.reset();
        if (state.parkedRemote == connection)
            state.parkedRemote.reset();
        storeTabViewState(tab, state);
        refreshTabTitle(tab);
        // The tab shows its folder again; one that went away meanwhile (or
        // never was, as a missing Downloads) gives way to the nearest folder
        // that is there.
        if (const PaneTabs::Tab found = findTab(tab);
            found && showedServer && !state.terminal && !state.network && !found->virtualLocation()
            && found->url().isLocalFile() && !FileMetadata::isDirectory(found->url())) {
            QString folder = found->url().toLocalFile();
            // Climbs one level at a time: with "/home/a/x/y" gone and "/home/a" present it passes
            // "/home/a/x" and stops at "/home/a". The root ends the climb, and an empty path leads
            // to the home folder.
            while (!folder.isEmpty() && folder != u"/"_s && !FileMetadata::isDirectory(QUrl::fromLocalFile(folder)))
                folder = QFileInfo(folder).path();
            found->navigate(QUrl::fromLocalFile(folder.isEmpty() ? AppPaths::home() : folder));
        }
    }
    // The loop changed the stored states alone; the live one of the state tab still holds the
    // connection and is cleared here.
    if (activeRemote_ == connection)
        setActiveRemote(std::nullopt);
}

void RuduzovaModel::duplicateTab(const PaneTabs::Tab& tab, const PaneTabs::Tab& source)
{
    const auto found = tabViewStates_.constFind(source->id());
    if (found == tabViewStates_.cend())
        return;
    // Copied, because storing the new tab's state below may move the entry.
    const TabViewState sourceState = *found;
    TabViewState state;
    if (sourceState.remote) {
        // The copy gets a connection of its own and is listed as owned by tabs, which lets
        // pruneClosedTabs disconnect it when its last tab goes. A terminal in front is not carried
        // over, so its session is not shared by two tabs.
        RemoteConnection copy = factory().duplicateConnection(*sourceState.remote);
        attachWindow(copy);
        tabOwnedRemotes_.append(copy);
        state.remote = copy;
    }
    state.network = sourceState.network;
    state.parkedRemote = sourceState.parkedRemote;
    state.parkedTerminal = sourceState.parkedTerminal;
    storeTabViewState(tab->id(), state);
    refreshTabTitle(tab->id());
}

bool RuduzovaModel::hasParkedRemote(const QUuid& forTab) const
{
    const auto found = tabViewStates_.constFind(forTab);
    return found != tabViewStates_.cend() && found->parkedRemote.has_value();
}

void RuduzovaModel::showParkedRemote(const QUuid& inTab)
{
    const auto found = tabViewStates_.constFind(inTab);
    // Works only for a tab whose terminal stands in front of a parked server. The two then swap
    // places, and the terminal stays alive as the parked one.
    if (found == tabViewStates_.cend() || !found->parkedRemote || !found->terminal)
        return;
    const RemoteConnection connection = *found->parkedRemote;
    const std::shared_ptr<TerminalSession> terminal = found->terminal;
    TabViewState state;
    state.remote = connection;
    state.parkedTerminal = terminal;
    storeTabViewState(inTab, state);
    if (inTab == stateTab_)
        restoreTabViewState(inTab);
    if (const auto sftp = connection.sftp()) {
        // If the shell has reported a directory other than the one listed, the browser goes there,
        // so it opens where the user was working in the terminal.
        const std::optional<QString> shellFolder = terminal->reportedDirectory();
        if (shellFolder && *shellFolder != sftp->path())
            sftp->open(*shellFolder);
    }
    refreshTabTitle(inTab);
}

PaneTabs::Tab RuduzovaModel::findTab(const QUuid& id) const
{
    for (const auto& pane : panes_) {
        for (const PaneTabs::Tab& tab : pane->tabs()) {
            if (tab->id() == id)
                return tab;
        }
    }
    return nullptr;
}

void RuduzovaModel::refreshTabTitle(const QUuid& forTab)
{
    std::optional<QString> title;
    QString symbol = QStringLiteral("network");
    std::optional<QColor> tint;
    const auto found = tabViewStates_.constFind(forTab);
    if (found != tabViewStates_.cend()) {
        if (found->terminal) {
            title = localizedFormat(QStringLiteral("%@ · Terminal"), {found->terminal->displayTitle()});
            symbol = QStringLiteral("terminal");
            if (const std::optional<SFTPServer> server = found->terminal->server())
                tint = factory().serverTint(*server);
        } else if (found->remote) {
            title = found->remote->serverLabel();
        } else if (found->network) {
            title = localized(QStringLiteral("Network"));
        }
    }
    // A tab with nothing but its folder gets an empty title, which takes back one set earlier. A
    // tab found in neither pane is skipped.
    if (const PaneTabs::Tab tab = findTab(forTab)) {
        tab->setRemoteTitle(title);
        tab->setRemoteSymbol(symbol);
        tab->setRemoteTint(tint);
    }
}

void RuduzovaModel::refreshRemoteTitles()
{
    // Iterating directly is possible because refreshing a title changes the tab and not the hash.
    for (auto state = tabViewStates_.cbegin(); state != tabViewStates_.cend(); ++state)
        if (state->remote)
            refreshTabTitle(state.key());
}

void RuduzovaModel::pruneClosedTabs()
{
    QSet<QUuid> ids;
    for (const auto& pane : panes_) {
        for (const PaneTabs::Tab& tab : pane->tabs())
            ids.insert(tab->id());
    }

    // Works on a copy, so that the states are replaced and the signal sent only if something was
    // dropped. This has to come before the two clean-ups below, which keep whatever a remaining
    // state refers to.
    QHash<QUuid, TabViewState> states = tabViewStates_;
    const bool dropsStates = states.removeIf([&](const auto& entry) { return !ids.contains(entry.key()); }) > 0;
    if (dropsStates)
        setTabViewStates(std::move(states));
    tabLayouts_.removeIf([&](const auto& entry) { return !ids.contains(entry.key()); });
    foldedTabs_.removeIf([&](const QUuid& id) { return !ids.contains(id); });

    const auto referencesConnection = [this](const RemoteConnection& connection) {
        return std::ranges::any_of(tabViewStates_, [&](const TabViewState& state) {
            return state.remote == connection || state.parkedRemote == connection;
        });
    };
    // Covers the connections made for duplicated tabs; those opened through openRemote are not in
    // this list and outlast their tabs. The loop runs over a copy because it removes from the
    // list.
    const QList<RemoteConnection> owned = tabOwnedRemotes_;
    for (const RemoteConnection& connection : owned) {
        // The second test skips an entry that an earlier turn of the loop has already caused to be
        // removed.
        if (referencesConnection(connection) || !tabOwnedRemotes_.contains(connection))
            continue;
        connection.disconnect();
        tabOwnedRemotes_.removeAll(connection);
    }

    const auto referencesTerminal = [this](const std::shared_ptr<TerminalSession>& terminal) {
        return std::ranges::any_of(tabViewStates_, [&](const TabViewState& state) {
            return state.terminal == terminal || state.parkedTerminal == terminal;
        });
    };
    // A parked terminal counts as in use. The drawer's session is not in this list until
    // moveDrawerToTab puts it there, so pruning does not end it.
    const QList<std::shared_ptr<TerminalSession>> terminals = terminalSessions_;
    for (const std::shared_ptr<TerminalSession>& terminal : terminals) {
        if (referencesTerminal(terminal) || !terminalSessions_.contains(terminal))
            continue;
        terminal->endShell();
        terminalSessions_.removeAll(terminal);
    }
}

// ---- Terminal drawer and terminal tabs

bool RuduzovaModel::drawerFollowsFolder()
{
    return UserDefaults::standard().boolValue(QString::fromLatin1(drawerFollowsFolderKey)).value_or(true);
}

void RuduzovaModel::setShowsDrawer(bool shows)
{
    if (showsDrawer_ == shows)
        return;
    showsDrawer_ = shows;
    Q_EMIT showsDrawerChanged(shows);
}

void RuduzovaModel::setDrawerSession(const std::shared_ptr<TerminalSession>& session)
{
    if (drawerSession_ == session)
        return;
    drawerSession_ = session;
    Q_EMIT drawerSessionChanged();
}

void RuduzovaModel::setDrawerHeight(double height)
{
    if (drawerHeight_ == height)
        return;
    drawerHeight_ = height;
    Q_EMIT drawerHeightChanged(height);
}

std::shared_ptr<TerminalSession> RuduzovaModel::makeDrawerSession()
{
    const PaneTabs& pane = *panes_[focusedPaneIndex()];
    const TabContent content = remote(focusedPaneIndex());
    // A folder gets a local shell and an SFTP pane a shell on its server in the listed path. Other
    // content beeps and gives null, which callers take as "no drawer".
    if (content.isFolder())
        return factory().localTerminal(pane.active().url());
    if (content.kind == TabContent::Kind::remote) {
        if (const auto sftp = content.connection->sftp())
            return factory().serverTerminal(sftp->server(), sftp->path());
    }
    SystemBeep::beep();
    return nullptr;
}

void RuduzovaModel::toggleDrawer()
{
    if (showsDrawer_) {
        // Hiding keeps the session, so opening the drawer again returns to the same shell. A new
        // one is made only if there is none.
        setShowsDrawer(false);
        return;
    }
    if (!drawerSession_)
        setDrawerSession(makeDrawerSession());
    setShowsDrawer(drawerSession_ != nullptr);
}

bool RuduzovaModel::drawerMatchesActivePane() const
{
    // Answers true where there is nothing to compare, as without a session or with a pane that is
    // neither a folder nor SFTP; false means the shell runs on another machine than the pane
    // shows.
    if (!drawerSession_)
        return true;
    const TabContent content = remote(focusedPaneIndex());
    if (content.isFolder())
        return drawerSession_->isLocal();
    if (content.kind == TabContent::Kind::remote) {
        if (const auto sftp = content.connection->sftp())
            return drawerSession_->server() == sftp->server();
    }
    return true;
}

void RuduzovaModel::restartDrawerTerminal()
{
    // Ended explicitly before it is replaced. If no new session can be made for the focused pane,
    // the drawer closes.
    if (drawerSession_)
        drawerSession_->endShell();
    setDrawerSession(makeDrawerSession());
    setShowsDrawer(drawerSession_ != nullptr);
}

void RuduzovaModel::followFolderInDrawer()
{
    if (!drawerFollowsFolder() || !showsDrawer_ || !drawerSession_)
        return;
    const TabContent content = remote(focusedPaneIndex());
    if (content.isFolder()) {
        // A shell is sent to a folder only on the machine it runs on: a local one follows local
        // folders, a server one the paths of that same server.
        if (drawerSession_->isLocal())
            drawerSession_->follow(panes_[focusedPaneIndex()]->active().url().toLocalFile());
        return;
    }
    if (content.kind == TabContent::Kind::remote) {
        const auto sftp = content.connection->sftp();
        if (sftp && drawerSession_->server() == sftp->server())
            drawerSession_->follow(sftp->path());
    }
}

PaneTabs::Tab RuduzovaModel::openTabInFocusedPane(const QUrl& folder)
{
    PaneTabs& pane = *panes_[focusedPaneIndex()];
    auto tab = std::make_shared<PaneModel>(folder, pane.active().viewMode());
    pane.insert(tab, true);
    // insert does not report the tab as added, so it is reported here. In the explorer layout
    // tabAdded may then move it to the first pane, so it need not be in the focused pane
    // afterwards.
    if (pane.onTabAdded)
        pane.onTabAdded(tab);
    return tab;
}

void RuduzovaModel::moveDrawerToTab()
{
    if (!drawerSession_)
        return;
    const std::shared_ptr<TerminalSession> session = drawerSession_;
    PaneTabs& pane = *panes_[focusedPaneIndex()];
    // A local shell brings its own folder along; without one, the new tab takes the folder of the
    // pane it came from.
    const QUrl folder = session->localFolder().value_or(pane.active().url());
    const PaneTabs::Tab tab = openTabInFocusedPane(folder);
    // From here on the session is among those pruneClosedTabs ends when their tab closes.
    terminalSessions_.append(session);
    TabViewState state;
    state.terminal = session;
    storeTabViewState(tab->id(), state);
    // Shows the terminal without waiting for the queued sync. Restoring saves nothing, so it does
    // no harm that stateTab_ may still name the earlier tab.
    if (pane.activeID() == tab->id())
        restoreTabViewState(tab->id());
    refreshTabTitle(tab->id());
    // Lets go of the session without ending its shell, which now runs in the tab.
    setDrawerSession(nullptr);
    setShowsDrawer(false);
}

void RuduzovaModel::openBuiltInTerminal(const QUrl& folder)
{
    PaneTabs& pane = *panes_[focusedPaneIndex()];
    const PaneTabs::Tab tab = openTabInFocusedPane(folder);
    const std::shared_ptr<TerminalSession> session = factory().localTerminal(folder);
    QPointer<RuduzovaModel> self(this);
    const QUuid id = tab->id();
    // The title shows what the terminal reports, so it is refreshed with each new directory. The
    // closure holds the tab's id and not the session, which would otherwise keep itself alive.
    session->onReportedDirectory = [self, id] {
        if (self)
            self->refreshTabTitle(id);
    };
    terminalSessions_.append(session);
    TabViewState state;
    state.terminal = session;
    storeTabViewState(id, state);
    if (id == stateTab_ || pane.activeID() == id)
        restoreTabViewState(id);
    refreshTabTitle(id);
}

void RuduzovaModel::openTerminal(const SFTPServer& server, const std::optional<QString>& startPath,
                                 const RemoteConnection& connection)
{
    // Any tab showing the connection qualifies; the state tab first.
    std::optional<QUuid> tab;
    if (tabViewStates_.value(stateTab_).remote == connection)
        tab = stateTab_;
    for (const auto& pane : panes_) {
        for (const PaneTabs::Tab& candidate : pane->tabs()) {
            if (!tab && tabViewStates_.value(candidate->id()).remote == connection)
                tab = candidate->id();
        }
    }
    if (!tab)
        return;

    std::shared_ptr<TerminalSession> session;
    if (const std::shared_ptr<TerminalSession> parked = tabViewStates_.value(*tab).parkedTerminal) {
        // The parked terminal is used again if it is still running on the same server, and is then
        // sent to the wanted path. One that has stopped or belongs to another server is ended and
        // dropped from the list.
        if (parked->server() == server && parked->state().isRunning()) {
            if (startPath)
                parked->follow(*startPath);
            session = parked;
        } else {
            parked->endShell();
            terminalSessions_.removeAll(parked);
        }
    }
    if (!session) {
        session = factory().serverTerminal(server, startPath);
        terminalSessions_.append(session);
    }
    // The server moves behind the terminal as the parked connection, where showParkedRemote finds
    // it again and pruneClosedTabs still sees it in use.
    TabViewState state;
    state.terminal = session;
    state.parkedRemote = connection;
    storeTabViewState(*tab, state);
    if (*tab == stateTab_)
        restoreTabViewState(*tab);
    refreshTabTitle(*tab);
}
