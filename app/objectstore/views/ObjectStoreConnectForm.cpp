/*
 * Builds the connect form for one flavor and keeps its widgets in step with an ObjectStoreModel,
 * which holds the actual field values. Typing goes through editForm into the model; the model's
 * signals come back through showForm, showAdvanced, showRecents and showButton. Values that
 * already match are not copied again, which keeps the two directions from chasing each other.
 * Outside dialog mode the form also has a Connect button and the recent connections; the functions
 * using those widgets check for null. Without a model the form still appears, but it stores and
 * connects nothing.
 */
#include "ObjectStoreConnectForm.h"

#include "app/localization/Localization.h"
#include "app/looks/AreaKeys.h"
#include "app/looks/ChromeColors.h"
#include "app/looks/SymbolImage.h"
#include "app/remote/ObjectStoreModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace objectstoreform {

QLabel* formLabel(const QString& text, double size, QFont::Weight weight, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(size, weight));
    if (secondary)
        ChromeColors::makeSecondary(label);
    return label;
}

// One saved connection: the cloud, its name, its key ID (and start folder)
// and Forget. The whole row takes the clicks.
class RecentRow final : public QWidget {
public:
    // The row keeps its own copies of the configuration, one for clicks and one for Forget, so it
    // does not depend on the list it was built from.
    RecentRow(const ObjectStoreConfig& config, std::function<void(const ObjectStoreConfig&, bool)> chosen,
              std::function<void(const ObjectStoreConfig&)> forget, QWidget* parent)
        : QWidget(parent), config_(config), chosen_(std::move(chosen))
    {
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 3, 0, 3);
        auto* symbol = new QLabel(this);
        symbol->setPixmap(SymbolImage::icon(u"cloud"_s).pixmap(16, 16));
        row->addWidget(symbol);
        auto* name = new QLabel(config.displayName, this);
        // The name comes from saved data; plain text stops Qt from detecting markup in it and
        // rendering that.
        name->setTextFormat(Qt::PlainText);
        name->setObjectName(u"recentName"_s);
        row->addWidget(name);
        auto* detail = new QLabel(ObjectStoreConnectForm::recentDetail(config), this);
        detail->setTextFormat(Qt::PlainText);
        detail->setObjectName(u"recentDetail"_s);
        // Ignored takes the text's width out of the layout, so a long key ID or folder is cut off
        // instead of widening the form.
        detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        ChromeColors::makeSecondary(detail);
        row->addWidget(detail, 1);
        auto* forgetButton = new QToolButton(this);
        forgetButton->setText(localized(u"Forget"_s));
        forgetButton->setObjectName(u"forget"_s);
        forgetButton->setAutoRaise(true);
        forgetButton->setToolTip(localized(u"Remove this connection and its saved secret key"_s));
        // Without its own cursor the button would inherit the row's pointing hand.
        forgetButton->setCursor(Qt::ArrowCursor);
        QObject::connect(forgetButton, &QToolButton::clicked, this, [config, forget = std::move(forget)] {
            if (forget)
                forget(config);
        });
        row->addWidget(forgetButton);
    }

protected:
    // The first release of a double click already lands here, so chosen_ is called with false
    // before it is called with true.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Releasing outside the row chooses nothing, so a press can be taken back by dragging
        // away.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && chosen_)
            chosen_(config_, false);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && chosen_)
            chosen_(config_, true);
    }

private:
    ObjectStoreConfig config_;
    std::function<void(const ObjectStoreConfig&, bool)> chosen_;
};

} // namespace objectstoreform

using namespace objectstoreform;

const QStringList& ObjectStoreConnectForm::commonRegions()
{
    static const QStringList codes{
        u"us-east-1"_s,      u"us-east-2"_s,      u"us-west-1"_s,      u"us-west-2"_s,      u"ca-central-1"_s,
        u"sa-east-1"_s,      u"eu-west-1"_s,      u"eu-west-2"_s,      u"eu-west-3"_s,      u"eu-central-1"_s,
        u"eu-north-1"_s,     u"ap-northeast-1"_s, u"ap-northeast-2"_s, u"ap-northeast-3"_s, u"ap-southeast-1"_s,
        u"ap-southeast-2"_s, u"ap-south-1"_s,
    };
    return codes;
}

QString ObjectStoreConnectForm::title(ObjectStoreFlavor flavor)
{
    return flavor == ObjectStoreFlavor::r2 ? u"Cloudflare R2"_s : u"Amazon S3"_s;
}

