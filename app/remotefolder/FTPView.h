#pragma once
// What a pane (or the add-server dialog) shows for one FTP or FTPS server:
// the login form while the model is not connected, the folder browser once
// it is (never in dialog mode). The form keeps nothing of its own: every
// field writes into the model at once. Picking a security moves a port that
// was the old security's default to the new one's; a typed port stays.
// Return in the form presses "Log In" while it is enabled (pane mode only).
// Main thread only.

#include "app/remote/FTPModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStackedLayout;
class RemoteFolderBrowser;

class FTPView final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool canUploadSelection{};
        std::function<void()> onDisconnect{};
        bool dialogMode{};
    };

    FTPView(FTPModel* model, Options options, QWidget* parent = nullptr);

    FTPModel* model() const { return model_; }
    void setCanUploadSelection(bool can);

    // The port rule: the server with `security`, its port moved from the old
    // security's default to the new one's.
    static FTPServer withSecurity(FTPServer server, FTPServer::Security security);

    // ---- Parts
    QWidget* form() const { return form_; }
    RemoteFolderBrowser* browser() const { return browser_; }
    QComboBox* securityChoice() const { return security_; }
    QLineEdit* hostField() const { return host_; }
    QSpinBox* portField() const { return port_; }
    QLineEdit* userField() const { return user_; }
    QLineEdit* passwordField() const { return password_; }
    QLineEdit* startPathField() const { return startPath_; }
    QCheckBox* rememberToggle() const { return remember_; }
    QCheckBox* trustToggle() const { return trust_; }
    QWidget* plainWarning() const { return warning_; }
    QWidget* loginRow() const { return loginRow_; }
    QProgressBar* spinner() const { return spinner_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* loginButton() const { return login_; }

private:
    void showFace();
    void refreshForm();
    void refreshLogin();
    void editServer(const std::function<void(FTPServer&)>& change);
    void logIn();

    QPointer<FTPModel> model_;
    Options options_;
    bool refreshing_ = false;

    QStackedLayout* faces_ = nullptr;
    QWidget* form_ = nullptr;
    RemoteFolderBrowser* browser_ = nullptr;
    QComboBox* security_ = nullptr;
    QLineEdit* host_ = nullptr;
    QSpinBox* port_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* startPath_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QCheckBox* trust_ = nullptr;
    QWidget* warning_ = nullptr;
    QWidget* loginRow_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* login_ = nullptr;
};
