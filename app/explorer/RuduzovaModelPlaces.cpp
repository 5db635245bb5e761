// What a pane shows (its folder, Recents or a tag, the network page, a
// server, a terminal) and so what its commands act on: the selection goes
// with a folder that another place covers, commands that work in a folder
// find none while another place shows, and Back, Forward and Up move the
// place shown.
#include "RuduzovaModel.h"

#include "app/explorer/PaneModel.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remote/RemoteFolderModel.h"
#include "app/remote/SFTPModel.h"
#include "core/remote/RemotePath.h"

#include <QSet>

// Answers from the tab's remote content first and asks for a virtual location only when that
// content is a plain folder, so a server, terminal or network page wins over whatever the tab
// underneath would show. An inPane other than 1 counts as pane 0, here and in the methods below.
RuduzovaModel::ShownPlace RuduzovaModel::shownPlace(int inPane) const
{
    const int index = inPane == 1 ? 1 : 0;
    switch (remote(index).kind) {
    case TabContent::Kind::remote:
        return ShownPlace::server;
    case TabContent::Kind::terminal:
        return ShownPlace::terminal;
    case TabContent::Kind::network:
        return ShownPlace::network;
    case TabContent::Kind::folder:
        break;
    }
    return pane(index).active().virtualLocation() ? ShownPlace::list : ShownPlace::folder;
}

// Empty unless the folder itself is on screen. The pane model keeps its URL while another place
// covers it, so a caller that read the URL directly would act on a folder the user does not see.
std::optional<QUrl> RuduzovaModel::shownFolder(int inPane) const
{
    if (shownPlace(inPane) != ShownPlace::folder)
        return std::nullopt;
    return pane(inPane == 1 ? 1 : 0).active().url();
}

// Works in two steps: first whether the action needs the pane's own folder, then whether the place
// shown can stand in for one. An action that does not need the folder passes whatever the pane
// shows.
bool RuduzovaModel::reaches(const FileMenuAction& action, const QList<FileItem>& items, int inPane) const
{
    using Kind = FileMenuAction::Kind;
    bool inFolder = false;
    switch (action.kind) {
    case Kind::paste:
    case Kind::pasteMoving:
    case Kind::newFolder:
    case Kind::newTextFile:
        inFolder = true;
        break;
    // A single folder item is its own target, so these work even from a list. With no item, one
    // file or two folders they fall back on the pane's folder and are refused where none shows.
    case Kind::openInTerminal:
    case Kind::openBuiltInTerminal:
    case Kind::findDuplicates:
        // On the folder item given, else in the pane's folder.
        inFolder = items.size() != 1 || items.first().kind != ItemKind::folder;
        break;
    default:
        break;
    }
    if (!inFolder)
        return true;
    switch (shownPlace(inPane)) {
    case ShownPlace::folder:
        return true;
    case ShownPlace::server: {
        // A paste goes up to the server; an SFTP server makes its folders
        // with its own sheet.
        if (action.kind == Kind::paste || action.kind == Kind::pasteMoving)
            return true;
        // New folder passes for an SFTP connection alone; the terminal commands and the duplicate
        // search fall through to false on every server.
        const std::optional<RemoteConnection> connection = remote(inPane == 1 ? 1 : 0).connection;
        return action.kind == Kind::newFolder && connection && connection->sftp();
    }
    case ShownPlace::list:
    case ShownPlace::network:
    case ShownPlace::terminal:
        return false;
    }
    return false;
}

// Brings coveredTabs_ in line with the tabs covered now, in both panes and not just the active
// tabs. The first pass empties and watches newly covered tabs, the second releases the rest. Tabs
// already watched are skipped, so repeated calls add no second connection.
void RuduzovaModel::coverSelections()
{
    QSet<QUuid> covering;
    for (const auto& strip : panes_) {
        for (const PaneTabs::Tab& tab : strip->tabs()) {
            // Only the explorer layout shows other places in a tab.
            if (!isExplorerLayout() || remote(tab->id()).isFolder())
                continue;
            covering.insert(tab->id());
            if (coveredTabs_.contains(tab->id()))
                continue;
            PaneModel* covered = tab.get();
            // Emptied before the watch is connected, so this change does not run the handler
            // below.
            covered->setSelection({});
            // Clearing inside the handler can raise selectionChanged again; the isEmpty test ends
            // that recursion. The model is also the connection's context, so the raw pointer is
            // not used after the model is gone, and the watch does not keep a closed tab alive.
            coveredTabs_.insert(tab->id(), connect(covered, &PaneModel::selectionChanged, covered, [covered] {
                                    if (!covered->selection().isEmpty())
                                        covered->setSelection({});
                                }));
        }
    }
    // erase returns the next entry, so the iterator advances by hand only for entries that stay. A
    // closed tab is missing from the covering set too, and its entry goes here.
    for (auto entry = coveredTabs_.begin(); entry != coveredTabs_.end();) {
        if (covering.contains(entry.key())) {
            ++entry;
            continue;
        }
        QObject::disconnect(entry.value());
        entry = coveredTabs_.erase(entry);
    }
}

