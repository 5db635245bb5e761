#pragma once
// The listing of a bucket browser: the model's entries of the prefix shown in
// three columns (Name with its icon, Size, Date Modified), in the model's
// order (folders first, then by name; a header click sorts nothing), the
// table's selection and the model's kept in step, keys, double clicks, the
// context menu and file drops turned into the model's own operations or the
// host's rename and new-folder requests.
//
// The table shows `rows()`, a copy of the model's entries taken at the last
// sync(); it reloads only when the entries differ, and pushes the model's
// selection into the table under a guard so that the change never echoes
// back. Local files dropped anywhere on it go to the prefix shown, never into
// the folder of the row under the pointer. Nothing is dragged out. Main
// thread only.

#include "app/filelist/KeyHandlingTableView.h"
#include "core/remote/ObjectStoreEntry.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QMenu;
class ObjectStoreModel;

class ObjectStoreTableView final : public KeyHandlingTableView {
    Q_OBJECT
public:
    struct Column {
        QString identifier{};
        QString title{}; // the English title; shown looked up
        int width{};
        Qt::Alignment alignment{};
    };
    // "objectstore.name", "objectstore.size", "objectstore.modified".
    static const QList<Column>& columns();
    static constexpr int minimumColumnWidth = 50;
    static constexpr int rowHeight = 24;
    static constexpr int headerHeight = 28;

    struct Callbacks {
        std::function<void(const ObjectStoreEntry&)> rename{};
        std::function<void()> newFolder{};
        // The window's Copy or Cut of the selection and its Paste; unset: nothing.
        std::function<void(bool cut)> copy{};
        std::function<void()> paste{};
    };

    ObjectStoreTableView(ObjectStoreModel* model, Callbacks callbacks, QWidget* parent = nullptr);
    ~ObjectStoreTableView() override;

    // Model to table: the rows when the entries differ, then the selection.
    void sync();

    const QList<ObjectStoreEntry>& rows() const;
    // The column index of an identifier; -1 for an unknown one.
    static int columnOf(const QString& identifier);
    // The text a cell shows (the Name cell: the name on one line, oneLineText).
    QString cellText(int row, int column) const;
    // A folder's drawn icon, else the icon of the name's type, else the
    // generic document.
    static QIcon icon(const ObjectStoreEntry& entry);
    // The context menu for a press on `row`, filled afresh; below the rows
    // it holds "New Folder…" alone. An unselected row becomes the only
    // selection first.
    void menuNeedsUpdate(QMenu& menu, int row);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Rows;
    class Delegate;

    bool handleKey(QKeyEvent* event);
    void tableSelectionChanged();
    void doubleClicked(int row);
    void openFolder(const ObjectStoreEntry& entry);
    // The row Return acts on: the current row when it is selected, else the
    // last selected one; -1 when none lies within the rows.
    int keyRow() const;

    QPointer<ObjectStoreModel> model_;
    Callbacks callbacks_;
    Rows* rows_ = nullptr;
    bool isSyncing_ = false;
};
