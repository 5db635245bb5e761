// The quick bar's state: rows, the query and its search, the home list.
#include "app/quickbar/model/QuickBarViewModel.h"

#include "app/localization/Localization.h"
#include "app/quickbar/AppCatalog.h"
#include "app/quickbar/QuickBarActionHandler.h"
#include "app/search/MetadataQueries.h"
#include "core/commands/BuiltinCommands.h"
#include "core/commands/IntentResolver.h"
#include "core/commands/QueryText.h"
#include "core/localization/TextFormat.h"
#include "core/platform/Threading.h"
#include "core/platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>

using namespace Qt::StringLiterals;

namespace {

// Paths are compared as text: cleanPath drops a trailing slash and resolves "." and "..", so
// "/a/b/" and "/a/./b" both become "/a/b". Symbolic links are not followed. The filters for
// favourites and application hits both go through here, so the two sides of a comparison have the
// same form.
QString quickBarStandardPath(const QUrl& url)
{
    return QDir::cleanPath(url.toLocalFile());
}

// An engine failure passes on the engine's own message, a platform error its localized
// description. A failure that is neither type gives an empty text.
QString quickBarSearchFailureText(const SearchFailure& failure)
{
    if (const auto* error = std::get_if<SearchError>(&failure)) {
        switch (error->kind) {
        case SearchError::Kind::indexNotReady:
            return localized(u"The search index is still being built."_s);
        case SearchError::Kind::timedOut:
            return localized(u"The search took too long. Try a more specific search."_s);
        case SearchError::Kind::unsupportedScope:
            return localized(u"The search engine cannot search this place."_s);
        case SearchError::Kind::engineFailure:
            return error->message;
        }
    }
    if (const auto* error = std::get_if<PlatformError>(&failure))
        return error->localizedDescription();
    return {};
}

// Newest first, because rememberRecentSearch prepends. A key that was never written reads as an
// empty list.
QStringList storedRecentSearches()
{
    return UserDefaults::standard()
        .stringListValue(QString::fromLatin1(QuickBarViewModel::recentSearchesKey))
        .value_or(QStringList());
}

} // namespace

// ---- Rows

QuickBarViewModel::Row QuickBarViewModel::Row::withHit(Kind kind, const SearchHit& hit)
{
    Row row;
    row.kind = kind;
    row.hit = hit;
    return row;
}

QuickBarViewModel::Row QuickBarViewModel::Row::appRow(const AppEntry& app)
{
    Row row;
    row.kind = Kind::app;
    row.app = app;
    return row;
}

QuickBarViewModel::Row QuickBarViewModel::Row::commandRow(const CommandMatch& match, const CommandDescriptor& command)
{
    Row row;
    row.kind = Kind::command;
    row.match = match;
    row.command = command;
    return row;
}

QuickBarViewModel::Row QuickBarViewModel::Row::recentRow(const QString& text)
{
    Row row;
    row.kind = Kind::recent;
    row.text = text;
    return row;
}

QuickBarViewModel::Row QuickBarViewModel::Row::placeRow(const SidebarModel::Place& place)
{
    Row row;
    row.kind = Kind::place;
    row.place = place;
    return row;
}

// The prefix keeps rows of different kinds apart when they share a hit: stable id 7 gives "hit:7"
// for a search result and "recentfile:7" for a recent file.
QString QuickBarViewModel::Row::id() const
{
    switch (kind) {
    case Kind::hit:
        return u"hit:"_s + hit.stableID;
    case Kind::recentFile:
        return u"recentfile:"_s + hit.stableID;
    case Kind::frequentFolder:
        return u"frequent:"_s + hit.stableID;
    case Kind::app:
        return u"app:"_s + app.url.path();
    case Kind::command:
        return u"cmd:"_s + command.id.rawValue;
    case Kind::recent:
        return u"recent:"_s + text;
    case Kind::place:
        return u"place:"_s + place.id();
    }
    return {};
}

// Decided by the kind and not by the field, since an app or command row also has a
// default-constructed `hit` that must not pass for a chosen file.
std::optional<SearchHit> QuickBarViewModel::Row::searchHit() const
{
    if (kind == Kind::hit || kind == Kind::recentFile || kind == Kind::frequentFolder)
        return hit;
    return std::nullopt;
}

// ---- The model

