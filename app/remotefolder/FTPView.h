#pragma once
// What a pane (or the add-server dialog) shows for one FTP or FTPS server
// (see RemoteFolderView for the form and browser faces). Picking a security
// moves a port that was the old security's default to the new one's; a
// typed port stays. Main thread only.

#include "app/remote/FTPModel.h"
#include "app/remotefolder/RemoteFolderView.h"

#include <QPointer>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

class FTPView final : public RemoteFolderView {
    Q_OBJECT
public:
    FTPView(FTPModel* model, Options options, QWidget* parent = nullptr);

    FTPModel* model() const { return model_; }

    // The port rule: the server with `security`, its port moved from the old
    // security's default to the new one's.
    static FTPServer withSecurity(FTPServer server, FTPServer::Security security);

    // ---- Parts
    QComboBox* securityChoice() const { return security_; }
    QLineEdit* hostField() const { return host_; }
    QSpinBox* portField() const { return port_; }
    QLineEdit* userField() const { return user_; }
    QLineEdit* passwordField() const { return password_; }
    QLineEdit* startPathField() const { return startPath_; }
    QCheckBox* rememberToggle() const { return remember_; }
    QCheckBox* trustToggle() const { return trust_; }
    QWidget* plainWarning() const { return warning_; }

protected:
    bool canLogIn() const override;
    void logIn() override;
    void readModel() override;

private:
    void editServer(const std::function<void(FTPServer&)>& change);

    QPointer<FTPModel> model_;
    QComboBox* security_ = nullptr;
    QLineEdit* host_ = nullptr;
    QSpinBox* port_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* startPath_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QCheckBox* trust_ = nullptr;
    QWidget* warning_ = nullptr;
};
