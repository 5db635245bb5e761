/*
 * Shows a centred notice about one lost share and turns its buttons into calls on the pane. The
 * name and the presence of the connect button are settled at construction, while the path is read
 * from the pane again on each resize. Once the pane is gone, the buttons and the path update do
 * nothing.
 */
#include "LostShareView.h"

#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ChromeColors.h"

#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

LostShareView::LostShareView(PaneModel* pane, const PaneModel::LostShare& lost, QWidget* parent)
    : QWidget(parent), pane_(pane)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);

    auto* symbol = new QLabel(this);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(QPixmap::fromImage(SymbolImage::tinted(QStringLiteral("wifi.exclamationmark"), QSize(40, 40),
                                                             ChromeColors::secondary(palette()))));
    column->addWidget(symbol);

    title_ = new QLabel(localizedFormat(QStringLiteral("“%@” is not connected"), {lost.name}), this);
    // Otherwise the label would guess the format, and a share name holding tags could be drawn as
    // markup.
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    title_->setFont(systemFont(13, QFont::DemiBold));
    column->addWidget(title_);

    path_ = new QLabel(this);
    path_->setTextFormat(Qt::PlainText);
    path_->setAlignment(Qt::AlignCenter);
    path_->setFont(systemFont(11));
    ChromeColors::makeSecondary(path_);
    // Lets the label become narrower than its text; otherwise a long path would hold the pane
    // wide.
    path_->setMinimumWidth(1);
    column->addWidget(path_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (lost.address) {
        connect_ = new QPushButton(localized(QStringLiteral("Connect Again")), this);
        connect_->setDefault(true);
        connect(connect_, &QPushButton::clicked, this, [this] {
            if (pane_)
                pane_->reconnectLostShare();
        });
        buttons->addWidget(connect_);
    }
    home_ = new QPushButton(localized(QStringLiteral("Go Home")), this);
    home_->setAutoDefault(false);
    connect(home_, &QPushButton::clicked, this, [this] {
        if (pane_)
            pane_->navigate(QUrl::fromLocalFile(QDir::homePath()));
    });
    buttons->addWidget(home_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    elidePath();
}

void LostShareView::elidePath()
{
    if (!pane_)
        return;
    const QString path = pane_->url().toLocalFile();
    // 48 is the left and right margins of 24 each: a width of 300 leaves 252 for the path, while a
    // width of 60 would leave 12 and is raised to 40. The tooltip keeps the full path.
    path_->setText(path_->fontMetrics().elidedText(path, Qt::ElideMiddle, qMax(40, width() - 48)));
    path_->setToolTip(path);
}

void LostShareView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    elidePath();
}

void LostShareView::keyPressEvent(QKeyEvent* event)
{
    // A default button answers Return only inside a dialog, so the key is handled here. Without a
    // connect button it goes on to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && connect_) {
        connect_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