// Each place keeps its own history, so the step goes to whichever model is on screen. The folder
// behind a server or terminal does not move.
void RuduzovaModel::goBack(int inPane)
{
    const int index = inPane == 1 ? 1 : 0;
    switch (shownPlace(index)) {
    case ShownPlace::folder:
    case ShownPlace::list:
        pane(index).active().goBack();
        return;
    case ShownPlace::network: {
        // As the page's own Back: the tab shows its folder again.
        const QUuid tab = pane(index).activeID();
        // The tab in stateTab_ goes through the window's own setter; for another tab, such as the
        // active one of the second pane, the stored state is changed and its title refreshed here.
        if (tab == stateTab_) {
            setShowsNetwork(false);
            return;
        }
        // This is a copy, so it must be stored again to take effect. Only the network flag
        // changes, which keeps the tab's other state, such as a parked server.
        TabViewState state = tabViewStates_.value(tab);
        state.network = false;
        storeTabViewState(tab, state);
        refreshTabTitle(tab);
        return;
    }
    case ShownPlace::server: {
        const RemoteConnection connection = *remote(index).connection;
        // canGoBack is part of each condition, so a model at the start of its history falls
        // through to the later tests. The last branch asks nothing first and leaves that decision
        // to the folder model.
        if (const auto sftp = connection.sftp(); sftp && sftp->canGoBack())
            sftp->goBack();
        else if (const auto store = connection.objectStore(); store && store->canGoBack())
            store->goBack();
        else if (auto* folder = qobject_cast<RemoteFolderModel*>(connection.browser()))
            folder->goBack();
        return;
    }
    case ShownPlace::terminal:
        return;
    }
}

// Unlike goBack, this has no branch for RemoteFolderModel and does nothing on the network page, so
// Forward has no effect in either place.
void RuduzovaModel::goForward(int inPane)
{
    const int index = inPane == 1 ? 1 : 0;
    switch (shownPlace(index)) {
    case ShownPlace::folder:
    case ShownPlace::list:
        pane(index).active().goForward();
        return;
    case ShownPlace::server: {
        const RemoteConnection connection = *remote(index).connection;
        if (const auto sftp = connection.sftp(); sftp && sftp->canGoForward())
            sftp->goForward();
        else if (const auto store = connection.objectStore(); store && store->canGoForward())
            store->goForward();
        return;
    }
    case ShownPlace::network:
    case ShownPlace::terminal:
        return;
    }
}

void RuduzovaModel::goUp(int inPane)
{
    const int index = inPane == 1 ? 1 : 0;
    switch (shownPlace(index)) {
    case ShownPlace::folder:
    case ShownPlace::list:
        pane(index).active().goUp();
        return;
    case ShownPlace::server: {
        const RemoteConnection connection = *remote(index).connection;
        // An SFTP session takes this branch even when it cannot move: at "/" or while busy, Up
        // does nothing and the other kinds are not tried.
        if (const auto sftp = connection.sftp()) {
            if (sftp->path() != QStringLiteral("/") && !sftp->isBusy())
                sftp->open(RemotePath::parent(sftp->path()), false, SFTPModel::Move::navigate);
        } else if (const auto store = connection.objectStore(); store && store->canGoUp()) {
            store->goUp();
        } else if (auto* folder = qobject_cast<RemoteFolderModel*>(connection.browser())) {
            folder->goUp();
        }
        return;
    }
    case ShownPlace::network:
    case ShownPlace::terminal:
        return;
    }
}
