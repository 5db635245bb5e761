/*
 * Edits the server held by an SFTPModel through five text fields, in one of two layouts. Typing
 * goes through editServer() or setPassword() into the model, and the model's signals come back
 * through showServer(), showRecents() and showButton(). The loop ends there because the fields
 * listen to textEdited, which setText() does not emit. Widgets that exist in one layout only stay
 * null in the other, and the show methods test for that. Connecting needs no values from the form,
 * since the model already has them.
 */
#include "SFTPConnectForm.h"

#include "app/localization/Localization.h"
#include "app/looks/AreaKeys.h"
#include "app/looks/ChromeColors.h"
#include "app/looks/SymbolImage.h"
#include "app/remote/SFTPModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sftpconnectform {

// Strips spaces and tabs only, unlike QString::trimmed(), which also takes line breaks and other
// white space. For " \thost " start stops at 2 and end at 6, leaving the 4 characters "host". In a
// text of blanks start runs up to end, the second loop does not run and the result is empty.
QString blankTrimmed(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// One recent server: the rack symbol, its label and, when it has one, its
// start folder. The whole row takes the clicks.
class RecentRow final : public QWidget {
public:
    RecentRow(const SFTPServer& server, std::function<void(const SFTPServer&, bool)> chosen, QWidget* parent)
        : QWidget(parent), server_(server), chosen_(std::move(chosen))
    {
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 3, 4, 3);
        auto* symbol = new QLabel(this);
        symbol->setPixmap(SymbolImage::icon(u"server.rack"_s).pixmap(16, 16));
        row->addWidget(symbol);
        auto* name = new QLabel(server.displayName(), this);
        name->setTextFormat(Qt::PlainText);
        name->setObjectName(u"recentName"_s);
        row->addWidget(name);
        if (!server.startPath.isEmpty()) {
            auto* path = new QLabel(server.startPath, this);
            path->setTextFormat(Qt::PlainText);
            path->setObjectName(u"recentPath"_s);
            ChromeColors::makeSecondary(path);
            row->addWidget(path);
        }
        row->addStretch(1);
    }

protected:
    // Choosing on release lets the user back out by moving off the row before letting go. Qt
    // delivers a double click as release, double click, release, so chosen_ runs with false, then
    // true, then false again for the same server.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && chosen_)
            chosen_(server_, false);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && chosen_)
            chosen_(server_, true);
    }

private:
    // A copy, because the row outlives the list entry it was built from.
    SFTPServer server_;
    std::function<void(const SFTPServer&, bool)> chosen_;
};

// Plain text, so a title is never read as markup.
QLabel* smallLabel(const QString& text, double size, QFont::Weight weight, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(size, weight));
    if (secondary)
        ChromeColors::makeSecondary(label);
    return label;
}

// A label in the system font at 12 points above the field, 3 points apart.
QWidget* labelled(const QString& title, QWidget* field, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(smallLabel(title, 12, QFont::Normal, false, box));
    // The layout moves the field from the form into the box; the form's own pointer to it stays
    // valid.
    column->addWidget(field);
    return box;
}

} // namespace sftpconnectform

using namespace sftpconnectform;

// The order matters: the fields exist before a layout places them, and the three show calls come
// last because they fill widgets the build step creates.
SFTPConnectForm::SFTPConnectForm(SFTPModel* model, bool dialogMode, bool connectsOnReturn, QWidget* parent)
    : QWidget(parent), model_(model), dialogMode_(dialogMode), connectsOnReturn_(connectsOnReturn)
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(10);
    host_ = new QLineEdit(this);
    user_ = new QLineEdit(this);
    port_ = new QLineEdit(this);
    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    folder_ = new QLineEdit(this);
    host_->setObjectName(u"host"_s);
    user_->setObjectName(u"user"_s);
    port_->setObjectName(u"port"_s);
    password_->setObjectName(u"password"_s);
    folder_->setObjectName(u"folder"_s);
    if (dialogMode_)
        buildDialogForm();
    else
        buildPaneForm();
    wireFields();
    showServer();
    showRecents();
    showButton();
}

