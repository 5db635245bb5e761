#pragma once
// What a pane (or the add-server dialog) shows for one WebDAV server (see
// RemoteFolderView for the form and browser faces). An address that reads
// as plain http shows the warning and disables the trust toggle (its stored
// value stays); "Log In" waits for an address that gives a server URL.
// Main thread only.

#include "app/remote/WebDAVModel.h"
#include "app/remotefolder/RemoteFolderView.h"

#include <QPointer>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;

class WebDAVView final : public RemoteFolderView {
    Q_OBJECT
public:
    WebDAVView(WebDAVModel* model, Options options, QWidget* parent = nullptr);

    WebDAVModel* model() const { return model_; }

    // ---- Parts
    QLineEdit* addressField() const { return address_; }
    QLineEdit* userField() const { return user_; }
    QLineEdit* passwordField() const { return password_; }
    QLineEdit* startPathField() const { return startPath_; }
    QCheckBox* rememberToggle() const { return remember_; }
    QCheckBox* trustToggle() const { return trust_; }
    QWidget* plainWarning() const { return warning_; }
    QLabel* note() const { return note_; }

protected:
    bool canLogIn() const override;
    void logIn() override;
    void readModel() override;

private:
    void editServer(const std::function<void(WebDAVServer&)>& change);

    QPointer<WebDAVModel> model_;
    QLineEdit* address_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* startPath_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QCheckBox* trust_ = nullptr;
    QWidget* warning_ = nullptr;
    QLabel* note_ = nullptr;
};
