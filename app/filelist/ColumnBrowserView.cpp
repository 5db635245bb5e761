/*
 * Shows the way to a pane's folder as a row of columns, followed by a column for a selected folder
 * or a preview for another selected item. The pane model holds the current folder and selection;
 * the view adds a root, a cache of the other folders' listings, and the widgets. Clicks and keys
 * change the pane, whose signals come back here to request missing listings from a thread pool and
 * to call rebuild. Each listing that arrives is stored on the main thread and causes another
 * rebuild. Columns draw and hit-test their rows and leave the decisions to the browser.
 */
#include "ColumnBrowserView.h"

#include "app/looks/OneLineText.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/ColumnPreview.h"
#include "app/filelist/FileDrop.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/StyledIcon.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ThemedKit.h"

#include "core/filemodel/DirectoryListing.h"
#include "core/filemodel/StandardizedURL.h"
#include "core/platform/AppNotifications.h"
#include "app/platform/SystemBeep.h"
#include "app/platform/Pasteboard.h"
#include "core/platform/Threading.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>

namespace {

// Listings get a pool of their own, four at a time, so slow folders do not hold up work in the
// global pool. The pool is never deleted; the post routine runs when the application object is
// destroyed and waits for the listings still at work.
QThreadPool& columnListingPool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(4);
        qAddPostRoutine([] { columnListingPool().waitForDone(); });
        return made;
    }();
    return *pool;
}

QColor columnRoleColor(PaletteColor::Role role, bool dark)
{
    return PaletteColor::system(role).resolved(dark);
}

// The strip behind the columns, in the look's surface colour.
class ColumnStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), RuduzovaPalette::current().surface.resolved(RuduzovaPalette::drawsDark()));
    }
};

// Shift is not among them, so Shift with an arrow key moves the selection by one row like the
// plain key.
constexpr Qt::KeyboardModifiers columnCommandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

} // namespace

// ---------------------------------------------------------------- browser

