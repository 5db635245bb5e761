/*
 * Builds the form for one FTP server and keeps it in step with an FTPModel, which holds the real
 * state. An edit by the user goes through editServer, which copies the model's server, changes the
 * copy and hands it back whole. The model's serverChanged runs refreshForm, and readModel puts the
 * model's values into the widgets. A new server setting therefore needs both a connection in the
 * constructor and a line in readModel.
 */
#include "FTPView.h"

#include "WrappingCheckBox.h"

#include "app/localization/Localization.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// An empty host counts as blank too, since all_of is true for an empty range. Only spaces and tabs
// are ignored, so a host of two spaces is blank and " a" is not.
bool ftpHostIsBlank(const QString& host)
{
    return std::ranges::all_of(host, [](QChar c) { return c == u' ' || c == u'\t'; });
}

} // namespace

FTPServer FTPView::withSecurity(FTPServer server, FTPServer::Security security)
{
    // Read before the security is overwritten, or the port would be compared with the new default.
    // With an old default of 990, port 990 moves along, while a typed 2121 stays 2121.
    const int oldDefault = FTPServer::defaultPort(server.security);
    server.security = security;
    if (server.port == oldDefault)
        server.port = FTPServer::defaultPort(security);
    return server;
}

FTPView::FTPView(FTPModel* model, Options options, QWidget* parent)
    : RemoteFolderView(model, std::move(options), parent), model_(model)
{
    QWidget* form = this->form();

    // 1. Security.
    auto* securityRow = new QHBoxLayout;
    securityRow->addWidget(new QLabel(localized(u"Security"_s), form));
    security_ = new QComboBox(form);
    // The item data carries the enum value, so readModel finds the row with findData and the order
    // of the rows is free to change.
    security_->addItem(localized(u"FTPS (TLS, recommended)"_s), int(FTPServer::Security::explicitTLS));
    security_->addItem(localized(u"FTPS, implicit (port 990)"_s), int(FTPServer::Security::implicitTLS));
    security_->addItem(localized(u"FTP without encryption"_s), int(FTPServer::Security::plain));
    securityRow->addWidget(security_);
    securityRow->addStretch(1);
    rows()->addLayout(securityRow);

    // 2. Host and port.
    auto* hostRow = new QHBoxLayout;
    host_ = new QLineEdit(form);
    host_->setPlaceholderText(localized(u"Host"_s));
    hostRow->addWidget(host_, 1);
    port_ = new QSpinBox(form);
    port_->setRange(0, 65535);
    port_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    port_->setFixedWidth(70);
    port_->setToolTip(localized(u"Port"_s));
    hostRow->addWidget(port_);
    rows()->addLayout(hostRow);

    // 3 to 5. User, password, start folder.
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

    // 6, 7. The toggles.
    remember_ = new QCheckBox(localized(u"Remember the password in the keyring"_s), form);
    rows()->addWidget(remember_);
    auto* trustRow =
        new WrappingCheckBox(localized(u"Trust this server's certificate even if the system does not (your own NAS)"_s), form);
    trust_ = trustRow->box();
    rows()->addWidget(trustRow);

    // 8. The warning of plain FTP.
    warning_ = makeWarning(localized(u"Plain FTP sends the password and files unencrypted."_s));
    rows()->addWidget(warning_);

    // activated fires for the user's choice, not for setCurrentIndex, so readModel can set the row
    // without running the port rule.
    connect(security_, &QComboBox::activated, this, [this](int index) {
        const auto security = FTPServer::Security(security_->itemData(index).toInt());
        editServer([security](FTPServer& server) { server = withSecurity(server, security); });
    });
    connect(host_, &QLineEdit::textEdited, this,
            [this](const QString& text) { editServer([text](FTPServer& server) { server.host = text; }); });
    // Unlike textEdited, valueChanged also fires for the setValue in readModel. The value then
    // came from the model, so a port within the box's range is written back unchanged.
    connect(port_, &QSpinBox::valueChanged, this, [this](int value) {
        editServer([value](FTPServer& server) { server.port = value; });
    });
    connect(user_, &QLineEdit::textEdited, this,
            [this](const QString& text) { editServer([text](FTPServer& server) { server.user = text; }); });
    connect(startPath_, &QLineEdit::textEdited, this,
            [this](const QString& text) { editServer([text](FTPServer& server) { server.startPath = text; }); });
    followPasswordFields(password_, remember_);
    connect(trust_, &QCheckBox::toggled, this, [this](bool on) {
        editServer([on](FTPServer& server) { server.trustsAnyCertificate = on; });
    });
    if (model_)
        connect(model_, &FTPModel::serverChanged, this, &FTPView::refreshForm);

    // 9. The login row (pane mode).
    finishForm(host_);
}

void FTPView::editServer(const std::function<void(FTPServer&)>& change)
{
    // A form that is not editable drops the change, including one set off by setValue or
    // setChecked in readModel.
    if (!editable())
        return;
    FTPServer server = model_->server();
    change(server);
    model_->setServer(server);
}

bool FTPView::canLogIn() const
{
    return model_ && !ftpHostIsBlank(model_->server().host);
}

// Needs a live model, which canLogIn tests together with the host.
void FTPView::logIn()
{
    model_->connect();
}

void FTPView::readModel()
{
    const FTPServer server = model_->server();
    security_->setCurrentIndex(security_->findData(int(server.security)));
    // setText moves the cursor to the end, so a field that already matches is left alone.
    // Otherwise a refresh that follows a keystroke in the middle of the text would throw the
    // cursor out of place.
    if (host_->text() != server.host)
        host_->setText(server.host);
    if (port_->value() != server.port)
        port_->setValue(server.port);
    if (user_->text() != server.user)
        user_->setText(server.user);
    if (password_->text() != model_->password())
        password_->setText(model_->password());
    if (startPath_->text() != server.startPath)
        startPath_->setText(server.startPath);
    remember_->setChecked(model_->remembersPassword());
    trust_->setChecked(server.trustsAnyCertificate);
    const bool plain = server.security == FTPServer::Security::plain;
    // Without TLS there is no certificate to trust. The box is greyed but keeps its tick, so the
    // choice is still there on return to FTPS.
    trust_->setEnabled(!plain);
    warning_->setVisible(plain);
}
