#pragma once
// The file list of a pane that shows an SFTP server: the model's entries of
// the open folder in five columns (Permissions and Owner hidden until the
// header's menu shows them), the table's selection and the model's kept in
// step, and keys, double clicks, the context menu and file drops turned into
// calls of the host's callbacks or of the model's navigation; the keys are
// those of every server list (ServerListKeys). It runs no server command
// itself.
//
// The table shows `rows()`, a copy of the model's entries taken at the last
// sync(); it reloads only when the entries differ, and pushes the model's
// selection into the table under a guard, so that the change neither echoes
// back to the model nor activates the pane. Nothing is sorted, saved or
// dragged out. Main thread only.

#include "app/filelist/KeyHandlingTableView.h"
#include "core/remote/RemoteEntry.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QMenu;
class SFTPModel;

class SFTPTableView final : public KeyHandlingTableView {
    Q_OBJECT
public:
    struct Column {
        QString identifier{};
        QString title{}; // the English title; shown looked up
        int width{};
        int minimumWidth{};
        bool hidden{}; // at creation
    };
    // "sftp.name", "sftp.size", "sftp.modified", "sftp.permissions", "sftp.owner".
    static const QList<Column>& columns();
    static constexpr int rowHeight = 24;
    static constexpr int headerHeight = 28;

    struct Callbacks {
        std::function<void(const RemoteEntry&)> open;
        std::function<void(const RemoteEntry&)> edit;
        std::function<void(const RemoteEntry&)> rename;
        std::function<void(const QList<RemoteEntry>&)> permissions;
        std::function<void()> deleteSelection;
        std::function<void(const QList<QUrl>&)> upload;
        std::function<QString(const RemoteEntry&)> help;
        std::function<void(const RemoteEntry&)> openTerminalHere; // unset: not offered
        std::function<void()> onActivate;                         // unset: nothing
        // The window's Copy or Cut of the selection and its Paste (Ctrl+C,
        // Ctrl+X, Ctrl+V and the Edit menu); unset: Copy does nothing and
        // Paste uploads the local files on the clipboard.
        std::function<void(bool cut)> copy;
        std::function<void()> paste;
    };

    SFTPTableView(SFTPModel* model, Callbacks callbacks, QWidget* parent = nullptr);
    ~SFTPTableView() override;

    // Replaces the callbacks (the host's newer ones) and syncs.
    void setCallbacks(Callbacks callbacks);
    // Model to table: the rows when the entries differ, then the selection.
    void sync();

    const QList<RemoteEntry>& rows() const;
    // The column index of an identifier; -1 for an unknown one.
    static int columnOf(const QString& identifier);
    // The text a cell shows (the Name cell: the name), as painted.
    QString cellText(int row, int column) const;
    // Whether the Name cell of the row shows the orange lock.
    bool showsLock(int row) const;
    // The context menu for a press on `row`, filled afresh: empty below the
    // rows. An unselected row becomes the only selection first.
    void menuNeedsUpdate(QMenu& menu, int row);

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Rows;
    class Delegate;

    bool handleKey(QKeyEvent* event);
    void pasteFiles();
    void copySelection(bool cut);
    void tableSelectionChanged();
    void doubleClicked(int row);
    bool folderBlocked() const;
    // The row the keys act on: the current row when it is selected, else
    // the last selected one; -1 when none lies within the rows.
    int keyRow() const;

    QPointer<SFTPModel> model_;
    Callbacks callbacks_;
    Rows* rows_ = nullptr;
    bool isSyncing_ = false;
};