ColumnBrowserView::ColumnBrowserView(PaneModel* pane, Callbacks callbacks, QWidget* parent)
    : QScrollArea(parent), pane_(pane), callbacks_(std::move(callbacks))
{
    setFrameShape(QFrame::NoFrame);
    // The key catcher, a child of this view, is to hold the focus; neither this area nor its
    // columns take it.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The strip moves only sideways; each column scrolls its own rows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip fills the viewport but does not shrink below its minimum width, which rebuild sets
    // from the columns. That minimum is what brings up the horizontal bar.
    setWidgetResizable(true);
    strip_ = new ColumnStrip;
    auto* row = new QHBoxLayout(strip_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    setWidget(strip_);
    viewport()->setAutoFillBackground(false);

    keyCatcher_ = new KeyCatcher(this);
    keyCatcher_->move(0, 0);
    keyCatcher_->onKey = [this](QKeyEvent* event) { return handleKey(event); };
    keyCatcher_->onFocus = [this] {
        if (callbacks_.onActivate)
            callbacks_.onActivate();
    };
    keyCatcher_->onCut = [this] { performOnSelection(FileMenuAction::Kind::cutToPasteboard); };
    keyCatcher_->onCopy = [this] { performOnSelection(FileMenuAction::Kind::copyToPasteboard); };
    keyCatcher_->onPaste = [this] { performOnSelection(FileMenuAction::Kind::paste); };
    keyCatcher_->onSelectAll = [this] {
        if (pane_)
            selectAllFileListItems(*pane_);
    };

    if (pane_) {
        connect(pane_, &PaneModel::urlChanged, this, [this](const QUrl& url) {
            folderChanged(url);
            rebuild();
            scheduleScrollToEnd();
        });
        connect(pane_, &PaneModel::selectionChanged, this, &ColumnBrowserView::selectionChanged);
        // New items rebuild without scrolling, so the strip stays where the user left it; a new
        // folder or selection scrolls to the end.
        connect(pane_, &PaneModel::itemsChanged, this, &ColumnBrowserView::rebuild);
    }
    AppNotifications& notifications = AppNotifications::shared();
    connect(&notifications, &AppNotifications::folderContentsChanged, this, &ColumnBrowserView::contentsChanged);
    connect(&notifications, &AppNotifications::ruduzovaStyleChanged, this, &ColumnBrowserView::rebuild);
    connect(&notifications, &AppNotifications::iconStyleChanged, this, &ColumnBrowserView::rebuild);
    rebuild();
}

ColumnBrowserView::~ColumnBrowserView() = default;

bool ColumnBrowserView::isSameFolder(const QUrl& a, const QUrl& b)
{
    return StandardizedURL::path(a) == StandardizedURL::path(b);
}

bool ColumnBrowserView::isWithin(const QUrl& url, const QUrl& root)
{
    const QString path = StandardizedURL::path(url);
    const QString rootPath = StandardizedURL::path(root);
    if (path == rootPath)
        return true;
    if (rootPath == u"/")
        return path.startsWith(u'/');
    // The added slash keeps siblings apart: /data/ab is not inside /data/a. The root folder has
    // its own case above, because "/" with another slash would be "//", which an ordinary path
    // does not start with.
    return path.startsWith(rootPath + u'/');
}

// /data/music/ gives /data, /data gives /, and / gives itself, so a caller that climbs has to stop
// at / on its own. Working on a copy of the URL keeps its scheme and host.
QUrl ColumnBrowserView::parentFolder(const QUrl& url)
{
    QString path = url.path();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    QUrl parent = url;
    parent.setPath(slash <= 0 ? QStringLiteral("/") : path.left(slash));
    return parent;
}

// The folder of the first column. Before the first show, or when the pane is outside the root,
// this is the pane's own folder, which makes a single column.
QUrl ColumnBrowserView::effectiveRoot() const
{
    const QUrl current = pane_ ? pane_->url() : QUrl();
    if (root_ && isWithin(current, *root_))
        return *root_;
    return current;
}

// Climbs from the pane's folder to the root, putting each parent in front: with the root /data and
// the pane in /data/a/b the result is /data, /data/a, /data/a/b. The test for "/" ends the climb
// if the root is not met on the way. With a pane the list holds at least its own folder, which
// loadListings relies on when it removes the last entry.
QList<QUrl> ColumnBrowserView::columnURLs() const
{
    if (!pane_)
        return {};
    QUrl folder = pane_->url();
    QList<QUrl> chain{folder};
    const QString rootPath = StandardizedURL::path(effectiveRoot());
    while (StandardizedURL::path(folder) != rootPath && folder.path() != u"/") {
        folder = parentFolder(folder);
        chain.prepend(folder);
    }
    return chain;
}

// The pane's own folder is answered from the pane, other folders from the cache. A folder not
// listed yet gives an empty list, just like an empty one; hasListing tells the two apart.
QList<FileItem> ColumnBrowserView::items(const QUrl& folder) const
{
    if (pane_ && isSameFolder(folder, pane_->url()))
        return pane_->items();
    return listings_.value(StandardizedURL::path(folder));
}

bool ColumnBrowserView::hasListing(const QUrl& folder) const
{
    return listings_.contains(StandardizedURL::path(folder));
}

// With several items selected this gives none, so neither a child column nor a preview is shown.
std::optional<FileItem> ColumnBrowserView::singleSelected() const
{
    if (!pane_)
        return std::nullopt;
    const QList<FileItem> selected = pane_->selectedItems();
    if (selected.size() != 1)
        return std::nullopt;
    return selected.first();
}

void ColumnBrowserView::loadListings()
{
    if (!pane_)
        return;
    QList<QUrl> folders = columnURLs();
    folders.removeLast(); // the pane lists its own folder
    if (const std::optional<FileItem> selected = singleSelected(); selected && selected->kind == ItemKind::folder)
        folders.append(selected->url);
    // Read here on the main thread and copied into each task, so the workers do not touch the
    // preferences or the pane.
    const bool hidden = RuduzovaPreferences::shared().showsHiddenFiles();
    const FileSort sort = pane_->sort();
    for (const QUrl& folder : folders) {
        const QString path = StandardizedURL::path(folder);
        // Kept until contentsChanged clears the cache, so moving about between known folders lists
        // nothing again.
        if (listings_.contains(path))
            continue;
        // Remembers which state of the folders this listing belongs to: one begun at 3 is dropped
        // if contentsChanged has made the count 4 by the time it arrives.
        const quint64 generation = contentsGeneration_;
        // The view may be gone when the listing ends. The worker only carries this pointer; it is
        // tested on the main thread, where widgets live.
        QPointer<ColumnBrowserView> self(this);
        columnListingPool().start([self, folder, path, hidden, sort, generation] {
            auto listed = DirectoryListing::contents(folder, hidden, true);
            // Sorting is done in the worker too. A folder that cannot be listed is stored as
            // empty, so its column stays blank and it is not tried again until the contents
            // change.
            QList<FileItem> items = listed ? sort.sorted(std::move(*listed)) : QList<FileItem>();
            postToMain([self, path, generation, items = std::move(items)] {
                // A listing begun before the last change notification may
                // predate the change: a fresh one is under way.
                if (!self || generation != self->contentsGeneration_)
                    return;
                self->listings_.insert(path, items);
                self->rebuild();
                // Emitted last, when the listing is stored and the columns already show it.
                Q_EMIT self->listingStored(path);
            });
        });
    }
}

// Waits for the workers only. Results they have posted to the main thread are stored when those
// calls are delivered there.
void ColumnBrowserView::waitForListings()
{
    columnListingPool().waitForDone();
}

void ColumnBrowserView::takeFocus()
{
    keyCatcher_->setFocusRequest(++focusRequest_);
}

// Takes effect once, at the first show with a pane. The folder the pane is in at that moment
// becomes the root; later shows leave root and focus alone.
void ColumnBrowserView::appear()
{
    if (appeared_ || !pane_)
        return;
    appeared_ = true;
    if (!root_)
        root_ = pane_->url();
    keyCatcher_->setFocusRequest(++focusRequest_);
    loadListings();
    rebuild();
}

// Moving about inside the root keeps it. Leaving it, say from /data/a to /srv with the root /data,
// makes /srv the new root, and the strip starts again with one column.
void ColumnBrowserView::folderChanged(const QUrl& url)
{
    if (root_ && !isWithin(url, *root_))
        root_ = url;
    loadListings();
}

// A newly selected folder needs a listing for its child column; until that arrives the column is
// built without rows.
void ColumnBrowserView::selectionChanged()
{
    loadListings();
    rebuild();
    scheduleScrollToEnd();
}

void ColumnBrowserView::contentsChanged()
{
    // Raised before loading, so the new listings carry the new number and those still running are
    // discarded. Emptying the cache is what makes loadListings ask again; meanwhile the columns
    // other than the pane's own are rebuilt without rows.
    ++contentsGeneration_;
    listings_.clear();
    loadListings();
    rebuild();
}

void ColumnBrowserView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    appear();
}

