// The coordinator's openers of tool windows and its small dialogs.
#include "app/shell/AppCoordinator.h"

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaTool.h"
#include "app/explorer/WorkspaceLibrary.h"
#include "app/explorer/WorkspacesView.h"
#include "app/explorer/FileOperationsController.h"
#include "app/localization/Localization.h"
#include "app/looks/ToolWindowKit.h"
#include "app/sync/FolderSync.h"
#include "app/sync/views/FolderSyncView.h"
#include "core/localization/TextFormat.h"
#include "app/platform/SystemBeep.h"
#include "app/release/AppVersion.h"
#include "app/release/ReleaseNotesResource.h"
#include "app/release/WhatsNewView.h"
#include "app/remote/RemoteConnection.h"
#include "app/shelf/ShelfModel.h"
#include "app/shelf/ShelfPanel.h"
#include "app/window/RuduzovaWindowController.h"

#include <QFileDialog>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

QString toolSubjectName(const QUrl& url)
{
    const QString name = url.fileName();
    return name.isEmpty() ? url.path() : name;
}

} // namespace

void AppCoordinator::bringForward(RuduzovaWindowController& controller)
{
    controller.showAndActivate();
}

// Opens a tool window, or brings it forward, under a fixed identity: id decides which window is
// meant, while tool picks the maker of its content. Two calls with the same tool but different ids
// therefore give separate windows, as with comparisons of different pairs of files.
void AppCoordinator::presentTool(const QString& id, const QString& tool, const QString& title, QSize size,
                                 const ToolViews::Request& request, const ToolWindows::CloseGuard& guard)
{
    // A window that is open comes forward whether or not its maker is still there.
    if (ToolWindows::window(id)) {
        // The empty builder is enough here, because the window already has its content. The
        // request is not used on this path, so anything new for an open window has to reach it
        // some other way, for instance through a shared service.
        ToolWindows::present(id, title, size, guard, {});
        return;
    }
    ToolWindows::ContentBuilder content = ToolViews::builder(tool, request);
    // No maker is registered under this tool name. The beep is the sole sign of it, and no empty
    // window appears.
    if (!content) {
        SystemBeep::beep();
        return;
    }
    ToolWindows::present(id, title, size, guard, content);
}

// Runs the request held in the tool's variant. The asking window may be null: connecting to a
// server and comparing folders then do nothing, while the other requests don't need it.
void AppCoordinator::openTool(const RuduzovaTool& tool, RuduzovaWindowController* asking)
{
    hideQuickBar();
    // The branches are chosen at compile time because each request type has its own fields; a
    // plain if would not compile for the types that lack them.
    std::visit(
        [&](const auto& request) {
            using Request = std::decay_t<decltype(request)>;
            if constexpr (std::is_same_v<Request, RuduzovaTool::CompareDocuments>) {
                showTextCompare(request.left, request.right);
            } else if constexpr (std::is_same_v<Request, RuduzovaTool::FindDuplicates>) {
                // The root folder, or a path ending in a slash, has no last component, so the
                // title falls back to the path: "/" gives "Duplicates in /".
                const QString name = QFileInfo(request.folder.toLocalFile()).fileName();
                presentTool(ToolWindows::duplicatesId(request.folder), u"duplicates"_s,
                            TextFormat::format(localized(u"Duplicates in %@"_s),
                                               {name.isEmpty() ? request.folder.path() : name}),
                            {680, 520}, {{request.folder}, {}, {}, {}});
            } else if constexpr (std::is_same_v<Request, RuduzovaTool::AddToShelf>) {
                showShelf(request.urls);
            } else if constexpr (std::is_same_v<Request, RuduzovaTool::ConnectToServer>) {
                if (asking)
                    showAddServer(u"sftp"_s, asking);
            } else if constexpr (std::is_same_v<Request, RuduzovaTool::CompareFolders>) {
                if (!asking)
                    return;
                RuduzovaModel& model = asking->model();
                // The split comes before the panes are read, so that the user sees both sides
                // being compared. A window that is already split keeps its direction.
                if (model.splitMode() == SplitMode::single)
                    model.setSplitMode(SplitMode::horizontal);
                const QUrl left = model.pane(0).active().url();
                const QUrl right = model.pane(1).active().url();
                // A pane that shows a server has no folder here to compare:
                // the window says so, naming the server folder, instead of
                // comparing the folder hidden behind that pane.
                const auto server = [&model](int pane) {
                    // Gives the server place shown in a pane, or an empty string when the pane has
                    // no connection. The empty string is what the id below tests for.
                    const std::optional<RemoteConnection>& connection = model.remote(pane).connection;
                    return connection ? connection->place() : QString();
                };
                ToolViews::Request request{{left, right}, {}, {}, {}};
                request.servers = {server(0), server(1)};
                // The id starts from the two folder URLs. With a server in either pane it also
                // gets both places, blanks included, so the sides stay apart: "box" on the right
                // adds "|server:|box", on the left "|server:box|". Such a window is then not
                // mistaken for the comparison of the folders behind the panes.
                QString id = ToolWindows::compareId(left, right);
                if (!request.servers[0].isEmpty() || !request.servers[1].isEmpty())
                    id += u"|server:"_s + request.servers.join(u'|');
                presentTool(id, u"compare"_s, localized(u"Compare Folders"_s), {860, 560}, request);
            }
        },
        tool.request);
}

