/*
 * Builds a form from a MountPasswordQuestion and reads it back as a MountPasswordAnswer. The
 * constructor creates the name, domain, guest, remember and refusal widgets only when the question
 * calls for them; otherwise their pointers stay null, which answer() and the guest handler test
 * for. The password field and the buttons are always there. Call answer() while the dialog still
 * exists, since it reads the live fields.
 */
#include "ServerPasswordDialog.h"

#include "app/localization/Localization.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Keyboard focus starts in the name field when there is one and it is empty, otherwise in the
// password field, so a question with a default user opens ready for the password.
ServerPasswordDialog::ServerPasswordDialog(const MountPasswordQuestion& question, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(localized(u"Connect to Server"_s));
    auto* layout = new QVBoxLayout(this);
    auto* message = new QLabel(question.message, this);
    message->setWordWrap(true);
    layout->addWidget(message);
    if (question.refused) {
        refusal_ = new QLabel(localized(u"The user name or password was not accepted."_s), this);
        refusal_->setWordWrap(true);
        refusal_->setStyleSheet(u"color: red;"_s);
        layout->addWidget(refusal_);
    }

    auto* form = new QFormLayout;
    if (question.needsUser) {
        user_ = new QLineEdit(question.defaultUser, this);
        form->addRow(localized(u"Name:"_s), user_);
    }
    if (question.needsDomain) {
        domain_ = new QLineEdit(question.defaultDomain, this);
        form->addRow(localized(u"Domain:"_s), domain_);
    }
    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(localized(u"Password:"_s), password_);
    layout->addLayout(form);
    if (question.anonymousAllowed) {
        guest_ = new QCheckBox(localized(u"Connect as guest"_s), this);
        layout->addWidget(guest_);
        // The fields are looked up when the box is toggled, not when this is connected, so
        // remember_, created further down, is covered too.
        connect(guest_, &QCheckBox::toggled, this, [this](bool guest) {
            for (QWidget* field : {static_cast<QWidget*>(user_), static_cast<QWidget*>(domain_),
                                   static_cast<QWidget*>(password_), static_cast<QWidget*>(remember_)})
                if (field)
                    field->setEnabled(!guest);
        });
    }
    if (question.canRemember) {
        remember_ = new QCheckBox(localized(u"Remember password in the keyring"_s), this);
        layout->addWidget(remember_);
    }

    auto* buttons = buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(localized(u"Connect"_s));
    buttons->button(QDialogButtonBox::Cancel)->setText(localized(u"Cancel"_s));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    (user_ && user_->text().isEmpty() ? user_ : password_)->setFocus();
}

MountPasswordAnswer ServerPasswordDialog::answer() const
{
    MountPasswordAnswer answer;
    if (user_)
        answer.user = user_->text();
    if (domain_)
        answer.domain = domain_->text();
    answer.password = password_->text();
    // A box the question did not call for counts as unticked. Fields disabled by the guest box
    // keep their text, so `anonymous` is what marks a guest answer.
    answer.remember = remember_ && remember_->isChecked();
    answer.anonymous = guest_ && guest_->isChecked();
    return answer;
}