void ColumnBrowserView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // Keeps the columns reaching down to the bottom edge when the view grows.
    strip_->setMinimumHeight(viewport()->height());
}

ColumnBrowserColumn* ColumnBrowserView::makeColumn()
{
    auto* column = new ColumnBrowserColumn(this, strip_);
    column->setFixedWidth(columnWidth);
    return column;
}

// Fits the widgets to the pane's folder, its selection and the listings at hand. It works from the
// present state alone, so it can be called repeatedly and after any change, and it does nothing
// without a pane.
void ColumnBrowserView::rebuild()
{
    if (!pane_)
        return;
    const QList<QUrl> folders = columnURLs();
    auto* row = static_cast<QHBoxLayout*>(strip_->layout());

    // Keep the columns of folders still shown (their scroll positions stay).
    QHash<QString, ColumnBrowserColumn*> old;
    for (ColumnBrowserColumn* column : std::as_const(columns_))
        old.insert(StandardizedURL::path(column->folder()), column);
    QList<ColumnBrowserColumn*> shown;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QUrl& folder = folders.at(i);
        const QString path = StandardizedURL::path(folder);
        // Taking the column out of the map means that what remains in it after the loop belongs to
        // folders no longer shown.
        ColumnBrowserColumn* column = old.take(path);
        if (!column)
            column = makeColumn();
        // The row that leads on to the next column: for /data followed by /data/a and /data/a/b it
        // is /data/a. The second test below keeps "/" from counting as its own child, since its
        // parent is itself.
        std::optional<QString> pathChild;
        for (const QUrl& later : folders)
            if (isSameFolder(parentFolder(later), folder) && !isSameFolder(later, folder)) {
                pathChild = StandardizedURL::path(later);
                break;
            }
        column->setContent(folder, i == folders.size() - 1, items(folder), pathChild);
        shown.append(column);
    }
    for (ColumnBrowserColumn* gone : std::as_const(old)) {
        row->removeWidget(gone);
        gone->hide();
        // Deletion is deferred because a rebuild can start inside an event handler of this very
        // column, for example by a click that navigates.
        gone->deleteLater();
    }
    columns_ = shown;

    const std::optional<FileItem> selected = singleSelected();
    // One selected folder gets a child column, one selected item of another kind a preview,
    // anything else neither. The widget of the other sort is removed first, so both are never
    // present together.
    if (selected && selected->kind == ItemKind::folder) {
        if (preview_) {
            row->removeWidget(preview_);
            preview_->hide();
            preview_->deleteLater();
            preview_ = nullptr;
        }
        if (!childColumn_)
            childColumn_ = makeColumn();
        // Passed as not current and without a path child, so none of its rows is highlighted.
        childColumn_->setContent(selected->url, false, items(selected->url), std::nullopt);
    } else {
        if (childColumn_) {
            row->removeWidget(childColumn_);
            childColumn_->hide();
            childColumn_->deleteLater();
            childColumn_ = nullptr;
        }
        // A preview whose item still compares equal is kept, so a rebuild for some other reason
        // does not make it anew.
        if (preview_ && (!selected || !(preview_->item() == *selected))) {
            row->removeWidget(preview_);
            preview_->hide();
            preview_->deleteLater();
            preview_ = nullptr;
        }
        if (selected && !preview_)
            preview_ = new ColumnPreview(*selected, strip_);
    }

    // Lay the strip out again in order, the stretch last.
    while (row->count() > 0)
        delete row->takeAt(0);
    // Emptying the layout deleted only its layout items; the widgets are still children of the
    // strip and go back in from left to right.
    for (ColumnBrowserColumn* column : std::as_const(columns_)) {
        row->addWidget(column);
        column->show();
    }
    if (childColumn_) {
        row->addWidget(childColumn_);
        childColumn_->show();
    }
    if (preview_) {
        row->addWidget(preview_);
        preview_->show();
    }
    row->addStretch(1);
    // Two path columns and a child column need three times columnWidth. Without this minimum the
    // resizable strip would squeeze to the viewport instead of scrolling.
    int width = int(columns_.size()) * columnWidth;
    if (childColumn_)
        width += columnWidth;
    if (preview_)
        width += ColumnPreview::previewWidth;
    strip_->setMinimumWidth(width);
    strip_->update();
}

