// The file commands of a window: which items a command applies to, the
// dispatcher that hands each command to its service, the function keys of
// the commander and DOS layouts, and the commands the model carries out
// itself (compare pair, text editor, sidebar favourites).
#include "RuduzovaModel.h"

#include "app/explorer/FileCommands.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/explorer/SnapshotGuard.h"
#include "app/fileops/Tags.h"
#include "app/fileops/ArchiveJob.h"
#include "FileOperationsController.h"
#include "app/fileops/PermissionEditorView.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/StandardizedURL.h"
#include "app/localization/Localization.h"
#include "app/platform/Pasteboard.h"
#include "app/platform/ShowInFileManager.h"
#include "app/platform/SystemBeep.h"
#include "app/platform/TextEditor.h"
#include "core/platform/UserDefaults.h"
#include "app/quickbar/DefaultPrograms.h"
#include "app/explorer/RemoteTransferCommand.h"
#include "app/remote/SFTPModel.h"
#include "app/platform/SiblingApps.h"
#include "app/sidebar/SidebarModel.h"

#include <QClipboard>
#include <QGuiApplication>

#undef signals

using namespace Qt::StringLiterals;

namespace {

using Kind = FileMenuAction::Kind;

// Holds the user's choice of terminal for openInTerminal in perform. When nothing is stored, the
// value counts as false and the external terminal opens.
constexpr const char* terminalInAppKey = "terminal.inApp";

// Commands that work in the pane's folder itself: nothing to do where it is
// missing or closed to the user.
bool needsShownFolder(Kind kind)
{
    // perform asks this only when a command comes without items. Opening a terminal on a selected
    // folder, for instance, works on that folder and not on the pane's own, so a closed pane
    // folder does not stop it.
    switch (kind) {
    case Kind::newFolder:
    case Kind::newTextFile:
    case Kind::paste:
    case Kind::pasteMoving:
    case Kind::openInTerminal:
    case Kind::openBuiltInTerminal:
    case Kind::findDuplicates:
        return true;
    default:
        return false;
    }
}

// True for exactly one item that is a folder. Two selected folders give false, and folderOrPane in
// perform then falls back to the pane's folder.
bool isFolderItem(const QList<FileItem>& items)
{
    return items.size() == 1 && items.first().kind == ItemKind::folder;
}

// Keeps the order of the items, which compress, Open With and Copy Path receive unchanged.
QList<QUrl> urlsOf(const QList<FileItem>& items)
{
    QList<QUrl> urls;
    urls.reserve(items.size());
    for (const FileItem& item : items)
        urls.append(item.url);
    return urls;
}

} // namespace

// The marked items win. Without any, the item under the pane's cursor stands in for them, except
// in the ruduzova layout, where an empty selection stays empty.
QList<FileItem> RuduzovaModel::actionItems(int inPane) const
{
    // Any value other than 1 counts as pane 0, so the index always fits the two panes.
    const int index = inPane == 1 ? 1 : 0;
    const PaneModel& tab = pane(index).active();
    QList<FileItem> selected = tab.selectedItems();
    if (!selected.isEmpty())
        return selected;
    if (RuduzovaPreferences::shared().layout() == RuduzovaLayout::ruduzova || !panelCursors[index])
        return {};
    // The cursor is kept as a URL, not as an item, so it is looked up in the current listing. If
    // its item has since left the folder, the result is empty instead of a stale entry.
    for (const FileItem& item : tab.items())
        if (item.url == *panelCursors[index])
            return {item};
    return {};
}

QList<QUrl> RuduzovaModel::selectedURLs() const
{
    // With one pane shown, pane 0 is asked whatever the active index says.
    return urlsOf(actionItems(showsTwoPanes() ? activePaneIndex() : 0));
}

