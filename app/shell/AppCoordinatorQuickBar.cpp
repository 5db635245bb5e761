// The coordinator as the quick bar's action handler.
#include "app/shell/AppCoordinator.h"

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaTool.h"
#include "app/explorer/SnapshotGuard.h"
#include "app/fileops/ArchiveJob.h"
#include "app/explorer/FileOperationsController.h"
#include "app/fileops/FileUndo.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/ShownName.h"
#include "app/looks/OneLineText.h"
#include "core/filemodel/FolderContentsNotification.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "core/platform/AppPaths.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/recentfiles/RecentFiles.h"
#include "app/platform/ProgramLaunch.h"
#include "app/platform/ShowInFileManager.h"
#include "app/platform/SystemBeep.h"
#include "app/quickbar/DefaultPrograms.h"
#include "app/shell/AppMenuBar.h"
#include "core/transfer/FileActions.h"
#include "app/window/RuduzovaWindowController.h"
#include "app/looks/FolderChooserDialog.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

using namespace Qt::StringLiterals;

namespace {

// Follows links: a dangling link counts as missing. By the path's bytes, so
// that a name that is not UTF-8 is found.
bool quickBarItemExists(const QUrl& url)
{
    // An empty path counts as missing without asking the file system.
    const QByteArray path = LocalURL::path(url);
    return !path.isEmpty() && FileStat::of(path, true).has_value();
}

// For paths the user typed. Links are followed, so a link to a folder passes as a folder.
std::expected<FileStat, int> quickBarStat(const QString& path)
{
    return FileStat::of(FileOps::encodePath(path), true);
}

QString noLongerExistText()
{
    return localized(u"The selected items no longer exist."_s);
}

// Whether the command would change a backup snapshot or remove a folder
// holding snapshots: trashing such items, or an archive beside them.
bool snapshotChange(const CommandID& id, const QList<SearchHit>& selection)
{
    // Trashing changes the items themselves, so each one is tested, and a single protected item is
    // enough to refuse the whole command.
    if (id == CommandID::fileTrash)
        return std::any_of(selection.cbegin(), selection.cend(),
                           [](const SearchHit& hit) { return SnapshotGuard::protects(hit.fileURL); });
    if (id == CommandID::fileCompress)
        return std::any_of(selection.cbegin(), selection.cend(), [](const SearchHit& hit) {
            // The archive is written beside the item, so the folder around it is what matters:
            // /a/b/c.txt is tested as /a/b, with the file name and then the trailing slash taken
            // off.
            return SnapshotGuard::locksContents(hit.fileURL.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash));
        });
    return false;
}

// Starts the desktop entry through GIO, with the files when there are any.
void launchDesktopEntryWithGio(const QUrl& application, const QList<QUrl>& files)
{
    GDesktopAppInfo* entry = g_desktop_app_info_new_from_filename(LocalURL::path(application).constData());
    // GIO returns null for an entry it cannot use; nothing is started then, and there is no
    // reference to release.
    if (!entry)
        return;
    ProgramLaunch::withFiles(G_APP_INFO(entry), files);
    // The constructor handed over a reference that belongs to this function, so it is dropped once
    // the launch call has returned.
    g_object_unref(entry);
}

// An application's name as a file manager shows it: its file name without
// the ".desktop" extension.
QString desktopEntryShownName(const QUrl& application)
{
    QString name = QFileInfo(application.toLocalFile()).fileName();
    // Eight is the length of ".desktop": "org.example.Tool.desktop" becomes "org.example.Tool". A
    // name without the extension stays whole.
    if (name.endsWith(u".desktop"_s))
        name.chop(8);
    return name;
}

std::optional<QUrl> chooseFolderModally(const QString& prompt)
{
    FolderChooserDialog dialog(nullptr, prompt, {}, prompt);
    return dialog.choose();
}

} // namespace

