#pragma once
// The add-server dialog's state and actions, apart from its drawing: one
// connection model of each family (SFTP, FTP, WebDAV, object store and the
// network-share model), the kind whose form is shown, the selected row of
// the saved-site list and the one-line notice under the dialog.
//
// The dialog never connects by itself: Log In calls the current kind's
// model, and when one of the four browser models reports that it is
// connected the same live model goes to onConnected, wrapped as a
// RemoteConnection; the window that takes it never signs in again. A share
// reaches the mounted-share callback through the network model. Save keeps
// the form as a site without connecting. The saved-site list is read from
// the models' own saved lists each time, so it follows them at once.
//
// The models live as long as this object unless one is handed off. Main
// thread only.

#include "app/addserver/AddServerKind.h"
#include "app/addserver/AddServerSite.h"
#include "app/platform/AlertPresenter.h"
#include "app/remote/RemoteConnection.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class ConnectToServerModel;
class FTPModel;
class ObjectStoreModel;
class RemoteBrowserModel;
class SFTPModel;
class WebDAVModel;

class AddServerView : public QObject {
    Q_OBJECT
public:
    using Kind = AddServerKind;
    using Site = AddServerSite;

    static inline const QString newSiteID = QStringLiteral("new");

    // The share kinds' onMounted goes to the network model.
    AddServerView(Kind kind, std::function<void(const QUrl& mounted)> onMounted, QObject* parent = nullptr);
    ~AddServerView() override;

    // The kind a request names: a kind's raw value, or "objectStore" (S3)
    // and "share" (SMB); SFTP for anything else.
    static Kind initialKind(const QString& requested);

    ConnectToServerModel& netfs() const { return *netfs_; }
    SFTPModel& sftp() const { return *sftp_; }
    ObjectStoreModel& objectStore() const { return *objectStore_; }
    FTPModel& ftp() const { return *ftp_; }
    WebDAVModel& webdav() const { return *webdav_; }

    Kind kind() const { return kind_; }
    // Swaps the form; every model keeps what was typed. Runs the address prefill.
    void setKind(Kind kind);
    QString selectedSite() const { return selectedSite_; }
    const std::optional<QString>& notice() const { return notice_; }

    // Closes the dialog's window.
    std::function<void()> onClose;
    // A browser model became connected: the live model, handed over.
    std::function<void(const RemoteConnection& connection)> onConnected;
    // Asks before Remove; tests replace it.
    AlertPresenter alertPresenter = presentAlertModally;

    // ---- The bar
    bool isBusy() const;
    bool canLogIn() const;
    // The current kind's model error; none for the share kinds, whose form
    // shows its own.
    std::optional<QString> currentError() const;
    void logIn();
    void save();
    void cancelOrClose();
    void cancelCurrent();
    // Puts the kind's prefix in the share address when that is empty or
    // another kind's bare prefix; anything else typed stays.
    void prefillAddress(Kind kind);

    // ---- Saved sites
    // SFTP, FTP, WebDAV, object-store and share sites, each family in its
    // model's order.
    QList<Site> sites() const;
    std::optional<Site> selectedSavedSite() const;
    void newSite();
    void select(const Site& site);
    // Asks, then removes the selected site.
    void confirmRemoveSelected();
    // Removes at once: the saved entry and its stored password or secret.
    void remove(const Site& site);
    // The share kind whose prefix the address's scheme begins with; SMB
    // when none does.
    static Kind kindForShareAddress(const QString& address);

Q_SIGNALS:
    void kindChanged();
    void selectedSiteChanged();
    void noticeChanged();
    void sitesChanged();
    // Busy, error or what Log In needs changed.
    void stateChanged();
    // A site or New Site filled the forms anew (passwords included, which
    // the models do not announce).
    void formsRefilled();

private:
    void setSelectedSite(const QString& id);
    void setNotice(const std::optional<QString>& notice);
    void watch(RemoteBrowserModel* browser, std::function<RemoteConnection()> connection);

    std::unique_ptr<ConnectToServerModel> netfs_;
    std::shared_ptr<SFTPModel> sftp_;
    std::shared_ptr<ObjectStoreModel> objectStore_;
    std::shared_ptr<FTPModel> ftp_;
    std::shared_ptr<WebDAVModel> webdav_;
    Kind kind_ = Kind::sftp;
    QString selectedSite_ = newSiteID;
    std::optional<QString> notice_;
};