// Translates a key into a command for one pane. Most keys go on to perform and pass its checks
// there; view, edit and trash are handled here and do not go through them.
void RuduzovaModel::performFunctionKey(PanelCommand command, int inPane)
{
    const int index = inPane == 1 ? 1 : 0;
    // Done before the switch because view calls toggleQuickLook, which is given neither a pane nor
    // items.
    setActivePaneIndex(showsTwoPanes() ? index : 0);
    const QList<FileItem> items = actionItems(index);
    switch (command) {
    case PanelCommand::view:
        if (toggleQuickLook)
            toggleQuickLook();
        return;
    case PanelCommand::edit:
        editInTextEditor(items);
        return;
    case PanelCommand::copy:
        return perform(Kind::copyToOtherPane, items, index);
    case PanelCommand::move:
        return perform(Kind::moveToOtherPane, items, index);
    case PanelCommand::rename:
        return perform(Kind::rename, items, index);
    case PanelCommand::newFolder:
        // The empty list is deliberate for the commands that concern the folder itself. Passing
        // the selection on would, for the terminal key, open a single selected folder in place of
        // the pane's folder.
        return perform(Kind::newFolder, {}, index);
    case PanelCommand::newTextFile:
        return perform(Kind::newTextFile, {}, index);
    case PanelCommand::trash:
        // The key acts on the cursor when nothing is marked: it asks first,
        // naming what it will move.
        if (fileOperations)
            fileOperations->askMoveToTrash(items);
        return;
    case PanelCommand::deletePermanently:
        return perform(Kind::deletePermanently, items, index);
    case PanelCommand::refresh:
        return perform(Kind::refresh, {}, index);
    case PanelCommand::terminal:
        return perform(Kind::openInTerminal, {}, index);
    }
}

