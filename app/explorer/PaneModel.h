#pragma once
// The model of one tab of one pane: the folder it shows (or, instead, the
// files with one tag or the recent files), the folder's listing and the items
// displayed after filter, search and sort, the selection, the back and
// forward history, the view mode, sizes, git status, and the state of loading.
// Every layout and list view reads it; the window model and the file commands
// send it commands.
//
// Observable state is a getter and a change signal. Everything runs on the
// main thread; slow work runs on a pool and comes back as a queued call that
// is applied only while the pane lives, the work is still the current one of
// its kind (each kind cancels the previous) and the pane still shows the
// location the work started for. The waits before work starts are timers
// (delays(): 200 ms for the pane search and the selection size, 300 ms for
// the folder size and for a change on disk, 1 s for git status).
//
// One load of a folder restarts, in this order: the folder watch, the git
// task, the listing; once the listing is applied, the items are rebuilt (the
// selection carried over by path), then the folder size is measured.
//
// Paths to select are the paths of standardized file URLs. In the layouts
// whose selection is the user's marks (commander, DOS) nothing new is
// selected: items that arrive and a folder just left are announced instead
// (arrivalListed), once the listing that shows them is applied, so the
// panels can put their cursor there.

#include "app/search/VirtualLocation.h"
#include "app/search/SearchablePane.h"

#include "core/filemodel/FileItem.h"
#include "core/filemodel/FileSort.h"
#include "core/foldersize/SizeState.h"
#include "core/git/GitView.h"
#include "core/platform/CancelToken.h"
#include "core/platform/OneShot.h"
#include "core/search/SearchFilter.h"
#include "core/workspace/FileViewMode.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class FolderSizeCache;
class FolderWatcher;
class SearchService;
struct MountEntry;
struct SelectionPass;

class PaneModel : public QObject, public SearchablePane {
    Q_OBJECT
public:
    // A network share the pane showed when its volume went away.
    struct LostShare {
        QString name;                // the last path component of the mount point
        std::optional<QUrl> address; // the server URL to mount it again; none when unknown

        bool operator==(const LostShare&) const = default;
    };

    // The loader of a virtual location: asked again on every reload; answers
    // on the main thread.
    using VirtualLoader = std::function<OneShot<QList<QUrl>>()>;

    // The waits before work starts; tests shorten them.
    struct Delays {
        std::chrono::milliseconds search{200};
        std::chrono::milliseconds selectionSize{200};
        std::chrono::milliseconds folderSize{300};
        std::chrono::milliseconds diskChange{300};
        std::chrono::milliseconds git{1000};
    };
    static Delays& delays();

    static constexpr int searchLimit = 2000;
    static constexpr int recentsLimit = 300;
    static constexpr int taggedLimit = 2000;

    // The process's search engine, shared by every pane; none until the
    // application's coordinator installs it (a search then does nothing).
    static std::shared_ptr<SearchService> searchService();
    static void setSearchService(std::shared_ptr<SearchService> service);

    // Lists the folder at once. Without a view mode the pane takes the last
    // one chosen in any pane.
    explicit PaneModel(const QUrl& url, std::optional<FileViewMode> viewMode = std::nullopt,
                       QObject* parent = nullptr);
    // A pane that neither lists nor follows its folder until it first shows
    // (wake), as the restored tabs behind the active one; its URL, view mode
    // and sort are there at once. Any reload wakes it too.
    static std::shared_ptr<PaneModel> asleep(const QUrl& url, std::optional<FileViewMode> viewMode = std::nullopt);
    bool isAsleep() const { return asleep_; }
    void wake();
    ~PaneModel() override;

    QUuid id() const { return id_; }

    // -- Location and history
    QUrl url() const override { return url_; }
    void navigate(const QUrl& to);
    void navigate(const QUrl& to, const QSet<QString>& selecting);
    void navigate(const QUrl& to, const QSet<QUrl>& selecting) override;
    void goBack();
    void goForward();
    void goUp();
    // The folder above the shown one; absent at the top of the tree.
    std::optional<QUrl> parentURL() const;
    // Lists the location again, forgetting its saved sizes, keeping the selection.
    void refresh();
    void reload(const QSet<QString>& selecting);
    // Switches to the folder without touching the history.
    void load(const QUrl& folder, const QSet<QString>& selecting);
    const QList<QUrl>& backStack() const { return backStack_; }
    const QList<QUrl>& forwardStack() const { return forwardStack_; }
    bool canGoBack() const { return canGoBack_; }
    bool canGoForward() const { return canGoForward_; }