std::optional<QString> AppCoordinator::noFolderShown(RuduzovaWindowController& controller) const
{
    const RuduzovaModel& model = controller.model();
    const int pane = model.focusedPaneIndex();
    if (model.shownPlace(pane) == RuduzovaModel::ShownPlace::folder)
        return std::nullopt;
    // Only a connected server has a folder to name in the message; without a connection the
    // general text below is used.
    if (const std::optional<RemoteConnection> server = model.remote(pane).connection)
        return localizedFormat(u"The active pane shows the server folder “%@”, not a folder on this computer."_s,
                               {oneLineText(ShownName::of(server->place()))});
    return localized(u"The active pane shows no folder on this computer."_s);
}

// Keeps the order of the hits and drops the missing ones, so callers act on what is left. Most of
// them test for an empty result themselves; compressSearchHits leaves that to the archive job's
// validation.
QList<QUrl> AppCoordinator::existingItems(const QList<SearchHit>& hits) const
{
    QList<QUrl> urls;
    for (const SearchHit& hit : hits)
        if (quickBarItemExists(hit.fileURL))
            urls.append(hit.fileURL);
    return urls;
}

// All or nothing, unlike the commands that use existingItems: every hit is checked before the
// first one opens. With one of three hits missing, nothing opens and the message names that one.
std::optional<QString> AppCoordinator::openSearchHits(const QList<SearchHit>& hits)
{
    QStringList missing;
    for (const SearchHit& hit : hits)
        if (!quickBarItemExists(hit.fileURL))
            missing.append(hit.displayName);
    if (!missing.isEmpty())
        return TextFormat::format(localized(u"Moved or deleted: %@. Search again or open the folder."_s),
                                  {missing.join(u", "_s)});
    for (const SearchHit& hit : hits) {
        // Each folder goes to the front window's active tab, so with several folders the last one
        // stays on screen. Other items open in their default applications.
        if (hit.kind == ItemKind::folder)
            showRuduzova(hit.fileURL);
        else if (openWithDefaultApplication)
            openWithDefaultApplication({hit.fileURL});
        else
            DefaultPrograms::open({hit.fileURL});
    }
    return std::nullopt;
}

std::optional<QString> AppCoordinator::goToPath(const QString& path)
{
    // A relative path would be looked up from the process's working directory, which means nothing
    // to the user. A leading "~" has to be expanded by the caller, as runCommand does.
    if (!path.startsWith(u'/'))
        return localized(u"Enter an absolute path, e.g. go:~/Documents"_s);
    const std::expected<FileStat, int> found = quickBarStat(path);
    if (!found)
        return TextFormat::format(localized(u"No such folder: %@"_s), {path});
    if (found->isDirectory()) {
        showRuduzova(QUrl::fromLocalFile(path));
        return std::nullopt;
    }
    // The window is fetched without a folder, so the file's parent is shown together with the
    // selection in one step.
    RuduzovaWindowController* window = showRuduzova(std::nullopt);
    const QString standardized = QDir::cleanPath(path);
    window->model().showFolder(QUrl::fromLocalFile(QFileInfo(standardized).path()), QSet<QString>{standardized});
    return std::nullopt;
}

bool AppCoordinator::confirmDangerousCommand(const CommandDescriptor& command, const QList<SearchHit>& selection)
{
    QStringList paths;
    for (const SearchHit& hit : selection)
        paths.append(hit.fileURL.toLocalFile());
    // The answer is the index of the button, so 0 is Continue; any other value counts as a
    // refusal.
    const int answer = presentAlert(
        {localized(command.title), paths.join(u'\n'), {localized(u"Continue"_s), localized(u"Cancel"_s)}});
    return answer == 0;
}

