#pragma once
// The application's process-wide state that interface tests change, put
// back at a fixture's set-up to what a fresh process starts with: the
// explorer preferences and the current look as an empty settings file gives
// them (and that file left empty), an empty undo history, and no tool
// window that an earlier case left open. Every case of
// a test program runs in one process; the shared main empties the home and
// puts the environment back before each case (TestHome::reset).

#include "app/explorer/RuduzovaPreferences.h"
#include "app/fileops/FileUndo.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/platform/ToolWindows.h"
#include "core/platform/UserDefaults.h"
#include "tests/support/WaitUntil.h"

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

inline void undoHistory()
{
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

} // namespace FreshAppState