// Runs in two stages. First come the checks and the detours for servers, snapshots and closed
// folders, each of which may end the command; then the switch handles what remains as a local
// command. The order matters: a server paste, for example, must be recognised before the snapshot
// and folder checks, which look at the local folder of the tab.
void RuduzovaModel::perform(const FileMenuAction& action, const QList<FileItem>& items, int inPane)
{
    const int index = inPane == 1 ? 1 : 0;
    const int other = 1 - index;

    // A command acts on what the pane shows now, never in the folder behind
    // another place; a server pane makes its folders itself.
    if (!reaches(action, items, index)) {
        SystemBeep::beep();
        return;
    }
    // A pane whose place is a server is taken to have a connection here; only its SFTP model is
    // checked. A missing model or a declined request ends in a beep, and the local newFolder case
    // is not reached.
    if (action.kind == Kind::newFolder && shownPlace(index) == ShownPlace::server) {
        const std::shared_ptr<SFTPModel> sftp = remote(index).connection->sftp();
        if (!sftp || !sftp->requestNewFolder())
            SystemBeep::beep();
        return;
    }

    // A paste into a tab that shows a server goes to the server, whatever
    // became of the tab's own folder.
    const bool pastes = action.kind == Kind::paste || action.kind == Kind::pasteMoving;
    // Lets such a paste skip both the snapshot check and the closed folder check below, since
    // those judge the tab's local folder and not the server.
    const bool pastesToServer = pastes && remote(index).connection;
    // Backup snapshots are read-only, whichever road the command came by.
    if (!pastesToServer
        && SnapshotGuard::refuses(action, items, pane(index).active().url(),
                                  showsTwoPanes() ? std::optional<QUrl>(pane(other).active().url()) : std::nullopt)) {
        // The reason is set on the pane the command came from, even if the snapshot is in the
        // other pane.
        pane(index).active().setReadOnlyReason(SnapshotGuard::reason());
        SystemBeep::beep();
        return;
    }
    // Applies only to commands without items. With a folder selected, openInTerminal or
    // findDuplicates gets its target from the item, so the state of the pane's folder does not
    // matter.
    if (items.isEmpty() && needsShownFolder(action.kind) && !pastesToServer && pane(index).active().folderRefusal()) {
        SystemBeep::beep();
        return;
    }

    // Between a server and a folder the transfer is the server pane's own.
    if ((action.kind == Kind::copyToOtherPane || action.kind == Kind::moveToOtherPane) && showsTwoPanes()
        && (!remote(other).isFolder() || remote(index).connection)) {
        // Taken when the other pane shows something other than a folder, or when this pane has a
        // connection. Two plain folders fall through to the controller in the switch.
        RemoteTransferCommand(*this, index).perform(action.kind == Kind::moveToOtherPane);
        return;
    }
    // Copy and Paste where a server is involved end in the same transfers.
    if ((action.kind == Kind::copyToPasteboard || action.kind == Kind::cutToPasteboard) && remote(index).connection) {
        // The transfer is given the pane and not the items, and the flag tells a cut from a copy.
        RemoteTransferCommand::copyFromServer(*this, index, action.kind == Kind::cutToPasteboard);
        return;
    }
    // Tried for each paste, local ones included. True means the paste was dealt with here; false
    // lets it go on to the controller below.
    if (pastes && RemoteTransferCommand::paste(*this, index, action.kind == Kind::pasteMoving))
        return;

    // Comes after the checks, so a command that was refused or sent to a server above has not
    // changed the active pane here.
    setActivePaneIndex(index);
    PaneModel& tab = pane(index).active();
    // May be null, so the cases below test it before use. Without a controller they do nothing and
    // make no sound.
    FileOperationsController* controller = fileOperations.data();
    const QList<QUrl> urls = urlsOf(items);
    // The target of the terminal commands and of findDuplicates: the one selected folder,
    // otherwise the pane's folder. A selected file or two selected folders both lead to the pane's
    // folder.
    const QUrl folderOrPane = isFolderItem(items) ? items.first().url : tab.url();

    switch (action.kind) {
    case Kind::open:
        tab.open(items);
        return;
    case Kind::openInNewTab: {
        // Cleared only once a folder has been added, since files are skipped. For a file followed
        // by folders A and B, A's tab is added with true and B's with false.
        bool first = true;
        for (const FileItem& item : items) {
            if (item.kind != ItemKind::folder)
                continue;
            pane(index).addTab(item.url, {}, first);
            first = false;
        }
        return;
    }
    case Kind::openInOtherPane: {
        // Only the first folder among the items is opened; further ones are ignored. The search
        // comes before the split, so items without a folder do not bring up a second pane.
        const auto folder = std::find_if(items.begin(), items.end(),
                                         [](const FileItem& item) { return item.kind == ItemKind::folder; });
        if (folder == items.end())
            return;
        if (!showsTwoPanes())
            setSplitMode(SplitMode::horizontal);
        pane(other).active().navigate(folder->url, QSet<QString>());
        setActivePaneIndex(other);
        return;
    }
    case Kind::reveal:
        showItemsInFileManager(urls);
        return;
    case Kind::copyPath: {
        QStringList paths;
        for (const QUrl& url : urls)
            paths.append(url.toLocalFile());
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Clears the clipboard even when there are no items. Otherwise the text is one local path
        // per line, without a final line break.
        clipboard->clear();
        clipboard->setText(paths.join(u'\n'));
        return;
    }
    case Kind::changePermissions:
        PermissionEditorView::present(items);
        return;
    case Kind::quickLook:
        if (toggleQuickLook)
            toggleQuickLook();
        return;
    case Kind::openInTerminal:
        if (UserDefaults::standard().boolValue(QString::fromLatin1(terminalInAppKey)).value_or(false))
            openBuiltInTerminal(folderOrPane);
        else
            openInExternalTerminal(folderOrPane);
        return;
    case Kind::openBuiltInTerminal:
        openBuiltInTerminal(folderOrPane);
        return;
    case Kind::rename:
        // The inline editor is tried first for a single item. If the pane has none, or it returns
        // false, the rename sheet takes over; several items go to the sheet directly.
        if (items.size() == 1 && tab.beginInlineRename && tab.beginInlineRename(items.first().url))
            return;
        if (controller)
            controller->showRenameSheet(items);
        return;
    case Kind::renameTo:
        // The new name comes with the action and is meant for one item, so only the first is
        // renamed.
        if (controller && !items.isEmpty())
            controller->rename(items.first(), action.name);
        return;
    case Kind::batchRename:
        if (controller)
            controller->renameSelection(items);
        return;
    case Kind::findDuplicates:
        if (openTool)
            openTool({RuduzovaTool::FindDuplicates{folderOrPane}});
        return;
    case Kind::analyzeInDunmore:
        // Needs exactly one folder and, unlike findDuplicates, does not fall back to the pane's
        // folder.
        if (isFolderItem(items))
            openInDiskAnalyser(items.first().url);
        return;
    case Kind::compareFolders:
        if (openTool)
            openTool({RuduzovaTool::CompareFolders{}});
        return;
    case Kind::compareDocuments:
        // The pair is worked out again when the command runs, because the panes' selections may
        // have changed since the menu was built.
        if (const auto pair = compareDocumentsPartner(items); pair && openTool)
            openTool({RuduzovaTool::CompareDocuments{pair->first, pair->second}});
        return;
    case Kind::copyToPasteboard:
        if (controller)
            controller->copyToPasteboard(items);
        return;
    case Kind::cutToPasteboard:
        // The lambda holds the items by reference, so it may only run during this call and must
        // not be kept for later. With no items, no cut is recorded.
        if (controller && !items.isEmpty())
            Pasteboard::recordCut([controller, &items] { controller->copyToPasteboard(items); });
        return;
    case Kind::paste:
    case Kind::pasteMoving:
        if (controller)
            controller->paste(index, action.kind == Kind::pasteMoving);
        return;
    case Kind::copyToOtherPane:
    case Kind::moveToOtherPane:
        if (controller)
            controller->transferToOtherPane(action.kind == Kind::moveToOtherPane ? TransferKind::move
                                                                                  : TransferKind::copy,
                                            items, index);
        return;
    case Kind::moveToTrash:
        // Goes straight to moveToTrash, whereas the trash key in performFunctionKey goes through
        // askMoveToTrash.
        if (controller)
            controller->moveToTrash(items);
        return;
    case Kind::deletePermanently:
        if (controller)
            controller->deletePermanently(items);
        return;
    case Kind::emptyTrash:
        if (controller)
            controller->emptyTrash();
        return;
    case Kind::downloadFromICloud:
    case Kind::removeICloudDownload:
        updateICloudDownloads(items, action.kind == Kind::downloadFromICloud, tab.url());
        return;
    case Kind::addToShelf:
        if (openTool)
            openTool({RuduzovaTool::AddToShelf{urls}});
        return;
    case Kind::addToSidebar:
        addToSidebar(items);
        return;
    case Kind::newFolder:
        // Only for local folders: a pane that shows a server has returned further up.
        if (controller)
            controller->newFolder(index);
        return;
    case Kind::newTextFile:
        if (controller)
            controller->newTextFile(index);
        return;
    case Kind::refresh:
        tab.refresh();
        return;
    case Kind::toggleHiddenFiles: {
        RuduzovaPreferences& preferences = RuduzovaPreferences::shared();
        // Flips the shared preference and not a setting of this pane.
        preferences.setShowsHiddenFiles(!preferences.showsHiddenFiles());
        return;
    }
    // Headings of submenus have nothing to carry out. They are listed because the switch has no
    // default, which lets compilers warn when a new kind is not handled.
    case Kind::tagsMenu:
    case Kind::openWithMenu:
        return;
    case Kind::toggleTag: {
        // Only adding a tag remembers it; removing one leaves the remembered tags as they are.
        if (action.add)
            rememberTags({action.tag});
        const QString title = localized(action.add ? u"Add Tag"_s : u"Remove Tag"_s);
        changeTag(action.tag, action.add, urls, title);
        return;
    }
    case Kind::newTag:
        showAddTagDialog(urls);
        return;
    case Kind::removeAllTags:
        removeAllTags(urls, localized(u"Remove All Tags"_s));
        return;
    case Kind::sendViaAirDrop:
        sendViaAirDrop(urls);
        return;
    case Kind::compress:
        ArchiveJob::compress(urls);
        return;
    case Kind::openWith:
        DefaultPrograms::open(urls, action.bundleID);
        return;
    case Kind::chooseOpenWith:
        // The chooser below is given the first URL, so the list must not be empty.
        if (urls.isEmpty())
            return;
        // The application is chosen with the first file but opens all of them. When no application
        // comes back, nothing is opened.
        if (const auto app = DefaultPrograms::chooseApplication(localized(u"Choose the app to open the file with."_s),
                                                                urls.first(), localized(u"Open"_s)))
            DefaultPrograms::open(urls, app->bundleID);
        return;
    }
}

