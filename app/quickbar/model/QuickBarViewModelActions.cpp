// The quick bar's keys and what they carry out: Return, the actions list,
// the open-with list, Escape and the handoff to an explorer window.
#include "app/quickbar/model/QuickBarViewModel.h"

#include "app/explorer/RuduzovaModel.h"
#include "app/localization/Localization.h"
#include "app/quickbar/AppCatalog.h"
#include "app/quickbar/QuickBarActionHandler.h"
#include "app/window/RuduzovaWindowController.h"
#include "core/commands/BuiltinCommands.h"
#include "core/commands/IntentResolver.h"
#include "core/localization/TextFormat.h"

using namespace Qt::StringLiterals;

bool QuickBarViewModel::handle(QuickBarKey key)
{
    switch (key) {
    case QuickBarKey::moveUp:
    case QuickBarKey::moveDown:
    case QuickBarKey::extendUp:
    case QuickBarKey::extendDown: {
        // Works on a copy, so that assignSelection can compare old with new, signal a change and
        // update the context.
        ListSelection moved = selection_;
        moved.move(key == QuickBarKey::moveUp || key == QuickBarKey::extendUp ? -1 : 1,
                   key == QuickBarKey::extendUp || key == QuickBarKey::extendDown);
        assignSelection(moved);
        break;
    }
    case QuickBarKey::submit:
        submit();
        break;
    case QuickBarKey::expand:
        expand();
        break;
    case QuickBarKey::toggleActions:
        toggleActions();
        break;
    case QuickBarKey::cancel:
        cancel();
        break;
    }
    return true;
}

// Stores the text of a plain search; a command, a "go:" path or an empty query adds nothing to the
// recent searches.
void QuickBarViewModel::rememberQuerySearch() const
{
    const QuickBarIntent intent = IntentResolver::resolve(query_);
    if (intent.kind == QuickBarIntent::Kind::search)
        rememberRecentSearch(intent.text);
}

// Callers must have checked handler() first, as it is dereferenced here. When no window comes
// back, the handoff is dropped.
void QuickBarViewModel::openHandoffInRuduzova()
{
    const RuduzovaHandoff handoff = makeHandoff();
    if (RuduzovaWindowController* window = handler()->showRuduzova(std::nullopt))
        window->model().openHandoff(handoff);
}

// The handoff has to be made before finish, which can leave the actions list and so discard the
// saved rows that makeHandoff reads.
void QuickBarViewModel::expand()
{
    if (!handler())
        return;
    openHandoffInRuduzova();
    rememberQuerySearch();
    finish(std::nullopt);
}

void QuickBarViewModel::submit()
{
    QuickBarActionHandler* actions = handler();
    if (!actions)
        return;
    const QuickBarIntent intent = IntentResolver::resolve(query_);
    // A "go:" query has no rows, so it is handled before the cursor is looked at. In the other
    // modes Return belongs to the row.
    if (intent.kind == QuickBarIntent::Kind::navigate && mode_ == Mode::search) {
        finish(actions->goToPath(intent.text));
        return;
    }
    // An empty list may have no cursor, and then Return does nothing.
    if (!selection_.cursor || *selection_.cursor < 0 || *selection_.cursor >= rows_.size())
        return;
    // A copy, because the calls below can replace `rows_`: setQuery does so while its argument
    // still refers to the row's text.
    const Row row = rows_[*selection_.cursor];
    switch (row.kind) {
    case Row::Kind::app:
        // The same kind of row has two meanings: in the open-with list it opens the chosen hits
        // with that application, elsewhere it launches the application itself.
        if (mode_ == Mode::openWith) {
            finish(actions->openItems(selectionContext_, row.app.url));
        } else {
            const std::optional<QString> error = actions->launchApplication(row.app.url);
            if (!error)
                rememberQuerySearch();
            finish(error);
        }
        break;
    case Row::Kind::command:
        run(row.match, row.command);
        break;
    case Row::Kind::recent:
        // Acts as if the text had been typed, so a new search starts and the bar stays open.
        setQuery(row.text);
        break;
    case Row::Kind::place:
        finish(actions->goToPath(row.place.url.toLocalFile()));
        break;
    case Row::Kind::hit:
    case Row::Kind::recentFile:
    case Row::Kind::frequentFolder: {
        // Opens the whole selection, not just the row at the cursor. The search is remembered only
        // when opening succeeded.
        const std::optional<QString> error = actions->openSearchHits(selectedHits());
        if (!error)
            rememberQuerySearch();
        finish(error);
        break;
    }
    }
}