// Compares two yes-or-no answers: an r2 form keeps only CloudflareR2 entries, while an s3 form
// keeps both AwsS3 and Custom ones. The order of the list stays the same.
QList<ObjectStoreConfig> ObjectStoreConnectForm::recentsFor(ObjectStoreFlavor flavor,
                                                            const QList<ObjectStoreConfig>& recents)
{
    QList<ObjectStoreConfig> kept;
    for (const ObjectStoreConfig& config : recents)
        if ((config.provider == ObjectStoreConfig::Provider::CloudflareR2) == (flavor == ObjectStoreFlavor::r2))
            kept.append(config);
    return kept;
}

QString ObjectStoreConnectForm::recentDetail(const ObjectStoreConfig& config)
{
    // Key ID "KEY1" with start prefix "photos/" shows as "KEY1  photos/"; without a prefix only
    // the key ID is shown.
    return config.startPrefix.isEmpty() ? config.accessKeyID : config.accessKeyID + u"  "_s + config.startPrefix;
}

ObjectStoreConnectForm::ObjectStoreConnectForm(ObjectStoreModel* model, ObjectStoreFlavor flavor, bool dialogMode,
                                               QWidget* parent)
    : QWidget(parent), model_(model), flavor_(flavor), dialogMode_(dialogMode)
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(10);
    const auto field = [this](const QString& placeholder, const QString& name) {
        auto* edit = new QLineEdit(this);
        edit->setPlaceholderText(localized(placeholder));
        edit->setObjectName(name);
        return edit;
    };
    layout_->addWidget(formLabel(title(flavor_), 13, QFont::Bold, false, this));
    // The flavor decides which fields exist: accountID_ here, or region_ and the endpoint section
    // for S3. The fields of the other flavor stay null, so code that goes over all fields has to
    // check each one.
    if (flavor_ == ObjectStoreFlavor::r2) {
        accountID_ = field(u"Account ID"_s, u"accountID"_s);
        layout_->addWidget(accountID_);
    } else {
        auto* regionRow = new QHBoxLayout;
        region_ = field(u"Region"_s, u"region"_s);
        regionRow->addWidget(region_, 1);
        regions_ = new QPushButton(localized(u"Common regions"_s), this);
        regions_->setObjectName(u"commonRegions"_s);
        regions_->setFixedWidth(regionsMenuWidth);
        // Push buttons in a QDialog are auto-default, and Return could otherwise open this menu.
        regions_->setAutoDefault(false);
        auto* menu = new QMenu(regions_);
        for (const QString& code : commonRegions()) {
            QAction* item = menu->addAction(code);
            connect(item, &QAction::triggered, this, [this, code] {
                // Goes to the model and not to the field; the field takes the text in showForm
                // when formChanged arrives. Capturing `code` by reference is enough because
                // editForm runs the change before it returns.
                editForm([&code](ObjectStoreForm& form) { form.region = code; });
            });
        }
        regions_->setMenu(menu);
        regionRow->addWidget(regions_);
        layout_->addLayout(regionRow);
    }
    bucket_ = field(u"Bucket"_s, u"bucket"_s);
    accessKey_ = field(u"Access Key ID"_s, u"accessKeyID"_s);
    secret_ = field(u"Secret Access Key"_s, u"secret"_s);
    secret_->setEchoMode(QLineEdit::Password);
    startPrefix_ = field(u"Folder (optional, e.g. photos/2024)"_s, u"startPrefix"_s);
    for (QLineEdit* edit : {bucket_, accessKey_, secret_, startPrefix_})
        layout_->addWidget(edit);
    remember_ = new QCheckBox(localized(u"Remember in keyring"_s), this);
    layout_->addWidget(remember_);
    if (flavor_ == ObjectStoreFlavor::s3) {
        advanced_ = new QToolButton(this);
        advanced_->setObjectName(u"advancedEndpoint"_s);
        advanced_->setText(localized(u"Advanced: custom endpoint (S3-compatible, e.g. MinIO, Wasabi)"_s));
        advanced_->setFont(systemFont(12));
        advanced_->setCheckable(true);
        advanced_->setAutoRaise(true);
        advanced_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        advanced_->setArrowType(Qt::RightArrow);
        // A disclosure line, not a button: no frame when open.
        advanced_->setStyleSheet(u"QToolButton { border: none; background: transparent; }"_s);
        layout_->addWidget(advanced_);
        endpointBox_ = new QWidget(this);
        auto* endpointColumn = new QVBoxLayout(endpointBox_);
        endpointColumn->setContentsMargins(0, 4, 0, 0);
        endpoint_ = field(u"Endpoint, e.g. https://storage.example.com"_s, u"endpoint"_s);
        // field() makes the edit a child of the form; as a child of endpointBox_ it is shown and
        // hidden with the box.
        endpoint_->setParent(endpointBox_);
        endpointColumn->addWidget(endpoint_);
        layout_->addWidget(endpointBox_);
        // Runs for a click and also for the setChecked in showAdvanced. In the second case the
        // model already has this value and the nested showAdvanced finds the button in the wanted
        // state, so the recursion stops there.
        connect(advanced_, &QToolButton::toggled, this, [this](bool open) {
            if (model_)
                model_->setAdvancedEndpoint(open);
            showAdvanced();
            showButton();
        });
    }
    auto* note = formLabel(localized(u"The secret access key is stored only in your keyring, never in a file."_s), 11,
                           QFont::Normal, true, this);
    note->setWordWrap(true);
    layout_->addWidget(note);

    if (!dialogMode_) {
        auto* buttonRow = new QHBoxLayout;
        buttonRow->addStretch(1);
        connect_ = new QPushButton(localized(u"Connect"_s), this);
        connect_->setAutoDefault(false);
        // The default flag makes Return work only inside a QDialog, so the returnPressed
        // connections below are needed elsewhere.
        connect_->setDefault(true);
        buttonRow->addWidget(connect_);
        layout_->addLayout(buttonRow);
        connect(connect_, &QPushButton::clicked, this, &ObjectStoreConnectForm::connectNow);
        // Connect is the form's default button: Return in a field presses it.
        for (QLineEdit* edit : {accountID_, region_, bucket_, accessKey_, secret_, startPrefix_, endpoint_})
            if (edit)
                connect(edit, &QLineEdit::returnPressed, this, [this] {
                    if (connect_->isEnabled())
                        connect_->click();
                });
        recentHeader_ = formLabel(localized(u"Recent connections"_s), 11, QFont::DemiBold, true, this);
        layout_->addWidget(recentHeader_);
        recentLayout_ = new QVBoxLayout;
        recentLayout_->setSpacing(0);
        layout_->addLayout(recentLayout_);
    }
    // Takes up the spare height, so the fields stay together at the top.
    layout_->addStretch(1);
    // Signals are wired before the first fill. That is harmless: setText emits no textEdited, and
    // a toggled from the check box finds its value already in the model's form.
    wireFields();
    showForm();
    showAdvanced();
    showRecents();
    showButton();
}