// Finds the two documents to compare, either both from the items or one from the items and one
// selected in the other pane. The menu uses the same function to decide whether to offer the
// command, so entry and command follow one rule.
std::optional<std::pair<QUrl, QUrl>> RuduzovaModel::compareDocumentsPartner(const QList<FileItem>& items) const
{
    if (items.size() == 2) {
        // Two items settle the matter without looking at the panes: they keep their given order,
        // and one folder among them rules out the comparison.
        if (items[0].kind == ItemKind::folder || items[1].kind == ItemKind::folder)
            return std::nullopt;
        return std::pair(items[0].url, items[1].url);
    }
    if (items.size() != 1 || items.first().kind == ItemKind::folder || !showsTwoPanes())
        return std::nullopt;

    const QUrl& file = items.first().url;
    // Looks at the marked items only. An item that merely lies under the cursor is not found in
    // its pane.
    auto holds = [&](int index) {
        for (const FileItem& selected : pane(index).active().selectedItems())
            if (selected.url == file)
                return true;
        return false;
    };
    int source = -1;
    // The active pane is asked first, which decides the case where both panes have the same file
    // selected. With pane 1 active, the source is then 1 and the partner comes from pane 0.
    if (holds(activePaneIndex()))
        source = activePaneIndex();
    else if (holds(0))
        source = 0;
    else if (holds(1))
        source = 1;
    if (source < 0)
        return std::nullopt;
    const int other = 1 - source;
    // Both panes must show a folder; a tab's selection does not count while another place is shown
    // in front of it.
    if (!remote(source).isFolder() || !remote(other).isFolder())
        return std::nullopt;
    const QList<FileItem> otherSelection = pane(other).active().selectedItems();
    if (otherSelection.size() != 1 || otherSelection.first().kind == ItemKind::folder)
        return std::nullopt;
    // The document of pane 0 always comes first, whichever pane the item came from. With b
    // selected in pane 0 and the item a in pane 1, the result is b, a.
    if (source == 0)
        return std::pair(file, otherSelection.first().url);
    return std::pair(otherSelection.first().url, file);
}

