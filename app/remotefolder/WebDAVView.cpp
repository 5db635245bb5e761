/*
 * Builds the WebDAV login form and ties it to the model in both directions. An edit goes through
 * editServer, which changes one field of the model's server and hands the whole value back;
 * serverChanged runs refreshForm, which calls readModel and tests the login button again. The
 * password and its toggle take the base class's route instead, as they are set on the model apart
 * from the server value. The constructor makes all fields before finishForm, whose first refresh
 * already reads them.
 */
#include "WebDAVView.h"

#include "WrappingCheckBox.h"

#include "app/localization/Localization.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

WebDAVView::WebDAVView(WebDAVModel* model, Options options, QWidget* parent)
    : RemoteFolderView(model, std::move(options), parent), model_(model)
{
    QWidget* form = this->form();

    // 1 to 4. Address, user, password, start folder.
    address_ = new QLineEdit(form);
    address_->setPlaceholderText(
        localized(u"Address, e.g. https://nas.local:5006 or https://cloud.example.com/remote.php/dav/files/me"_s));
    rows()->addWidget(address_);
    user_ = new QLineEdit(form);
    user_->setPlaceholderText(localized(u"User name"_s));
    rows()->addWidget(user_);
    password_ = new QLineEdit(form);
    password_->setPlaceholderText(localized(u"Password"_s));
    password_->setEchoMode(QLineEdit::Password);
    rows()->addWidget(password_);
    startPath_ = new QLineEdit(form);
    startPath_->setPlaceholderText(localized(u"Start folder (optional)"_s));
    rows()->addWidget(startPath_);

    // 5, 6. The toggles.
    remember_ = new QCheckBox(localized(u"Remember the password in the keyring"_s), form);
    rows()->addWidget(remember_);
    auto* trustRow =
        new WrappingCheckBox(localized(u"Trust this server's certificate even if the system does not (your own NAS)"_s), form);
    // The row is a wrapper; trust_ keeps the check box inside it, which carries the toggled signal
    // and the checked state.
    trust_ = trustRow->box();
    rows()->addWidget(trustRow);

    // 7. The warning of plain http.
    warning_ = makeWarning(localized(u"http sends the password and files unencrypted."_s));
    rows()->addWidget(warning_);

    // 8. What this form does, and the other way.
    note_ = new QLabel(localized(u"Opens the server in Vorel Ruduzova without mounting it. To mount it as a network "
                                 "share instead, choose WebDAV."_s),
                       form);
    note_->setWordWrap(true);
    note_->setFont(systemFont(11));
    QPalette noteColours = note_->palette();
    noteColours.setColor(QPalette::WindowText, PaletteColor::system(PaletteColor::Role::secondaryLabel)
                                                   .resolved(RuduzovaPalette::drawsDark()));
    note_->setPalette(noteColours);
    rows()->addWidget(note_);

    // textEdited is silent on setText, so only the user's edits reach editServer from the text
    // fields.
    connect(address_, &QLineEdit::textEdited, this,
            [this](const QString& text) { editServer([text](WebDAVServer& server) { server.address = text; }); });
    connect(user_, &QLineEdit::textEdited, this,
            [this](const QString& text) { editServer([text](WebDAVServer& server) { server.user = text; }); });
    connect(startPath_, &QLineEdit::textEdited, this, [this](const QString& text) {
        editServer([text](WebDAVServer& server) { server.startPath = text; });
    });
    followPasswordFields(password_, remember_);
    // toggled fires for setChecked too; editServer drops that call while the form is being filled.
    connect(trust_, &QCheckBox::toggled, this, [this](bool on) {
        editServer([on](WebDAVServer& server) { server.trustsAnyCertificate = on; });
    });
    if (model_)
        connect(model_, &WebDAVModel::serverChanged, this, &WebDAVView::refreshForm);

    // 9. The login row (pane mode).
    finishForm(address_);
}

void WebDAVView::editServer(const std::function<void(WebDAVServer&)>& change)
{
    if (!editable())
        return;
    // Works on a copy so that the fields not being edited keep their values and the model receives
    // the change in one setServer call.
    WebDAVServer server = model_->server();
    change(server);
    model_->setServer(server);
}

bool WebDAVView::canLogIn() const
{
    // Without a base URL from the address the button stays disabled; refreshLogin asks again after
    // each refresh.
    return model_ && model_->server().baseURL().has_value();
}

void WebDAVView::logIn()
{
    model_->connect();
}

void WebDAVView::readModel()
{
    const WebDAVServer server = model_->server();
    // setText would move the cursor to the end, so an equal text is left alone: when an edit in
    // the middle of a name comes back through serverChanged, the cursor stays put.
    if (address_->text() != server.address)
        address_->setText(server.address);
    if (user_->text() != server.user)
        user_->setText(server.user);
    if (password_->text() != model_->password())
        password_->setText(model_->password());
    if (startPath_->text() != server.startPath)
        startPath_->setText(server.startPath);
    remember_->setChecked(model_->remembersPassword());
    trust_->setChecked(server.trustsAnyCertificate);
    const bool plain = server.isPlainHTTP();
    // Disabling leaves the tick and the model's trustsAnyCertificate as they are, so the choice
    // can be changed again once the address is no longer plain http.
    trust_->setEnabled(!plain);
    warning_->setVisible(plain);
}