void ObjectStoreConnectForm::wireFields()
{
    // Ties one field to one form member through a member pointer. textEdited fires only for the
    // user's edits, not for setText, so text that showForm writes does not come back as an edit.
    const auto bind = [this](QLineEdit* edit, QString ObjectStoreForm::* member) {
        if (!edit)
            return;
        connect(edit, &QLineEdit::textEdited, this, [this, member](const QString& text) {
            editForm([&](ObjectStoreForm& form) { form.*member = text; });
        });
    };
    bind(accountID_, &ObjectStoreForm::accountID);
    bind(region_, &ObjectStoreForm::region);
    bind(bucket_, &ObjectStoreForm::bucket);
    bind(accessKey_, &ObjectStoreForm::accessKeyID);
    bind(secret_, &ObjectStoreForm::secret);
    bind(startPrefix_, &ObjectStoreForm::startPrefix);
    bind(endpoint_, &ObjectStoreForm::endpoint);
    connect(remember_, &QCheckBox::toggled, this, [this](bool on) {
        editForm([on](ObjectStoreForm& form) { form.remember = on; });
    });
    // The field connections above may exist without a model, since editForm then returns at once;
    // the ones below need a sender.
    if (!model_)
        return;
    connect(model_, &ObjectStoreModel::formChanged, this, [this] {
        showForm();
        showButton();
    });
    connect(model_, &ObjectStoreModel::advancedEndpointChanged, this, [this] {
        showAdvanced();
        showButton();
    });
    connect(model_, &ObjectStoreModel::recentsChanged, this, &ObjectStoreConnectForm::showRecents);
    // Busy state affects only whether Connect is enabled, so the fields are not refreshed.
    connect(model_, &RemoteBrowserModel::isBusyChanged, this, &ObjectStoreConnectForm::showButton);
}

// Applies a change to a copy of the model's form and hands the copy back through setForm, so the
// model sees each edit as a whole new form. An edit that changes nothing is not passed on, which
// lets showForm set the check box without causing another round.
void ObjectStoreConnectForm::editForm(const std::function<void(ObjectStoreForm&)>& change)
{
    if (!model_)
        return;
    ObjectStoreForm form = model_->form();
    change(form);
    if (form != model_->form())
        model_->setForm(form);
    showButton();
}