// The widget to bring into view: the child column or preview of a single selection, otherwise the
// pane's own column.
QWidget* ColumnBrowserView::endElement() const
{
    if (singleSelected()) {
        if (childColumn_)
            return childColumn_;
        if (preview_)
            return preview_;
    }
    for (ColumnBrowserColumn* column : columns_)
        if (column->isCurrent())
            return column;
    return nullptr;
}

// Waits for the next turn of the event loop, so several changes made in one go are settled before
// positions are measured.
void ColumnBrowserView::scheduleScrollToEnd()
{
    QPointer<ColumnBrowserView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->scrollToEnd();
    });
}

void ColumnBrowserView::scrollToEnd()
{
    QWidget* end = endElement();
    if (!end)
        return;
    // The widgets have their new positions only once the layout has run, so it is run now and not
    // left to a later event.
    strip_->layout()->activate();
    // Aligned at its trailing edge, as far as the strip allows.
    const int right = end->x() + end->width();
    // An end at 900 in a viewport 600 wide scrolls to 300. When everything fits the difference is
    // negative and becomes 0.
    horizontalScrollBar()->setValue(std::max(0, right - viewport()->width()));
}

// Returns whether the key was used up. Arrows that have nowhere to go still count as used, so they
// do not travel on to another widget.
bool ColumnBrowserView::handleKey(QKeyEvent* event)
{
    if (!pane_)
        return false;
    if (isContextMenuKey(*event)) {
        // The selected row of the pane's own column has a menu; nothing else does.
        for (ColumnBrowserColumn* column : columns_) {
            if (!column->isCurrent())
                continue;
            for (int row = 0; row < column->rows().size(); ++row)
                if (pane_->selection().contains(column->rows().at(row).url)) {
                    openKeyboardContextMenu(column->viewport(), column->rowRect(row).center());
                    return true;
                }
        }
        // Reached when no row of the pane's own column is selected.
        SystemBeep::beep();
        return true;
    }
    QPointer<ColumnBrowserView> self(this);
    // The items handed over are ignored: performOnSelection reads the pane's selection when the
    // action runs.
    const PerformMenu perform = [self](const FileMenuAction& action, const QList<FileItem>&) {
        if (self)
            self->performOnSelection(action);
    };
    // Comes before the switch, so an arrow key with a command modifier goes to the shared handler
    // and does not move the selection here.
    if (event->modifiers() & columnCommandModifiers)
        return handleFileListKey(*event, *pane_, perform);
    const QList<FileItem>& listed = pane_->items();
    const int count = int(listed.size());
    // The topmost selected row is where the arrows start from, and they leave just one row
    // selected. With rows 2 and 5 selected, Down selects 3 and Up selects 1; with none selected,
    // Down takes the first row and Up the last. At either end the selection stays put.
    std::optional<int> first;
    for (int i = 0; i < count && !first; ++i)
        if (pane_->selection().contains(listed.at(i).url))
            first = i;
    switch (event->key()) {
    case Qt::Key_Down:
        if (count > 0)
            pane_->setSelection({listed.at(first ? std::min(*first + 1, count - 1) : 0).url});
        return true;
    case Qt::Key_Up:
        if (count > 0)
            pane_->setSelection({listed.at(first ? std::max(*first - 1, 0) : count - 1).url});
        return true;
    case Qt::Key_Left: {
        const QUrl current = pane_->url();
        if (isSameFolder(current, effectiveRoot()))
            return true;
        // Asks for the folder being left to be selected in its parent, so that it shows as the
        // child column and Right leads back into it.
        pane_->navigate(parentFolder(current), QSet<QString>{StandardizedURL::path(current)});
        return true;
    }
    case Qt::Key_Right: {
        const QList<FileItem> selected = pane_->selectedItems();
        if (selected.size() != 1 || selected.first().kind != ItemKind::folder)
            return true;
        // Uses the listing already fetched for the child column to select its first row. If the
        // folder is empty or its listing has not arrived, it is opened without a row to select.
        const QList<FileItem> inside = items(selected.first().url);
        QSet<QString> selecting;
        if (!inside.isEmpty())
            selecting.insert(StandardizedURL::path(inside.first().url));
        pane_->navigate(selected.first().url, selecting);
        return true;
    }
    default:
        return handleFileListKey(*event, *pane_, perform);
    }
}