    // -- What a tab shows instead of a folder (set by the window model)
    std::optional<QString> remoteTitle() const { return remoteTitle_; }
    void setRemoteTitle(const std::optional<QString>& title);
    QString remoteSymbol() const { return remoteSymbol_; }
    void setRemoteSymbol(const QString& symbol);
    std::optional<QColor> remoteTint() const { return remoteTint_; }
    void setRemoteTint(const std::optional<QColor>& tint);

    // -- Items and selection
    const QList<FileItem>& items() const { return items_; }
    const QList<FileItem>& listing() const { return listing_; }
    qint64 listingVersion() const { return listingVersion_; }
    const QSet<QUrl>& selection() const { return selection_; }
    void setSelection(const QSet<QUrl>& selection);
    QList<FileItem> selectedItems() const;
    // What the marked items add up to; a mark that names no item counts for
    // nothing. Kept until the items or the marks change, so a status line can
    // ask on every paint.
    struct SelectionCounts {
        qint64 files = 0; // every kind but folders
        qint64 folders = 0;
        qint64 bytes = 0; // of the files

        bool operator==(const SelectionCounts&) const = default;
    };
    SelectionCounts selectionCounts() const;
    // Marks every item, or exactly the items not marked now (marks naming no
    // item are dropped). Large listings cost about as much as a copy of the
    // marks, not a lookup per item.
    void selectAll();
    void invertSelection();
    // Opens a folder by entering it, an archive by extracting it next to
    // itself, anything else with the default program for it.
    void openItem(const FileItem& item);
    // Opens items together: one item as openItem; of several, folders are
    // left out, archives are extracted next to themselves and the rest
    // opened with their programs in one go.
    void open(const QList<FileItem>& items);

    // -- New items in the pane's folder. The name given (when not empty) or
    // "untitled folder" / "untitled" (".txt" added to a name without an
    // extension), numbered from 2 while taken; announced with the new item to
    // select, undone by moving it to the Trash. A name with "/" is refused
    // with its message and nothing else; a failure is also shown as the
    // pane's error. Return the text to show, none on success.
    std::optional<QString> createNewFolder(const std::optional<QString>& named);
    std::optional<QString> createNewTextFile(const std::optional<QString>& named);

    // -- Sort and view mode
    FileSort sort() const { return sort_; }
    void setSort(const FileSort& sort);
    // A new sort with this key (or direction) and the current direction (or key).
    void setSortKey(FileSort::Key key);
    void setSortAscending(bool ascending);
    void applySavedSort();
    // Sorts as a saved sort is applied: not remembered as the folder's sort.
    void applySort(const FileSort& sort);
    FileViewMode viewMode() const { return viewMode_; }
    void setViewMode(FileViewMode mode);

    // -- Loading state
    std::optional<QString> errorMessage() const { return errorMessage_; }
    // The last listing found no folder at the pane's location (it was never
    // made, or it was deleted or moved away). Changes with errorMessage.
    bool isFolderMissing() const { return folderMissing_; }
    bool isLoading() const { return isLoading_; }
    bool isReadOnlyFolder() const { return isReadOnlyFolder_; }
    // Why nothing can be made or pasted in the folder: it is not there, or
    // its listing failed and it may not be written either (a folder closed
    // to the user). The listing's error says why; none while it can.
    std::optional<QString> folderRefusal() const
    {
        return folderMissing_ || (errorMessage_ && isReadOnlyFolder_) ? errorMessage_ : std::nullopt;
    }
    // Why a command did nothing here: the folder lies in a backup snapshot
    // (set with each listing), or a refused command said so (until the next
    // listing). The status bar shows it.
    std::optional<QString> readOnlyReason() const { return readOnlyReason_; }
    void setReadOnlyReason(const std::optional<QString>& reason);
    std::optional<qint64> freeSpace() const { return freeSpace_; }
    bool showsHiddenFiles() const { return showsHiddenFiles_; }

    // -- Watching, shares and virtual locations
    void startWatching();
    std::optional<LostShare> lostShare() const { return lostShare_; }
    void reconnectLostShare();
    void shareDidReconnect(const std::optional<QUrl>& mountPoint);
    std::optional<VirtualLocation> virtualLocation() const { return virtualLocation_; }
    void showVirtual(const VirtualLocation& location, VirtualLoader loader);
    void loadVirtual(const QSet<QString>& selecting);
    void leaveVirtualLocation();
    // The sidebar's loaders: recent files (300) and files with a tag (2000).
    static VirtualLoader recentsLoader();
    static VirtualLoader taggedLoader(const QString& tag);

