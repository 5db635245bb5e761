#include "app/release/AboutView.h"

#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/looks/SymbolImage.h"
#include "app/release/AppVersion.h"
#include "app/release/ReleaseViews.h"
#include "app/release/VersionChecker.h"
#include "app/release/AboutLinks.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// One row of the products list. The description is the English text and is passed to localized()
// when the row is built; the icon is a name looked up in the icon theme, and the page is the
// address behind the row's button.
struct OtherProduct {
    const char* name;
    const char* description;
    const char* icon;
    const char* page;
};

constexpr OtherProduct otherProducts[] = {
    {"Dunmore", "See what fills your disks, folder by folder.", "drive-harddisk",
     "https://vorel-ruduzova.org/dunmore"},
    {"Brelwick", "Back up your folders to disks and servers on a schedule.", "document-save",
     "https://vorel-ruduzova.org/brelwick"},
};

const QUrl aboutWebsite(u"https://vorel-ruduzova.org/"_s);

// An empty std::function tests as false, so the desktop's browser is used unless a handler has
// been set.
void openAboutURL(const QUrl& url)
{
    if (AboutView::openURL)
        AboutView::openURL(url);
    else
        QDesktopServices::openUrl(url);
}

// Plain text format keeps markup in the text from being interpreted, which matters for the status
// line, where a version received from the network is shown. Secondary text takes its colour from a
// palette role rather than a fixed value, so it follows the look.
QLabel* aboutLabel(const QString& text, double size, QFont::Weight weight, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(size, weight));
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFrame* aboutDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A real button dressed as a link, so it keeps keyboard focus and the clicked signal. The colour
// comes from the palette's link role.
QPushButton* aboutLinkButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(systemFont(12));
    button->setStyleSheet(u"QPushButton { color: palette(link); border: none; padding: 0; }"_s);
    return button;
}

} // namespace

AboutView::AboutView(QWidget* parent)
    : QWidget(parent)
    , checker_(new VersionChecker(this))
{
    setObjectName(u"aboutView"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(14);

    auto* icon = new QLabel(this);
    icon->setPixmap(ReleaseViews::applicationIcon().pixmap(96, 96));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = aboutLabel(u"Vorel Ruduzova"_s, 20, QFont::Bold, false, this);
    name->setAlignment(Qt::AlignCenter);
    names->addWidget(name);
    auto* version = aboutLabel(TextFormat::format(localized(u"Version %@ (%@)"_s), {appShortVersion(), appBuildNumber()}),
                               12, QFont::Normal, true, this);
    version->setObjectName(u"aboutVersion"_s);
    version->setAlignment(Qt::AlignCenter);
    names->addWidget(version);
    layout->addLayout(names);

    statusRow_ = new QWidget(this);
    // Keeps the row at least 30 high, so the content below moves less when a state without a
    // button replaces one that has it.
    statusRow_->setMinimumHeight(30);
    statusLayout_ = new QHBoxLayout(statusRow_);
    statusLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(statusRow_);

    layout->addWidget(aboutDivider(this));

    auto* products = new QVBoxLayout;
    products->setSpacing(10);
    products->addWidget(aboutLabel(localized(u"Also from HolliMark"_s), 11, QFont::DemiBold, true, this));
    for (const OtherProduct& product : otherProducts) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* productIcon = new QLabel(this);
        productIcon->setPixmap(QIcon::fromTheme(QString::fromLatin1(product.icon)).pixmap(56, 56));
        productIcon->setFixedSize(56, 56);
        row->addWidget(productIcon);
        auto* text = new QVBoxLayout;
        text->setSpacing(3);
        text->addWidget(aboutLabel(QString::fromUtf8(product.name), 14, QFont::DemiBold, false, this));
        QLabel* description =
            aboutLabel(localized(QString::fromUtf8(product.description)), 11, QFont::Normal, true, this);
        // Wrapping lets a long description grow downwards within the fixed width left between the
        // icon and the button.
        description->setWordWrap(true);
        text->addWidget(description);
        row->addLayout(text, 1);
        row->addSpacing(4);
        auto* more = new QPushButton(localized(u"Learn More"_s), this);
        const QUrl page(QString::fromLatin1(product.page));
        // The address is captured by value, because the lambda outlives this pass of the loop.
        connect(more, &QPushButton::clicked, this, [page] { openAboutURL(page); });
        row->addWidget(more);
        products->addLayout(row);
    }
    layout->addLayout(products);

    layout->addWidget(aboutDivider(this));

    auto* links = new QHBoxLayout;
    links->setSpacing(14);
    links->addStretch(1);
    QPushButton* website = aboutLinkButton(localized(u"Website"_s), this);
    connect(website, &QPushButton::clicked, this, [] { openAboutURL(aboutWebsite); });
    QPushButton* feedback = aboutLinkButton(localized(u"Send Feedback…"_s), this);
    connect(feedback, &QPushButton::clicked, this, [] { openAboutURL(AboutLinks::feedbackURL()); });
    QPushButton* licences = aboutLinkButton(localized(u"Open Source Licenses"_s), this);
    connect(licences, &QPushButton::clicked, this, [] { AboutLinks::showLicensesWindow(); });
    for (QPushButton* link : {website, feedback, licences})
        links->addWidget(link);
    links->addStretch(1);
    layout->addLayout(links);

    auto* copyrightLine = aboutLabel(copyright, 11, QFont::Normal, true, this);
    copyrightLine->setAlignment(Qt::AlignCenter);
    layout->addWidget(copyrightLine);
    auto* notice = aboutLabel(localized(u"Vorel Ruduzova is free to use. It never sends your files or searches anywhere."_s),
                              10, QFont::Normal, true, this);
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    layout->addWidget(notice);
    layout->addStretch(1);

    // The checker signals changes only, so the first state has to be drawn by hand. Without that
    // call the row would stay empty until the first check starts.
    connect(checker_, &VersionChecker::stateChanged, this, &AboutView::showState);
    showState();
}