// Two gates come before any action: the snapshot check, then the question for destructive
// commands, so the user is not asked about something that would be refused anyway. After them the
// id is compared branch by branch. A returned text is the message to show; none means there is
// nothing to report.
std::optional<QString> AppCoordinator::runCommand(const CommandDescriptor& command,
                                                  const std::optional<QString>& argument,
                                                  const QList<SearchHit>& selection)
{
    // Backup snapshots, and the folders that hold them, stay as the panes keep them.
    if (snapshotChange(command.id, selection)) {
        SystemBeep::beep();
        return SnapshotGuard::reason();
    }
    if (command.dangerLevel == DangerLevel::destructive && !confirmDangerousCommand(command, selection))
        return localized(u"Cancelled."_s);

    const CommandID& id = command.id;
    if (id == CommandID::fileOpen)
        return openSearchHits(selection);
    if (id == CommandID::ruduzovaOpen) {
        showRuduzova(std::nullopt);
        return std::nullopt;
    }
    if (id == CommandID::ruduzovaOpenSplit || id == CommandID::ruduzovaToggleOrientation) {
        RuduzovaModel& model = showRuduzova(std::nullopt)->model();
        // Opening a split always gives the horizontal mode. Toggling turns horizontal into
        // vertical and every other mode into horizontal.
        if (id == CommandID::ruduzovaOpenSplit)
            model.setSplitMode(SplitMode::horizontal);
        else
            model.setSplitMode(model.splitMode() == SplitMode::horizontal ? SplitMode::vertical : SplitMode::horizontal);
        return std::nullopt;
    }
    if (id == CommandID::ruduzovaNewWindow) {
        hideQuickBar();
        // makeRuduzovaWindow only builds the window and adds it to the list, so it has to be shown
        // here.
        makeRuduzovaWindow()->showAndActivate();
        return std::nullopt;
    }
    if (id == CommandID::folderOpenDownloads) {
        showRuduzova(QUrl::fromLocalFile(AppPaths::downloads()));
        return std::nullopt;
    }
    // The path is expanded against the home folder first, because goToPath accepts absolute paths
    // only. A missing argument is passed on as an empty string.
    if (id == CommandID::navigationGo)
        return goToPath(PathExpander::expand(argument.value_or(QString()), AppPaths::home()));
    if (id == CommandID::folderNew)
        return newFolderFromQuickBar(argument);
    // The paths are copied as text, one per line in the order of the selection, with no check that
    // the items still exist.
    if (id == CommandID::fileCopyPath) {
        QStringList paths;
        for (const SearchHit& hit : selection)
            paths.append(hit.fileURL.toLocalFile());
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(paths.join(u'\n'));
        return std::nullopt;
    }
    if (id == CommandID::fileReveal) {
        const QList<QUrl> items = existingItems(selection);
        if (items.isEmpty())
            return noLongerExistText();
        if (revealItems)
            revealItems(items);
        else
            showItemsInFileManager(items);
        return std::nullopt;
    }
    if (id == CommandID::workspaceCompare) {
        RuduzovaWindowController* window = showRuduzova(std::nullopt);
        openTool(RuduzovaTool{RuduzovaTool::CompareFolders{}}, window);
        return std::nullopt;
    }
    if (id == CommandID::toolsFindDuplicates) {
        std::optional<QUrl> folder;
        // The first folder in the selection wins: for a file, folder A and folder B, the search
        // runs in A.
        for (const SearchHit& hit : selection) {
            if (hit.kind == ItemKind::folder) {
                folder = hit.fileURL;
                break;
            }
        }
        RuduzovaWindowController* window = frontRuduzova();
        // With no folder selected, the active tab's folder is used, which needs a window on
        // screen. noFolderShown is asked before the tab's URL is read, since the pane may be
        // showing a server or a terminal instead of that folder.
        if (!folder) {
            window = showRuduzova(std::nullopt);
            if (std::optional<QString> why = noFolderShown(*window))
                return why;
            folder = activeTab(*window)->url();
        }
        // Reached without a window only when the folder came from the selection and no explorer is
        // open; the tool still needs a window to act for.
        if (!window)
            window = showRuduzova(std::nullopt);
        openTool(RuduzovaTool{RuduzovaTool::FindDuplicates{*folder}}, window);
        return std::nullopt;
    }
    if (id == CommandID::serverConnect) {
        // The tool opens on behalf of a window, so one is made when none is open.
        RuduzovaWindowController* window = frontRuduzova();
        if (!window)
            window = makeRuduzovaWindow();
        openTool(RuduzovaTool{RuduzovaTool::ConnectToServer{}}, window);
        return std::nullopt;
    }
    if (id == CommandID::workspaceManage) {
        showWorkspaces();
        return std::nullopt;
    }
    if (id == CommandID::toolsOrganize) {
        showOrganizeRules();
        return std::nullopt;
    }
    if (id == CommandID::toolsFolderSync) {
        showFolderSync(std::nullopt, std::nullopt);
        return std::nullopt;
    }
    if (id == CommandID::toolsBackup) {
        showBackups();
        return std::nullopt;
    }
    if (id == CommandID::toolsDeploy) {
        showDeploys();
        return std::nullopt;
    }
    if (id == CommandID::serverSftp) {
        addServer();
        return std::nullopt;
    }
    if (id == CommandID::shelfToggle) {
        toggleShelf();
        return std::nullopt;
    }
    if (id == CommandID::settingsOpen) {
        // Uses the handler installed on the menu bar, so the quick bar and the menu lead to the
        // same place; without a handler it beeps.
        if (menuBar_ && menuBar_->onSettings)
            menuBar_->onSettings();
        else
            SystemBeep::beep();
        return std::nullopt;
    }
    if (id == CommandID::historyClear) {
        quickBarModel().clearRecentSearches();
        return std::nullopt;
    }
    if (id == CommandID::fileOpenWith)
        // The quick bar shows its own open-with list.
        return std::nullopt;
    if (id == CommandID::fileCopyTo)
        return moveHere(TransferKind::copy, selection, argument);
    if (id == CommandID::fileMoveTo)
        return moveHere(TransferKind::move, selection, argument);
    if (id == CommandID::fileCompress)
        return compressSearchHits(selection);
    if (id == CommandID::fileTrash)
        return trashSearchHits(selection);
    // Reached when no branch above took the id, so a new command needs its own branch before this
    // line.
    return TextFormat::format(localized(u"Unknown command: %@"_s), {id.rawValue});
}

