#pragma once
// The application's process-wide state that interface tests change, put
// back at a fixture's set-up to what a fresh process starts with: the
// explorer preferences and the current look as an empty settings file gives
// them (and that file left empty), an empty undo history, and no tool
// window that an earlier case left open; or put back at its tear-down: the
// windows a case opened closed, the shared lists it filled emptied. Every case of
// a test program runs in one process; the shared main empties the home and
// puts the environment back before each case (TestHome::reset).

#include "app/backup/Backups.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/explorer/WorkspaceLibrary.h"
#include "app/fileops/FileUndo.h"
#include "app/fileops/OperationCenter.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/platform/ToolWindows.h"
#include "app/release/AboutLinks.h"
#include "app/shelf/ShelfModel.h"
#include "app/shelf/ShelfPanel.h"
#include "app/sync/FolderSync.h"
#include "core/platform/UserDefaults.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QTest>

#include <initializer_list>

namespace FreshAppState {

inline void preferences()
{
    RuduzovaPreferences& preferences = RuduzovaPreferences::shared();
    preferences.setLayout(RuduzovaLayout::ruduzova);
    preferences.setStyle(RuduzovaStyle::macOS);
    preferences.setShowsHiddenFiles(false);
    preferences.setListThumbnails(true);
    preferences.setLastViewMode(FileViewMode::details);
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::macOS);
    for (const char* key : {RuduzovaPreferences::layoutKey, RuduzovaPreferences::styleKey,
                            RuduzovaPreferences::showsHiddenFilesKey, RuduzovaPreferences::listThumbnailsKey,
                            RuduzovaPreferences::viewModeKey})
        UserDefaults::standard().remove(QString::fromLatin1(key));
}

// Waits for the jobs an earlier case started to end first: a job that ends
// registers its undo step then, and would bring it into this case.
inline void undoHistory()
{
    VOREL_WAIT_UNTIL(!OperationCenter::shared().isBusy(), 30000);
    FileUndo::shared().manager().removeAllSteps();
}

// Closes the tool windows of these identifiers and waits until the registry
// has handed them back.
inline bool toolWindowsClosed(std::initializer_list<QString> ids)
{
    for (const QString& id : ids)
        ToolWindows::close(id);
    return QTest::qWaitFor([&] {
        for (const QString& id : ids)
            if (ToolWindows::window(id))
                return false;
        return true;
    }, vorelWaitMilliseconds(5000));
}

// Closes every tool window and sheet and the licences window, and empties
// and ends the file drawer: the drawer's window keeps the coordinator that
// first showed it, so the next case's coordinator makes its own. Then
// deletes what waits to be deleted later: a window of this case that went
// in the middle of the next one would take that case's window's activation.
inline void windowsClosed()
{
    ToolWindows::closeAll();
    if (QWidget* licences = AboutLinks::licensesWindow())
        licences->close();
    ShelfModel::shared().removeAll();
    delete ShelfPanel::window();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Empties the shared lists a case may fill: saved workspaces, folder sync
// tasks, and the tasks and checks handed over to the sync and backup windows.
inline void sharedListsEmptied()
{
    WorkspaceLibrary::shared().setWorkspaces({});
    for (const SyncTask& task : QList<SyncTask>(FolderSync::shared().tasks()))
        FolderSync::shared().remove(task.id);
    FolderSync::shared().setPendingNew(std::nullopt);
    FolderSync::shared().setPendingCheck(std::nullopt);
    Backups::shared().setPendingOpen(std::nullopt);
    Backups::shared().setPendingDraft(std::nullopt);
}

} // namespace FreshAppState
