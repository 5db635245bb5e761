#pragma once
// The columns view of a pane: the folders from a root down to the pane's
// folder side by side, one 230-wide column each, followed, when exactly one
// item is selected, by a column listing it (a folder) or its preview
// (ColumnPreview). The browser keeps no selection or current folder of its
// own: those are the pane's. The current column lists the pane's own items;
// every other folder shown is listed here, off the main thread (hidden files
// as the preferences say, tags read), sorted by the pane's sort of that
// moment, and kept in a cache by standardized path until the next
// folder-change notification empties it. A listing started before the last
// notification is dropped when it arrives, so an older listing never replaces
// a fresh one; a folder that cannot be listed caches the empty list.
//
// The root is the pane's folder when the browser is first shown; it stays
// while the pane moves inside it and becomes the pane's folder when the pane
// leaves it. Keys: Up and Down select one item (no ranges), Left goes to the
// enclosing folder (never above the root), Right enters the one selected
// folder with its first item selected; everything else and every key with
// Ctrl, Alt or Meta is the shared file-list key table. Clicks select in the
// current column (Ctrl toggles), move the pane to an earlier column's folder
// with the clicked item selected, empty the selection (or move up) on a
// column's empty area, and a double click opens. Files dropped on a column go
// into its folder, on a folder row into that folder; other rows refuse
// silently, an impossible drop beeps. Main thread only.

#include "app/filelist/FileTableView.h"
#include "app/filelist/KeyCatcher.h"

#include "core/filemodel/FileItem.h"
#include "core/filemodel/FileSort.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QUrl>

#include <optional>

class ColumnPreview;
class PaneModel;
class QMenu;
class ColumnBrowserColumn;

class ColumnBrowserView : public QScrollArea {
    Q_OBJECT
public:
    using Callbacks = FileTableView::Callbacks;

    static constexpr int columnWidth = 230;
    static constexpr int rowHeight = 22;
    static constexpr int rowPadding = 4; // above the first row and below the last

    ColumnBrowserView(PaneModel* pane, Callbacks callbacks, QWidget* parent = nullptr);
    ~ColumnBrowserView() override;

    void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }
    PaneModel* pane() const { return pane_; }
    KeyCatcher* keyCatcher() const { return keyCatcher_; }

    static bool isWithin(const QUrl& url, const QUrl& root);
    static bool isSameFolder(const QUrl& a, const QUrl& b);
    static QUrl parentFolder(const QUrl& url);

    std::optional<QUrl> root() const { return root_; }
    QUrl effectiveRoot() const;
    QList<QUrl> columnURLs() const;
    QList<FileItem> items(const QUrl& folder) const;
    bool hasListing(const QUrl& folder) const;
    int focusRequest() const { return focusRequest_; }
    // Puts the keyboard focus in the browser on a later turn.
    void takeFocus();

    void loadListings();
    // Waits until every listing started so far has finished (tests).
    static void waitForListings();
    void appear();
    void folderChanged(const QUrl& url);
    void contentsChanged();
    void scrollToEnd();
    bool handleKey(QKeyEvent* event);
    // A click on a row (an item) or on a column's empty area (none).
    void click(const std::optional<FileItem>& item, const QUrl& folder, int clickCount = 1);
    void dropFiles(const QList<QUrl>& urls, const QUrl& into);
    void performOnSelection(const FileMenuAction& action);
    void buildRowMenu(QMenu& menu, const FileItem& item);

    // What is shown, first to last: the folder columns, then the child
    // column or the preview (at most one of them).
    QList<ColumnBrowserColumn*> columns() const { return columns_; }
    ColumnBrowserColumn* childColumn() const { return childColumn_; }
    ColumnPreview* preview() const { return preview_; }
    // The element the strip scrolls to: the child when one item is selected, else the current column.
    QWidget* endElement() const;

Q_SIGNALS:
    // A listing was stored (tests wait for it).
    void listingStored(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void selectionChanged();
    void scheduleScrollToEnd();
    std::optional<FileItem> singleSelected() const;
    ColumnBrowserColumn* makeColumn();

    QPointer<PaneModel> pane_;
    Callbacks callbacks_;
    KeyCatcher* keyCatcher_ = nullptr;
    QWidget* strip_ = nullptr;
    std::optional<QUrl> root_;
    QHash<QString, QList<FileItem>> listings_;
    quint64 contentsGeneration_ = 0; // moved on by every folder-change notification
    int focusRequest_ = 0;
    bool appeared_ = false;
    QList<ColumnBrowserColumn*> columns_;
    ColumnBrowserColumn* childColumn_ = nullptr;
    ColumnPreview* preview_ = nullptr;
};

// One column of the browser: a folder's rows, 22 high, painted; drops and the
// row menu go back to the browser.
class ColumnBrowserColumn : public QAbstractScrollArea {
    Q_OBJECT
public:
    ColumnBrowserColumn(ColumnBrowserView* browser, QWidget* parent);

    void setContent(const QUrl& folder, bool isCurrent, const QList<FileItem>& items, const std::optional<QString>& pathChild);

    const QUrl& folder() const { return folder_; }
    bool isCurrent() const { return isCurrent_; }
    const QList<FileItem>& rows() const { return items_; }
    const std::optional<QString>& pathChild() const { return pathChild_; }
    int rowAt(const QPoint& point) const;
    QRect rowRect(int row) const;
    bool isRowSelected(int row) const;
    bool isRowOnPath(int row) const;
    // Where a drop at a point goes: the column's folder, a folder row's
    // folder, or none over any other row.
    std::optional<QUrl> dropDestination(const QPoint& point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void relayout();

    QPointer<ColumnBrowserView> browser_;
    QUrl folder_;
    bool isCurrent_ = false;
    QList<FileItem> items_;
    std::optional<QString> pathChild_;
    int pressRow_ = -1;
    QPoint pressPoint_;
};