void SFTPConnectForm::buildPaneForm()
{
    layout_->addWidget(smallLabel(localized(u"SFTP Server"_s), 13, QFont::Bold, false, this));
    host_->setPlaceholderText(localized(u"Host or ~/.ssh/config alias"_s));
    layout_->addWidget(host_);
    auto* userRow = new QHBoxLayout;
    userRow->setSpacing(8);
    user_->setPlaceholderText(localized(u"User (optional)"_s));
    port_->setPlaceholderText(localized(u"Port"_s));
    port_->setFixedWidth(60);
    userRow->addWidget(user_, 1);
    userRow->addWidget(port_);
    layout_->addLayout(userRow);
    password_->setPlaceholderText(localized(u"Password (optional)"_s));
    layout_->addWidget(password_);
    folder_->setPlaceholderText(localized(u"Folder (optional, e.g. /var/www)"_s));
    layout_->addWidget(folder_);
    auto* hint = smallLabel(
        localized(u"Tries your SSH keys or agent first, then the password. Leave the password empty for key-only servers."_s),
        11, QFont::Normal, true, this);
    hint->setWordWrap(true);
    layout_->addWidget(hint);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    connect_ = new QPushButton(localized(u"Connect"_s), this);
    // Inside a dialog, Qt makes push buttons react to Return by themselves; this leaves that
    // decision to connectsOnReturn_ alone.
    connect_->setAutoDefault(false);
    connect_->setDefault(connectsOnReturn_);
    buttonRow->addWidget(connect_);
    layout_->addLayout(buttonRow);
    // Nothing is collected from the fields here, as each keystroke has already reached the model.
    connect(connect_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->connect();
    });
    // Qt's default button works only within a QDialog, so Return is also wired from each field.
    // The test keeps the key under the same rule as the mouse: no connecting while busy or without
    // a host.
    if (connectsOnReturn_)
        for (QLineEdit* field : {host_, user_, port_, password_, folder_})
            connect(field, &QLineEdit::returnPressed, connect_, [this] {
                if (connect_->isEnabled())
                    connect_->click();
            });

    layout_->addWidget(smallLabel(localized(u"Recent Servers"_s), 11, QFont::DemiBold, true, this));
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    recentBox_ = new QWidget(scroll);
    recentBox_->setAutoFillBackground(false);
    recentLayout_ = new QVBoxLayout(recentBox_);
    recentLayout_->setContentsMargins(0, 0, 0, 0);
    recentLayout_->setSpacing(0);
    // This stretch stays the last item and pushes the rows to the top; showRecents() counts on it
    // when it inserts.
    recentLayout_->addStretch(1);
    // QScrollArea wants the widget's layout in place before it takes the widget.
    scroll->setWidget(recentBox_);
    layout_->addWidget(scroll, 1);
}

// Creates neither connect_ nor the recent list, so showButton() and showRecents() do nothing in
// this mode.
void SFTPConnectForm::buildDialogForm()
{
    for (QLineEdit* field : {host_, user_, port_, password_, folder_})
        field->setFrame(true);
    port_->setAlignment(Qt::AlignRight);
    auto* hostRow = new QHBoxLayout;
    hostRow->setSpacing(10);
    hostRow->addWidget(labelled(localized(u"Host name"_s), host_, this), 1, Qt::AlignBottom);
    QWidget* portColumn = labelled(localized(u"Port"_s), port_, this);
    portColumn->setFixedWidth(80);
    hostRow->addWidget(portColumn, 0, Qt::AlignBottom);
    layout_->addLayout(hostRow);
    auto* userRow = new QHBoxLayout;
    userRow->setSpacing(10);
    userRow->addWidget(labelled(localized(u"User name"_s), user_, this), 1, Qt::AlignBottom);
    userRow->addWidget(labelled(localized(u"Password"_s), password_, this), 1, Qt::AlignBottom);
    layout_->addLayout(userRow);
    layout_->addWidget(labelled(localized(u"Folder (optional, e.g. /var/www)"_s), folder_, this));
    savesPassword_ = new QCheckBox(localized(u"Save the password in the keyring"_s), this);
    savesPassword_->setFont(systemFont(12));
    // Set before the signal is connected, so showing the model's choice does not write it back.
    savesPassword_->setChecked(model_ && model_->savesPassword());
    connect(savesPassword_, &QCheckBox::toggled, this, [this](bool on) {
        if (model_)
            model_->setSavesPassword(on);
    });
    layout_->addWidget(savesPassword_);
    auto* hint = smallLabel(
        localized(u"Tries your SSH keys or agent first, then the password. Leave the password empty for key-only servers."_s),
        11, QFont::Normal, true, this);
    hint->setWordWrap(true);
    layout_->addWidget(hint);
    layout_->addStretch(1);
}

