#pragma once
// What the quick bar asks the application to carry out once the user
// confirms a row. Every operation but showRuduzova and hideQuickBar answers with a message
// (already translated) when the action could not be done; the quick bar
// then shows it and stays open. No message means done: the bar closes.
// Main thread only.

#include "core/commands/CommandDescriptor.h"
#include "core/search/SearchHit.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class RuduzovaWindowController;

class QuickBarActionHandler {
public:
    virtual ~QuickBarActionHandler() = default;

    // Folders in the front explorer, other items with their default
    // application; nothing when any of them has gone.
    virtual std::optional<QString> openSearchHits(const QList<SearchHit>& hits) = 0;
    // An absolute path (already expanded): a folder is shown, a file is shown
    // selected in its folder.
    virtual std::optional<QString> goToPath(const QString& path) = 0;
    virtual std::optional<QString> runCommand(const CommandDescriptor& command, const std::optional<QString>& argument,
                                              const QList<SearchHit>& selection) = 0;
    // `application`: a desktop entry's file.
    virtual std::optional<QString> launchApplication(const QUrl& application) = 0;
    virtual std::optional<QString> openItems(const QList<SearchHit>& hits, const QUrl& withApplication) = 0;
    // Brings an explorer window forward (a new one when none is open), on
    // the folder when one is given, and hides the quick bar.
    virtual RuduzovaWindowController* showRuduzova(const std::optional<QUrl>& at) = 0;
    // Closes the quick-bar panel.
    virtual void hideQuickBar() = 0;
};
