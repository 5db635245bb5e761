#pragma once
// The sign-in dialog for mounting a server: gvfs's message, the user name and
// domain when gvfs asks for them, the password, and "Remember password" when
// gvfs can keep it in the keyring, "Connect as guest" when the server lets
// guests in; when gvfs asks again, that the server did not accept the last
// answer. The password lives only in the field and
// in the answer handed to gvfs.

#include "app/network/NetworkMounter.h"

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

class ServerPasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit ServerPasswordDialog(const MountPasswordQuestion& question, QWidget* parent = nullptr);

    MountPasswordAnswer answer() const;

    QLineEdit* userField() const { return user_; }
    QLineEdit* passwordField() const { return password_; }
    QCheckBox* guestBox() const { return guest_; }
    QLabel* refusalLabel() const { return refusal_; }
    QDialogButtonBox* buttons() const { return buttons_; }

private:
    QLineEdit* user_ = nullptr;
    QLineEdit* domain_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QCheckBox* guest_ = nullptr;
    QLabel* refusal_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};