// Shows the one Add Server window on behalf of an explorer window, which must not be null. The
// result comes back later through one of two callbacks: onMounted for a share that became a
// folder, onConnected for a connection to be opened in the explorer.
void AppCoordinator::showAddServer(const QString& kind, RuduzovaWindowController* forExplorer)
{
    if (!forExplorer)
        return;
    bringForward(*forExplorer);
    // Either object can be destroyed while the tool window is still open. QPointer turns null in
    // that case, so the callbacks check the coordinator themselves and pass the explorer on for
    // the handler to judge.
    QPointer<AppCoordinator> self(this);
    QPointer<RuduzovaWindowController> target(forExplorer);
    ToolViews::Request request;
    request.kind = kind;
    request.onMounted = [self, target](const QUrl& mounted) {
        if (self)
            self->shareMounted(target, mounted);
    };
    request.onConnected = [self, target](const RemoteConnection& connection) {
        if (self)
            self->serverConnected(target, connection);
    };
    presentTool(u"addserver"_s, u"addserver"_s, localized(u"Add Server"_s), {760, 440}, request);
}

// Ends the Add Server flow for a mounted share. The share is shown in the window that asked, else
// in the front one, else in a new one, so a mount is not lost when the asking window was closed
// meanwhile.
void AppCoordinator::shareMounted(const QPointer<RuduzovaWindowController>& forExplorer, const QUrl& mounted)
{
    ToolWindows::close(u"addserver"_s);
    RuduzovaWindowController* target = forExplorer ? forExplorer.data() : frontRuduzova();
    if (!target) {
        showRuduzova(mounted);
        return;
    }
    RuduzovaModel& model = target->model();
    // The pane may still be showing a server. That is cleared before navigating, because the
    // mounted share is browsed as an ordinary folder.
    model.setActiveRemote(std::nullopt);
    model.pane(model.focusedPaneIndex()).active().navigate(mounted, QSet<QString>{});
    bringForward(*target);
}

// Ends the Add Server flow for a connection. Unlike a mounted share it has no fallback window: if
// the asking explorer is gone, the tool window closes and nothing else opens.
void AppCoordinator::serverConnected(const QPointer<RuduzovaWindowController>& forExplorer,
                                     const RemoteConnection& connection)
{
    ToolWindows::close(u"addserver"_s);
    if (!forExplorer)
        return;
    forExplorer->model().openRemote(connection);
    bringForward(*forExplorer);
}

