#pragma once
// The one browser of the FTP and WebDAV panes, over any RemoteFolderModel:
// the orange banner of an unencrypted connection, a borderless toolbar (back,
// up, reload, the title, the busy indicator, upload, download and the "more"
// menu), the listing of the folder shown, and the status line (the error in
// red, else the status, shortened in the middle to the pane's width and whole
// in its tooltip). The listing answers the keys of every server list
// (ServerListKeys) and offers the same item menu (ServerItemMenu). New
// Folder asks through FileAlertPresenter with the proposed name selected;
// Rename opens a window-modal sheet whose heading and field show a line
// break or tab of the name as its mark (oneLineField): what the user leaves
// alone keeps its characters, and an edit that cannot be told from a mark
// is refused in the sheet with the reason. Once either closes, the keys are
// the listing's again. The browser never sorts and validates no names: the
// model does. Local files dropped on the listing are uploaded. Its own state
// is the entry under rename and the typed name. Main thread only.

#include "app/looks/MiddleElidedLabel.h"
#include "app/remote/RemoteFolderModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class RemoteFolderBrowser final : public QWidget {
    Q_OBJECT
public:
    RemoteFolderBrowser(RemoteFolderModel* model, bool canUploadSelection, std::function<void()> onDisconnect,
                        QWidget* parent = nullptr);
    ~RemoteFolderBrowser() override;

    RemoteFolderModel* model() const { return model_; }
    void setCanUploadSelection(bool can);

    // The window's Copy or Cut of the selection and its Paste, reached by the
    // listing's keys and the Edit menu; unset: they do nothing.
    struct PaneHooks {
        std::function<void(bool cut)> copy{};
        std::function<void()> paste{};
    };
    void setPaneHooks(PaneHooks hooks) { hooks_ = std::move(hooks); }

    // ---- Actions
    void showNewFolder();
    // Opens the rename sheet for the first selected entry; nothing without one.
    void beginRename();
    // Opens the entry the keys are on; false when there is none.
    bool openCurrent();
    // The context menu of the listing for a press on `item` (none: below the
    // rows, no menu), filled afresh; an unselected item becomes the only
    // selection first.
    void menuNeedsUpdate(QMenu& menu, QTreeWidgetItem* item);
    void uploadRuduzovaSelection();

    // ---- View state
    const std::optional<RemoteEntry>& renaming() const { return renaming_; }
    // The rename field's text, marks and all.
    const QString& renameText() const { return renameText_; }

    // ---- Parts
    QWidget* banner() const { return banner_; }
    QLabel* bannerText() const { return bannerText_; }
    QToolButton* backButton() const { return back_; }
    QToolButton* upButton() const { return up_; }
    QToolButton* reloadButton() const { return reload_; }
    QLabel* titleLabel() const { return title_; }
    QProgressBar* busyIndicator() const { return busy_; }
    QPushButton* uploadButton() const { return upload_; }
    QPushButton* downloadButton() const { return download_; }
    QToolButton* moreButton() const { return more_; }
    QAction* newFolderAction() const { return newFolderAction_; }
    QAction* renameAction() const { return renameAction_; }
    QAction* deleteAction() const { return deleteAction_; }
    QAction* disconnectAction() const { return disconnectAction_; }
    QTreeWidget* list() const { return list_; }
    MiddleElidedLabel* statusLine() const { return status_; }
    QDialog* renameSheet() const { return renameSheet_; }
    QLineEdit* renameField() const { return renameField_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshHeader();
    void refreshRows();
    void refreshSelection();
    void refreshState();
    void listSelectionChanged();
    void closeRename();

    QPointer<RemoteFolderModel> model_;
    bool canUploadSelection_ = false;
    std::function<void()> onDisconnect_;
    std::optional<RemoteEntry> renaming_;
    QString renameText_;
    bool syncingSelection_ = false;
    PaneHooks hooks_;

    QWidget* banner_ = nullptr;
    QLabel* bannerText_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* reload_ = nullptr;
    QLabel* title_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QPushButton* upload_ = nullptr;
    QPushButton* download_ = nullptr;
    QToolButton* more_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* newFolderAction_ = nullptr;
    QAction* renameAction_ = nullptr;
    QAction* deleteAction_ = nullptr;
    QAction* disconnectAction_ = nullptr;
    QTreeWidget* list_ = nullptr;
    MiddleElidedLabel* status_ = nullptr;
    QPointer<QDialog> renameSheet_;
    QPointer<QLineEdit> renameField_;
};