QuickBarViewModel::QuickBarViewModel(std::shared_ptr<SearchService> searchService, QObject* parent)
    : QuickBarViewModel(std::move(searchService), Sources(), parent)
{
}

// The home list is built inside the constructor, before anyone can connect to the signals, so a
// view has to read the getters once after construction.
QuickBarViewModel::QuickBarViewModel(std::shared_ptr<SearchService> searchService, Sources sources, QObject* parent)
    : QObject(parent)
    , searchService_(std::move(searchService))
    , sources_(std::move(sources))
    , registry_(BuiltinCommands::all())
{
    searchTimer_.setSingleShot(true);
    // The id and text are read when the timer fires, not when it is started. With a delay of 80
    // ms, changes at 0 and 50 ms lead to one search at about 130 ms, for the second text.
    connect(&searchTimer_, &QTimer::timeout, this, [this] { sendSearch(pendingID_, pendingText_); });
    catalog().refreshIfNeeded();
    reloadHome();
}

// A search in flight is told to stop. An answer already queued for the main thread finds `alive_`
// expired, since that member goes with the model.
QuickBarViewModel::~QuickBarViewModel()
{
    if (searchToken_)
        searchToken_->cancel();
}

void QuickBarViewModel::setHandler(QuickBarActionHandler* handler)
{
    handler_ = handler;
    // A handler that is not a QObject leaves the QPointer null, the same as one that was
    // destroyed. `handlerIsObject_` records which case applies, so handler() can tell them apart.
    handlerObject_ = dynamic_cast<QObject*>(handler);
    handlerIsObject_ = handlerObject_ != nullptr;
}

// Returns null once a QObject handler has been destroyed. Any other handler comes back as the raw
// pointer and must therefore outlive its use here.
QuickBarActionHandler* QuickBarViewModel::handler() const
{
    if (handlerIsObject_ && !handlerObject_)
        return nullptr;
    return handler_;
}

AppCatalog& QuickBarViewModel::catalog() const
{
    return sources_.catalog ? *sources_.catalog : AppCatalog::shared();
}

void QuickBarViewModel::setQuery(const QString& text)
{
    if (text == query_)
        return;
    query_ = text;
    // Listeners hear of the new text before queryDidChange replaces the rows, so in a directly
    // connected slot rows() still belongs to the old query.
    Q_EMIT queryChanged();
    if (!isRestoring_)
        queryDidChange();
}

void QuickBarViewModel::setQueryFromLink(const QString& text)
{
    // Needs its own step because a query that lists no hits, such as a ">" command, would leave
    // the earlier context in place. It also takes effect when the text equals the current query
    // and setQuery returns at once.
    selectionContext_.clear();
    setQuery(text);
}

void QuickBarViewModel::setSelection(const ListSelection& selection)
{
    assignSelection(selection);
}

// The context is recomputed even when the selection is unchanged, and after the signal: a directly
// connected slot still reads the old selectionContext().
void QuickBarViewModel::assignSelection(const ListSelection& selection)
{
    const bool changed = selection != selection_;
    selection_ = selection;
    if (changed)
        Q_EMIT selectionChanged();
    updateSelectionContext();
}

void QuickBarViewModel::setRows(const QList<Row>& rows)
{
    replaceRows(rows, ListSelection(int(rows.size())));
}

// Rows and selection are both in place before either signal goes out, so no slot sees indices that
// belong to another list. The signals are sent even for identical rows; a caller that wants to
// avoid this compares first, as applyRecentFiles does.
void QuickBarViewModel::replaceRows(const QList<Row>& rows, const ListSelection& selection)
{
    rows_ = rows;
    selection_ = selection;
    Q_EMIT rowsChanged();
    Q_EMIT selectionChanged();
    updateSelectionContext();
}

void QuickBarViewModel::setStatus(const Status& status)
{
    if (status == status_)
        return;
    status_ = status;
    Q_EMIT statusChanged();
}

void QuickBarViewModel::setMode(Mode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    Q_EMIT modeChanged();
}

void QuickBarViewModel::setShowsHome(bool shows)
{
    if (shows == showsHome_)
        return;
    showsHome_ = shows;
    Q_EMIT showsHomeChanged();
}

