/*
 * Lays out the network location's bar and turns its buttons into calls: Back tells the explorer
 * model to leave the network location, Refresh restarts the shared NetworkBrowser, and Add Server
 * runs the owner's callback. The title and a typed-location field share one place in the row:
 * showLocationField inserts the field before the title and hides the title, and null reverses
 * that.
 */
#include "NetworkAddressRow.h"

#include "app/explorer/RuduzovaModel.h"
#include "app/localization/Localization.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ThemedKit.h"
#include "app/network/NetworkBrowser.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

QColor secondaryTextColor()
{
    return PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(RuduzovaPalette::drawsDark());
}

// The title field: the network symbol and "Network" on the look's field box.
class NetworkTitleField : public QWidget {
public:
    explicit NetworkTitleField(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(30);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(localized(u"Network"_s));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = RuduzovaPalette::drawsDark();
        ThemedField{false}.paint(painter, QRectF(rect()), dark);
        // The symbol is rendered in device pixels (32 x 32 at a ratio of 2) and drawn into 16 x 16
        // logical ones, which keeps it sharp.
        painter.drawImage(QRectF(8, 7, 16, 16), SymbolImage::tinted(u"network"_s, QSize(16, 16) * devicePixelRatioF(),
                                                                    secondaryTextColor()));
        painter.setFont(systemFont(13));
        painter.setPen(PaletteColor::system(PaletteColor::Role::label).resolved(dark));
        // The text starts at 30: 8 margin, 16 symbol, 6 gap. The width takes off 38, those 30 and
        // 8 on the right.
        painter.drawText(QRect(8 + 16 + 6, 0, width() - 38, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         localized(u"Network"_s));
    }
};

QToolButton* chromeButton(const QString& symbol, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(SymbolImage::icon(symbol));
    button->setIconSize(QSize(14, 14));
    button->setFixedSize(30, 28);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    return button;
}

} // namespace

NetworkAddressRow::NetworkAddressRow(RuduzovaModel& explorer, QWidget* parent)
    : QWidget(parent)
    , explorer_(&explorer)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(4);
    back_ = chromeButton(u"arrow.left"_s, localized(u"Back"_s), this);
    refresh_ = chromeButton(u"arrow.clockwise"_s, localized(u"Refresh"_s), this);
    row->addWidget(back_);
    row->addWidget(refresh_);
    row->addSpacing(6);
    title_ = new NetworkTitleField(this);
    row->addWidget(title_, 1);
    row->addSpacing(6);
    addServerButton_ = new QPushButton(localized(u"Add Server…"_s), this);
    row->addWidget(addServerButton_);

    // explorer_ is a QPointer, so a click after the model is gone does nothing.
    connect(back_, &QToolButton::clicked, this, [this] {
        if (explorer_)
            explorer_->setShowsNetwork(false);
    });
    connect(refresh_, &QToolButton::clicked, this, [] { NetworkBrowser::shared().restart(); });
    connect(addServerButton_, &QPushButton::clicked, this, [this] {
        if (addServer)
            addServer();
    });
}

void NetworkAddressRow::showLocationField(QWidget* field)
{
    // Handing in the current field again must stop here; going on would schedule that same field
    // for deletion.
    if (field_ == field)
        return;
    // deleteLater lets a handler of the old field itself call this. Hidden at once, the field
    // takes no room while it waits for deletion.
    if (field_) {
        field_->hide();
        field_->deleteLater();
    }
    field_ = field;
    auto* row = static_cast<QHBoxLayout*>(layout());
    if (field) {
        field->setParent(this);
        // The hidden title stays in the layout and marks where a field goes; both have stretch 1,
        // so the field fills the same space.
        row->insertWidget(row->indexOf(title_), field, 1);
        title_->hide();
        field->show();
    } else {
        title_->show();
    }
}

void NetworkAddressRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), verticalGradient(RuduzovaPalette::current().chrome, RuduzovaPalette::drawsDark()));
}
