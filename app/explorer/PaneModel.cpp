/*
 * Keeps the state of one file pane: its folder or virtual place, rows, selection, sort, search,
 * sizes, free space and git status. Navigation goes through load and reload, which list on a
 * worker pool; applyListing takes the answer on the main thread, updateItems filters it or starts
 * a search, and applyItems sorts, publishes and selects. Each kind of background work has its own
 * cancel token, and an answer is checked against the pane's present state before it is used.
 * Workers get copies and a QPointer; the members themselves are touched on the main thread.
 */
#include "PaneModel.h"

#include "app/explorer/RuduzovaPreferences.h"
#include "app/explorer/SnapshotGuard.h"
#include "app/fileops/ArchiveExtractor.h"
#include "app/localization/Localization.h"
#include "app/network/ShareReconnect.h"
#include "app/quickbar/AppCatalog.h"
#include "app/quickbar/DefaultPrograms.h"
#include "app/search/MetadataQueries.h"

#include "core/filemodel/DirectoryListing.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/FolderSortStore.h"
#include "core/filemodel/FolderWatcher.h"
#include "core/filemodel/StandardizedURL.h"
#include "core/foldersize/FolderSizeCache.h"
#include "core/foldersize/FolderSizeIndex.h"
#include "core/foldersize/FolderSizer.h"
#include "core/git/GitStatusParser.h"
#include "core/localization/TextFormat.h"
#include "core/network/NetworkVolumes.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/AppPaths.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/FolderErrorText.h"
#include "core/platform/LocalURL.h"
#include "core/platform/MountEvents.h"
#include "core/platform/Threading.h"
#include "core/search/SearchService.h"

#include <QCoreApplication>
#include <QHash>
#include <QScopeGuard>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Listing, search hits and git run here, off the main thread. Work still
// running when the application object goes is waited for, so that nothing
// it uses is torn down under it.
QThreadPool& paneWorkPool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        // At least two threads even on one core, so that one slow folder or share does not hold up
        // the work of every other pane.
        made->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        made->setExpiryTimeout(30000);
        // The routine runs when the application object is destroyed, long after this initializer
        // has returned, so calling paneWorkPool inside it does not enter the initializer again.
        qAddPostRoutine([] { paneWorkPool().waitForDone(); });
        return made;
    }();
    return *pool;
}

void runInPaneWorkPool(std::function<void()> work)
{
    paneWorkPool().start(std::move(work));
}

