#include "FTPView.h"

#include "RemoteFolderBrowser.h"

#include "app/localization/Localization.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

bool ftpHostIsBlank(const QString& host)
{
    return std::ranges::all_of(host, [](QChar c) { return c == u' ' || c == u'\t'; });
}

QColor ftpFormColor(PaletteColor::Role role)
{
    return PaletteColor::system(role).resolved(RuduzovaPalette::drawsDark());
}

} // namespace

FTPServer FTPView::withSecurity(FTPServer server, FTPServer::Security security)
{
    const int oldDefault = FTPServer::defaultPort(server.security);
    server.security = security;
    if (server.port == oldDefault)
        server.port = FTPServer::defaultPort(security);
    return server;
}

FTPView::FTPView(FTPModel* model, Options options, QWidget* parent)
    : QWidget(parent), model_(model), options_(std::move(options))
{
    faces_ = new QStackedLayout(this);
    faces_->setContentsMargins(0, 0, 0, 0);

    form_ = new QWidget(this);
    auto* rows = new QVBoxLayout(form_);
    const int margin = options_.dialogMode ? 0 : 16;
    rows->setContentsMargins(margin, margin, margin, margin);
    rows->setSpacing(10);
    rows->setAlignment(Qt::AlignTop | Qt::AlignLeading);

    // 1. Security.
    auto* securityRow = new QHBoxLayout;
    securityRow->addWidget(new QLabel(localized(u"Security"_s), form_));
    security_ = new QComboBox(form_);
    security_->addItem(localized(u"FTPS (TLS, recommended)"_s), int(FTPServer::Security::explicitTLS));
    security_->addItem(localized(u"FTPS, implicit (port 990)"_s), int(FTPServer::Security::implicitTLS));
    security_->addItem(localized(u"FTP without encryption"_s), int(FTPServer::Security::plain));
    securityRow->addWidget(security_);
    securityRow->addStretch(1);
    rows->addLayout(securityRow);

    // 2. Host and port.
    auto* hostRow = new QHBoxLayout;
    host_ = new QLineEdit(form_);
    host_->setPlaceholderText(localized(u"Host"_s));
    hostRow->addWidget(host_, 1);
    port_ = new QSpinBox(form_);
    port_->setRange(0, 65535);
    port_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    port_->setFixedWidth(70);
    port_->setToolTip(localized(u"Port"_s));
    hostRow->addWidget(port_);
    rows->addLayout(hostRow);

    // 3 to 5. User, password, start folder.
    user_ = new QLineEdit(form_);
    user_->setPlaceholderText(localized(u"User name"_s));
    rows->addWidget(user_);
    password_ = new QLineEdit(form_);
    password_->setPlaceholderText(localized(u"Password"_s));
    password_->setEchoMode(QLineEdit::Password);
    rows->addWidget(password_);
    startPath_ = new QLineEdit(form_);
    startPath_->setPlaceholderText(localized(u"Start folder (optional)"_s));
    rows->addWidget(startPath_);

    // 6, 7. The toggles.
    remember_ = new QCheckBox(localized(u"Remember the password in the keyring"_s), form_);
    rows->addWidget(remember_);
    trust_ = new QCheckBox(localized(u"Trust this server's certificate even if the system does not (your own NAS)"_s),
                           form_);
    rows->addWidget(trust_);

    // 8. The warning of plain FTP.
    warning_ = new QWidget(form_);
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(4);
    const QColor orange = ftpFormColor(PaletteColor::Role::orange);
    auto* warningIcon = new QLabel(warning_);
    warningIcon->setPixmap(
        QPixmap::fromImage(SymbolImage::tinted(u"exclamationmark.triangle.fill"_s, QSize(12, 12), orange)));
    warningRow->addWidget(warningIcon);
    auto* warningText = new QLabel(localized(u"Plain FTP sends the password and files unencrypted."_s), warning_);
    warningText->setFont(systemFont(11));
    QPalette warningColours = warningText->palette();
    warningColours.setColor(QPalette::WindowText, orange);
    warningText->setPalette(warningColours);
    warningRow->addWidget(warningText);
    warningRow->addStretch(1);
    rows->addWidget(warning_);

    // 9. The login row (pane mode).
    loginRow_ = new QWidget(form_);
    auto* login = new QHBoxLayout(loginRow_);
    login->setContentsMargins(0, 0, 0, 0);
    spinner_ = new QProgressBar(loginRow_);
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(24, 8);
    login->addWidget(spinner_, 0, Qt::AlignVCenter);
    error_ = new QLabel(loginRow_);
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setFont(systemFont(11));
    error_->setMaximumHeight(error_->fontMetrics().lineSpacing() * 3 + 2);
    QPalette errorColours = error_->palette();
    errorColours.setColor(QPalette::WindowText, ftpFormColor(PaletteColor::Role::red));
    error_->setPalette(errorColours);
    login->addWidget(error_, 1, Qt::AlignVCenter);
    login->addStretch(1);
    login_ = new QPushButton(localized(u"Log In"_s), loginRow_);
    login_->setDefault(true);
    login->addWidget(login_, 0, Qt::AlignVCenter);
    rows->addWidget(loginRow_);
    loginRow_->setVisible(!options_.dialogMode);
    faces_->addWidget(form_);

    connect(security_, &QComboBox::activated, this, [this](int index) {
        const auto security = FTPServer::Security(security_->itemData(index).toInt());
        editServer([security](FTPServer& server) { server = withSecurity(server, security); });
    });
    connect(host_, &QLineEdit::textEdited, this,
            [this](const QString& text) { editServer([text](FTPServer& server) { server.host = text; }); });
    connect(port_, &QSpinBox::valueChanged, this, [this](int value) {
        editServer([value](FTPServer& server) { server.port = value; });
    });
    connect(user_, &QLineEdit::textEdited, this,
            [this](const QString& text) { editServer([text](FTPServer& server) { server.user = text; }); });
    connect(startPath_, &QLineEdit::textEdited, this,
            [this](const QString& text) { editServer([text](FTPServer& server) { server.startPath = text; }); });
    connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (model_)
            model_->setPassword(text);
    });
    connect(remember_, &QCheckBox::toggled, this, [this](bool on) {
        if (model_ && !refreshing_)
            model_->setRemembersPassword(on);
    });
    connect(trust_, &QCheckBox::toggled, this, [this](bool on) {
        editServer([on](FTPServer& server) { server.trustsAnyCertificate = on; });
    });
    connect(login_, &QPushButton::clicked, this, &FTPView::logIn);
    if (!options_.dialogMode)
        for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
            auto* shortcut = new QShortcut(key, form_);
            shortcut->setContext(Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, this, [this] {
                if (login_->isEnabled())
                    login_->click();
            });
        }

    if (model_) {
        connect(model_, &FTPModel::serverChanged, this, &FTPView::refreshForm);
        connect(model_, &FTPModel::isBusyChanged, this, &FTPView::refreshLogin);
        connect(model_, &FTPModel::errorChanged, this, &FTPView::refreshLogin);
        connect(model_, &FTPModel::isConnectedChanged, this, &FTPView::showFace);
    }
    refreshForm();
    showFace();
}

