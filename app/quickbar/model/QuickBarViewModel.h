#pragma once
// The state behind the quick bar: the typed query and what it shows (search
// results, applications, commands, a jump hint or the home list), the
// selection, the status line and the mode (the answer to the query, the
// actions for the selected hits, or the applications that can open them).
// One instance lives as long as the application; the panel draws it and
// writes the query and the selection back.
//
// Typing: ">" lists matching commands, "go:" shows where Return jumps, an
// empty query shows the home list, anything else shows up to four matching
// applications at once and, searchDelay after the last change, asks the
// search service for 200 hits. Every change cancels the search before it
// (also at the service); an answer is used only while its request is the
// current one (RequestGate).
//
// Home list: frequent folders (not the favourites), recent searches,
// favourite places and suggested commands, then the recently used files
// that still exist, checked on the thread pool and applied only while the
// home list they were asked for is still shown.
//
// Every effect (opening, jumping, running a command, launching) is asked of
// the QuickBarActionHandler; a message it answers is shown as the error
// status and the bar stays open, no message hides the bar.
//
// `selectionContext` holds the hits commands and actions apply to: it
// follows the selected hit rows in the search mode and is kept while a list
// without hits is shown (so hits can be chosen, then a ">" command typed).
// Main thread only.

#include "app/quickbar/AppEntry.h"
#include "app/quickbar/model/QuickBarKey.h"
#include "app/sidebar/SidebarModel.h"
#include "core/commands/CommandDescriptor.h"
#include "core/commands/CommandMatch.h"
#include "core/commands/CommandRegistry.h"
#include "core/commands/ListSelection.h"
#include "core/platform/CancelToken.h"
#include "core/platform/OneShot.h"
#include "core/search/RequestGate.h"
#include "core/search/SearchHit.h"
#include "core/search/SearchService.h"
#include "core/workspace/RuduzovaHandoff.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppCatalog;
class QuickBarActionHandler;

class QuickBarViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* recentSearchesKey = "quickBar.recentSearches";
    static constexpr int searchLimit = 200;
    static constexpr int appRowLimit = 4;
    static constexpr int frequentFolderRows = 4;
    static constexpr int recentSearchRows = 3;
    static constexpr int favoriteRows = 4;
    static constexpr int recentFilesAsked = 15;
    static constexpr int recentFileRows = 5;
    static constexpr int recentSearchesKept = 10;
    // The pause after the last change of the query before the search is sent.
    static inline std::chrono::milliseconds searchDelay{80};

    enum class Mode { search, actions, openWith };

    // The line under the list. The view chooses the words for all but
    // message and error, which carry their (translated) text.
    struct Status {
        enum class Kind { results, indexing, message, error, idle, searching, noMatches };

        Kind kind = Kind::idle;
        qint64 shown = 0; // results: hits delivered; indexing: items indexed so far
        qint64 total = 0; // results: matches known in all
        QString text{};   // message and error

        static Status results(qint64 shown, qint64 total) { return {Kind::results, shown, total, {}}; }
        static Status indexing(qint64 items) { return {Kind::indexing, items, 0, {}}; }
        static Status message(const QString& text) { return {Kind::message, 0, 0, text}; }
        static Status error(const QString& text) { return {Kind::error, 0, 0, text}; }
        static Status idle() { return {}; }
        static Status searching() { return {Kind::searching, 0, 0, {}}; }
        static Status noMatches() { return {Kind::noMatches, 0, 0, {}}; }

        bool operator==(const Status&) const = default;
    };

    // One row of the list; only the field of its kind is set.
    struct Row {
        enum class Kind { hit, app, command, recentFile, frequentFolder, recent, place };

        Kind kind = Kind::hit;
        SearchHit hit{};             // hit, recentFile, frequentFolder
        AppEntry app{};              // app
        CommandMatch match{};        // command
        CommandDescriptor command{}; // command
        QString text{};              // recent
        SidebarModel::Place place{}; // place

        static Row hitRow(const SearchHit& hit) { return withHit(Kind::hit, hit); }
        static Row recentFileRow(const SearchHit& hit) { return withHit(Kind::recentFile, hit); }
        static Row frequentFolderRow(const SearchHit& hit) { return withHit(Kind::frequentFolder, hit); }
        static Row appRow(const AppEntry& app);
        static Row commandRow(const CommandMatch& match, const CommandDescriptor& command);
        static Row recentRow(const QString& text);
        static Row placeRow(const SidebarModel::Place& place);

        // "hit:", "recentfile:" or "frequent:" and the hit's stable id;
        // "app:" and the desktop entry's path; "cmd:" and the command's id;
        // "recent:" and the text; "place:" and the place's id.
        QString id() const;
        // The hit of a hit, recent-file or frequent-folder row.
        std::optional<SearchHit> searchHit() const;

        bool operator==(const Row&) const = default;

    private:
        static Row withHit(Kind kind, const SearchHit& hit);
    };

    // Where the home list and the application rows come from. Empty members
    // stand for the application's own: AppCatalog::shared(), the sidebar's
    // favourites, the desktop's recent files and GIO's applications for a file.
    struct Sources {
        AppCatalog* catalog = nullptr;
        std::function<QList<SidebarModel::Place>()> favorites{};
        std::function<OneShot<QList<QUrl>>(int limit)> recentFiles{};
        std::function<QList<AppEntry>(const QUrl& toOpen)> applicationsToOpen{};
    };

    // Refreshes the application catalogue and builds the home list.
    explicit QuickBarViewModel(std::shared_ptr<SearchService> searchService, QObject* parent = nullptr);
    QuickBarViewModel(std::shared_ptr<SearchService> searchService, Sources sources, QObject* parent = nullptr);
    ~QuickBarViewModel() override;

    // Held weakly when it is a QObject; the application sets itself.
    void setHandler(QuickBarActionHandler* handler);
    QuickBarActionHandler* handler() const;

    // -- Published state
    const QString& query() const { return query_; }
    // A different text is handled as typed (unless a restore writes it).
    void setQuery(const QString& text);
    // The "search" link's text: the hits chosen earlier are forgotten first,
    // so that a link can never act on them.
    void setQueryFromLink(const QString& text);
    const QList<Row>& rows() const { return rows_; }
    const ListSelection& selection() const { return selection_; }
    // The view's pointer selection; the selection context follows it.
    void setSelection(const ListSelection& selection);
    const Status& status() const { return status_; }
    Mode mode() const { return mode_; }
    bool showsHome() const { return showsHome_; }

    const QList<SearchHit>& selectionContext() const { return selectionContext_; }
    const CommandRegistry& registry() const { return registry_; }
    qint64 homeGeneration() const { return homeGeneration_; }

    // -- Entry points
    // Before the panel shows: refreshes the catalogue and, with an empty
    // query in the search mode, rebuilds the home list.
    void prepareForShow();
    // Shows results handed back by an explorer window, without searching:
    // the hits with those of `selectedIDs` selected (the first row when none is).
    void restore(const QString& query, const QList<SearchHit>& hits, const QStringList& selectedIDs);
    void clearRecentSearches();
    // The hits of the selected rows, top to bottom.
    QList<SearchHit> selectedHits() const;

    // -- Keys and actions
    // Always consumed.
    bool handle(QuickBarKey key);
    // Return: carries out the row at the cursor (a "go:" query jumps).
    void submit();
    void run(const CommandMatch& match, const CommandDescriptor& command);
    // Ctrl+K: the actions for the selected hits, or back from them.
    void toggleActions();
    void leaveActionsMode();
    void enterOpenWithMode();
    // Escape: back from the actions or open-with list, else hides the bar.
    void cancel();
    // A message is shown as the error; none ends the action and hides the bar.
    void finish(const std::optional<QString>& error);
    // The results for an explorer window: the rows from before the actions
    // list (their hits, else the selection context) and the selected hits.
    RuduzovaHandoff makeHandoff() const;