// Does not make a window when none is open, because the folder belongs in an active pane the user
// has already chosen; the message asks for a window instead.
std::optional<QString> AppCoordinator::newFolderFromQuickBar(const std::optional<QString>& name)
{
    RuduzovaWindowController* window = frontRuduzova();
    if (!window)
        return localized(u"Open an explorer window first; the folder is created in its active pane."_s);
    if (std::optional<QString> why = noFolderShown(*window))
        return why;
    // A text from createNewFolder means failure and goes back to the quick bar. The window comes
    // forward only after the folder has been made.
    if (auto message = activeTab(*window)->createNewFolder(name))
        return message;
    window->showAndActivate();
    return std::nullopt;
}

// The destination is either the typed argument or, without one, a folder picked in a panel.
// Missing items are dropped first, so the panel does not open when nothing is left to transfer.
std::optional<QString> AppCoordinator::moveHere(TransferKind kind, const QList<SearchHit>& selection,
                                                const std::optional<QString>& argument)
{
    const QList<QUrl> items = existingItems(selection);
    if (items.isEmpty())
        return noLongerExistText();
    QUrl destination;
    if (argument) {
        const QString path = PathExpander::expand(*argument, AppPaths::home());
        // The test for a value comes first, so the result is read only after a successful lookup.
        // A path that leads to a file gets the same message as one that does not exist.
        if (const auto found = quickBarStat(path); !found || !found->isDirectory())
            return TextFormat::format(localized(u"No such folder: %@"_s), {path});
        destination = QUrl::fromLocalFile(path);
    } else {
        // The quick bar is put away before the folder panel opens, as the panel blocks until it is
        // answered.
        hideQuickBar();
        const QString prompt = localized(kind == TransferKind::move ? u"Move Here"_s : u"Copy Here"_s);
        const std::optional<QUrl> chosen = chooseFolder ? chooseFolder(prompt) : chooseFolderModally(prompt);
        // Cancelling is not an error: nothing is transferred and no message is returned.
        if (!chosen || chosen->isEmpty())
            return std::nullopt;
        destination = *chosen;
    }
    // The destination is opened first, and the transfer then runs through that window's own file
    // operations.
    RuduzovaWindowController* window = showRuduzova(destination);
    // This local pointer hides the coordinator's member of the same name, which is the operation
    // center. Without a controller no transfer starts.
    if (FileOperationsController* operations = window->model().fileOperations)
        operations->transfer(items, kind, destination, false);
    return std::nullopt;
}