void ColumnBrowserView::click(const std::optional<FileItem>& item, const QUrl& folder, int clickCount)
{
    if (!pane_)
        return;
    if (callbacks_.onActivate)
        callbacks_.onActivate();
    keyCatcher_->setFocusRequest(++focusRequest_);
    // Tested again because the activation callback has run in between.
    if (!pane_)
        return;
    const bool current = isSameFolder(folder, pane_->url());
    // A click below the rows clears the selection in the pane's own column; in another column it
    // makes that folder the pane's, with nothing selected.
    if (!item) {
        if (current)
            pane_->setSelection({});
        else
            pane_->navigate(folder, QSet<QString>{});
        return;
    }
    // The first press of a double click has already come through here as a single click.
    if (clickCount > 1) {
        pane_->openItem(*item);
        return;
    }
    if (current) {
        if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) {
            QSet<QUrl> selection = pane_->selection();
            // remove returns false when the item was not selected, so a click with Control
            // switches the item on or off and leaves the others.
            if (!selection.remove(item->url))
                selection.insert(item->url);
            pane_->setSelection(selection);
        } else {
            pane_->setSelection({item->url});
        }
        return;
    }
    // A click in another column makes that column's folder the pane's and selects the item there.
    // Columns further right fall away, and a clicked folder comes back as the child column.
    pane_->navigate(folder, QSet<QString>{StandardizedURL::path(item->url)});
}

