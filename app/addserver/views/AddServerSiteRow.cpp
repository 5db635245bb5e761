/*
 * Shows one site as an icon with one or two lines of text and turns mouse input into signals,
 * leaving it to the receiver to act on them. Texts, icon and text colours are fixed in the
 * constructor; after that the selected flag is the state that changes, and paintEvent draws its
 * background from it.
 */
#include "AddServerSiteRow.h"

#include "app/localization/Localization.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

AddServerSiteRow::AddServerSiteRow(QString id, const QString& symbol, const QString& title, const QString& subtitle,
                                   bool savedSite, QWidget* parent)
    : QWidget(parent), id_(std::move(id)), savedSite_(savedSite)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(8);

    auto* icon = new QLabel(this);
    icon->setFixedWidth(20);
    icon->setAlignment(Qt::AlignCenter);
    const QColor accent = PaletteColor::system(PaletteColor::Role::accent).resolved(RuduzovaPalette::drawsDark());
    // Tinted once with the accent colour of this moment, unlike the selection background, which is
    // resolved at each painting.
    icon->setPixmap(QPixmap::fromImage(SymbolImage::tinted(symbol, QSize(16, 16), accent)));
    row->addWidget(icon);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    // A long title or subtitle is shortened in the middle to the row's
    // width, never cut at the list's edge; the whole text is its tooltip.
    title_ = new MiddleElidedLabel(title, this);
    title_->setFont(systemFont(13));
    texts->addWidget(title_);
    subtitle_ = new MiddleElidedLabel(subtitle, this);
    subtitle_->setFont(systemFont(10));
    QPalette secondary = subtitle_->palette();
    secondary.setColor(QPalette::WindowText,
                       PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(RuduzovaPalette::drawsDark()));
    subtitle_->setPalette(secondary);
    // A hidden label takes no height, so a row without a subtitle is one line tall.
    subtitle_->setVisible(!subtitle.isEmpty());
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
}

QString AddServerSiteRow::title() const
{
    return title_->fullText();
}

QString AddServerSiteRow::subtitle() const
{
    // isHidden tells whether the label was hidden on purpose. isVisible would also be false while
    // the window is not yet shown, and the subtitle would be lost.
    return subtitle_->isHidden() ? QString() : subtitle_->fullText();
}

void AddServerSiteRow::setSelected(bool selected)
{
    // The dialog sets the flag on all its rows at each change of selection; this way just the rows
    // that differ repaint.
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

QMenu* AddServerSiteRow::makeContextMenu(QWidget* parent)
{
    if (!savedSite_)
        return nullptr;
    auto* menu = new QMenu(parent);
    // The row is the context object of both actions, so they are disconnected if it is deleted
    // while the menu lives on.
    menu->addAction(localized(u"Log In"_s), this, [this] { Q_EMIT logInRequested(); });
    menu->addAction(localized(u"Remove from Saved Sites"_s), this, [this] { Q_EMIT removeRequested(); });
    return menu;
}

void AddServerSiteRow::paintEvent(QPaintEvent*)
{
    if (!selected_)
        return;
    const RuduzovaPalette palette = RuduzovaPalette::current();
    // first() needs a list that is not empty; a look without selection colours draws no
    // background.
    if (palette.navSelection.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(shape, palette.navSelection.first().resolved(RuduzovaPalette::drawsDark()));
}

void AddServerSiteRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Emitted on the press, not the release, so the site is already selected when a double
        // click follows.
        Q_EMIT clicked();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void AddServerSiteRow::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click comes here and not to mousePressEvent, so clicked is
    // emitted once, before doubleClicked.
    if (event->button() == Qt::LeftButton) {
        Q_EMIT doubleClicked();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void AddServerSiteRow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu(this);
    if (!menu)
        return;
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
