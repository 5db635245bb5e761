#pragma once
// The icons view of a pane: the pane's items, in listing order, as a
// scrolling grid of icon cells (IconCell). Only the cells in view are laid
// out and drawn, and only they ask for thumbnails.
//
// Columns adapt to the width: columnCount = max(1, ⌊(width − 14) / 102⌋),
// each column 96 to 120 wide, 6 apart, the grid centred with 10 of padding.
// The grid keeps a keyboard cursor and a Shift anchor as indices into the
// items (bounds-checked on every use, whatever now stands there); the
// selection itself is the pane's, always replaced whole.
//
// Clicks: a click selects the item (Ctrl toggles it, Shift ranges from the
// anchor; Ctrl wins), a click where no cell is empties the selection, a
// double click opens the item. A click on the name of the only selected,
// writable item, with no modifier, renames it in place after the
// double-click interval plus 150 ms, unless a double click or any other
// click came first. Keys go through a KeyCatcher: the arrows move the cursor
// (Shift extends), everything else is the shared file-list key table.
// Coming on screen, the grid scrolls the first selected item into view.
// Dragging a cell drags that one file. Files dropped on the background go
// into the pane's folder, on a folder cell into that folder; other cells
// refuse; a refused drop beeps. A name shown with marks for its control
// characters has the name as it is for its tooltip. The grid never changes
// files: commands leave through performMenu, drops through onDrop. Main
// thread only.

#include "app/filelist/FileTableView.h"
#include "app/filelist/InlineNameField.h"
#include "app/filelist/KeyCatcher.h"
#include "app/filelist/ThumbnailIcon.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

class PaneModel;
class QMenu;
struct IconCell;

class FileIconGridView : public QAbstractScrollArea {
    Q_OBJECT
public:
    using Callbacks = FileTableView::Callbacks;

    static constexpr double minimumColumnWidth = 96;
    static constexpr double maximumColumnWidth = 120;
    static constexpr double columnSpacing = 6;
    static constexpr double rowSpacing = 6;
    static constexpr double gridPadding = 10;
    static constexpr int renameExtraDelayMs = 150;

    FileIconGridView(PaneModel* pane, Callbacks callbacks, QWidget* parent = nullptr);
    ~FileIconGridView() override;

    void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }
    PaneModel* pane() const { return pane_; }
    KeyCatcher* keyCatcher() const { return keyCatcher_; }
    RenameHook* renameHook() const { return renameHook_; }

    static int columnCount(double width);
    int columnCount() const { return columnCount_; }

    std::optional<int> anchor() const { return anchor_; }
    std::optional<int> cursor() const { return cursor_; }
    int focusRequest() const { return focusRequest_; }
    bool isDropTarget() const { return isDropTarget_; }
    std::optional<QUrl> renamingURL() const { return renamingURL_; }
    bool hasPendingRename() const { return pendingRename_ != 0; }
    InlineNameField* nameField() const { return field_; }

    // The grid's operations.
    void handleClick(int index, bool onName, Qt::KeyboardModifiers modifiers);
    void backgroundClick();
    void doubleClick(int index);
    void moveCursor(int delta, bool extending);
    void selectRange(int from, int to);
    void takeFocus();
    bool handleKey(QKeyEvent* event);
    bool startInlineRename(const QUrl& url);
    void finishInlineRename(const FileItem& item, const std::optional<QString>& newName);
    void dropFiles(const QList<QUrl>& urls, const QUrl& into);
    // Where a drop at a viewport point goes: the folder cell under it, the
    // pane's folder over the background, none over any other cell.
    std::optional<QUrl> dropDestination(const QPoint& point) const;

    // Layout, in viewport coordinates.
    int indexAt(const QPoint& point) const;
    QRectF cellRect(int index) const;
    QRectF labelRect(int index) const;
    QStringList labelLines(int index) const; // the name's lines as drawn
    void scrollToIndex(int index);
    // Scrolls the first selected item, in listing order, into view (done
    // whenever the grid comes on screen, as after a switch of view mode).
    void revealSelection();

    // The context menu for a cell (-1: the background), as it would open.
    void buildMenu(QMenu& menu, int index);
    // The index of the first item of `items` that is selected, or -1.
    int firstSelectedIndex() const;
    static void addMenuEntries(QMenu& menu, const QList<FileMenuEntry>& entries, bool inSubmenu,
                               const std::function<void(const FileMenuAction&)>& run);

protected:
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Metrics {
        int columns = 1;
        double columnWidth = minimumColumnWidth;
        double left = gridPadding;
        int rows = 0;
    };
    Metrics metrics() const;
    void relayout();
    void itemsChanged();
    void installRenameHook();
    void removeRenameHook();
    void placeField();
    void setCursor(std::optional<int> cursor);
    IconCell cellFor(int index) const;
    ThumbnailIcon& pictureFor(const FileItem& item);
    void performOnSelection(const FileMenuAction& action);
    void lookChanged();

    QPointer<PaneModel> pane_;
    Callbacks callbacks_;
    KeyCatcher* keyCatcher_ = nullptr;
    RenameHook* renameHook_ = nullptr;
    QPointer<InlineNameField> field_;

    std::optional<int> anchor_;
    std::optional<int> cursor_;
    int focusRequest_ = 0;
    int columnCount_ = 1;
    bool isDropTarget_ = false;
    std::optional<QUrl> renamingURL_;
    quint64 pendingRename_ = 0;
    quint64 nextToken_ = 0;

    QHash<QUrl, std::shared_ptr<ThumbnailIcon>> pictures_;
    int pressIndex_ = -1;
    QPoint pressPoint_;
};