bool isBlank(QChar c)
{
    // Takes in the Unicode space separators, such as the no-break space, and the tab, which is a
    // control character and needs its own test. A line feed is neither.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Trims spaces and tabs (not line breaks) from both ends.
QString trimmedOfBlanks(const QString& text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Purely textual: "/a/b" has its last slash at 2 and gives "/a"; "/a" has it at 0 and gives "/".
// The root gives itself, which is how goUp knows it cannot go higher.
QString parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// One slot for the whole process, shared by every pane; it is empty until setSearchService fills
// it.
std::shared_ptr<SearchService>& searchServiceSlot()
{
    static std::shared_ptr<SearchService> service;
    return service;
}

// The engine's own message is passed on as it came, the other kinds get a localized sentence. A
// failure of neither type tested here gives an empty text. runSearch sorts out cancellations
// before it asks.
QString searchFailureMessage(const SearchFailure& failure)
{
    if (const auto* error = std::get_if<SearchError>(&failure)) {
        switch (error->kind) {
        case SearchError::Kind::indexNotReady:
            return localized(QStringLiteral("The search index is still being built."));
        case SearchError::Kind::timedOut:
            return localized(QStringLiteral("The search took too long. Try a more specific search."));
        case SearchError::Kind::unsupportedScope:
            return localized(QStringLiteral("The search engine cannot search this place."));
        case SearchError::Kind::engineFailure:
            return error->message;
        }
    }
    if (const auto* error = std::get_if<PlatformError>(&failure))
        return error->localizedDescription();
    return {};
}

// Why the pane's folder could not be listed: what is missing or closed here
// is a folder, and the sentence says so.
QString listingErrorText(const PlatformError& error)
{
    return folderErrorDescription(error);
}

} // namespace

// What one reload brings back from the pool. The generation, token, folder and wanted selection of
// the request travel with the answer, so applyListing can recognize a stale one and does not mix
// in what a newer request asked for.
struct PaneModel::ListingResult {
    quint64 generation = 0;
    CancelToken token;
    QUrl folder;
    QSet<QString> selecting;
    // Rows or the error. The fields below are filled in either case, so a folder that cannot be
    // listed still reports its free space where that can be read.
    std::expected<QList<FileItem>, PlatformError> listing;
    bool writable = true;
    std::optional<qint64> freeSpace;
    FileSort order; // the order the listing is in
    std::optional<quint64> device; // of the folder, where freeSpace was measured
    QString canonical; // the folder's path with every link resolved
};

// A search as it stood when updateItems asked for it. It waits out the typing delay and is then
// carried through every callback, so later changes to the pane's members cannot mix into a running
// search.
struct PaneModel::SearchPlan {
    std::shared_ptr<SearchService> service;
    QString query;
    SearchScope scope;
    SearchFilter filter;
    QUrl url;
    // Whether hits may come from below or outside the folder; it becomes showsSearchResults when
    // they are shown.
    bool wide = false;
    QSet<QString> keep;
};

// The progress of sizing one selection: `total` starts with what is known, `pending` holds the
// containers still to be measured, and `next` is the position of the one to take next. The
// callbacks share it, and its token ends them all when the selection changes.
struct SelectionPass {
    CancelToken token;
    FolderSize total;
    QList<QUrl> pending;
    qsizetype next = 0;
};

// One pass over the items: where each URL stands, every URL as a set of marks
// and what all items add up to. Hashing a URL is the dear part of marking, so
// marking, inverting and counting a large folder look up the marks only.
struct PaneModel::ItemIndex {
    QHash<QUrl, qsizetype> positions; // the first item of each URL
    QSet<QUrl> all;
    SelectionCounts totals;
    FolderSize fileTotal;        // files and links, as the selection size counts them
    QList<qsizetype> containers; // folders, packages and applications, in item order
};

// The same sums for the selected rows alone. Positions refer to items_, so setItems discards the
// scan together with the index.
struct PaneModel::SelectionScan {
    SelectionCounts counts;
    FolderSize fileTotal;
    QList<qsizetype> containers; // the marked ones, in item order
};

namespace {

// Keeps two tallies that differ on purpose for packages and applications: `counts` takes them as
// files, while `fileTotal` leaves them to be measured as containers. A folder, a 10-byte file and
// an application without a byte size give 2 files, 1 folder and 10 bytes in `counts`, but 1 file
// and 10 bytes in `fileTotal`, with two containers.
void paneCountItem(const FileItem& item, qsizetype position, PaneModel::SelectionCounts& counts, FolderSize& fileTotal,
                   QList<qsizetype>& containers)
{
    if (item.kind == ItemKind::folder) {
        ++counts.folders;
    } else {
        ++counts.files;
        counts.bytes += item.byteSize.value_or(0);
    }
    switch (item.kind) {
    case ItemKind::file:
    case ItemKind::symlink:
        fileTotal.bytes += item.byteSize.value_or(0);
        fileTotal.fileCount += 1;
        break;
    case ItemKind::folder:
    case ItemKind::package:
    case ItemKind::application:
        containers.append(position);
        break;
    }
}

// Every pane alive, so that a free-space measurement reaches the panes on
// the same device (main thread only).
QList<PaneModel*>& livePanes()
{
    static QList<PaneModel*> panes;
    return panes;
}

// stat follows links, so a link to a folder on another disk gives that disk's device. An empty
// path or a failed stat gives none, and none never counts as the same disk in takeFreeSpace.
std::optional<quint64> folderDevice(const QByteArray& path)
{
    struct stat info {};
    if (path.isEmpty() || ::stat(path.constData(), &info) != 0)
        return std::nullopt;
    return quint64(info.st_dev);
}

} // namespace

// Shared by all panes and returned as a reference that can be written to; a changed delay counts
// from the next start of a timer.
PaneModel::Delays& PaneModel::delays()
{
    static Delays values;
    return values;
}

std::shared_ptr<SearchService> PaneModel::searchService()
{
    return searchServiceSlot();
}

// Searches already planned keep the earlier service alive through the shared pointer in their
// plan; the new one is used from the next updateItems on.
void PaneModel::setSearchService(std::shared_ptr<SearchService> service)
{
    searchServiceSlot() = std::move(service);
}

// The loader is kept and called again by each loadVirtual, so a reload of the place runs the query
// anew instead of showing the first answer again.
PaneModel::VirtualLoader PaneModel::recentsLoader()
{
    return [] { return MetadataQueries::shared().recentFiles(recentsLimit); };
}

PaneModel::VirtualLoader PaneModel::taggedLoader(const QString& tag)
{
    return [tag] { return MetadataQueries::shared().filesTagged(tag, taggedLimit); };
}

// A sleeping pane has its address, view mode and saved sort but no watcher and no rows, and so
// costs no disk work. The first reload, by wake or for any other reason, gives it both.
std::shared_ptr<PaneModel> PaneModel::asleep(const QUrl& url, std::optional<FileViewMode> viewMode)
{
    return std::shared_ptr<PaneModel>(new PaneModel(url, viewMode, nullptr, false));
}

PaneModel::PaneModel(const QUrl& url, std::optional<FileViewMode> viewMode, QObject* parent)
    : PaneModel(url, viewMode, parent, true)
{
}

PaneModel::PaneModel(const QUrl& url, std::optional<FileViewMode> viewMode, QObject* parent, bool listNow)
    : QObject(parent), sizeCache_(FolderSizeCache::shared())
{
    // Assigned directly, without urlChanged: nobody can be connected to an object still being
    // constructed. It must come before applySavedSort and startWatching, which read it.
    url_ = StandardizedURL::url(url);
    livePanes().append(this);
    RuduzovaPreferences& preferences = RuduzovaPreferences::shared();
    viewMode_ = viewMode.value_or(preferences.lastViewMode());
    showsHiddenFiles_ = preferences.showsHiddenFiles();

    // Single-shot timers gather bursts: starting one that runs begins its delay again, so many
    // requests in a row lead to one run of the task.
    for (QTimer* timer : {&diskChangeTimer_, &searchTimer_, &folderSizeTimer_, &selectionSizeTimer_, &gitTimer_})
        timer->setSingleShot(true);
    connect(&diskChangeTimer_, &QTimer::timeout, this, &PaneModel::runDiskChangeRefresh);
    connect(&searchTimer_, &QTimer::timeout, this, &PaneModel::runSearch);
    connect(&folderSizeTimer_, &QTimer::timeout, this, &PaneModel::runFolderSizeTask);
    connect(&selectionSizeTimer_, &QTimer::timeout, this, &PaneModel::runSelectionSizeTask);
    connect(&gitTimer_, &QTimer::timeout, this, &PaneModel::runGitTask);

    connect(&preferences, &RuduzovaPreferences::showsHiddenFilesChanged, this, [this](bool shows) {
        if (shows == showsHiddenFiles_)
            return;
        showsHiddenFiles_ = shows;
        // Hidden files are left out by the listing itself and are not in listing_, so showing them
        // takes a new listing, not just a new filter pass.
        reload(selectionPaths());
    });
    AppNotifications& notifications = AppNotifications::shared();
    connect(&notifications, &AppNotifications::folderContentsChanged, this, &PaneModel::folderContentsChanged);
    connect(&notifications, &AppNotifications::folderSizesChanged, this, &PaneModel::folderSizesChanged);
    // A file can join or leave an open tag place without any folder changing, so the place is
    // loaded again. Folders and recents do not follow this signal.
    connect(&notifications, &AppNotifications::tagsChanged, this, [this] {
        if (virtualLocation_ && virtualLocation_->isTag())
            reload({});
    });
    // The share record hears of unmounts before the panes do: it subscribes when made.
    NetworkVolumes::shared();
    connect(&MountEvents::shared(), &MountEvents::mountsChanged, this, &PaneModel::mountsChanged);

    // Before the first reload, which copies sort_ for its worker: the rows then arrive in the
    // folder's saved order and need no second sort on the main thread.
    applySavedSort();
    if (!listNow) {
        asleep_ = true;
        return;
    }
    startWatching();
    reload({});
}

void PaneModel::wake()
{
    // Does nothing on a pane that is awake. The flag is left for reload to clear, since that is
    // also where the watcher is started.
    if (asleep_)
        reload({});
}

PaneModel::~PaneModel()
{
    // The list holds plain pointers, so a pane that goes must leave it before the next free-space
    // figure is handed round.
    livePanes().removeOne(this);
    // Copies of a token share one state, so cancelling the copies in this list reaches the work
    // that is running. Answers already posted find their QPointer null.
    for (const CancelToken& token : {loadToken_, searchToken_, folderSizeToken_, selectionSizeToken_, gitToken_})
        token.cancel();
}

// ---------------------------------------------------------------- navigation

void PaneModel::navigate(const QUrl& to)
{
    navigate(to, QSet<QString>());
}

void PaneModel::navigate(const QUrl& to, const QSet<QUrl>& selecting)
{
    // Wanted selections travel as standardized paths and are compared with the paths of the rows
    // once these are listed, so two spellings of one URL still meet.
    QSet<QString> paths;
    for (const QUrl& item : selecting)
        paths.insert(StandardizedURL::path(item));
    navigate(to, paths);
}

void PaneModel::navigate(const QUrl& to, const QSet<QString>& selecting)
{
    // Standardized first, so that another spelling of the folder shown counts as the same folder:
    // it is listed again but adds no history entry and keeps the forward stack.
    const QUrl target = StandardizedURL::url(to);
    if (target != url_) {
        backStack_.append(url_);
        forwardStack_.clear();
        AppCatalog::recordFolderVisit(target);
    }
    load(target, selecting);
}

void PaneModel::goBack()
{
    // A virtual place lies over the folder and is in neither stack; url_ still names the folder
    // beneath. Going back uncovers it, applies its saved sort and lists it again, with the history
    // untouched.
    if (virtualLocation_) {
        leaveVirtualLocation();
        applySavedSort();
        reload({});
        return;
    }
    if (backStack_.isEmpty())
        return;
    // With A and B on the back stack and C shown, this loads B, leaves A on the back stack and
    // puts C on the forward stack. Both stacks must be changed before load, which derives
    // canGoBack and canGoForward from them.
    const QUrl previous = backStack_.takeLast();
    // The folder being left is asked for as the selection: going back from /a/b to /a selects b
    // there. If it is not among the rows, nothing is selected.
    const QString left = url_.toLocalFile();
    forwardStack_.append(url_);
    load(previous, {left});
}

void PaneModel::goForward()
{
    if (forwardStack_.isEmpty())
        return;
    const QUrl next = forwardStack_.takeLast();
    backStack_.append(url_);
    load(next, {});
}

void PaneModel::goUp()
{
    const QString path = url_.toLocalFile();
    const QString parent = parentPath(path);
    // parentPath returns the root for the root, so equality means there is nowhere to go. Without
    // the test the root would be listed again and asked to select itself.
    if (parent == path)
        return;
    navigate(QUrl::fromLocalFile(parent), QSet<QString>{path});
}

std::optional<QUrl> PaneModel::parentURL() const
{
    const QString path = url_.path();
    if (path == QStringLiteral("/") || path.isEmpty())
        return std::nullopt;
    // For /a/b the last part and the slash before it go, which leaves /a. For /a the lone slash is
    // kept, so the parent is the root; only the root itself and an empty path have none.
    return url_.adjusted(QUrl::StripTrailingSlash | QUrl::RemoveFilename).adjusted(QUrl::StripTrailingSlash);
}

void PaneModel::load(const QUrl& folder, const QSet<QString>& selecting)
{
    setLostShare(std::nullopt);
    // Must precede reload, which would otherwise load the virtual place again instead of listing
    // the folder.
    leaveVirtualLocation();
    setURL(folder);
    // Belongs to the folder before. Until the new listing brings its own, folderSizesChanged falls
    // back on the path of url_.
    folderCanonical_.clear();
    applySavedSort();
    setCanGoBack(!backStack_.isEmpty());
    setCanGoForward(!forwardStack_.isEmpty());
    setSelection({});
    if (!filterText_.isEmpty())
        setFilterText(QString());
    // Watching starts before listing, so a change made while the folder is being read still causes
    // a refresh; the other way round it could fall between the two.
    startWatching();
    // An arrival still waiting was meant for the folder before; left here it could be announced
    // for a row of the new one.
    arrivals_.clear();
    reload(selectingOrArrivals(selecting));
}

void PaneModel::refresh()
{
    const QString path = url_.toLocalFile();
    // Both memories of the size are dropped before the listing. applyListing ends in
    // measureFolderSize, which shows a stored size without measuring when it finds one.
    sizeCache_.store().invalidate(path);
    FolderSizeIndex::shared().forget(FileOps::encodePath(path));
    reload(selectionPaths());
}

void PaneModel::reload(const QSet<QString>& selecting)
{
    // Whatever reloads a sleeping pane also wakes it; the exchange sees to it that the watcher is
    // made once, not on every reload.
    if (std::exchange(asleep_, false))
        startWatching();
    // A virtual place is loaded by its loader and keeps the selection it has; the paths passed in
    // are not used for it.
    if (virtualLocation_) {
        loadVirtual(selectionPaths());
        return;
    }
    refreshGitStatus();
    // A size measured before this listing may have read the folder before
    // the change that lists it again: the listing measures anew.
    folderSizeToken_.cancel();
    folderSizeTimer_.stop();
    folderSizeRunning_ = false;

    const QUrl folder = url_;
    const bool includeHidden = showsHiddenFiles_;
    const bool readTags = !NetworkVolumes::shared().isOnShare(folder);
    // The worker of the earlier listing holds a copy of the old token. That one is cancelled, and
    // a new token is assigned for this request, so the two never share a state. The generation
    // tells them apart as well.
    loadToken_.cancel();
    loadToken_ = CancelToken();
    const quint64 generation = ++loadGeneration_;
    loadSelecting_ = selecting;
    setIsLoading(true);

    // The worker only carries this pointer along. It is tested and used in the function posted to
    // the main thread, where the pane is also destroyed, so the pane cannot go between the test
    // and the call.
    QPointer<PaneModel> self(this);
    const CancelToken token = loadToken_;
    const FileSort order = sort_;
    runInPaneWorkPool([self, folder, includeHidden, readTags, generation, token, selecting, order] {
        if (token.isCancelled())
            return;
        auto result = std::make_shared<ListingResult>(ListingResult{
            generation, token, folder, selecting, DirectoryListing::contents(folder, includeHidden, readTags), true,
            std::nullopt, FileSort::defaultSort(), std::nullopt, QString()});
        // Listings come in the default order; another sort is applied here,
        // off the main thread, while the pane keeps it.
        if (result->listing && order != FileSort::defaultSort()) {
            *result->listing = order.sorted(std::move(*result->listing));
            result->order = order;
        }
        const QByteArray path = LocalURL::path(folder);
        result->writable = FileItem::isWritableAt(AT_FDCWD, path.constData());
        // Free space and device are read together with the listing, so takeFreeSpace can tie the
        // figure to the disk it was counted on.
        result->freeSpace = FolderSizer::availableCapacity(folder);
        result->device = folderDevice(path);
        result->canonical = FileOps::decodePath(FileOps::canonicalPath(path));
        postToMain([self, result] {
            if (self)
                self->applyListing(*result);
        });
    });
}

void PaneModel::applyListing(const ListingResult& result)
{
    // Drops an answer that was overtaken. loadVirtual cancels the same token and raises the same
    // counter, so a folder listing that ends late cannot land on a virtual place either.
    if (result.token.isCancelled() || result.generation != loadGeneration_ || result.folder != url_)
        return;
    // Freeing a large listing takes a while: the previous lists go to the pool.
    auto previous = std::make_shared<std::pair<QList<FileItem>, QList<FileItem>>>(listing_, items_);
    // Copying the lists only shares their data. The guard acts on return, when listing_ and items_
    // hold the new rows, so the pool can be the one to free the old. 3000 listed and 3000 shown
    // rows make 6000 and go there; 5000 or fewer are freed here.
    const auto releasePrevious = qScopeGuard([previous] {
        if (previous->first.size() + previous->second.size() > 5000)
            runInPaneWorkPool([previous] { previous->first.clear(), previous->second.clear(); });
    });
    setIsLoading(false);
    folderCanonical_ = result.canonical;
    setIsReadOnlyFolder(!result.writable);
    // Set from scratch by each listing, which also clears a refusal that openItem has put there.
    setReadOnlyReason(SnapshotGuard::locksContents(url_) ? std::optional<QString>(SnapshotGuard::reason()) : std::nullopt);
    takeFreeSpace(result.freeSpace, result.device);
    if (result.listing) {
        listing_ = *result.listing;
        listingOrder_ = result.order;
        folderMissing_ = false;
        folderUnlisted_ = false;
        setErrorMessage(std::nullopt);
    } else {
        listing_.clear();
        listingOrder_.reset();
        const PlatformError& error = result.listing.error();
        // Only a path that does not exist, or that runs through something other than a folder,
        // counts as missing. A folder closed to the user is unlisted but not missing.
        folderMissing_ = error.domain == ErrorDomain::Posix && (error.code == ENOENT || error.code == ENOTDIR);
        folderUnlisted_ = true;
        setErrorMessage(listingErrorText(error));
    }
    // The rows are read again; a selection that stays must be sized again.
    const QSet<QUrl> selected = selection_;
    updateItems(result.selecting);
    // applySelection returns early for an equal set, so updateItems sizes only a selection that
    // changed. One that stayed the same would keep showing the sizes of the rows before.
    if (!selection_.isEmpty() && selection_ == selected)
        updateSelectionSize();
    // After updateItems, so that a listener finds the announced item among the rows.
    announceArrival();
    measureFolderSize(false);
}

// ---------------------------------------------------------------- selection and opening

QSet<QString> PaneModel::selectionPaths() const
{
    QSet<QString> paths;
    for (const QUrl& url : selection_)
        paths.insert(StandardizedURL::path(url));
    return paths;
}

// In every layout but this one the selection is a set of marks the user made, apart from the
// cursor, and the pane must not change it by itself.
bool PaneModel::selectionIsMarks()
{
    return RuduzovaPreferences::shared().layout() != RuduzovaLayout::ruduzova;
}

// Decides what a reload may select. Going up from /a/b in a layout with marks returns an empty set
// and keeps /a/b in arrivals_; announceArrival then emits that row's URL, and no mark is set. In
// the other layout the paths pass through and are selected.
QSet<QString> PaneModel::selectingOrArrivals(const QSet<QString>& selecting)
{
    if (selecting.isEmpty() || !selectionIsMarks())
        return selecting;
    arrivals_ = selecting;
    return {};
}

void PaneModel::announceArrival()
{
    if (arrivals_.isEmpty())
        return;
    // Emptied before the signal, so a listener that causes another listing does not hear it twice.
    // Only the first match in row order is announced, and paths that were not listed are
    // forgotten.
    const QSet<QString> arrivals = std::exchange(arrivals_, {});
    for (const FileItem& item : items_)
        if (arrivals.contains(StandardizedURL::path(item.url))) {
            Q_EMIT arrivalListed(item.url);
            return;
        }
}

void PaneModel::setSelection(const QSet<QUrl>& selection)
{
    applySelection(selection, nullptr);
}

// `scan` must hold the sums of exactly this selection, or be null to have them worked out on
// demand. It is stored before the signal, so a listener that asks for selectionCounts does not get
// the sums of the old selection.
void PaneModel::applySelection(const QSet<QUrl>& selection, std::shared_ptr<const SelectionScan> scan)
{
    if (selection == selection_)
        return;
    selection_ = selection;
    selectionScan_ = std::move(scan);
    Q_EMIT selectionChanged();
    updateSelectionSize();
}

const PaneModel::ItemIndex& PaneModel::itemIndex() const
{
    // Built at the first request after setItems has cleared it, and then shared by marking,
    // inverting and counting until the rows change again.
    if (!itemIndex_) {
        auto index = std::make_shared<ItemIndex>();
        index->positions.reserve(items_.size());
        index->all.reserve(items_.size());
        for (qsizetype i = 0; i < items_.size(); ++i) {
            const FileItem& item = items_[i];
            // Comparing the size before and after the insertion tells a repeated URL without
            // hashing it a second time. Rows A, B, A give A position 0, B position 1 and a count
            // of two items.
            const qsizetype known = index->all.size();
            index->all.insert(item.url);
            if (index->all.size() == known)
                continue; // the first item of a URL stands for it
            index->positions.insert(item.url, i);
            paneCountItem(item, i, index->totals, index->fileTotal, index->containers);
        }
        itemIndex_ = std::move(index);
    }
    return *itemIndex_;
}

std::shared_ptr<const PaneModel::SelectionScan> PaneModel::selectionScan() const
{
    // Worked out once per selection and set of rows. A selected URL that is not among the rows
    // adds nothing, so the counts can be smaller than the selection.
    if (!selectionScan_) {
        auto scan = std::make_shared<SelectionScan>();
        if (!selection_.isEmpty()) {
            const ItemIndex& index = itemIndex();
            for (const QUrl& url : selection_) {
                const auto found = index.positions.constFind(url);
                if (found != index.positions.cend())
                    paneCountItem(items_[*found], *found, scan->counts, scan->fileTotal, scan->containers);
            }
            // A QSet has no order, while the containers must stand in item order: set_difference
            // in invertSelection needs both of its ranges sorted.
            std::sort(scan->containers.begin(), scan->containers.end());
        }
        selectionScan_ = std::move(scan);
    }
    return selectionScan_;
}

PaneModel::SelectionCounts PaneModel::selectionCounts() const
{
    return selectionScan()->counts;
}

void PaneModel::selectAll()
{
    // Selecting everything reuses the index's own set and sums, so no row has to be looked up
    // again.
    const ItemIndex& index = itemIndex();
    applySelection(index.all,
                   std::make_shared<const SelectionScan>(SelectionScan{index.totals, index.fileTotal, index.containers}));
}

void PaneModel::invertSelection()
{
    const ItemIndex& index = itemIndex();
    // selectionScan_ keeps the object behind this reference alive until applySelection replaces
    // it; `marked` must not be read after that call.
    const SelectionScan& marked = *selectionScan();
    QSet<QUrl> inverted = index.all;
    for (const QUrl& url : selection_)
        inverted.remove(url);
    auto scan = std::make_shared<SelectionScan>();
    // The sums follow by subtraction: of 10 files and 2 folders with 3 files marked, 7 files and 2
    // folders remain. This holds because the index and the scan both count each URL once.
    scan->counts = {index.totals.files - marked.counts.files, index.totals.folders - marked.counts.folders,
                    index.totals.bytes - marked.counts.bytes};
    scan->fileTotal.bytes = index.fileTotal.bytes - marked.fileTotal.bytes;
    scan->fileTotal.fileCount = index.fileTotal.fileCount - marked.fileTotal.fileCount;
    // Both lists are ascending positions, so containers at 1, 4 and 6 with 4 marked leave 1 and 6,
    // still in order for the next inversion.
    std::set_difference(index.containers.cbegin(), index.containers.cend(), marked.containers.cbegin(),
                        marked.containers.cend(), std::back_inserter(scan->containers));
    applySelection(inverted, std::move(scan));
}

QList<FileItem> PaneModel::selectedItems() const
{
    QList<FileItem> selected;
    if (selection_.isEmpty())
        return selected;
    // Walks the rows and not the set, so commands get the items in the order shown.
    for (const FileItem& item : items_)
        if (selection_.contains(item.url))
            selected.append(item);
    return selected;
}

void PaneModel::openItem(const FileItem& item)
{
    // Packages and applications are not folders here: unless they can be extracted, they go on to
    // DefaultPrograms.
    if (item.kind == ItemKind::folder) {
        navigate(item.url, QSet<QString>());
        return;
    }
    if (ArchiveExtractor::canExtract(item.url)) {
        // An archive opens by extracting beside itself: never into a snapshot.
        if (SnapshotGuard::protects(item.url))
            setReadOnlyReason(SnapshotGuard::reason());
        else
            ArchiveExtractor::extractInTask(item.url);
        return;
    }
    DefaultPrograms::open({item.url});
}

void PaneModel::setViewMode(FileViewMode mode)
{
    // The preference below is written even when this pane's mode stays the same: it is shared, and
    // another pane may have set it to something else since.
    const bool changed = mode != viewMode_;
    viewMode_ = mode;
    if (changed)
        Q_EMIT viewModeChanged(mode);
    RuduzovaPreferences::shared().setLastViewMode(mode);
}

// ---------------------------------------------------------------- sort

void PaneModel::setSort(const FileSort& sort)
{
    // The former sort is kept for sortItems, which compares the two after sort_ has already
    // changed for the listeners of sortChanged.
    const FileSort old = sort_;
    sort_ = sort;
    if (old != sort)
        Q_EMIT sortChanged(sort);
    sortItems(old);
}

void PaneModel::setSortKey(FileSort::Key key)
{
    setSort(FileSort{key, sort_.ascending});
}

void PaneModel::setSortAscending(bool ascending)
{
    setSort(FileSort{sort_.key, ascending});
}

void PaneModel::sortItems(const FileSort& old)
{
    if (sort_ == old)
        return;
    // Only the shown rows are sorted. listing_ keeps its order and listingOrder_ still names it,
    // so the next updateItems sees that it differs from sort_ and sorts what it takes from there.
    setItems(sort_.sorted(items_));
    bumpListingVersion();
    // In a virtual place url_ is the folder beneath, and a sort chosen for recents must not be
    // saved as that folder's. A sort that has just been read from the store is not written back.
    if (isApplyingSavedSort_ || virtualLocation_)
        return;
    FolderSortStore::setSort(sort_, url_);
}

void PaneModel::applySavedSort()
{
    applySort(FolderSortStore::sort(url_));
}

void PaneModel::applySort(const FileSort& sort)
{
    // Without the flag, merely visiting a folder would store a sort for it as soon as its sort
    // differs from that of the folder before.
    isApplyingSavedSort_ = true;
    setSort(sort);
    isApplyingSavedSort_ = false;
}

// ---------------------------------------------------------------- watching

void PaneModel::startWatching()
{
    // The old watcher goes first, so the pane never has two at once. The new callback carries the
    // folder it was made for, which diskChanged compares with url_.
    watcher_.reset();
    const QUrl watched = url_;
    // The watcher is the pane's own: its callbacks end with it.
    watcher_ = FolderWatcher::make(watched, [this, watched] { diskChanged(watched); });
}

void PaneModel::diskChanged(const QUrl& watched)
{
    if (watched != url_)
        return;
    // Each further change starts the delay again, so a long run of writes leads to one listing,
    // after the folder has been quiet for that time.
    diskChangeURL_ = watched;
    diskChangeTimer_.start(delays().diskChange);
}

void PaneModel::runDiskChangeRefresh()
{
    // The pane may have moved on during the delay; load has then listed the new folder already.
    if (diskChangeURL_ != url_)
        return;
    // Milder than refresh: the index keeps what it knows and only marks this folder dirty, while
    // the stored size goes, so the listing that follows measures again.
    sizeCache_.store().invalidate(url_.toLocalFile());
    FolderSizeIndex::shared().markDirty(QList<QUrl>{url_});
    // A listing still under way was asked to select something (a new item):
    // the refresh that replaces it selects that, not the selection of before.
    reload(isLoading_ ? loadSelecting_ : selectionPaths());
}

void PaneModel::folderContentsChanged(const QStringList& paths, const QStringList& select)
{
    const QSet<QString> changed(paths.begin(), paths.end());
    if (virtualLocation_) {
        // A virtual place has no folder of its own, so it is loaded again when one of its items
        // lies directly in a changed folder. listing_ is searched and not items_, so rows that a
        // filter hides count too.
        const bool holdsOne = std::any_of(listing_.begin(), listing_.end(), [&](const FileItem& item) {
            return changed.contains(parentPath(StandardizedURL::path(item.url)));
        });
        if (!holdsOne)
            return;
    } else if (!changed.contains(url_.toLocalFile())) {
        measureFreeSpaceAfter(paths);
        return;
    }
    // Where the selection is the user's marks, new items keep the marks as
    // they are: a command would otherwise act on them and not on the cursor.
    const QSet<QString> arrived = selectingOrArrivals(QSet<QString>(select.begin(), select.end()));
    // Nothing new to select, or a layout with marks, keeps the selection; otherwise the new items
    // replace it.
    reload(arrived.isEmpty() ? selectionPaths() : arrived);
}

// The index saw files change on disk. The size shown follows a change at or
// below the folder: measured again (the index reads only what changed), the
// size known staying until the new one comes. A measuring under way is not
// recorded (the store heard of the change) and measures again when it ends.
void PaneModel::folderSizesChanged(const QStringList& folders, const QStringList& subtrees)
{
    if (asleep_ || virtualLocation_ || lostShare_ || folderUnlisted_ || !folderSize_.isDone())
        return;
    // The resolved path is preferred: for a pane opened through /tmp, which macOS links to
    // /private/tmp, a change told under /private/tmp would otherwise not match.
    const QString here = folderCanonical_.isEmpty() ? url_.toLocalFile() : folderCanonical_;
    const auto below = [&here](const QString& path) {
        return BytePath::isAtOrBelow(QStringView(path), QStringView(here));
    };
    // A changed folder matters only at or below this one, a changed subtree also when it holds
    // this one. For /a/b, folder /a/b/c counts and folder /a does not, but subtree /a does, as
    // anything inside it may have changed.
    const bool concerned = std::any_of(folders.begin(), folders.end(), below)
        || std::any_of(subtrees.begin(), subtrees.end(), [&](const QString& subtree) {
               return below(subtree) || BytePath::isAtOrBelow(QStringView(here), QStringView(subtree));
           });
    // A measuring that runs or waits is not started over; a steady stream of changes could
    // otherwise keep it from ever ending.
    if (concerned && !folderSizeRunning_ && !folderSizeTimer_.isActive())
        remeasureFolderSize();
}

void PaneModel::mountsChanged(const QList<MountEntry>& mounted, const QList<MountEntry>& unmounted)
{
    // Unmounts come first: when a share goes and returns in one notice, it is marked lost here and
    // found again below.
    for (const MountEntry& entry : unmounted)
        volumeUnmounted(LocalURL::fromPath(entry.mountPoint));
    // Some other volume may be the one that was mounted, so the pane's own folder must exist again
    // before the lost state is lifted.
    if (!mounted.isEmpty() && lostShare_ && FileMetadata::exists(url_)) {
        setLostShare(std::nullopt);
        reload({});
    }
}

void PaneModel::volumeUnmounted(const QUrl& volume)
{
    const QString volumePath = StandardizedURL::path(volume);
    const QString path = url_.toLocalFile();
    if (!BytePath::isAtOrBelow(QStringView(path), QStringView(volumePath)))
        return;
    const std::optional<NetworkVolumes::Share> share = NetworkVolumes::shared().share(volume);
    // A disk that is no network share has no address to connect to again, so the pane moves to the
    // home folder. For a share it stays where it is and keeps the address for reconnectLostShare.
    if (!share) {
        navigate(QUrl::fromLocalFile(AppPaths::home()), QSet<QString>());
        return;
    }
    setLostShare(LostShare{share->mountPoint.fileName(), share->serverURL()});
    setItems({});
}

void PaneModel::reconnectLostShare()
{
    if (!lostShare_ || !lostShare_->address)
        return;
    // Connecting can take long, and the pane may be closed before the answer comes; the callback
    // then does nothing.
    QPointer<PaneModel> self(this);
    reconnectShare(*lostShare_->address, true, [self](const std::optional<QUrl>& mountPoint) {
        if (self)
            self->shareDidReconnect(mountPoint);
    });
}

void PaneModel::shareDidReconnect(const std::optional<QUrl>& mountPoint)
{
    // Without a mount point the lost state stays, so the user can try again.
    if (!mountPoint)
        return;
    setLostShare(std::nullopt);
    reload({});
}

// ---------------------------------------------------------------- virtual locations

void PaneModel::showVirtual(const VirtualLocation& location, VirtualLoader loader)
{
    if (!filterText_.isEmpty())
        setFilterText(QString());
    // url_ is left alone: it goes on naming the folder that goBack and leaveVirtualLocation return
    // to.
    setVirtualLocation(location);
    virtualLoader_ = std::move(loader);
    // Back is possible even with an empty stack, since it leaves the virtual place first.
    setCanGoBack(true);
    setSelection({});
    // A measure of the folder shown before must not land on this place.
    folderSizeToken_.cancel();
    folderSizeTimer_.stop();
    folderSizeRunning_ = false;
    setFolderSize(SizeState::idle());
    // Recents and tags span volumes: the previous folder's free space no longer holds.
    freeSpaceDevice_.reset();
    setFreeSpace(std::nullopt);
    // Nor does that folder's being read-only, or a refusal made in it.
    setIsReadOnlyFolder(false);
    setReadOnlyReason(std::nullopt);
    loadVirtual(selectionPaths());
}

void PaneModel::loadVirtual(const QSet<QString>& selecting)
{
    if (!virtualLoader_ || !virtualLocation_)
        return;
    // Uses the token and counter of folder listings, so of a folder and a virtual place the one
    // asked for last wins, whichever ends first.
    loadToken_.cancel();
    loadToken_ = CancelToken();
    const quint64 generation = ++loadGeneration_;
    setIsSearching(true);

    QPointer<PaneModel> self(this);
    const CancelToken token = loadToken_;
    const VirtualLocation location = *virtualLocation_;
    virtualLoader_().then([self, token, generation, location, selecting](QList<QUrl> urls) {
        if (token.isCancelled())
            return;
        // Reading each file found is disk work, so it moves to the pool, whatever thread the
        // query's answer arrives on. The token is asked before each file, so a place that was left
        // stops early.
        runInPaneWorkPool([self, token, generation, location, selecting, urls] {
            QList<FileItem> items;
            for (const QUrl& url : urls) {
                if (token.isCancelled())
                    return;
                // The query can still name a file that has been removed since; it gets no row.
                if (!FileMetadata::exists(url))
                    continue;
                FileItem item = FileItem::fromURL(url, true);
                // The tags read from the file decide, not the query, whose answer may be out of
                // date. Case is ignored, so "Work" also finds "work".
                if (location.isTag()
                    && std::none_of(item.tags.begin(), item.tags.end(), [&](const FinderTag& tag) {
                           return tag.name.compare(location.tagName, Qt::CaseInsensitive) == 0;
                       }))
                    continue;
                items.append(std::move(item));
            }
            postToMain([self, token, generation, location, selecting, urls, items] {
                // The location is compared too, since the pane may have left the place, or gone to
                // another, while the files were read.
                if (!self || token.isCancelled() || generation != self->loadGeneration_
                    || self->virtualLocation_ != location)
                    return;
                self->setIsSearching(false);
                self->folderMissing_ = false;
                self->folderUnlisted_ = false;
                self->setErrorMessage(std::nullopt);
                self->listing_ = items;
                // The order of the query is no FileSort, so updateItems must not take these rows
                // as sorted already.
                self->listingOrder_.reset();
                self->updateItems(selecting);
                // Recents under the default sort follow the query's order, restored below; a sort
                // the user has chosen stays in force, and so do the rows of a tag.
                if (location.kind != VirtualLocation::Kind::recents || self->sort_ != FileSort::defaultSort())
                    return;
                QHash<QString, qsizetype> position; // a path listed twice keeps its first position
                for (qsizetype i = 0; i < urls.size(); ++i)
                    if (const QString path = StandardizedURL::path(urls.at(i)); !position.contains(path))
                        position.insert(path, i);
                QList<FileItem> ordered = self->items_;
                // If the query gave c, a, b and the sort made a, b, c of it, the positions 1, 2, 0
                // bring back c, a, b. A path without a position gets urls.size() and goes last,
                // and the stable sort keeps such rows in their order.
                std::stable_sort(ordered.begin(), ordered.end(), [&](const FileItem& a, const FileItem& b) {
                    return position.value(StandardizedURL::path(a.url), urls.size())
                        < position.value(StandardizedURL::path(b.url), urls.size());
                });
                self->setItems(ordered);
                self->bumpListingVersion();
            });
        });
    });
}

void PaneModel::leaveVirtualLocation()
{
    if (!virtualLocation_)
        return;
    setVirtualLocation(std::nullopt);
    virtualLoader_ = {};
    // showVirtual had turned this on whatever the stack held; here it follows the stack again.
    setCanGoBack(!backStack_.isEmpty());
}

// ---------------------------------------------------------------- filter and search

void PaneModel::setFilterText(const QString& text)
{
    if (text == filterText_)
        return;
    filterText_ = text;
    Q_EMIT filterTextChanged(text);
    // No value means that the present selection stays as far as its rows remain; a set, even an
    // empty one, would replace it.
    updateItems(std::nullopt);
}

void PaneModel::setSearchesSubfolders(bool searches)
{
    if (searches == searchesSubfolders_)
        return;
    searchesSubfolders_ = searches;
    Q_EMIT searchesSubfoldersChanged(searches);
    updateItems(std::nullopt);
}

void PaneModel::requestAddressEditing()
{
    Q_EMIT addressEditingRequested();
}

void PaneModel::requestSearchFocus()
{
    // A counter and not a flag, so a second request is a change too, even if nothing has answered
    // the first.
    ++searchFocusRequest_;
    Q_EMIT searchFocusRequestChanged();
}

void PaneModel::setSearchPlace(SearchPlace place)
{
    if (place == searchPlace_)
        return;
    searchPlace_ = place;
    Q_EMIT searchPlaceChanged(place);
    updateItems(std::nullopt);
}

void PaneModel::setFilter(const SearchFilter& filter)
{
    if (filter == filter_)
        return;
    filter_ = filter;
    Q_EMIT filterChanged(filter);
    updateItems(std::nullopt);
}

bool PaneModel::isFiltering() const
{
    // Text of nothing but spaces and tabs does not filter; conditions filter without any text.
    return !trimmedOfBlanks(filterText_).isEmpty() || !filter_.isEmpty();
}

void PaneModel::updateItems(const std::optional<QSet<QString>>& selecting)
{
    // Whatever search is waiting or running belongs to the former text or conditions. Cancelling
    // it first keeps its hits from replacing the rows chosen below.
    searchToken_.cancel();
    searchTimer_.stop();
    pendingSearch_.reset();
    setSearchMessage(std::nullopt);
    const QString text = trimmedOfBlanks(filterText_);
    const SearchFilter conditions = filter_;
    // An empty set selects nothing, while no value falls back on the current selection. It is read
    // now, before the rows change and some of it drops out.
    const QSet<QString> keep = selecting.value_or(selectionPaths());
    const bool filtering = isFiltering();

    // The listing answers a filter on names and attributes alone. Content, subfolders or another
    // place need the search service. In a virtual place the rows at hand are filtered, whatever
    // the search settings are.
    if (filtering && !virtualLocation_
        && (searchesSubfolders_ || conditions.hasContent() || searchPlace_ != SearchPlace::folder)) {
        std::shared_ptr<SearchService> service = searchService();
        if (!service)
            return;
        setIsSearching(true);
        SearchPlan plan;
        plan.service = std::move(service);
        plan.url = url_;
        switch (searchPlace_) {
        case SearchPlace::folder:
            plan.scope = SearchScope::folder(url_, searchesSubfolders_);
            break;
        case SearchPlace::home:
            plan.scope = SearchScope::folder(QUrl::fromLocalFile(AppPaths::home()), true);
            break;
        case SearchPlace::everywhere:
            plan.scope = SearchScope::allIndexed();
            break;
        }
        // Home and everywhere count as wide whatever searchesSubfolders_ says; that switch only
        // matters inside the folder.
        plan.wide = searchPlace_ != SearchPlace::folder || searchesSubfolders_;
        QStringList parts{text, conditions.queryString(QDateTime::currentDateTime())};
        // An empty part would leave a stray space: with the text "report" and an empty condition
        // string the query is just "report".
        parts.removeAll(QString());
        plan.query = parts.join(u' ');
        plan.filter = conditions;
        plan.keep = keep;
        startSearch(plan);
        return;
    }

    setShowsSearchResults(virtualLocation_.has_value());
    setIsSearching(false);
    // The listing, and every part of it, is already in the pane's order
    // when it was listed for this sort.
    const bool inOrder = listingOrder_ == sort_;
    if (!filtering) {
        applyItems(listing_, keep, inOrder);
        return;
    }
    // One moment for the whole pass, so that conditions relative to now judge the first and the
    // last row alike.
    const QDateTime now = QDateTime::currentDateTime();
    const bool testsConditions = !conditions.isEmpty();
    QList<FileItem> filtered;
    for (const FileItem& item : listing_)
        if ((text.isEmpty() || item.name.contains(text, Qt::CaseInsensitive))
            && (!testsConditions || conditions.matches(item, now)))
            filtered.append(item);
    applyItems(filtered, keep, inOrder);
}

void PaneModel::applyItems(const QList<FileItem>& items, const QSet<QString>& selecting)
{
    applyItems(items, selecting, false);
}

void PaneModel::applyItems(const QList<FileItem>& items, const QSet<QString>& selecting, bool inOrder)
{
    // Rows already in order skip the sort, which counts in large folders. Callers without a known
    // order use the overload above, which always sorts.
    setItems(inOrder ? items : sort_.sorted(items));
    bumpListingVersion();
    // The selection is rebuilt from the rows by path, so selected items that are no longer shown
    // drop out of it.
    QSet<QUrl> selected;
    if (!selecting.isEmpty())
        for (const FileItem& item : items_)
            if (selecting.contains(StandardizedURL::path(item.url)))
                selected.insert(item.url);
    setSelection(selected);
}

void PaneModel::startSearch(const SearchPlan& plan)
{
    // updateItems has cancelled the former token and dropped the former plan, so after fast typing
    // only the last text reaches the service.
    searchToken_ = CancelToken();
    pendingSearch_ = std::make_unique<SearchPlan>(plan);
    searchTimer_.start(delays().search);
}

void PaneModel::runSearch()
{
    if (!pendingSearch_ || searchToken_.isCancelled())
        return;
    // Copied out before the slot is emptied; the callbacks below each hold their own copy, as they
    // outlive this call.
    const SearchPlan plan = *pendingSearch_;
    pendingSearch_.reset();
    const CancelToken token = searchToken_;
    SearchRequest request;
    request.requestID = QUuid::createUuid();
    request.query = plan.query;
    request.scope = plan.scope;
    request.limit = searchLimit;

    QPointer<PaneModel> self(this);
    // Hits told before the page (a walked folder's) show as they come; the
    // page then stands for them all.
    searchFound_.clear();
    // The files are read on the thread that reports the hits, and only finished rows are posted to
    // the main thread. The token in each copy stops hits that arrive after a newer search has
    // begun.
    SearchService::Found found = [self, token, plan](const QList<SearchHit>& hits) {
        const QDateTime now = QDateTime::currentDateTime();
        QList<FileItem> items;
        items.reserve(hits.size());
        for (const SearchHit& hit : hits) {
            FileItem item = FileItem::fromURL(hit.fileURL, true);
            // The conditions are tested on the file's own data as well, not left to the query
            // alone.
            if (plan.filter.matches(item, now))
                items.append(std::move(item));
        }
        postToMain([self, token, plan, items] {
            // An empty batch leaves the rows as they are; whether the search found nothing is for
            // the final page to say. isSearching stays on until then.
            if (!self || token.isCancelled() || self->url_ != plan.url || items.isEmpty())
                return;
            // The first hits select what the search keeps; later ones keep
            // what the user has selected since.
            const QSet<QString> keep = self->searchFound_.isEmpty() ? plan.keep : self->selectionPaths();
            // All hits so far are shown again with each batch, since a new one can belong anywhere
            // in the sort order.
            self->searchFound_.append(items);
            self->setShowsSearchResults(plan.wide);
            self->applyItems(self->searchFound_, keep);
        });
    };
    plan.service->search(request, token, std::move(found)).then([self, token, plan](SearchResult result) {
        postToMain([self, token, plan, result] {
            if (!self)
                return;
            if (!result) {
                // A cancelled search ends without a word, as does one whose folder has been left:
                // another request looks after the pane then.
                if (isCancellation(result.error()) || self->url_ != plan.url)
                    return;
                self->setIsSearching(false);
                self->setSearchMessage(searchFailureMessage(result.error()));
                return;
            }
            if (token.isCancelled())
                return;
            const SearchPage page = *result;
            // The conversion always finishes; its result is dropped below when stale.
            runInPaneWorkPool([self, token, plan, page] {
                const QDateTime now = QDateTime::currentDateTime();
                QList<FileItem> items;
                items.reserve(page.hits.size());
                for (const SearchHit& hit : page.hits) {
                    FileItem item = FileItem::fromURL(hit.fileURL, true);
                    if (plan.filter.matches(item, now))
                        items.append(std::move(item));
                }
                postToMain([self, token, plan, page, items] {
                    // Checked once more, because the user may have typed or navigated while the
                    // pool turned the hits into items.
                    if (!self || token.isCancelled() || self->url_ != plan.url)
                        return;
                    self->setShowsSearchResults(plan.wide);
                    self->setIsSearching(false);
                    const QSet<QString> keep = self->searchFound_.isEmpty() ? plan.keep : self->selectionPaths();
                    // The page replaces the early hits instead of joining them, so a file told in
                    // both is not shown twice.
                    self->searchFound_.clear();
                    self->applyItems(items, keep);
                    // Compares the page's own hits with the total, not the rows left by the
                    // conditions: 500 hits of 1200 matches give the message, while 500 of 500 show
                    // the page's notice.
                    if (page.hits.size() < page.totalCount)
                        self->setSearchMessage(localizedFormat(QStringLiteral("Showing the first %ld of %ld matches"),
                                                               {qint64(page.hits.size()), page.totalCount}));
                    else
                        self->setSearchMessage(page.notice);
                });
            });
        });
    });
}

// ---------------------------------------------------------------- sizes

void PaneModel::measureFolderSize(bool force)
{
    // Ends a measuring that waits or runs before anything is decided. Its answer will not arrive,
    // so the running flag has to be cleared here.
    folderSizeToken_.cancel();
    folderSizeTimer_.stop();
    folderSizeRunning_ = false;
    const bool onShare = NetworkVolumes::shared().isOnShare(url_);
    setIsOnNetworkVolume(onShare);
    // A folder that is not there, or that could not be read, has no size
    // to show, not even a remembered one: an empty measure would read as
    // a folder that holds nothing.
    if (folderUnlisted_ && !virtualLocation_) {
        setFolderSizeDate(std::nullopt);
        setFolderSize(SizeState::idle());
        return;
    }
    const QString path = url_.toLocalFile();
    FolderSizeStore& store = sizeCache_.store();
    // Takes the stored size away, so the lookup below misses and the folder is really measured.
    if (force)
        store.remove(path);
    if (const std::optional<FolderSize> cached = store.size(path)) {
        // Only a size remembered for a share shows when it was saved, since a share is not
        // measured again unasked.
        setFolderSizeDate(onShare ? store.saved(path) : std::nullopt);
        setFolderSize(SizeState::done(*cached));
        return;
    }
    setFolderSizeDate(std::nullopt);
    // Walking a share costs a lot of network traffic, so without `force` an unknown size there
    // simply stays unknown.
    if (onShare && !force) {
        setFolderSize(SizeState::idle());
        return;
    }
    setFolderSize(SizeState::measuring({}));
    folderSizeToken_ = CancelToken();
    folderSizeURL_ = url_;
    folderSizeTimer_.start(delays().folderSize);
}

void PaneModel::remeasureFolderSize()
{
    // Unlike measureFolderSize this leaves folderSize_ alone: the old size stays on show, and
    // since the state is not measuring, partial sums are not shown either.
    folderSizeToken_.cancel();
    folderSizeToken_ = CancelToken();
    folderSizeRunning_ = false;
    folderSizeURL_ = url_;
    folderSizeTimer_.start(delays().folderSize);
}

void PaneModel::runFolderSizeTask()
{
    const CancelToken token = folderSizeToken_;
    if (token.isCancelled())
        return;
    // Stays set until the answer comes or somebody cancels, and tells folderSizesChanged that a
    // measuring is under way.
    folderSizeRunning_ = true;
    // Taken before the walk begins. setSize compares it with the changes noted since; a stamp
    // taken later would miss a change made during the walk.
    const uint64_t since = sizeCache_.store().changeStamp();
    const QUrl measured = folderSizeURL_;
    QPointer<PaneModel> self(this);
    auto progress = [self, measured, token](const FolderSize& partial) {
        postToMain([self, measured, token, partial] {
            // Partial sums show only while the state is measuring, so a late one cannot cover a
            // final size, and a quiet remeasure stays quiet.
            if (self && !token.isCancelled() && self->url_ == measured && self->folderSize_.isMeasuring())
                self->setFolderSize(SizeState::measuring(partial));
        });
    };
    sizeCache_.measure(measured, progress, token).then([self, measured, token, since](std::optional<FolderSize> size) {
        postToMain([self, measured, token, since, size] {
            // url_ still names the folder while a virtual place lies over it, so the address alone
            // would let this size through.
            if (!self || token.isCancelled() || self->url_ != measured || self->virtualLocation_)
                return;
            self->folderSizeRunning_ = false;
            // A folder that cannot be read (or is gone) has no size to show.
            if (!size) {
                self->setFolderSize(SizeState::idle());
                return;
            }
            // Changed on disk while it was measured: measured again.
            if (!self->sizeCache_.store().setSize(size, measured.toLocalFile(), since)) {
                self->remeasureFolderSize();
                return;
            }
            self->setFolderSize(SizeState::done(*size));
        });
    });
}

void PaneModel::updateSelectionSize()
{
    selectionSizeToken_.cancel();
    selectionSizeTimer_.stop();
    selectionPass_.reset();
    // The marked items through the index, not a lookup of every item: the
    // sizes follow every mark, and a listing may hold a hundred thousand.
    const std::shared_ptr<const SelectionScan> scan = selectionScan();
    // Also true when none of the selected URLs is among the rows.
    if (scan->counts.files == 0 && scan->counts.folders == 0) {
        setSelectionSize(SizeState::idle());
        return;
    }
    FolderSizeStore& store = sizeCache_.store();
    auto pass = std::make_shared<SelectionPass>();
    pass->total = scan->fileTotal;
    // Known folders are added at once. Unknown ones are queued, except on a network volume, where
    // they are left out of the total rather than walked.
    for (const qsizetype position : scan->containers) {
        const QUrl standardized = StandardizedURL::url(items_[position].url);
        if (const std::optional<FolderSize> known = store.size(standardized.toLocalFile()))
            pass->total += *known;
        else if (!isOnNetworkVolume_)
            pass->pending.append(standardized);
    }
    if (pass->pending.isEmpty()) {
        setSelectionSize(SizeState::done(pass->total));
        return;
    }
    // The part already known is shown first. Files of 30 MB and a known folder of 100 MB show 130
    // MB while a third folder is measured; if that one holds 20 MB, 150 MB follow.
    setSelectionSize(SizeState::measuring(pass->total));
    selectionSizeToken_ = CancelToken();
    // The pass takes the token that the next updateSelectionSize cancels, so a sum begun for one
    // selection never reaches another.
    pass->token = selectionSizeToken_;
    selectionPass_ = pass;
    selectionSizeTimer_.start(delays().selectionSize);
}

void PaneModel::runSelectionSizeTask()
{
    if (selectionPass_)
        measureNextSelected(selectionPass_);
}

void PaneModel::measureNextSelected(const std::shared_ptr<SelectionPass>& pass)
{
    if (pass->token.isCancelled())
        return;
    if (pass->next >= pass->pending.size()) {
        setSelectionSize(SizeState::done(pass->total));
        return;
    }
    // `next` moves on before the measuring starts, so the call made when it ends takes the
    // following folder. They are measured one after another, not all at once.
    const QUrl folder = pass->pending.at(pass->next++);
    QPointer<PaneModel> self(this);
    const uint64_t since = sizeCache_.store().changeStamp();
    sizeCache_.measure(folder, {}, pass->token).then([self, pass, folder, since](std::optional<FolderSize> size) {
        postToMain([self, pass, folder, since, size] {
            if (!self || pass->token.isCancelled() || !size)
                return;
            // Not kept when the folder changed while it was measured.
            self->sizeCache_.store().setSize(size, folder.toLocalFile(), since);
            // Added whether or not the store kept the size: for the sum on show a figure that was
            // just overtaken is still the best at hand.
            pass->total += *size;
            self->setSelectionSize(SizeState::measuring(pass->total));
            self->measureNextSelected(pass);
        });
    });
}

// ---------------------------------------------------------------- git

void PaneModel::refreshGitStatus()
{
    gitToken_.cancel();
    gitTimer_.stop();
    // The former status stays on show until the new one comes, so a refresh does not make the
    // marks flicker. Virtual places and shares get none.
    if (!virtualLocation_ && GitView::showsStatus() && !NetworkVolumes::shared().isOnShare(url_)) {
        gitToken_ = CancelToken();
        gitURL_ = url_;
        gitTimer_.start(delays().git);
        return;
    }
    // Rows carry git marks, so clearing the status must redraw them; a pane that showed none is
    // spared that.
    if (git_) {
        setGit(std::nullopt);
        bumpListingVersion();
    }
}

void PaneModel::runGitTask()
{
    const CancelToken token = gitToken_;
    if (token.isCancelled())
        return;
    const QUrl folder = gitURL_;
    QPointer<PaneModel> self(this);
    runInPaneWorkPool([self, token, folder] {
        std::optional<GitView> found;
        // Outside a repository, or when the status cannot be loaded, `found` stays empty and is
        // posted all the same, so that applyGit can clear a status shown before.
        if (const std::optional<QUrl> root = GitStatusParser::repositoryRoot(folder)) {
            const std::optional<GitStatus> status = GitView::load(*root);
            if (status)
                found = GitView{*root, *status};
        }
        postToMain([self, token, folder, found] {
            if (self && !token.isCancelled())
                self->applyGit(folder, found);
        });
    });
}

void PaneModel::applyGit(const QUrl& forURL, const std::optional<GitView>& found)
{
    // Nothing found where nothing was shown is the usual case outside repositories, and it redraws
    // nothing.
    if (url_ != forURL || (!found && !git_))
        return;
    setGit(found);
    bumpListingVersion();
}

// ---------------------------------------------------------------- observable setters

void PaneModel::setURL(const QUrl& url)
{
    // In this and the other setters that begin with such a comparison, a signal means a real
    // change. The member is written before the signal, so a slot that reads the model finds the
    // new value.
    if (url == url_)
        return;
    url_ = url;
    Q_EMIT urlChanged(url);
}

void PaneModel::setRemoteTitle(const std::optional<QString>& title)
{
    if (title == remoteTitle_)
        return;
    remoteTitle_ = title;
    Q_EMIT remoteTitleChanged();
}

void PaneModel::setRemoteSymbol(const QString& symbol)
{
    if (symbol == remoteSymbol_)
        return;
    remoteSymbol_ = symbol;
    Q_EMIT remoteSymbolChanged();
}

void PaneModel::setRemoteTint(const std::optional<QColor>& tint)
{
    if (tint == remoteTint_)
        return;
    remoteTint_ = tint;
    Q_EMIT remoteTintChanged();
}

void PaneModel::setLostShare(const std::optional<LostShare>& share)
{
    if (share == lostShare_)
        return;
    lostShare_ = share;
    Q_EMIT lostShareChanged();
}

void PaneModel::setItems(const QList<FileItem>& items)
{
    items_ = items;
    // Index and scan hold positions in the old rows. They must go before the signal, since a slot
    // may ask for selectionCounts straight away.
    itemIndex_.reset();
    selectionScan_.reset();
    Q_EMIT itemsChanged();
}

void PaneModel::bumpListingVersion()
{
    // Raised when rows need drawing again though the items may be the same, as after a new git
    // status or a sort.
    ++listingVersion_;
    Q_EMIT listingVersionChanged(listingVersion_);
}

void PaneModel::setGit(const std::optional<GitView>& git)
{
    git_ = git;
    Q_EMIT gitChanged();
}

void PaneModel::setErrorMessage(const std::optional<QString>& message)
{
    if (message == errorMessage_)
        return;
    errorMessage_ = message;
    Q_EMIT errorMessageChanged();
}

void PaneModel::setCanGoBack(bool can)
{
    if (can == canGoBack_)
        return;
    canGoBack_ = can;
    Q_EMIT canGoBackChanged(can);
}

void PaneModel::setCanGoForward(bool can)
{
    if (can == canGoForward_)
        return;
    canGoForward_ = can;
    Q_EMIT canGoForwardChanged(can);
}

void PaneModel::setFolderSize(const SizeState& size)
{
    if (size == folderSize_)
        return;
    folderSize_ = size;
    Q_EMIT folderSizeChanged(size);
}

void PaneModel::setFolderSizeDate(const std::optional<QDateTime>& date)
{
    if (date == folderSizeDate_)
        return;
    folderSizeDate_ = date;
    Q_EMIT folderSizeDateChanged();
}

void PaneModel::setSelectionSize(const SizeState& size)
{
    if (size == selectionSize_)
        return;
    selectionSize_ = size;
    Q_EMIT selectionSizeChanged(size);
}

void PaneModel::setFreeSpace(const std::optional<qint64>& space)
{
    if (space == freeSpace_)
        return;
    freeSpace_ = space;
    Q_EMIT freeSpaceChanged();
}

void PaneModel::takeFreeSpace(const std::optional<qint64>& space, const std::optional<quint64>& device)
{
    // A device is kept only along with a figure, so a pane whose free space could not be read is
    // passed over when others share theirs.
    freeSpaceDevice_ = space ? device : std::nullopt;
    setFreeSpace(space);
    if (!space || !device)
        return;
    // The newest count holds for every pane on that device, so two panes on
    // one disk never show two different numbers.
    for (PaneModel* other : std::as_const(livePanes()))
        if (other != this && other->freeSpaceDevice_ == device && !other->virtualLocation_)
            other->setFreeSpace(space);
}

// The application wrote to folders this pane does not list: where one lies
// on the pane's disk, that disk's free space is read again (off the main
// thread) for every pane on it. A change in the pane's own folder lists it
// again, which reads it anyway.
void PaneModel::measureFreeSpaceAfter(const QStringList& paths)
{
    if (!freeSpaceDevice_ || virtualLocation_ || paths.isEmpty())
        return;
    // Copied for the worker, which must not read the member from another thread.
    const quint64 device = *freeSpaceDevice_;
    runInPaneWorkPool([paths, device] {
        for (const QString& path : paths) {
            const QUrl folder = QUrl::fromLocalFile(path);
            // One figure holds for the whole device, so the first path on it that can be measured
            // is enough, and the rest are not looked at.
            if (folderDevice(LocalURL::path(folder)) != device)
                continue;
            const std::optional<qint64> space = FolderSizer::availableCapacity(folder);
            if (!space)
                continue;
            // Carries no pointer to this pane: the figure goes to whichever panes on the device
            // are alive when it arrives, even if this one has been closed.
            postToMain([space, device] {
                for (PaneModel* pane : std::as_const(livePanes()))
                    if (pane->freeSpaceDevice_ == device && !pane->virtualLocation_)
                        pane->setFreeSpace(space);
            });
            return;
        }
    });
}

void PaneModel::setIsOnNetworkVolume(bool onShare)
{
    if (onShare == isOnNetworkVolume_)
        return;
    isOnNetworkVolume_ = onShare;
    Q_EMIT isOnNetworkVolumeChanged(onShare);
}

void PaneModel::setReadOnlyReason(const std::optional<QString>& reason)
{
    if (reason == readOnlyReason_)
        return;
    readOnlyReason_ = reason;
    Q_EMIT readOnlyReasonChanged();
}

void PaneModel::setIsReadOnlyFolder(bool readOnly)
{
    if (readOnly == isReadOnlyFolder_)
        return;
    isReadOnlyFolder_ = readOnly;
    Q_EMIT isReadOnlyFolderChanged(readOnly);
}

void PaneModel::setIsLoading(bool loading)
{
    if (loading == isLoading_)
        return;
    isLoading_ = loading;
    Q_EMIT isLoadingChanged(loading);
}

void PaneModel::setVirtualLocation(const std::optional<VirtualLocation>& location)
{
    if (location == virtualLocation_)
        return;
    virtualLocation_ = location;
    Q_EMIT virtualLocationChanged();
}

void PaneModel::setShowsSearchResults(bool shows)
{
    if (shows == showsSearchResults_)
        return;
    showsSearchResults_ = shows;
    Q_EMIT showsSearchResultsChanged(shows);
}

void PaneModel::setIsSearching(bool searching)
{
    if (searching == isSearching_)
        return;
    // Raised by searches and by loadVirtual alike; updateItems lowers it when the rows come from
    // the listing.
    isSearching_ = searching;
    Q_EMIT isSearchingChanged(searching);
}

void PaneModel::setSearchMessage(const std::optional<QString>& message)
{
    // updateItems clears the message before each new pass, so one that shows belongs to the search
    // that gave the present rows, or to its failure.
    if (message == searchMessage_)
        return;
    searchMessage_ = message;
    Q_EMIT searchMessageChanged();
}