void AppCoordinator::addServer()
{
    hideQuickBar();
    RuduzovaWindowController* target = frontRuduzova();
    // showAddServer returns at once for a null window, so one is made when none is in front.
    if (!target)
        target = makeRuduzovaWindow();
    showAddServer(u"sftp"_s, target);
}

void AppCoordinator::showOrganizeRules()
{
    hideQuickBar();
    presentTool(u"organize"_s, u"organize"_s, localized(u"Organize Rules"_s), {680, 420}, {});
}

// Opens the sync window, with a drafted task where one can be worked out. Both folders must be
// given to be used; with just one of them, the call is treated as if neither had been passed.
void AppCoordinator::showFolderSync(const std::optional<QUrl>& source, const std::optional<QUrl>& destination)
{
    hideQuickBar();
    // The new task waits in the service, so a window that is already open
    // takes it as well as a new one.
    FolderSync& sync = FolderSync::shared();
    if (source && destination) {
        // The draft is stored before the window is presented, so a newly built window can find it
        // waiting.
        sync.setPendingNew(FolderSync::draft(source, destination));
    } else if (RuduzovaWindowController* front = frontRuduzova(); front && sync.tasks().isEmpty()) {
        RuduzovaModel& model = front->model();
        const QUrl first = model.pane(0).active().url();
        const QUrl second = model.pane(1).active().url();
        // Panes of the front window suggest a first task while no tasks exist. Both must be
        // visible, show folders rather than servers, and be local; otherwise the window opens
        // without a draft.
        if (model.showsTwoPanes() && model.remote(0).isFolder() && model.remote(1).isFolder() && first.isLocalFile()
            && second.isLocalFile())
            sync.setPendingNew(FolderSync::draft(first, second));
    }
    presentTool(u"folder-sync"_s, u"folder-sync"_s, localized(u"Folder Sync"_s), FolderSyncView::windowSize, {});
}

void AppCoordinator::showDeploys()
{
    hideQuickBar();
    presentTool(u"deploys"_s, u"deploys"_s, localized(u"Deploy Recipes"_s), {700, 420}, {});
}

void AppCoordinator::showBackups()
{
    hideQuickBar();
    presentTool(u"backups"_s, u"backups"_s, localized(u"Backup"_s), {740, 460}, {});
}

void AppCoordinator::showWorkspaces()
{
    hideQuickBar();
    QPointer<AppCoordinator> self(this);
    // This goes to ToolWindows directly instead of through presentTool, since the content is built
    // here with callbacks into the coordinator. They hold it weakly because the view may outlive
    // it.
    ToolWindows::present(u"workspaces"_s, localized(u"Workspaces"_s), {560, 380}, {},
                         [self](const ToolWindows::CloseAction&) -> QWidget* {
                             return new WorkspacesView(
                                 WorkspaceLibrary::shared(),
                                 [self](const WorkspaceSnapshot& snapshot, bool newWindow) {
                                     if (self)
                                         self->openWorkspace(snapshot, newWindow);
                                 },
                                 [self] {
                                     if (self)
                                         self->saveWorkspace();
                                 });
                         });
}