void RuduzovaModel::editInTextEditor(const QList<FileItem>& items)
{
    QList<QUrl> files;
    // Folders and other kinds are dropped silently. If nothing is left, the empty list still goes
    // to TextEditor::open, whose result decides about the beep.
    for (const FileItem& item : items)
        if (item.kind == ItemKind::file)
            files.append(item.url);
    if (!TextEditor::open(files))
        SystemBeep::beep();
}

void RuduzovaModel::addToSidebar(const QList<FileItem>& items)
{
    SidebarModel& sidebar = SidebarModel::shared();
    for (const FileItem& item : items) {
        if (item.kind != ItemKind::folder)
            continue;
        // Standardised before the comparison, so another spelling of the same path is not stored
        // as a second favourite.
        const QUrl url = StandardizedURL::url(item.url);
        const QString path = url.toLocalFile();
        // The favourites are read anew for each item, so a folder that occurs twice in the items
        // is added once.
        if (!FileMetadata::isPlainFolder(url) || SidebarModel::favoritePaths().contains(path))
            continue;
        QStringList paths = SidebarModel::favoritePaths();
        // Appends after the last favourite shown; storedIndex turns that position in the sidebar
        // into one in the stored list.
        paths.insert(sidebar.storedIndex(sidebar.favorites().size(), paths), path);
        UserDefaults::standard().setStringList(QString::fromLatin1(SidebarModel::favoritesKey), paths);
        // Must happen inside the loop: the next folder's position is taken from the size of the
        // sidebar's favourites, which has to include this one.
        sidebar.reload();
    }
}