    // -- Filter and search
    QString filterText() const override { return filterText_; }
    void setFilterText(const QString& text) override;
    bool searchesSubfolders() const override { return searchesSubfolders_; }
    void setSearchesSubfolders(bool searches) override;
    SearchPlace searchPlace() const override { return searchPlace_; }
    void setSearchPlace(SearchPlace place) override;
    SearchFilter filter() const override { return filter_; }
    void setFilter(const SearchFilter& filter) override;
    bool isFiltering() const;
    bool showsSearchResults() const { return showsSearchResults_; }
    bool isSearching() const { return isSearching_; }
    std::optional<QString> searchMessage() const { return searchMessage_; }
    qint64 searchFocusRequest() const { return searchFocusRequest_; }
    // Asks the pane's view to put the keyboard focus in its search field.
    void requestSearchFocus();
    // Asks the pane's view to turn its address into a text field holding the
    // folder's path, selected, with the keyboard focus.
    void requestAddressEditing();
    // Rebuilds items from the listing (filter, search, sort); nothing keeps
    // the current selection.
    void updateItems(const std::optional<QSet<QString>>& selecting);
    void applyItems(const QList<FileItem>& items, const QSet<QString>& selecting);

    // -- Sizes and git
    SizeState folderSize() const { return folderSize_; }
    std::optional<QDateTime> folderSizeDate() const { return folderSizeDate_; }
    SizeState selectionSize() const { return selectionSize_; }
    bool isOnNetworkVolume() const { return isOnNetworkVolume_; }
    void measureFolderSize(bool force);
    void updateSelectionSize();
    std::optional<GitView> git() const { return git_; }
    void refreshGitStatus();

    // -- In-place rename, registered by the list view on screen
    std::function<bool(const QUrl&)> beginInlineRename;
    QPointer<QObject> inlineRenameOwner;

Q_SIGNALS:
    void urlChanged(const QUrl& url);
    void remoteTitleChanged();
    void remoteSymbolChanged();
    void remoteTintChanged();
    void lostShareChanged();
    void itemsChanged();
    void listingVersionChanged(qint64 version);
    void gitChanged();
    void selectionChanged();
    void sortChanged(const FileSort& sort);
    void viewModeChanged(FileViewMode mode);
    void errorMessageChanged();
    void canGoBackChanged(bool can);
    void canGoForwardChanged(bool can);
    void folderSizeChanged(const SizeState& size);
    void folderSizeDateChanged();
    void selectionSizeChanged(const SizeState& size);
    void freeSpaceChanged();
    void filterTextChanged(const QString& text);
    void searchesSubfoldersChanged(bool searches);
    void searchPlaceChanged(SearchPlace place);
    void filterChanged(const SearchFilter& filter);
    void isOnNetworkVolumeChanged(bool onShare);
    void isReadOnlyFolderChanged(bool readOnly);
    void readOnlyReasonChanged();
    void isLoadingChanged(bool loading);
    void virtualLocationChanged();
    void showsSearchResultsChanged(bool shows);
    void isSearchingChanged(bool searching);
    void searchMessageChanged();
    void searchFocusRequestChanged();
    void addressEditingRequested();
    // The first of the items a change or a navigation asked to select, in
    // listed order, when the layout keeps the selection for marks.
    void arrivalListed(const QUrl& url);

private:
    PaneModel(const QUrl& url, std::optional<FileViewMode> viewMode, QObject* parent, bool listNow);

    struct SearchPlan;
    struct ListingResult;
    struct ItemIndex;
    struct SelectionScan;

    // Built on first use after the items change.
    const ItemIndex& itemIndex() const;
    // The marked items, found through the index; cached like the index.
    std::shared_ptr<const SelectionScan> selectionScan() const;
    void applySelection(const QSet<QUrl>& selection, std::shared_ptr<const SelectionScan> scan);

    QSet<QString> selectionPaths() const;
    // Whether the selection is the user's marks (the commander and DOS layouts).
    static bool selectionIsMarks();
    // What to select of `selecting`: all of it, or nothing when the
    // selection is marks (the paths are then kept as arrivals).
    QSet<QString> selectingOrArrivals(const QSet<QString>& selecting);
    void announceArrival();
    void applyItems(const QList<FileItem>& items, const QSet<QString>& selecting, bool inOrder);
    void sortItems(const FileSort& old);
    void applyListing(const ListingResult& result);
    void diskChanged(const QUrl& watched);
    void runDiskChangeRefresh();
    void folderContentsChanged(const QStringList& paths, const QStringList& select);
    void folderSizesChanged(const QStringList& folders, const QStringList& subtrees);
    void remeasureFolderSize();
    void mountsChanged(const QList<MountEntry>& mounted, const QList<MountEntry>& unmounted);
    void volumeUnmounted(const QUrl& volume);
    void startSearch(const SearchPlan& plan);
    void runSearch();
    void runFolderSizeTask();
    void runSelectionSizeTask();
    void measureNextSelected(const std::shared_ptr<SelectionPass>& pass);
    void runGitTask();
    void applyGit(const QUrl& forURL, const std::optional<GitView>& found);