// Compares two text files in a window of their own, identified by the pair. The order is check,
// build the request, build the close guard, then present.
void AppCoordinator::showTextCompare(const QUrl& left, const QUrl& right)
{
    // Both files are read again even when their window is open: one that
    // became unreadable is reported instead of bringing the window forward.
    for (const QUrl& file : {left, right}) {
        // The left file is checked first and the first problem ends the call, so the user gets one
        // alert even when both files are unreadable.
        if (const auto problem = ToolViews::checkFile(u"textcompare"_s, file)) {
            presentAlert({TextFormat::format(localized(u"“%@” cannot be compared."_s), {toolSubjectName(file)}),
                          *problem,
                          {}});
            return;
        }
    }
    ToolViews::Request request{{left, right}, {}, {}, {}};
    // The maker's functions hold its model weakly; a model that is gone has
    // nothing unsaved.
    const std::shared_ptr<ToolViews::Request::UnsavedChanges> changes = request.unsavedChanges;
    QPointer<AppCoordinator> self(this);
    // The guard and the request share one object of functions. The guard is created before the
    // content exists, so it cannot copy the functions; it looks them up at closing time and tests
    // each one before calling it. Returning true lets the window close.
    auto guard = [self, changes] {
        if (!self || !changes->hasUnsavedChanges || !changes->hasUnsavedChanges())
            return true;
        const int answer = self->presentAlert({localized(u"Save changes before closing?"_s),
                                               localized(u"Some changes were not saved."_s),
                                               {localized(u"Save"_s), localized(u"Don't Save"_s), localized(u"Cancel"_s)}});
        // Answers follow the button order: 0 saves, 1 closes without saving. Cancel is 2, and it
        // shares the path of any other value, which keeps the window open.
        if (answer == 1)
            return true;
        if (answer != 0)
            return false;
        // The editor is flushed before either side is saved, so that text still held there is part
        // of what gets written.
        if (changes->flushEditor)
            changes->flushEditor();
        if (changes->saveLeft)
            changes->saveLeft();
        if (changes->saveRight)
            changes->saveRight();
        // A failed save keeps the window open.
        return !changes->hasUnsavedChanges();
    };
    const QString title = TextFormat::format(localized(u"Compare: %@ ↔ %@"_s), {toolSubjectName(left), toolSubjectName(right)});
    presentTool(ToolWindows::textCompareId(left, right), u"textcompare"_s, title, {1180, 720}, request, guard);
}

// Stores the layout of the key explorer window, or of the front one when a tool window has the
// keyboard. A cancelled prompt and a name that is blank after trimming both end quietly, with
// nothing stored.
void AppCoordinator::saveWorkspace()
{
    RuduzovaWindowController* target = keyRuduzova();
    if (!target)
        target = frontRuduzova();
    if (!target) {
        SystemBeep::beep();
        return;
    }
    WorkspaceLibrary& library = WorkspaceLibrary::shared();
    // The suggested number is the count of saved workspaces plus one: with three saved, the prompt
    // offers "Workspace 4".
    const QString proposed =
        TextFormat::format(localized(u"Workspace %ld"_s), {qint64(library.workspaces().size() + 1)});
    // The prompt is a replaceable function. While none is set, the call behaves as if the user had
    // cancelled.
    const std::optional<QString> typed = askWorkspaceName ? askWorkspaceName(proposed) : std::nullopt;
    if (!typed)
        return;
    const QString name = trimmedWorkspaceName(*typed);
    if (name.isEmpty())
        return;
    // The store is written first and the library takes over the list it returns. On an error the
    // library keeps its former list, so the views don't show a workspace that was not saved.
    auto stored = library.store().upsert(target->model().makeSnapshot(name));
    if (!stored) {
        presentAlert({stored.error().localizedDescription(), {}, {}});
        return;
    }
    library.setWorkspaces(*stored);
}

// Sends files to the folder in the front explorer window. False means there was no such window;
// true means one was found, not that the transfer has finished or succeeded.
bool AppCoordinator::transferToFrontRuduzova(const QList<QUrl>& urls, TransferKind kind)
{
    RuduzovaWindowController* front = frontRuduzova();
    if (!front)
        return false;
    RuduzovaModel& model = front->model();
    // With one visible pane the target is pane 0, whatever index the model still holds for the
    // active one. The chosen pane is then made active, so the user sees where the files go.
    const int pane = model.showsTwoPanes() ? model.activePaneIndex() : 0;
    const QUrl destination = model.pane(pane).active().url();
    model.setActivePaneIndex(pane);
    if (FileOperationsController* operations = model.fileOperations)
        operations->transfer(urls, kind, destination, false);
    return true;
}