std::optional<QString> AppCoordinator::compressSearchHits(const QList<SearchHit>& hits)
{
    const QList<QUrl> items = existingItems(hits);
    // The filtered list goes to validation even when it is empty; a refusal is returned as the
    // message and no job is made.
    if (auto refusal = ArchiveJob::validate(items))
        return refusal;
    operations->startArchiveJob(std::make_shared<ArchiveJob>(items));
    return std::nullopt;
}

// The answer only says whether the work could begin. The trashing runs on a pool thread, and its
// failures are reported later in an alert rather than through the return value.
std::optional<QString> AppCoordinator::trashSearchHits(const QList<SearchHit>& selection)
{
    const QList<QUrl> items = existingItems(selection);
    if (items.isEmpty())
        return noLongerExistText();
    // The worker only carries this pointer along; it is tested and used on the main thread, where
    // the coordinator lives.
    QPointer<AppCoordinator> self(this);
    QThreadPool::globalInstance()->start([self, items] {
        FileActionOutcome outcome = FileActions::trash(items);
        // Queued to the application object, so the folder notice, the undo entry and the alert run
        // on the main thread. The application is the target rather than the coordinator, so the
        // result is handled even when the coordinator has gone.
        QMetaObject::invokeMethod(
            qApp,
            [self, items, outcome = std::move(outcome)] {
                // One parent is added per item, so three items from the same folder list it three
                // times. The notice goes out even after failures, since some of the items may have
                // moved.
                QList<QUrl> parents;
                for (const QUrl& item : items)
                    parents.append(QUrl::fromLocalFile(QFileInfo(item.toLocalFile()).path()));
                notifyFolderContentsChanged(parents, {});
                // Only the items that reached the Trash are registered, so after a partial failure
                // undo covers just those.
                if (!outcome.trashed.isEmpty())
                    FileUndo::shared().registerTrash(outcome.trashed, localized(u"Move to Trash"_s));
                if (!outcome.failed.isEmpty()) {
                    // The title counts all failures, while the text gives the first error only:
                    // with two of five items failing, it says 2 and explains the first.
                    const Alert alert{localizedFormat(u"%ld items could not be moved to the Trash"_s,
                                                      {qint64(outcome.failed.size())}),
                                      outcome.failed.first().error.localizedDescription(),
                                      {}};
                    // Without the coordinator its alert hook is gone too, so the failure is shown
                    // by the default alert.
                    if (self)
                        self->presentAlert(alert);
                    else
                        presentAlertModally(alert);
                }
                // Comes last, once the notice, the undo entry and any alert are done. The pointer
                // is tested again because a modal alert runs its own event loop, during which the
                // coordinator may go.
                if (self && self->onQuickBarTrashEnded)
                    self->onQuickBarTrashEnded();
            },
            Qt::QueuedConnection);
    });
    return std::nullopt;
}

std::optional<QString> AppCoordinator::launchApplication(const QUrl& application)
{
    // The desktop entry can no longer be read at this point, so the message takes the name from
    // its file name.
    if (!quickBarItemExists(application))
        return TextFormat::format(localized(u"“%@” is no longer installed."_s),
                                  {desktopEntryShownName(application)});
    // Counted before the start, so the count records the user's choice whatever comes of the
    // launch.
    if (recordLaunch)
        recordLaunch(application);
    if (launchDesktopEntry)
        launchDesktopEntry(application, {});
    else
        launchDesktopEntryWithGio(application, {});
    return std::nullopt;
}

std::optional<QString> AppCoordinator::openItems(const QList<SearchHit>& hits, const QUrl& withApplication)
{
    // Missing items drop out without a message unless none is left. The launch count and the
    // recent files are touched only after that check, and only the remaining items are noted and
    // handed to the application.
    const QList<QUrl> items = existingItems(hits);
    if (items.isEmpty())
        return noLongerExistText();
    if (recordLaunch)
        recordLaunch(withApplication);
    RecentFiles::noteOpenedInBackground(items);
    if (launchDesktopEntry)
        launchDesktopEntry(withApplication, items);
    else
        launchDesktopEntryWithGio(withApplication, items);
    return std::nullopt;
}
