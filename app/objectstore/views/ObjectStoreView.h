#pragma once
// What a pane (or the add-server dialog) shows for one bucket. While the
// model is not connected: the connect form of the flavour in a scroll area.
// Once connected: the toolbar (up, refresh, the bucket and prefix as
// "media / photos / 2024", New Folder… and Disconnect), the object table in
// a 1-pixel separator frame, the drop hint and the transfer row. In a pane
// the status footer sits below either face: a spinner and a link-style
// Cancel while busy, the model's error in red, else its status.
//
// The view only reads the model and calls it. Its own state is the view
// state of its two sheets: the new-folder name (kept after a cancel) and the
// entry under rename with the typed name. The sheets are window-modal
// dialogs whose confirming button waits for a valid name. Main thread only.

#include "app/objectstore/ObjectStoreFlavor.h"
#include "core/remote/ObjectStoreEntry.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class ObjectStoreConnectForm;
class ObjectStoreModel;
class ObjectStoreTableView;
class RemoteStatusBar;
class SFTPNameSheet;

class ObjectStoreView final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool canUploadSelection{};
        ObjectStoreFlavor flavor = ObjectStoreFlavor::s3;
        bool dialogMode{};
        std::function<void()> onDisconnect{};
        // The window's Copy or Cut of the selection and its Paste (the
        // table's keys and Edit menu); unset: they do nothing.
        std::function<void(bool cut)> copy{};
        std::function<void()> paste{};
    };

    ObjectStoreView(ObjectStoreModel* model, Options options, QWidget* parent = nullptr);
    ~ObjectStoreView() override;

    ObjectStoreModel* model() const { return model_; }
    void setCanUploadSelection(bool can);

    // The bucket, then " / " and each non-empty component of the prefix.
    static QString locationTitle(const QString& bucket, const QString& prefix);

    // ---- Actions
    void refresh();
    void showNewFolder();
    void disconnectBucket();
    void uploadRuduzovaSelection();
    void cancelWork();
    void beginRename(const ObjectStoreEntry& entry);
    void commitRename();
    void cancelRename();
    void createFolder();
    void cancelNewFolder();

    // ---- View state
    const QString& newFolderName() const { return newFolderName_; }
    bool showsNewFolder() const { return showsNewFolder_; }
    const std::optional<ObjectStoreEntry>& renaming() const { return renaming_; }
    const QString& newName() const { return newName_; }

    // ---- Parts
    ObjectStoreConnectForm* connectForm() const { return form_; }
    QScrollArea* formScroll() const { return formScroll_; }
    QWidget* browser() const { return browser_; }
    ObjectStoreTableView* table() const { return table_; }
    QToolButton* upButton() const { return up_; }
    QToolButton* refreshButton() const { return refresh_; }
    QLabel* locationLabel() const { return location_; }
    QToolButton* newFolderButton() const { return newFolder_; }
    QToolButton* disconnectButton() const { return disconnect_; }
    QLabel* dropHint() const { return dropHint_; }
    QPushButton* uploadButton() const { return upload_; }
    QPushButton* downloadButton() const { return download_; }
    RemoteStatusBar* statusFooter() const { return footer_; } // null in dialog mode
    SFTPNameSheet* renameSheet() const;
    SFTPNameSheet* newFolderSheet() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildBrowser();
    void redraw();
    void showFace();
    void showLocation();

    QPointer<ObjectStoreModel> model_;
    Options options_;

    QString newFolderName_;
    bool showsNewFolder_ = false;
    std::optional<ObjectStoreEntry> renaming_;
    QString newName_;

    ObjectStoreConnectForm* form_ = nullptr;
    QScrollArea* formScroll_ = nullptr;
    QWidget* browser_ = nullptr;
    ObjectStoreTableView* table_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QLabel* location_ = nullptr;
    QToolButton* newFolder_ = nullptr;
    QToolButton* disconnect_ = nullptr;
    QLabel* dropHint_ = nullptr;
    QPushButton* upload_ = nullptr;
    QPushButton* download_ = nullptr;
    RemoteStatusBar* footer_ = nullptr;
    QPointer<SFTPNameSheet> renameSheet_;
    QPointer<SFTPNameSheet> newFolderSheet_;
    bool wasConnected_ = false;
};
