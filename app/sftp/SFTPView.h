#pragma once
// What a pane (or the add-server dialog) shows for one SFTP server. While
// the model is not connected: the connect form (pane) or the compact dialog
// form. Once connected: the header row (up, reload, the folder's path, the
// orange lock of a read-only folder, terminal, new folder, eject), the file
// table in a 1-pixel separator frame, the drop hint and the transfer row.
// In a pane the status bar sits below either face.
//
// The view only reads the model and calls it. Its own state is the view
// state of its three sheets: the new-folder name (kept after a cancel), the
// entry under rename with the typed name, and the permission request with
// the entries it was opened for. The sheets are window-modal dialogs.
// Main thread only.

#include "app/remote/SFTPModel.h"
#include "core/remote/RemoteEntry.h"
#include "core/remote/SFTPServer.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QDialog;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class RemoteStatusBar;
class SFTPConnectForm;
class SFTPNameSheet;
class SFTPTableView;

class SFTPView final : public QWidget {
    Q_OBJECT
public:
    using OpenTerminal = std::function<void(const SFTPServer&, const std::optional<QString>& startPath)>;

    struct Options {
        bool canUploadSelection{};
        std::function<void()> onDisconnect{};
        OpenTerminal openTerminal{}; // unset: no terminal button or command
        bool connectsOnReturn{};
        bool dialogMode{};
        std::function<void()> onActivate{};
        // The window's Copy or Cut of the selection and its Paste; unset:
        // the table's own (Paste uploads the clipboard's local files).
        std::function<void(bool cut)> copy{};
        std::function<void()> paste{};
    };

    // A request to edit the permissions of entries; a fresh id each time.
    struct PermissionSheet {
        QUuid id{};
        QList<RemoteEntry> targets{};
    };

    SFTPView(SFTPModel* model, Options options, QWidget* parent = nullptr);
    ~SFTPView() override;

    SFTPModel* model() const { return model_; }
    void setCanUploadSelection(bool can);

    // "%ld selected" or "%ld selected, %@" (the file sizes added up) for the
    // selected entries; empty without a selection.
    static QString selectionSummary(const QList<RemoteEntry>& entries, const QSet<QString>& selection);
    // The row's tooltip: its permissions summary, a line break and whether
    // the signed-in user can change it.
    QString accessHelp(const RemoteEntry& entry) const;

    // ---- Actions
    void goUp();
    void reload();
    void openTerminalInFolder();
    void showNewFolder();
    void disconnectServer();
    void uploadRuduzovaSelection();
    void beginRename(const RemoteEntry& entry);
    void showPermissions(const QList<RemoteEntry>& entries);
    void openTerminal(const RemoteEntry& in);
    void commitRename();
    void cancelRename();
    void createFolder();
    void cancelNewFolder();
    void applyPermissionChange(const PermissionChange& change);
    void dismissPermissions();

    // ---- View state
    const QString& newFolderName() const { return newFolderName_; }
    bool showsNewFolder() const { return showsNewFolder_; }
    const std::optional<RemoteEntry>& renaming() const { return renaming_; }
    const QString& newName() const { return newName_; }
    const std::optional<PermissionSheet>& permissionSheet() const { return permissionSheet_; }

    // ---- Parts
    SFTPConnectForm* connectForm() const { return form_; }
    QWidget* browser() const { return browser_; }
    SFTPTableView* table() const { return table_; }
    QToolButton* upButton() const { return up_; }
    QToolButton* reloadButton() const { return reload_; }
    QLabel* pathLabel() const { return path_; }
    QLabel* lockLabel() const { return lock_; }
    QToolButton* terminalButton() const { return terminal_; }
    QToolButton* newFolderButton() const { return newFolder_; }
    QToolButton* ejectButton() const { return eject_; }
    QLabel* dropHint() const { return dropHint_; }
    QPushButton* uploadButton() const { return upload_; }
    QPushButton* downloadButton() const { return download_; }
    RemoteStatusBar* statusBar() const { return statusBar_; } // null in dialog mode
    QWidget* readOnlyLabel() const { return readOnly_; }
    QWidget* networkLabel() const { return network_; }
    QString networkText() const;
    SFTPNameSheet* renameSheet() const;
    SFTPNameSheet* newFolderSheet() const;
    QDialog* permissionsDialog() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildBrowser();
    void buildStatusBar();
    void refresh();
    void showFace();
    void showPath();
    bool folderDenied() const;

    QPointer<SFTPModel> model_;
    Options options_;

    QString newFolderName_;
    bool showsNewFolder_ = false;
    std::optional<RemoteEntry> renaming_;
    QString newName_;
    std::optional<PermissionSheet> permissionSheet_;

    QVBoxLayout* mainLayout_ = nullptr;
    SFTPConnectForm* form_ = nullptr;
    QWidget* browser_ = nullptr;
    SFTPTableView* table_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* reload_ = nullptr;
    QLabel* path_ = nullptr;
    QLabel* lock_ = nullptr;
    QToolButton* terminal_ = nullptr;
    QToolButton* newFolder_ = nullptr;
    QToolButton* eject_ = nullptr;
    QLabel* dropHint_ = nullptr;
    QPushButton* upload_ = nullptr;
    QPushButton* download_ = nullptr;
    RemoteStatusBar* statusBar_ = nullptr;
    QWidget* readOnly_ = nullptr;
    QWidget* network_ = nullptr;
    QLabel* networkText_ = nullptr;
    QPointer<SFTPNameSheet> renameSheet_;
    QPointer<SFTPNameSheet> newFolderSheet_;
    QPointer<QDialog> permissionsDialog_;
    bool wasConnected_ = false;
};