// Copies the model's form into the widgets, skipping the fields this flavor does not have.
void ObjectStoreConnectForm::showForm()
{
    if (!model_)
        return;
    const ObjectStoreForm& form = model_->form();
    const auto show = [](QLineEdit* edit, const QString& text) {
        // setText moves the cursor to the end and drops the undo history. When the user types X
        // inside "ab", the model gets "aXb" and its formChanged leads back here; the equal text is
        // left alone and the cursor stays after the X.
        if (edit && edit->text() != text)
            edit->setText(text);
    };
    show(accountID_, form.accountID);
    show(region_, form.region);
    show(bucket_, form.bucket);
    show(accessKey_, form.accessKeyID);
    show(secret_, form.secret);
    show(startPrefix_, form.startPrefix);
    show(endpoint_, form.endpoint);
    if (remember_->isChecked() != form.remember)
        remember_->setChecked(form.remember);
}

void ObjectStoreConnectForm::showAdvanced()
{
    if (!advanced_)
        return;
    // Without a model this is false, so a click on the line is reversed at once and the section
    // stays closed.
    const bool open = model_ && model_->advancedEndpoint();
    if (advanced_->isChecked() != open)
        advanced_->setChecked(open);
    advanced_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    // Closing the section only hides the endpoint field; its text stays in the field and in the
    // form.
    endpointBox_->setVisible(open);
}

// Rebuilds all rows from the model's list on every change, keeping only the entries that fit this
// flavor.
void ObjectStoreConnectForm::showRecents()
{
    if (!recentLayout_)
        return;
    // A click on Forget can lead here through recentsChanged while that row's button is still
    // sending its signal. Deleting the row directly would destroy the button in the middle of its
    // own call; deleteLater waits for the event loop.
    for (QWidget* row : std::as_const(recentRows_))
        row->deleteLater();
    recentRows_.clear();
    const QList<ObjectStoreConfig> listed =
        model_ ? recentsFor(flavor_, model_->recents()) : QList<ObjectStoreConfig>();
    recentHeader_->setVisible(!listed.isEmpty());
    // The row callbacks hold a guarded pointer instead of `this`, so they do nothing once the form
    // is gone.
    QPointer<ObjectStoreConnectForm> self(this);
    for (const ObjectStoreConfig& config : listed) {
        auto* row = new RecentRow(
            config,
            [self](const ObjectStoreConfig& chosen, bool doubleClick) {
                if (self)
                    self->openRecent(chosen, doubleClick);
            },
            [self](const ObjectStoreConfig& forgotten) {
                if (self && self->model_)
                    self->model_->forget(forgotten);
            },
            this);
        recentLayout_->addWidget(row);
        recentRows_.append(row);
    }
}

// Connect is enabled only with a model that is idle and can connect for this flavor. The model's
// signals and editForm call this again whenever one of these may have changed; in dialog mode
// there is no button to update.
void ObjectStoreConnectForm::showButton()
{
    if (connect_)
        AreaKeys::setEnabled(connect_, model_ && !model_->isBusy() && model_->canConnect(flavor_), bucket_);
}

void ObjectStoreConnectForm::connectNow()
{
    // Tests the same conditions as showButton, but at the moment of the call, so it does not rely
    // on the button being up to date. Keep the two conditions alike.
    if (model_ && !model_->isBusy() && model_->canConnect(flavor_))
        model_->connect(flavor_);
}

// Loads a saved connection into the model's form. A single click stops there; a double click also
// connects, provided a secret is in the form when useRecent calls back.
void ObjectStoreConnectForm::openRecent(const ObjectStoreConfig& config, bool doubleClick)
{
    if (!model_)
        return;
    const QPointer<ObjectStoreConnectForm> self(this);
    model_->useRecent(config, [self, doubleClick] {
        // The form or the model may be gone when the callback runs, so both are checked again.
        // With an empty secret nothing is started, and the user can type the key and press
        // Connect.
        if (self && self->model_ && doubleClick && !self->model_->form().secret.isEmpty())
            self->model_->connect(self->flavor_);
    });
    // Opens the endpoint section for a custom connection, so its endpoint can be seen, and closes
    // it for the other providers.
    model_->setAdvancedEndpoint(config.provider == ObjectStoreConfig::Provider::Custom);
    // Updates the widgets right away instead of relying on the model's signals; a repeated refresh
    // changes nothing, since matching values are skipped.
    showForm();
    showAdvanced();
    showButton();
}