void QuickBarViewModel::run(const CommandMatch& match, const CommandDescriptor& command)
{
    // Whether hits are chosen is judged by the context, not by the selected row, which is the
    // command itself. A command that cannot run leaves a message in the status line and the bar
    // open.
    const CommandResolution resolution = registry_.resolve(match, !selectionContext_.isEmpty());
    switch (resolution.kind) {
    case CommandResolution::Kind::needsArgument:
    case CommandResolution::Kind::unexpectedArgument:
        setStatus(Status::message(TextFormat::format(localized(u"Usage: %@"_s), {resolution.usage})));
        return;
    case CommandResolution::Kind::needsSelection:
        setStatus(Status::message(localized(u"Select a search result first, then use this command."_s)));
        return;
    case CommandResolution::Kind::ready:
        break;
    }
    // Leads to another list instead of an effect, so it is handled before the handler is needed
    // and without finish.
    if (command.id == CommandID::fileOpenWith) {
        enterOpenWithMode();
        return;
    }
    QuickBarActionHandler* actions = handler();
    if (!actions)
        return;
    // With hits chosen, the results go along to the window; without them the command takes the
    // ordinary path below.
    if (command.id == CommandID::ruduzovaOpen && !selectionContext_.isEmpty()) {
        openHandoffInRuduzova();
        finish(std::nullopt);
        return;
    }
    finish(actions->runCommand(command, resolution.argument, selectionContext_));
}

void QuickBarViewModel::toggleActions()
{
    if (mode_ != Mode::search) {
        leaveActionsMode();
        return;
    }
    if (selectedHits().isEmpty())
        return;
    // Saved before mode, rows and status change, so that leaving brings back the exact list,
    // cursor and status line.
    rowsBeforeActions_ = SavedRows{rows_, selection_, status_};
    setMode(Mode::actions);
    QList<Row> rows;
    for (const CommandID& id : BuiltinCommands::selectionActionCommands())
        if (const std::optional<CommandDescriptor> descriptor = registry_.descriptor(id))
            rows.append(Row::commandRow(CommandMatch{id, std::nullopt, 0}, *descriptor));
    setRows(rows);
    setStatus(Status::message(TextFormat::format(localized(u"Actions for %ld selected item(s)"_s),
                                                 {qint64(selectionContext_.size())})));
}

void QuickBarViewModel::leaveActionsMode()
{
    if (!rowsBeforeActions_)
        return;
    const SavedRows saved = *rowsBeforeActions_;
    rowsBeforeActions_.reset();
    // Done while the mode is not yet search, so updateSelectionContext leaves the context
    // untouched and the hits stay chosen.
    replaceRows(saved.rows, saved.selection);
    setStatus(saved.status);
    setMode(Mode::search);
}

void QuickBarViewModel::enterOpenWithMode()
{
    if (selectionContext_.isEmpty())
        return;
    const SearchHit first = selectionContext_.first();
    // Coming from the actions list, the rows saved there are kept, so Escape leads straight back
    // to the results. Coming from a typed command, the command list is saved.
    if (!rowsBeforeActions_)
        rowsBeforeActions_ = SavedRows{rows_, selection_, status_};
    setMode(Mode::openWith);
    // The first hit alone decides which applications are offered, though submit then passes all
    // the chosen hits to the one picked.
    const QList<AppEntry> apps = sources_.applicationsToOpen ? sources_.applicationsToOpen(first.fileURL)
                                                             : AppCatalog::applications(first.fileURL);
    QList<Row> rows;
    for (const AppEntry& app : apps)
        rows.append(Row::appRow(app));
    setRows(rows);
    setStatus(Status::message(TextFormat::format(
        localized(rows.isEmpty() ? u"No app can open “%@”."_s : u"Open “%@” with…"_s), {first.displayName})));
}

void QuickBarViewModel::cancel()
{
    if (mode_ != Mode::search) {
        leaveActionsMode();
        return;
    }
    if (QuickBarActionHandler* actions = handler())
        actions->hideQuickBar();
}

void QuickBarViewModel::finish(const std::optional<QString>& error)
{
    if (error) {
        // Mode and rows stay as they are, so the user can choose another row and try again.
        setStatus(Status::error(*error));
        return;
    }
    // The search list is restored before hiding, so the bar does not open on an old actions list
    // next time.
    if (mode_ != Mode::search)
        leaveActionsMode();
    if (QuickBarActionHandler* actions = handler())
        actions->hideQuickBar();
}

RuduzovaHandoff QuickBarViewModel::makeHandoff() const
{
    // In the actions or open-with list the visible rows hold no search hits, so the saved ones are
    // read: 20 results with 2 chosen give 20 hits and 2 selected ids.
    const QList<Row>& source = rowsBeforeActions_ ? rowsBeforeActions_->rows : rows_;
    QList<SearchHit> hits;
    for (const Row& row : source)
        if (std::optional<SearchHit> hit = row.searchHit())
            hits.append(*hit);
    // Happens when a command was typed after choosing hits: the list shows commands alone, so the
    // 3 hits chosen before are both the results and the selection.
    if (hits.isEmpty())
        hits = selectionContext_;
    QStringList selectedIDs;
    for (const SearchHit& hit : selectionContext_)
        selectedIDs.append(hit.stableID);
    return RuduzovaHandoff{query_, hits, selectedIDs};
}