void FTPView::setCanUploadSelection(bool can)
{
    options_.canUploadSelection = can;
    if (browser_)
        browser_->setCanUploadSelection(can);
}

void FTPView::editServer(const std::function<void(FTPServer&)>& change)
{
    if (!model_ || refreshing_)
        return;
    FTPServer server = model_->server();
    change(server);
    model_->setServer(server);
}

void FTPView::logIn()
{
    if (model_ && login_->isEnabled())
        model_->connect();
}

void FTPView::refreshForm()
{
    if (!model_)
        return;
    refreshing_ = true;
    const FTPServer server = model_->server();
    security_->setCurrentIndex(security_->findData(int(server.security)));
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
    trust_->setEnabled(!plain);
    warning_->setVisible(plain);
    refreshing_ = false;
    refreshLogin();
}

void FTPView::refreshLogin()
{
    if (!model_)
        return;
    spinner_->setVisible(model_->isBusy());
    error_->setVisible(model_->error().has_value());
    error_->setText(model_->error().value_or(QString()));
    login_->setEnabled(!model_->isBusy() && !ftpHostIsBlank(model_->server().host));
}

void FTPView::showFace()
{
    const bool browsing = model_ && model_->isConnected() && !options_.dialogMode;
    if (browsing) {
        // A fresh browser each time: its rename state starts empty.
        if (browser_) {
            faces_->removeWidget(browser_);
            browser_->deleteLater();
        }
        browser_ = new RemoteFolderBrowser(model_, options_.canUploadSelection, options_.onDisconnect, this);
        faces_->addWidget(browser_);
        faces_->setCurrentWidget(browser_);
        setFocusProxy(browser_->list());
    } else {
        if (browser_) {
            faces_->removeWidget(browser_);
            browser_->deleteLater();
            browser_ = nullptr;
        }
        faces_->setCurrentWidget(form_);
        setFocusProxy(host_);
        refreshForm();
    }
}