void SFTPConnectForm::wireFields()
{
    connect(host_, &QLineEdit::textEdited, this, [this](const QString& text) {
        editServer([&text](SFTPServer& server) { server.host = text; });
    });
    connect(user_, &QLineEdit::textEdited, this, [this](const QString& text) {
        editServer([&text](SFTPServer& server) { server.user = text; });
    });
    // Text that is no number, such as "" or "22x", leaves the model's port alone, so the user can
    // empty the field and type anew. The number is read by the default locale's rules.
    connect(port_, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const int port = QLocale().toInt(text.trimmed(), &ok);
        if (ok)
            editServer([port](SFTPServer& server) { server.port = port; });
    });
    connect(folder_, &QLineEdit::textEdited, this, [this](const QString& text) {
        editServer([&text](SFTPServer& server) { server.startPath = text; });
    });
    // The password is not part of SFTPServer, so it bypasses editServer().
    connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (model_)
            model_->setPassword(text);
    });
    // A port that cannot be read shows the model's again once the field is left.
    connect(port_, &QLineEdit::editingFinished, this, &SFTPConnectForm::showServer);
    // Without a model the form can still be shown: the edit handlers and the show methods each
    // test for it and return.
    if (!model_)
        return;
    connect(model_, &SFTPModel::serverChanged, this, [this] {
        showServer();
        showButton();
    });
    connect(model_, &SFTPModel::recentsChanged, this, &SFTPConnectForm::showRecents);
    // Connect has to go grey when work starts and come back when it ends, with no field edited in
    // between.
    connect(model_, &RemoteBrowserModel::isBusyChanged, this, &SFTPConnectForm::showButton);
}

// Reads the whole server, changes one part and writes it back, so the parts without a field of
// their own survive. The button is updated here directly, since the edit may have filled or
// emptied the host.
void SFTPConnectForm::editServer(const std::function<void(SFTPServer&)>& change)
{
    if (!model_)
        return;
    SFTPServer server = model_->server();
    change(server);
    model_->setServer(server);
    showButton();
}

void SFTPConnectForm::showServer()
{
    if (!model_)
        return;
    const SFTPServer server = model_->server();
    // setText() moves the cursor to the end even for equal text. This runs while the user types in
    // the middle of a field, so an unchanged field must be left alone.
    const auto show = [](QLineEdit* field, const QString& text) {
        if (field->text() != text)
            field->setText(text);
    };
    show(host_, server.host);
    show(user_, server.user);
    bool typed = false;
    const int shownPort = QLocale().toInt(port_->text().trimmed(), &typed);
    // While the port field has the focus, its text stays as long as it reads as the model's port:
    // "0022" is kept for 22 and becomes "22" once the field is left. Unreadable text, or a port
    // changed elsewhere, is replaced even under the cursor.
    if (!port_->hasFocus() || !typed || shownPort != server.port)
        show(port_, QString::number(server.port));
    show(folder_, server.startPath);
    show(password_, model_->password());
}

void SFTPConnectForm::showRecents()
{
    if (!recentLayout_)
        return;
    // deleteLater() waits for the event loop, so a row whose click leads here is not destroyed
    // inside its own mouse handler.
    for (QWidget* row : std::as_const(recentRows_))
        row->deleteLater();
    recentRows_.clear();
    if (!model_)
        return;
    // Turns a row's click into nothing should the form be gone by then.
    QPointer<SFTPConnectForm> self(this);
    for (const SFTPServer& server : model_->recents()) {
        auto* row = new RecentRow(
            server,
            [self](const SFTPServer& chosen, bool doubleClick) {
                if (self)
                    self->chooseRecent(chosen, doubleClick);
            },
            recentBox_);
        // Inserts just before the stretch: with two rows and the stretch the count is 3, so the
        // next row goes to index 2. Old rows awaiting deletion still count, and the new ones line
        // up behind them in the model's order.
        recentLayout_->insertWidget(recentLayout_->count() - 1, row);
        recentRows_.append(row);
    }
}

// The one place that sets the button's state. It must run after any change to the host, the busy
// state or the model's server.
void SFTPConnectForm::showButton()
{
    if (connect_)
        AreaKeys::setEnabled(connect_, model_ && canConnect(model_->server(), model_->isBusy()), host_);
}

// A host of " \t" is refused, while "box " passes. The trimming serves this test only; the model
// keeps the host as typed.
bool SFTPConnectForm::canConnect(const SFTPServer& server, bool isBusy)
{
    return !isBusy && !blankTrimmed(server.host).isEmpty();
}

void SFTPConnectForm::chooseRecent(const SFTPServer& server, bool doubleClick)
{
    if (!model_)
        return;
    // The server has to be in the model before connect(), which takes no arguments. The calls
    // after it bring the fields and the button up to date without relying on a signal.
    model_->setServer(server);
    showServer();
    showButton();
    if (doubleClick)
        model_->connect();
}