QList<SearchHit> QuickBarViewModel::selectedHits() const
{
    QList<SearchHit> hits;
    // Indices outside the list and rows without a hit are skipped, so the result can be shorter
    // than the selection: rows 0, 2 and 3 with an application at 0 give two hits.
    for (const int index : selection_.sortedIndices())
        if (index >= 0 && index < rows_.size())
            if (std::optional<SearchHit> hit = rows_[index].searchHit())
                hits.append(*hit);
    return hits;
}

void QuickBarViewModel::updateSelectionContext()
{
    // In the other modes the rows are actions or applications that work on the context, so it must
    // stay as it was on entering them.
    if (mode_ != Mode::search)
        return;
    const QList<SearchHit> hits = selectedHits();
    if (!hits.isEmpty()) {
        selectionContext_ = hits;
        return;
    }
    // Tells two empty cases apart. With an application row selected above three hits, the user has
    // moved off the hits and the context is cleared; with command rows alone it is kept.
    const bool anyHit = std::any_of(rows_.begin(), rows_.end(), [](const Row& row) { return row.searchHit().has_value(); });
    if (!anyHit)
        return; // a list without hits keeps the hits chosen before
    selectionContext_.clear();
}

// ---- The query

void QuickBarViewModel::cancelSearch()
{
    // A search is in one of two stages: still waiting on the timer, or sent and holding a token.
    // Both are ended here. The gate is left alone, so a caller that begins no new search must
    // reset it as well.
    searchTimer_.stop();
    if (searchToken_) {
        searchToken_->cancel();
        searchToken_.reset();
    }
}

void QuickBarViewModel::queryDidChange()
{
    cancelSearch();
    // The mode goes back to search before any rows are set, because updateSelectionContext does
    // nothing in the other modes. The saved rows are dropped too, as they belong to the previous
    // query.
    setMode(Mode::search);
    rowsBeforeActions_.reset();
    setShowsHome(false);
    appRows_.clear();

    const QuickBarIntent intent = IntentResolver::resolve(query_);
    switch (intent.kind) {
    case QuickBarIntent::Kind::navigate:
        // Cancelling does not take back an answer already posted to the main thread; resetting the
        // gate makes applySearch ignore it.
        gate_.reset();
        setRows({});
        setStatus(Status::message(intent.text.isEmpty()
                                      ? localized(u"Type a folder path after go:"_s)
                                      : TextFormat::format(localized(u"Press Return to open %@"_s), {intent.text})));
        break;
    case QuickBarIntent::Kind::search:
        for (const AppEntry& app : catalog().search(intent.text, appRowLimit))
            appRows_.append(Row::appRow(app));
        // Without a matching application the previous rows stay in the list until the search
        // answers, instead of an empty list in between.
        if (!appRows_.isEmpty())
            setRows(appRows_);
        startSearch(intent.text);
        break;
    case QuickBarIntent::Kind::empty:
        gate_.reset();
        reloadHome();
        break;
    case QuickBarIntent::Kind::command: {
        gate_.reset();
        QList<Row> rows;
        for (const CommandMatch& match : registry_.match(intent.text))
            if (const std::optional<CommandDescriptor> descriptor = registry_.descriptor(match.commandID))
                rows.append(Row::commandRow(match, *descriptor));
        setRows(rows);
        // No command matches: say so, as a search without hits does.
        setStatus(rows.isEmpty() ? Status::noMatches() : Status::idle());
        break;
    }
    }
}

void QuickBarViewModel::startSearch(const QString& text)
{
    // begin() replaces the current request id, which is why the search case of queryDidChange
    // needs no reset of the gate.
    pendingID_ = gate_.begin();
    pendingText_ = text;
    setStatus(Status::searching());
    searchTimer_.start(searchDelay);
}

void QuickBarViewModel::sendSearch(const QUuid& id, const QString& text)
{
    if (!searchService_)
        return;
    searchToken_ = CancelToken();
    const SearchRequest request{id, text, SearchScope::allIndexed(), searchLimit, std::nullopt};
    // The continuation may run on another thread, so it only passes `this` along. The pointer is
    // used after the check on the main thread, where the model also lives, so the model cannot go
    // away between check and use.
    std::weak_ptr<int> alive = alive_;
    searchService_->search(request, *searchToken_).then([this, alive, id](SearchResult result) {
        postToMain([this, alive, id, result = std::move(result)] {
            if (!alive.expired())
                applySearch(id, result);
        });
    });
}

