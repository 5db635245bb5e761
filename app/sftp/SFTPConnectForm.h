#pragma once
// The face of an SFTP browser while its model is not connected. In a pane:
// the heading, host, user and port, password, start folder, the hint, the
// Connect button and the recent servers (a click fills the form, a double
// click also connects). In the add-server dialog: the same fields labelled
// in two rows, the start folder, whether the password is kept in the keyring
// and the hint, without a button of its own.
//
// Every field writes the model at each keystroke and shows the model's
// values when they change elsewhere; the form keeps nothing of its own.
// Main thread only.

#include "core/remote/SFTPServer.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SFTPModel;

class SFTPConnectForm final : public QWidget {
    Q_OBJECT
public:
    SFTPConnectForm(SFTPModel* model, bool dialogMode, bool connectsOnReturn, QWidget* parent = nullptr);

    bool isDialogMode() const { return dialogMode_; }

    // Puts the recent server in the form (the password stays) and, for a
    // double click, connects.
    void chooseRecent(const SFTPServer& server, bool doubleClick);
    // Whether Connect may be pressed: not busy and a host besides blanks.
    static bool canConnect(const SFTPServer& server, bool isBusy);

    QLineEdit* hostField() const { return host_; }
    QLineEdit* userField() const { return user_; }
    QLineEdit* portField() const { return port_; }
    QLineEdit* passwordField() const { return password_; }
    QLineEdit* folderField() const { return folder_; }
    // Absent in dialog mode.
    QPushButton* connectButton() const { return connect_; }
    // One row per recent server, in the model's order; none in dialog mode.
    QList<QWidget*> recentRows() const { return recentRows_; }
    // Only in dialog mode.
    QCheckBox* savesPasswordBox() const { return savesPassword_; }

private:
    void buildPaneForm();
    void buildDialogForm();
    void wireFields();
    void showServer();
    void showRecents();
    void showButton();
    void editServer(const std::function<void(SFTPServer&)>& change);

    QPointer<SFTPModel> model_;
    bool dialogMode_ = false;
    bool connectsOnReturn_ = false;
    QVBoxLayout* layout_ = nullptr;
    QLineEdit* host_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPushButton* connect_ = nullptr;
    QCheckBox* savesPassword_ = nullptr;
    QWidget* recentBox_ = nullptr;
    QVBoxLayout* recentLayout_ = nullptr;
    QList<QWidget*> recentRows_;
};