void ColumnBrowserView::dropFiles(const QList<QUrl>& urls, const QUrl& into)
{
    if (urls.isEmpty())
        return;
    // No kind means the files cannot be dropped there, which is answered with a beep.
    if (const std::optional<TransferKind> kind = FileDrop::acceptedKind(urls, into, true)) {
        if (callbacks_.onDrop)
            callbacks_.onDrop(urls, into, *kind);
    } else {
        SystemBeep::beep();
    }
}

void ColumnBrowserView::performOnSelection(const FileMenuAction& action)
{
    if (pane_ && callbacks_.performMenu)
        callbacks_.performMenu(action, pane_->selectedItems());
}

void ColumnBrowserView::buildRowMenu(QMenu& menu, const FileItem& item)
{
    if (!pane_ || !callbacks_.menuEntries)
        return;
    // A row inside the selection stands for the whole selection; any other row stands for itself,
    // and the selection is left as it is.
    const QList<FileItem> targets =
        pane_->selection().contains(item.url) ? pane_->selectedItems() : QList<FileItem>{item};
    const QList<FileMenuEntry> entries = callbacks_.menuEntries(targets);
    QPointer<ColumnBrowserView> self(this);
    // The targets are copied into the handler, so the command applies to the items the menu was
    // opened for even if the selection changes meanwhile.
    const auto run = [self, targets](const FileMenuAction& action) {
        if (self && self->callbacks_.performMenu)
            self->callbacks_.performMenu(action, targets);
    };
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const FileMenuEntry& entry = entries.at(i);
        if (i > 0 && entry.startsGroup)
            menu.addSeparator();
        // An entry with children only opens its submenu; its own action is not connected.
        if (!entry.children.isEmpty()) {
            QMenu* submenu = menu.addMenu(entry.title);
            for (const FileMenuEntry& child : entry.children) {
                QAction* action = child.icon ? submenu->addAction(*child.icon, child.title) : submenu->addAction(child.title);
                const FileMenuAction chosen = child.action;
                connect(action, &QAction::triggered, &menu, [run, chosen] { run(chosen); });
            }
            continue;
        }
        QAction* action = menu.addAction(entry.title);
        const FileMenuAction chosen = entry.action;
        connect(action, &QAction::triggered, &menu, [run, chosen] { run(chosen); });
    }
}

// ---------------------------------------------------------------- column

ColumnBrowserColumn::ColumnBrowserColumn(ColumnBrowserView* browser, QWidget* parent)
    : QAbstractScrollArea(parent), browser_(browser)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    // A click that took the focus from the key catcher would keep later keys from reaching
    // handleKey.
    viewport()->setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(ColumnBrowserView::rowHeight);
    setAcceptDrops(true);
    // The pointer is over the viewport, and the scroll area forwards the viewport's drag events to
    // the handlers below.
    viewport()->setAcceptDrops(true);
}

// The scroll position survives, as relayout sets only the range and the bar changes its value only
// when it lies outside. That is why rebuild reuses columns.
void ColumnBrowserColumn::setContent(const QUrl& folder, bool isCurrent, const QList<FileItem>& items,
                                     const std::optional<QString>& pathChild)
{
    folder_ = folder;
    isCurrent_ = isCurrent;
    items_ = items;
    pathChild_ = pathChild;
    relayout();
    viewport()->update();
}