void QuickBarViewModel::applySearch(const QUuid& id, const SearchResult& result)
{
    if (!result) {
        const SearchFailure& failure = result.error();
        // Cancelled and outdated requests end silently; an error shown for them would overwrite
        // the status of the newer query.
        if (isCancellation(failure) || !gate_.isCurrent(id))
            return;
        const auto* error = std::get_if<SearchError>(&failure);
        if (error && error->kind == SearchError::Kind::indexNotReady) {
            // Applications come from the catalogue and not from the index, so they stay usable
            // while the index is being built, and the status tells how far it is.
            setRows(appRows_);
            setStatus(indexStatus());
            return;
        }
        setStatus(Status::error(quickBarSearchFailureText(failure)));
        return;
    }
    if (!gate_.isCurrent(id))
        return;
    const SearchPage& page = *result;
    // An application found by the catalogue can also be a hit in the index. The hit is dropped so
    // that the file shows once, as the application row on top.
    QSet<QString> appPaths;
    for (const Row& row : appRows_)
        appPaths.insert(quickBarStandardPath(row.app.url));
    QList<Row> rows = appRows_;
    for (const SearchHit& hit : page.hits)
        if (!appPaths.contains(quickBarStandardPath(hit.fileURL)))
            rows.append(Row::hitRow(hit));
    setRows(rows);
    // A notice takes the place of the counts. The count is of hits delivered, not rows: 2
    // applications and 10 hits, one of them a duplicate, make 11 rows and a count of 10. With
    // applications alone the line stays idle, as the list is not empty.
    if (!page.hits.isEmpty())
        setStatus(page.notice ? Status::message(*page.notice)
                              : Status::results(page.hits.size(), page.totalCount));
    else
        setStatus(appRows_.isEmpty() ? indexStatus() : Status::idle());
}

// Explains an empty answer by the state of the index: "no matches" is said when the index is
// ready, or when there is no service to ask.
QuickBarViewModel::Status QuickBarViewModel::indexStatus() const
{
    if (!searchService_)
        return Status::noMatches();
    const IndexHealth health = searchService_->health();
    switch (health.state.kind) {
    case IndexHealth::State::Kind::notStarted:
        // Nothing is being indexed: counting items "so far" would promise results that never come.
        return Status::message(localized(QStringLiteral("The file index has not been started yet.")));
    case IndexHealth::State::Kind::indexing:
        return Status::indexing(health.itemCount);
    case IndexHealth::State::Kind::ready:
        return Status::noMatches();
    case IndexHealth::State::Kind::failed:
        return Status::error(health.state.message);
    }
    return Status::noMatches();
}

// ---- The home list

void QuickBarViewModel::reloadHome()
{
    // Marks this build of the list. Recent files asked for by an earlier build carry a smaller
    // number and are refused in applyRecentFiles.
    const qint64 generation = ++homeGeneration_;
    appRows_.clear();

    const QList<SidebarModel::Place> favorites =
        sources_.favorites ? sources_.favorites() : SidebarModel::shared().favorites();
    // Covers the whole list of favourites, also those beyond the four that get a row.
    QSet<QString> favoritePaths;
    for (const SidebarModel::Place& place : favorites)
        favoritePaths.insert(quickBarStandardPath(place.url));

    QList<Row> rows;
    for (const QUrl& folder : AppCatalog::frequentFolders(frequentFolderRows, favoritePaths))
        rows.append(Row::frequentFolderRow(SearchHit::fromFileURL(folder)));
    for (const QString& text : storedRecentSearches().mid(0, recentSearchRows))
        rows.append(Row::recentRow(text));
    for (const SidebarModel::Place& place : favorites.mid(0, favoriteRows))
        rows.append(Row::placeRow(place));
    for (const CommandID& id : BuiltinCommands::quickBarDefaultCommands())
        if (const std::optional<CommandDescriptor> descriptor = registry_.descriptor(id))
            rows.append(Row::commandRow(CommandMatch{id, std::nullopt, 0}, *descriptor));
    homeRows_ = rows;

    // The recent files of the last build are shown until the new answer arrives, so the list does
    // not shrink and grow again. Keeping `homeRows_` apart lets that answer replace just the tail.
    setRows(homeRows_ + recentFileRows_);
    setStatus(Status::idle());
    setShowsHome(true);

    OneShot<QList<QUrl>> recent = sources_.recentFiles ? sources_.recentFiles(recentFilesAsked)
                                                       : MetadataQueries::shared().recentFiles(recentFilesAsked);
    std::weak_ptr<int> alive = alive_;
    recent.then([this, alive, generation](QList<QUrl> urls) {
        // Checking whether a file exists can block on a slow or absent mount, so it is done off
        // the main thread.
        QThreadPool::globalInstance()->start([this, alive, generation, urls = std::move(urls)] {
            QList<SearchHit> hits;
            for (const QUrl& url : urls) {
                // Asking for 15 leaves room for files that are gone: if the first two no longer
                // exist, the third to seventh are shown and the rest are not checked.
                if (hits.size() == recentFileRows)
                    break;
                if (QFileInfo::exists(url.toLocalFile()))
                    hits.append(SearchHit::fromFileURL(url));
            }
            postToMain([this, alive, generation, hits] {
                if (!alive.expired())
                    applyRecentFiles(generation, hits);
            });
        });
    });
}

