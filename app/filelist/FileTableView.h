#pragma once
// The details table of a pane: one row per item of the pane's listing, with
// the columns Name, Location, Date Modified, Kind, Size and Git. Location
// shows only while the pane shows search results, Git only while the pane
// has git status. Rows are 24 pixels high, the header 30; every column is at
// least 60 wide; the user may reorder and resize columns, and order and
// widths are kept in the user defaults under "VorelRuduzova.FileTable.v2".
// Rows and header are drawn in the current look (WindowsRowView,
// WindowsHeaderView); a name cell shows the styled icon or a thumbnail, the
// name, the tag dots and a cloud or read-only badge.
//
// The Coordinator is the table's model and keeps it in line with the pane
// both ways: rows, selection and sort follow the pane (a sync runs on every
// change the pane announces); selection and header clicks go back to the
// pane. It opens items on double click, drags file URLs out (a drag never
// removes rows), takes drops onto the pane's folder or a folder row, builds
// the context menu from the window's menu entries, and runs the in-place
// rename of a name (a slow second click, or the window's rename command
// through the pane's beginInlineRename). Main thread only.

#include "app/filelist/KeyHandlingTableView.h"

#include "app/menus/FileMenuEntry.h"
#include "app/filelist/FileListKeys.h"

#include "core/filemodel/FileItem.h"
#include "core/filemodel/FileSort.h"
#include "core/transfer/TransferKind.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class PaneModel;
class QFontMetrics;
class QLineEdit;
class QMenu;
class WindowsHeaderView;

class FileTableView : public KeyHandlingTableView {
    Q_OBJECT
public:
    static constexpr const char* autosaveName = "VorelRuduzova.FileTable.v2";
    static constexpr int standardRowHeight = 24;
    static constexpr int headerHeight = 30;
    static constexpr int minimumColumnWidth = 60;
    static constexpr int renameMinimumWidth = 180;
    static constexpr int intercellSpacing = 6;
    static constexpr int nameMinimumWidth = 140;
    // The widths the user gave columns, by column identifier.
    static constexpr const char* userWidthsName = "VorelRuduzova.FileTable.v2.widths";

    enum Column { nameColumn, folderColumn, modifiedColumn, kindColumn, sizeColumn, gitColumn, columnCount };

    struct ColumnSpec {
        const char* identifier;
        const char* title; // looked up
        int width;
        std::optional<FileSort::Key> sortKey;
    };
    static const QList<ColumnSpec>& columnSpecs();

    // What the pane's host gives the table; replaced on every update.
    struct Callbacks {
        std::function<void()> onActivate;
        std::function<QList<FileMenuEntry>(const QList<FileItem>&)> menuEntries;
        PerformMenu performMenu;
        std::function<void(const QList<QUrl>&, const QUrl&, TransferKind)> onDrop;
    };

    class Coordinator;

    FileTableView(PaneModel* pane, Callbacks callbacks, QWidget* parent = nullptr);
    ~FileTableView() override;

    // Hands new callbacks to the coordinator and syncs.
    void setCallbacks(Callbacks callbacks);

    Coordinator* coordinator() const { return coordinator_; }
    WindowsHeaderView* header() const { return header_; }
    PaneModel* pane() const;

    // The rectangle a cell draws in, in viewport coordinates.
    QRect cellRect(int row, int column) const;
    // The rectangle of a row's name text and badge, in viewport coordinates.
    QRect nameTextRect(int row) const;
    // The same measured with `metrics`; `available` receives the room the name has.
    QRect nameTextRect(int row, const QFontMetrics& metrics, int* available = nullptr) const;
    QRect badgeRect(int row) const;

    // The folder a drop at a viewport point lands in, and whether it lands on
    // a folder row (else the pane's folder), for the given dragged URLs.
    QUrl dropDestination(const QPoint& point, const QList<QUrl>& dragged, int* row = nullptr) const;

    // Whether a row is drawn selected (kept from the selection model's changes).
    bool isRowShownSelected(int row) const;

    // The row highlighted as drop target, or -1.
    int dropTargetRow() const { return dropTargetRow_; }