// Runs on each show, so reopening the window asks again. A check already under way is left alone,
// since check() returns early in that state.
void AboutView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    checker_->check();
}

QString AboutView::statusText() const
{
    return statusText_ ? statusText_->text() : QString();
}

// Draws the status row from the checker's current state alone; nothing is carried over from the
// previous state, so it may be called at any time after the row's layout exists.
void AboutView::showState()
{
    // The row is rebuilt; its button may be the one being clicked.
    while (QLayoutItem* item = statusLayout_->takeAt(0)) {
        // The stretches at both ends are layout items without a widget, hence the test.
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so the old widgets are hidden now; otherwise they
            // could be painted over the new ones until then.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt passes ownership of the item to the caller, and deleting the item does not delete
        // its widget.
        delete item;
    }
    // The old label and button are about to go, so the accessors must not return them. The null
    // button also tells the end of this method that the state made none.
    statusText_ = nullptr;
    statusButton_ = nullptr;
    const VersionChecker::State& state = checker_->state();
    using Kind = VersionChecker::Kind;
    // States that need nothing from the user get the tighter spacing of 6; an available release or
    // a failure gets 10, as its button is a full one.
    const bool quiet = state.kind == Kind::idle || state.kind == Kind::checking || state.kind == Kind::upToDate;
    statusLayout_->setSpacing(quiet ? 6 : 10);
    statusLayout_->addStretch(1);

    auto addSymbol = [&](const char* symbol, const QColor& colour) {
        auto* image = new QLabel(statusRow_);
        image->setPixmap(QPixmap::fromImage(SymbolImage::tinted(QString::fromLatin1(symbol), QSize(16, 16), colour)));
        statusLayout_->addWidget(image);
    };
    QString text;
    switch (state.kind) {
    // Idle looks the same as checking, because showing the view starts a check at once.
    case Kind::idle:
    case Kind::checking: {
        auto* busy = new QProgressBar(statusRow_);
        // An equal minimum and maximum of 0 makes Qt draw a moving busy indicator instead of a
        // percentage.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(16, 16);
        statusLayout_->addWidget(busy);
        text = localized(u"Checking for the latest version…"_s);
        break;
    }
    case Kind::upToDate:
        addSymbol("checkmark.circle.fill", QColor(0x34, 0xc7, 0x59));
        text = localized(u"You have the latest version."_s);
        break;
    case Kind::available:
        addSymbol("arrow.down.circle.fill", palette().color(QPalette::Highlight));
        // Dereferencing the release relies on the checker setting this kind only together with a
        // parsed release.
        text = TextFormat::format(localized(u"Version %@ is available."_s), {state.release->version});
        break;
    case Kind::failed:
        addSymbol("exclamationmark.triangle.fill", QColor(0xff, 0x95, 0x00));
        text = localized(u"Could not check for the latest version."_s);
        break;
    }
    statusText_ = aboutLabel(text, 13, QFont::Normal, state.kind == Kind::idle || state.kind == Kind::checking,
                             statusRow_);
    statusText_->setObjectName(u"aboutStatus"_s);
    statusLayout_->addWidget(statusText_);

    if (state.kind == Kind::upToDate) {
        statusButton_ = aboutLinkButton(localized(u"Check Now"_s), statusRow_);
    } else if (state.kind == Kind::failed) {
        statusButton_ = new QPushButton(localized(u"Check Now"_s), statusRow_);
    } else if (state.kind == Kind::available) {
        statusButton_ = new QPushButton(localized(u"Download"_s), statusRow_);
        // Copied out of the state, because the next check replaces the state and its release.
        const QUrl download = state.release->downloadURL;
        connect(statusButton_, &QPushButton::clicked, this, [download] { openAboutURL(download); });
    }
    if (statusButton_) {
        // The click reaches check(), which switches to checking and so rebuilds this row before
        // the click has finished being handled. That is why the old button is deleted later and
        // not at once.
        if (state.kind != Kind::available)
            connect(statusButton_, &QPushButton::clicked, checker_, &VersionChecker::check);
        statusLayout_->addWidget(statusButton_);
    }
    statusLayout_->addStretch(1);
}