    void setURL(const QUrl& url);
    void setLostShare(const std::optional<LostShare>& share);
    void setItems(const QList<FileItem>& items);
    void bumpListingVersion();
    void setGit(const std::optional<GitView>& git);
    void setErrorMessage(const std::optional<QString>& message);
    void setCanGoBack(bool can);
    void setCanGoForward(bool can);
    void setFolderSize(const SizeState& size);
    void setFolderSizeDate(const std::optional<QDateTime>& date);
    void setSelectionSize(const SizeState& size);
    void setFreeSpace(const std::optional<qint64>& space);
    // A new measurement of the folder's volume, passed on to the other panes on its device.
    void takeFreeSpace(const std::optional<qint64>& space, const std::optional<quint64>& device);
    void measureFreeSpaceAfter(const QStringList& paths);
    void setIsOnNetworkVolume(bool onShare);
    void setIsReadOnlyFolder(bool readOnly);
    void setIsLoading(bool loading);
    void setVirtualLocation(const std::optional<VirtualLocation>& location);
    void setShowsSearchResults(bool shows);
    void setIsSearching(bool searching);
    void setSearchMessage(const std::optional<QString>& message);

    const QUuid id_ = QUuid::createUuid();
    QUrl url_;
    std::optional<QString> remoteTitle_;
    QString remoteSymbol_ = QStringLiteral("network");
    std::optional<QColor> remoteTint_;
    std::optional<LostShare> lostShare_;
    QList<FileItem> items_;
    qint64 listingVersion_ = 0;
    std::optional<GitView> git_;
    QSet<QUrl> selection_;
    mutable std::shared_ptr<const ItemIndex> itemIndex_;
    mutable std::shared_ptr<const SelectionScan> selectionScan_;
    FileSort sort_;
    bool isApplyingSavedSort_ = false;
    FileViewMode viewMode_ = FileViewMode::details;
    std::optional<QString> errorMessage_;
    bool folderMissing_ = false;
    // The last listing of the folder failed (missing, closed to the user): what
    // it holds, and so its size, is not known.
    bool folderUnlisted_ = false;
    bool canGoBack_ = false;
    bool canGoForward_ = false;
    SizeState folderSize_;
    std::optional<QDateTime> folderSizeDate_;
    SizeState selectionSize_;
    std::optional<qint64> freeSpace_;
    std::optional<quint64> freeSpaceDevice_; // the device freeSpace_ was measured on
    QString filterText_;
    bool searchesSubfolders_ = false;
    SearchPlace searchPlace_ = SearchPlace::folder;
    SearchFilter filter_;
    bool isOnNetworkVolume_ = false;
    bool isReadOnlyFolder_ = false;
    std::optional<QString> readOnlyReason_;
    bool isLoading_ = false;
    bool asleep_ = false;
    std::optional<VirtualLocation> virtualLocation_;
    bool showsSearchResults_ = false;
    bool isSearching_ = false;
    std::optional<QString> searchMessage_;
    qint64 searchFocusRequest_ = 0;
    QList<FileItem> listing_;
    std::optional<FileSort> listingOrder_; // the sort listing_ is in, when known
    VirtualLoader virtualLoader_;
    std::unique_ptr<FolderWatcher> watcher_;
    QList<QUrl> backStack_;
    QList<QUrl> forwardStack_;
    bool showsHiddenFiles_ = false;
    FolderSizeCache& sizeCache_;

    // Pending work, one of each kind: a token the work checks and a
    // generation that a newer start of the same kind moves on.
    CancelToken loadToken_;
    quint64 loadGeneration_ = 0;
    QSet<QString> loadSelecting_; // what the listing under way will select
    QSet<QString> arrivals_;      // new items to announce once listed (marks layouts)
    QTimer diskChangeTimer_;
    QUrl diskChangeURL_;
    QTimer searchTimer_;
    CancelToken searchToken_;
    std::unique_ptr<SearchPlan> pendingSearch_;
    QList<FileItem> searchFound_; // the hits the running search told before its page
    QTimer folderSizeTimer_;
    CancelToken folderSizeToken_;
    QUrl folderSizeURL_;
    bool folderSizeRunning_ = false; // a measuring started and its result has not come
    QString folderCanonical_;        // the folder listed as the size index spells it
    QTimer selectionSizeTimer_;
    CancelToken selectionSizeToken_;
    std::shared_ptr<SelectionPass> selectionPass_;
    QTimer gitTimer_;
    CancelToken gitToken_;
    QUrl gitURL_;
};
