#pragma once
// What the FTP and WebDAV pane views share: the login form while the model
// is not connected, the folder browser once it is (never in dialog mode).
// The form keeps nothing of its own: every field writes into the model at
// once. Each kind adds its own rows; this class ends the form with the login
// row (spinner, the error in red, "Log In") in pane mode, and Return in the
// form presses "Log In" while it is enabled. Main thread only.

#include "app/remote/RemoteFolderModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class RemoteFolderBrowser;

class RemoteFolderView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool canUploadSelection{};
        std::function<void()> onDisconnect{};
        bool dialogMode{};
        // The window's Copy or Cut of the selection and its Paste (the
        // browser's keys and Edit menu); unset: they do nothing.
        std::function<void(bool cut)> copy{};
        std::function<void()> paste{};
    };

    void setCanUploadSelection(bool can);

    // ---- Parts
    QWidget* form() const { return form_; }
    RemoteFolderBrowser* browser() const { return browser_; }
    QWidget* loginRow() const { return loginRow_; }
    QProgressBar* spinner() const { return spinner_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* loginButton() const { return login_; }

protected:
    RemoteFolderView(RemoteFolderModel* model, Options options, QWidget* parent);

    // The column the kind's rows go into.
    QVBoxLayout* rows() const { return rows_; }
    // An orange warning line with the triangle.
    QWidget* makeWarning(const QString& text);
    // Adds the login row, Return and the model's signals, then shows the
    // face the model asks for; `firstField` takes the focus of the form.
    void finishForm(QWidget* firstField);
    // Hands what the password field and the keyring toggle say to the model.
    void followPasswordFields(QLineEdit* password, QCheckBox* remember);

    // "Log In" is enabled while the model is idle and this holds.
    virtual bool canLogIn() const = 0;
    // Calls the model's connect.
    virtual void logIn() = 0;
    // Reads the model's fields into the form (called with refreshing set).
    virtual void readModel() = 0;

    // Fields call this before writing: false while the form is being filled.
    bool editable() const { return model_ && !refreshing_; }
    // Re-reads the whole form.
    void refreshForm();
    void refreshLogin();

private:
    void showFace();
    void pressLogIn();

    QPointer<RemoteFolderModel> model_;
    Options options_;
    bool refreshing_ = false;
    QWidget* firstField_ = nullptr;

    QStackedLayout* faces_ = nullptr;
    QWidget* form_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    RemoteFolderBrowser* browser_ = nullptr;
    QWidget* loginRow_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* login_ = nullptr;
};