void ColumnBrowserColumn::relayout()
{
    const int content = int(items_.size()) * ColumnBrowserView::rowHeight + 2 * ColumnBrowserView::rowPadding;
    // Rows that fit give the range 0 to 0, which hides the bar.
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    verticalScrollBar()->setPageStep(std::max(1, viewport()->height()));
}

void ColumnBrowserColumn::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// The result is in viewport coordinates. rowAt reverses the same sum of padding, row height and
// scroll value, so the two have to change together.
QRect ColumnBrowserColumn::rowRect(int row) const
{
    return QRect(0, ColumnBrowserView::rowPadding + row * ColumnBrowserView::rowHeight - verticalScrollBar()->value(),
                 viewport()->width(), ColumnBrowserView::rowHeight);
}

int ColumnBrowserColumn::rowAt(const QPoint& point) const
{
    const int y = point.y() + verticalScrollBar()->value() - ColumnBrowserView::rowPadding;
    // Tested before the division, which rounds towards zero and would turn a point in the top
    // padding into row 0.
    if (y < 0)
        return -1;
    const int row = y / ColumnBrowserView::rowHeight;
    return row < items_.size() ? row : -1;
}

bool ColumnBrowserColumn::isRowSelected(int row) const
{
    PaneModel* pane = browser_ ? browser_->pane() : nullptr;
    // Only the pane's own column shows a selection; the same item in another column would be
    // marked as on the path at most.
    return isCurrent_ && pane && row >= 0 && row < items_.size() && pane->selection().contains(items_.at(row).url);
}

bool ColumnBrowserColumn::isRowOnPath(int row) const
{
    return pathChild_ && row >= 0 && row < items_.size() && StandardizedURL::path(items_.at(row).url) == *pathChild_;
}