    // Scrolls the index's row into view, keeping the name column in view.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    // Fits the columns to the width (see above).
    void fitColumns();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void paintEvent(QPaintEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class Coordinator;
    void saveColumns();
    // The widths the columns' texts need, measured on the rows shown.
    void measureColumns();
    void noteSelection();
    void restoreColumns();
    bool validateDrop(QDropEvent* event, bool accept);

    Coordinator* coordinator_ = nullptr;
    WindowsHeaderView* header_ = nullptr;
    QTimer saveTimer_;
    bool restoringColumns_ = false;
    bool fitting_ = false;
    QHash<int, int> userWidths_;
    std::array<int, columnCount> contentWidths_{};
    int dropTargetRow_ = -1;
    std::vector<bool> selectedRows_;
};

class FileTableView::Coordinator : public QAbstractTableModel {
    Q_OBJECT
public:
    Coordinator(PaneModel* pane, Callbacks callbacks, QObject* parent = nullptr);
    ~Coordinator() override;

    // The model.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Brings the table in line with the pane; nothing while a name is edited.
    void sync();

    // In-place rename: begin answers whether the edit started.
    bool beginRename(const QUrl& url);
    void cancelRename();
    bool isEditing() const { return editingURL_.has_value(); }
    std::optional<QUrl> editingURL() const { return editingURL_; }
    QLineEdit* renameEditor() const;
    void noteRenameEditor(QLineEdit* editor); // by the delegate that made it

    // The key table applied with the pane and performMenu.
    bool handleKey(QKeyEvent* event);
    // Whether a point in viewport coordinates lies on a row's name text.
    bool nameHit(int row, const QPoint& point) const;
    // The slow second click on a name.
    void nameClicked(int row);

    // The context menu of a click at a row (-1: below the rows).
    void menuNeedsUpdate(QMenu& menu, int clickedRow);
    void populateMenu(QMenu& menu, const QList<FileMenuEntry>& entries);
    void menuItemChosen(int tag);

    void doubleClicked(int row);

    const QList<FileItem>& rows() const { return rows_; }
    qint64 renderedVersion() const { return renderedVersion_; }
    const QList<FileMenuAction>& menuActions() const { return menuActions_; }
    const QList<FileItem>& menuTargets() const { return menuTargets_; }
    std::optional<int> rowOf(const QUrl& url) const;
    Callbacks& parentCallbacks() { return parent_; }

    // Cell contents, as shown.
    static QString gitText(const FileItem& item, const std::optional<int>& code);
    QString folderText(const FileItem& item) const;
    QString modifiedText(const FileItem& item) const;
    static QString sizeText(const FileItem& item);
    QList<QColor> tagColors(const FileItem& item) const;
    // The badge of a name cell: none for a writable local item.
    enum class Badge { none, cloud, readOnly };
    static Badge badge(const FileItem& item);
    static QImage badgeImage(Badge badge);
    static QString badgeToolTip(Badge badge);
    QIcon rowIcon(int row) const;
    std::optional<int> gitCode(const FileItem& item) const;

    // Called by the table when its selection or its header's sort changed.
    void tableSelectionChanged();
    void sortIndicatorChanged(int section, Qt::SortOrder order);

    void setTable(FileTableView* table) { table_ = table; }
    FileTableView* table() const { return table_; }
    PaneModel* pane() const { return pane_; }

    // The edit's end, from the table's closeEditor.
    void finishRename(const QString& text, bool reverted);
    // The same once the current event is done (the field lost the focus).
    void finishRenameLater(const QString& text, const QRect& area, QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void iconStyleChanged();
    void applySortIndicator(const FileSort& sort);
    void selectRows(const QList<int>& rows);

    Callbacks parent_;
    QPointer<PaneModel> pane_;
    QPointer<FileTableView> table_;
    QList<FileItem> rows_;
    mutable QHash<QUrl, int> rowOfURL_;
    mutable bool rowIndexBuilt_ = false;
    qint64 renderedVersion_ = -1;
    bool isSyncing_ = false;
    std::optional<FileSort> shownSort_;
    QList<FileItem> menuTargets_;
    QList<FileMenuAction> menuActions_;
    std::optional<QUrl> editingURL_;
    bool editingCancelled_ = false;
    bool clickMonitor_ = false;
    QPointer<QLineEdit> editor_;
    bool endPending_ = false;
    QRect pendingArea_;               // where the field was, in global coordinates
    QPointer<QWidget> pendingWindow_;
    QHash<QUrl, QString> typedNames_; // a committed name shown until the rows reload
    mutable QHash<QUrl, QIcon> icons_;
    mutable QHash<QUrl, QImage> thumbnails_;
    mutable QSet<QUrl> thumbnailRequests_;
    QLocale locale_ = QLocale::system();
    QString home_;
};