void QuickBarViewModel::applyRecentFiles(qint64 generation, const QList<SearchHit>& hits)
{
    // The mode matters as well as the generation: the actions list can be open over the home list,
    // and setting rows now would overwrite it.
    if (!showsHome_ || mode_ != Mode::search || generation != homeGeneration_)
        return;
    QList<Row> rows;
    for (const SearchHit& hit : hits)
        rows.append(Row::recentFileRow(hit));
    // setRows starts a fresh selection, so an unchanged answer must not reach it, or the user's
    // cursor would jump.
    if (rows == recentFileRows_)
        return;
    recentFileRows_ = rows;
    setRows(homeRows_ + recentFileRows_);
}

void rememberRecentSearch(const QString& text)
{
    const QString trimmed = QueryText::trimBlanks(text);
    if (trimmed.isEmpty())
        return;
    QStringList list = storedRecentSearches();
    // The latest spelling wins: with "Report" and "tax" stored, " report " gives "report", "tax".
    list.removeIf([&](const QString& entry) { return entry.compare(trimmed, Qt::CaseInsensitive) == 0; });
    list.prepend(trimmed);
    if (list.size() > QuickBarViewModel::recentSearchesKept)
        list = list.mid(0, QuickBarViewModel::recentSearchesKept);
    UserDefaults::standard().setStringList(QString::fromLatin1(QuickBarViewModel::recentSearchesKey), list);
}

void QuickBarViewModel::clearRecentSearches()
{
    UserDefaults::standard().remove(QString::fromLatin1(recentSearchesKey));
    // When the home list is not shown nothing needs redrawing; the next reloadHome reads the
    // storage again.
    if (showsHome_)
        reloadHome();
}

void QuickBarViewModel::restore(const QString& query, const QList<SearchHit>& hits, const QStringList& selectedIDs)
{
    cancelSearch();
    gate_.reset();
    // Keeps setQuery from starting a search for the restored text. The resets that queryDidChange
    // would have made are therefore written out around it, and they also apply when the text is
    // unchanged.
    isRestoring_ = true;
    setQuery(query);
    isRestoring_ = false;
    setShowsHome(false);
    setMode(Mode::search);
    rowsBeforeActions_.reset();
    appRows_.clear();

    QList<Row> rows;
    for (const SearchHit& hit : hits)
        rows.append(Row::hitRow(hit));
    ListSelection selection(int(rows.size()));
    // Ids without a matching hit are ignored.
    const QSet<QString> wanted(selectedIDs.begin(), selectedIDs.end());
    QList<int> indices;
    for (int i = 0; i < rows.size(); ++i)
        if (wanted.contains(rows[i].hit.stableID))
            indices.append(i);
    selection.restore(indices);
    // Comes after the change to search mode, so that the selection context takes up the restored
    // hits.
    replaceRows(rows, selection);
    // No search ran, so the total is unknown and the number handed over stands for both: 12 hits
    // read as 12 of 12.
    setStatus(Status::results(rows.size(), rows.size()));
}

void QuickBarViewModel::prepareForShow()
{
    catalog().refreshIfNeeded();
    // With a query present, the rows and selection stay as they were when the bar was hidden.
    if (query_.isEmpty() && mode_ == Mode::search)
        reloadHome();
}