void ColumnBrowserColumn::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const bool dark = RuduzovaPalette::drawsDark();
    const RuduzovaPalette palette = RuduzovaPalette::current();
    painter.fillRect(event->rect(), palette.surface.resolved(dark));
    const QColor primary = columnRoleColor(PaletteColor::Role::label, dark);
    const QColor selectedText = palette.selectionText ? palette.selectionText->resolved(dark) : primary;
    const QFont font = systemFont(12);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    // Made at 18 pixels and drawn at 9 below, which leaves detail for displays with more pixels
    // per point.
    const QImage chevron = SymbolImage::tinted(QStringLiteral("chevron.right"), QSize(18, 18),
                                               columnRoleColor(PaletteColor::Role::secondaryLabel, dark));
    // rowAt gives -1 when the area starts in the top padding or below the last row. Drawing then
    // starts at row 0, and the painter's clip hides what is not needed.
    const int first = std::max(0, rowAt(event->rect().topLeft()));
    for (int row = first; row < items_.size(); ++row) {
        const QRect rect = rowRect(row);
        if (rect.top() > event->rect().bottom())
            break;
        const FileItem& item = items_.at(row);
        const bool selected = isRowSelected(row);
        const QRectF background = QRectF(rect).adjusted(4, 0, -4, 0);
        if (selected)
            SelectionHighlight{true, false, false}.paint(painter, background, dark);
        else if (isRowOnPath(row))
            SelectionHighlight{true, false, true}.paint(painter, background, dark);
        int x = rect.left() + 8;
        const int right = rect.right() - 8;
        styledIcon(item).paint(&painter, QRect(x, rect.top() + (rect.height() - 16) / 2, 16, 16));
        x += 16 + 6;
        // In a row 200 wide starting at 0 the name runs from 30 to 189. A folder's arrow starts at
        // 182, so its name ends at 180.
        int textRight = right - 2;
        if (item.kind == ItemKind::folder) {
            const QRectF mark(right - 9, rect.top() + (rect.height() - 9) / 2.0, 9, 9);
            painter.drawImage(mark, chevron);
            textRight = int(mark.left()) - 2;
        }
        // A row on the path lies on the navigation highlight: its text takes
        // the look's colour for that highlight when it has one (navy needs white).
        QColor text = primary;
        if (selected)
            text = selectedText;
        else if (isRowOnPath(row) && palette.navSelectionText)
            text = palette.navSelectionText->resolved(dark);
        painter.setPen(text);
        const QString name = metrics.elidedText(oneLineText(item.name), Qt::ElideMiddle, std::max(0, textRight - x));
        painter.drawText(QRect(x, rect.top(), textRight - x, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
    }
    // Drawn last, over the rows, and over the full height, so the line between columns has no
    // gaps.
    painter.fillRect(QRect(viewport()->width() - 1, 0, 1, viewport()->height()), palette.separator.resolved(dark));
}

void ColumnBrowserColumn::mousePressEvent(QMouseEvent* event)
{
    // Reset first, so a press with another button leaves no row behind for a drag to start from.
    pressRow_ = -1;
    if (event->button() != Qt::LeftButton || !browser_)
        return;
    const int row = rowAt(event->position().toPoint());
    pressRow_ = row;
    pressPoint_ = event->position().toPoint();
    // A copy, because the click can rebuild the browser and give this column another folder while
    // the call is still using the argument.
    const QUrl folder = folder_;
    browser_->click(row >= 0 ? std::optional<FileItem>(items_.at(row)) : std::nullopt, folder, 1);
}

void ColumnBrowserColumn::mouseMoveEvent(QMouseEvent* event)
{
    // The row is checked against the items again, since the click may have changed them after the
    // press. Movement below the platform's drag distance still counts as a click.
    if (!(event->buttons() & Qt::LeftButton) || pressRow_ < 0 || pressRow_ >= items_.size()
        || (event->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance())
        return;
    const FileItem item = items_.at(pressRow_);
    // Cleared before the drag runs, so move events that follow do not start a second one.
    pressRow_ = -1;
    auto* drag = new QDrag(this);
    drag->setMimeData(Pasteboard::fileURLData({item.url}));
    drag->setPixmap(styledIcon(item).pixmap(32, 32));
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

// Qt sends this in place of the second press. On empty space it does nothing, as the first press
// has been handled.
void ColumnBrowserColumn::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !browser_)
        return;
    const int row = rowAt(event->position().toPoint());
    if (row >= 0)
        browser_->click(items_.at(row), folder_, 2);
}

void ColumnBrowserColumn::contextMenuEvent(QContextMenuEvent* event)
{
    const int row = rowAt(event->pos());
    if (row < 0 || !browser_)
        return;
    QMenu menu(this);
    browser_->buildRowMenu(menu, items_.at(row));
    // The menu stays empty when the browser has no pane or no entries to offer.
    if (!menu.isEmpty())
        menu.exec(event->globalPos());
}

// A folder row takes the drop itself, and space without a row stands for the column's folder. A
// row of another kind gives none, so nothing can be dropped on it.
std::optional<QUrl> ColumnBrowserColumn::dropDestination(const QPoint& point) const
{
    const int row = rowAt(point);
    if (row < 0)
        return folder_;
    if (items_.at(row).kind == ItemKind::folder)
        return items_.at(row).url;
    return std::nullopt;
}

void ColumnBrowserColumn::dragEnterEvent(QDragEnterEvent* event)
{
    // Only asks whether there are local files at all; dragMoveEvent decides for each position.
    if (Pasteboard::localFileURLs(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void ColumnBrowserColumn::dragMoveEvent(QDragMoveEvent* event)
{
    if (dropDestination(event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ColumnBrowserColumn::dropEvent(QDropEvent* event)
{
    const std::optional<QUrl> into = dropDestination(event->position().toPoint());
    if (!into || !browser_) {
        event->ignore();
        return;
    }
    // Accepted before the URLs are gathered, because they come through a callback that may run
    // after this handler has returned. For the same reason the callback holds a guarded browser
    // pointer and its own copy of the destination; dropFiles then decides between copy, move and
    // refusal.
    event->acceptProposedAction();
    QPointer<ColumnBrowserView> browser = browser_;
    FileDrop::collectURLs(event->mimeData(), [browser, destination = *into](QList<QUrl> urls) {
        if (browser)
            browser->dropFiles(urls, destination);
    });
}
