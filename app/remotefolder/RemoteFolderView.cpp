/*
 * Shows one of two faces in a stacked layout: a login form whose fields mirror the model, or a
 * browser built when the model is connected. A derived class adds its rows in its own constructor
 * and then calls finishForm, which adds the login row, connects the model's signals and picks the
 * first face. From then on connection changes run showFace, while busy and error changes run
 * refreshLogin. The refreshing_ flag is raised while readModel fills the fields, so that the
 * signals this causes are not written back to the model.
 */
#include "RemoteFolderView.h"

#include "RemoteFolderBrowser.h"

#include "app/localization/Localization.h"
#include "app/looks/AreaKeys.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QColor remoteFormColor(PaletteColor::Role role)
{
    return PaletteColor::system(role).resolved(RuduzovaPalette::drawsDark());
}

} // namespace

RemoteFolderView::RemoteFolderView(RemoteFolderModel* model, Options options, QWidget* parent)
    : QWidget(parent), model_(model), options_(std::move(options))
{
    faces_ = new QStackedLayout(this);
    faces_->setContentsMargins(0, 0, 0, 0);

    form_ = new QWidget(this);
    rows_ = new QVBoxLayout(form_);
    const int margin = options_.dialogMode ? 0 : 16;
    rows_->setContentsMargins(margin, margin, margin, margin);
    rows_->setSpacing(10);
    rows_->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    faces_->addWidget(form_);
}

// The widget is a child of the form but in no layout yet, so the caller must add it to rows() to
// place it.
QWidget* RemoteFolderView::makeWarning(const QString& text)
{
    auto* warning = new QWidget(form_);
    auto* row = new QHBoxLayout(warning);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const QColor orange = remoteFormColor(PaletteColor::Role::orange);
    auto* icon = new QLabel(warning);
    icon->setPixmap(QPixmap::fromImage(SymbolImage::tinted(u"exclamationmark.triangle.fill"_s, QSize(12, 12), orange)));
    row->addWidget(icon);
    auto* label = new QLabel(text, warning);
    label->setFont(systemFont(11));
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, orange);
    label->setPalette(colours);
    row->addWidget(label);
    row->addStretch(1);
    return warning;
}

void RemoteFolderView::followPasswordFields(QLineEdit* password, QCheckBox* remember)
{
    // textEdited reports what the user types, not setText, so filling the field from the model
    // needs no editable() test, just the null check.
    connect(password, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (model_)
            model_->setPassword(text);
    });
    // toggled also fires when readModel calls setChecked, so editable() is what keeps a refill
    // from writing back.
    connect(remember, &QCheckBox::toggled, this, [this](bool on) {
        if (editable())
            model_->setRemembersPassword(on);
    });
}

// Call this last in the derived constructor: it ends in readModel and canLogIn, which need the
// derived fields to exist and could not reach the derived class from this base's constructor.
void RemoteFolderView::finishForm(QWidget* firstField)
{
    firstField_ = firstField;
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
    // Caps a wrapped error at three lines plus 2 pixels: a line spacing of 14 gives 44.
    error_->setMaximumHeight(error_->fontMetrics().lineSpacing() * 3 + 2);
    QPalette errorColours = error_->palette();
    errorColours.setColor(QPalette::WindowText, remoteFormColor(PaletteColor::Role::red));
    error_->setPalette(errorColours);
    login->addWidget(error_, 1, Qt::AlignVCenter);
    login->addStretch(1);
    login_ = new QPushButton(localized(u"Log In"_s), loginRow_);
    login_->setDefault(true);
    login->addWidget(login_, 0, Qt::AlignVCenter);
    rows_->addWidget(loginRow_);
    loginRow_->setVisible(!options_.dialogMode);

    connect(login_, &QPushButton::clicked, this, &RemoteFolderView::pressLogIn);
    if (!options_.dialogMode)
        for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
            auto* shortcut = new QShortcut(key, form_);
            // Return counts only while the focus is in the form or one of its children.
            shortcut->setContext(Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, this, [this] {
                if (login_->isEnabled())
                    login_->click();
            });
        }
    if (model_) {
        connect(model_, &RemoteFolderModel::isBusyChanged, this, &RemoteFolderView::refreshLogin);
        connect(model_, &RemoteFolderModel::errorChanged, this, &RemoteFolderView::refreshLogin);
        connect(model_, &RemoteFolderModel::isConnectedChanged, this, &RemoteFolderView::showFace);
    }
    refreshForm();
    showFace();
}

void RemoteFolderView::setCanUploadSelection(bool can)
{
    // Kept in the options as well, since showFace passes it to each browser built later.
    options_.canUploadSelection = can;
    if (browser_)
        browser_->setCanUploadSelection(can);
}

void RemoteFolderView::pressLogIn()
{
    if (model_ && login_->isEnabled())
        logIn();
}

void RemoteFolderView::refreshForm()
{
    if (!model_)
        return;
    refreshing_ = true;
    readModel();
    refreshing_ = false;
    refreshLogin();
}

void RemoteFolderView::refreshLogin()
{
    // This can run before finishForm has made the login row, for instance through a model signal
    // the derived class connected earlier.
    if (!model_ || !login_)
        return;
    spinner_->setVisible(model_->isBusy());
    error_->setVisible(model_->error().has_value());
    error_->setText(model_->error().value_or(QString()));
    AreaKeys::setEnabled(login_, !model_->isBusy() && canLogIn(), firstField_);
}

void RemoteFolderView::showFace()
{
    const bool browsing = model_ && model_->isConnected() && !options_.dialogMode;
    if (browsing) {
        // A fresh browser each time: its rename state starts empty.
        if (browser_) {
            faces_->removeWidget(browser_);
            // deleteLater waits for the event loop, so a browser whose own action led here is not
            // destroyed while its code still runs.
            browser_->deleteLater();
        }
        browser_ = new RemoteFolderBrowser(model_, options_.canUploadSelection, options_.onDisconnect, this);
        browser_->setPaneHooks({options_.copy, options_.paste});
        faces_->addWidget(browser_);
        faces_->setCurrentWidget(browser_);
        setFocusProxy(browser_->list());
    } else {
        if (browser_) {
            faces_->removeWidget(browser_);
            browser_->deleteLater();
            // Cleared because this is a plain pointer that setCanUploadSelection and the next
            // showFace test.
            browser_ = nullptr;
        }
        faces_->setCurrentWidget(form_);
        setFocusProxy(firstField_);
        refreshForm();
    }
}