// Adds the files before showing the panel; an empty list just shows it. The handler given to the
// panel reports false once the coordinator is gone.
void AppCoordinator::showShelf(const QList<QUrl>& adding)
{
    if (!adding.isEmpty())
        ShelfModel::shared().add(adding);
    QPointer<AppCoordinator> self(this);
    ShelfPanel::show([self](const QList<QUrl>& urls, TransferKind kind) {
        return self && self->transferToFrontRuduzova(urls, kind);
    });
}

void AppCoordinator::toggleShelf()
{
    QPointer<AppCoordinator> self(this);
    ShelfPanel::toggle([self](const QList<QUrl>& urls, TransferKind kind) {
        return self && self->transferToFrontRuduzova(urls, kind);
    });
}

void AppCoordinator::showActivity()
{
    presentTool(u"activity"_s, u"activity"_s, localized(u"Activity"_s), {720, 460}, {});
}

void AppCoordinator::showAbout()
{
    hideQuickBar();
    presentTool(u"about"_s, u"about"_s, localized(u"About Vorel Ruduzova"_s), {400, 560}, {});
}

void AppCoordinator::showWhatsNew(const QList<ReleaseNotes::Release>& releases)
{
    // Nothing opens when no release has an entry to show for the preferred languages, so callers
    // may pass any list without checking it first.
    if (WhatsNewView::entries(releases, ReleaseNotesResource::preferredLanguages()).isEmpty())
        return;
    ToolViews::Request request;
    request.releases = releases;
    presentTool(u"whatsnew"_s, u"whatsnew"_s, localized(u"What's New in Vorel Ruduzova"_s), {480, 440}, request);
}

void AppCoordinator::showReleaseNotes()
{
    hideQuickBar();
    const std::optional<ReleaseNotes> notes = ReleaseNotesResource::notes();
    if (!notes) {
        showWhatsNew({});
        return;
    }
    // Releases after the running version are left out, then the list is cut to the configured
    // length. A shorter list passes through whole, since mid() stops at its end.
    showWhatsNew(notes->releasesThrough(currentShortVersion()).mid(0, recentReleaseNotesShown));
}

// Compares two documents, preferring the selection in the key window when the model can make a
// pair of it. Otherwise the user is asked for files, in one or two steps.
void AppCoordinator::compareDocuments()
{
    if (RuduzovaWindowController* key = keyRuduzova()) {
        RuduzovaModel& model = key->model();
        const QList<FileItem> selected = model.pane(model.focusedPaneIndex()).active().selectedItems();
        if (const auto pair = model.compareDocumentsPartner(selected)) {
            showTextCompare(pair->first, pair->second);
            return;
        }
    }
    // A chooser that has been set replaces the system dialog. Either one must return an empty list
    // for a cancelled choice, because that is how the code below recognizes it.
    auto choose = chooseFiles ? chooseFiles
                              : [](const QString& title, const QString& message, bool multiple, const QString& near) {
        QFileDialog dialog(nullptr, title, ToolWindowKit::chooserFolder(near));
        dialog.setLabelText(QFileDialog::Accept, localized(u"Open"_s));
        dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        dialog.setWindowTitle(title);
        dialog.setToolTip(message);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedUrls() : QList<QUrl>{};
    };
    const QString title = localized(u"Compare Documents"_s);
    QList<QUrl> files = choose(
        title, localized(u"Choose the two text files to compare: the first is shown on the left, the second on the right."_s),
        true, {});
    // One chosen file leads to a second question for the right side; cancelling that drops the
    // whole comparison. With three files chosen, the first two are compared and the third is
    // ignored.
    if (files.size() == 1) {
        // Its title says what it asks for: the panel alone shows no message.
        const QString second = localized(u"Now choose the file for the right side."_s);
        // It opens where the first file is.
        const QList<QUrl> right = choose(second, second, false, files.first().toLocalFile());
        if (right.isEmpty())
            return;
        files.append(right.first());
    }
    if (files.size() >= 2)
        showTextCompare(files[0], files[1]);
}