Q_SIGNALS:
    void queryChanged();
    void rowsChanged();
    void selectionChanged();
    void statusChanged();
    void modeChanged();
    void showsHomeChanged();

private:
    struct SavedRows {
        QList<Row> rows;
        ListSelection selection;
        Status status;
    };

    void queryDidChange();
    void startSearch(const QString& text);
    void sendSearch(const QUuid& id, const QString& text);
    void applySearch(const QUuid& id, const SearchResult& result);
    void cancelSearch();
    void reloadHome();
    void applyRecentFiles(qint64 generation, const QList<SearchHit>& hits);
    Status indexStatus() const;
    void updateSelectionContext();

    void setRows(const QList<Row>& rows); // and a fresh selection
    void replaceRows(const QList<Row>& rows, const ListSelection& selection);
    void assignSelection(const ListSelection& selection);
    void setStatus(const Status& status);
    void setMode(Mode mode);
    void setShowsHome(bool shows);
    AppCatalog& catalog() const;
    void expand();
    void openHandoffInRuduzova();
    void rememberQuerySearch() const;

    std::shared_ptr<SearchService> searchService_;
    Sources sources_;
    QuickBarActionHandler* handler_ = nullptr;
    QPointer<QObject> handlerObject_;
    bool handlerIsObject_ = false;
    CommandRegistry registry_;

    QString query_;
    QList<Row> rows_;
    ListSelection selection_;
    Status status_;
    Mode mode_ = Mode::search;
    bool showsHome_ = false;

    QList<SearchHit> selectionContext_;
    RequestGate gate_;
    QTimer searchTimer_;
    QUuid pendingID_;
    QString pendingText_;
    std::optional<CancelToken> searchToken_;
    bool isRestoring_ = false;
    std::optional<SavedRows> rowsBeforeActions_;
    QList<Row> appRows_;
    QList<Row> homeRows_;
    QList<Row> recentFileRows_;
    qint64 homeGeneration_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // answers from other threads check it
};

// Puts a search text (blanks and tabs around it trimmed) first in the recent
// searches, dropping an entry equal to it but for letter case and keeping 10.
void rememberRecentSearch(const QString& text);
