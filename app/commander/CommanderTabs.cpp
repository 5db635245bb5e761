/*
 * Draws a strip of tabs straight from a PaneTabs and turns clicks into changes of it. No positions
 * are stored: tabRect adds up the title widths on each call, and both painting and hit testing use
 * it, so the tab that is drawn is the tab that is hit. A left click sets the active tab first and
 * calls the select callback after it; the signals of PaneTabs bring the repaint.
 */
#include "CommanderTabs.h"

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/localization/Localization.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "app/window/TabTitle.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

using namespace Qt::StringLiterals;

CommanderTabs::CommanderTabs(PaneTabs* tabs, std::function<void()> select, QWidget* parent)
    : QWidget(parent), tabs_(tabs), select_(std::move(select))
{
    setFixedHeight(22);
    if (tabs_) {
        connect(tabs_, &PaneTabs::tabsChanged, this, qOverload<>(&QWidget::update));
        connect(tabs_, &PaneTabs::activeIDChanged, this, qOverload<>(&QWidget::update));
    }
}

QString CommanderTabs::tabTitle(qsizetype index) const
{
    if (!tabs_ || index < 0 || index >= tabs_->tabs().size())
        return {};
    return TabTitle::title(*tabs_->tabs()[index]);
}

QRect CommanderTabs::tabRect(qsizetype index) const
{
    const QFontMetrics metrics(systemFont(11));
    int x = 4;
    for (qsizetype i = 0; tabs_ && i < tabs_->tabs().size(); ++i) {
        // The 16 extra pixels are the 8 on each side that paintEvent takes off again. Titles 30
        // and 50 wide give tabs at 4 and at 4 + 46 + 1 = 51.
        const int width = metrics.horizontalAdvance(tabTitle(i)) + 16;
        if (i == index)
            return QRect(x, 2, width, 20);
        x += width + 1;
    }
    // An index out of range, or a strip whose tabs are gone, ends here with a null rectangle,
    // which contains no point.
    return {};
}

QSize CommanderTabs::sizeHint() const
{
    return QSize(200, 22);
}

qsizetype CommanderTabs::tabAt(QPoint point) const
{
    for (qsizetype i = 0; tabs_ && i < tabs_->tabs().size(); ++i)
        if (tabRect(i).contains(point))
            return i;
    // The first 4 pixels, the one-pixel gaps between tabs and the room after the last tab belong
    // to no tab.
    return -1;
}

void CommanderTabs::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool dark = RuduzovaPalette::drawsDark();
    const RuduzovaPalette palette = RuduzovaPalette::current();
    painter.fillRect(rect(), verticalGradient(palette.chrome, dark));
    if (!tabs_)
        return;
    painter.setFont(systemFont(11));
    const QColor separator = palette.separator.resolved(dark);
    for (qsizetype i = 0; i < tabs_->tabs().size(); ++i) {
        const QRect r = tabRect(i);
        const bool active = tabs_->tabs()[i]->id() == tabs_->activeID();
        QColor fill = palette.surface.resolved(dark);
        if (!active && !palette.tabStrip.isEmpty())
            fill = palette.tabStrip.first().resolved(dark);
        painter.fillRect(r, fill);
        painter.setPen(separator);
        // A one-pixel outline reaches one pixel past the rectangle at the right and bottom, so it
        // is shrunk to stay inside the tab.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        // The active tab lies on the surface, the others on the strip's colour.
        painter.setPen(active ? PaletteColor::system(PaletteColor::Role::label).resolved(dark)
                              : palette.tabText.resolved(dark));
        painter.drawText(r.adjusted(8, 0, -8, 0), Qt::AlignCenter, tabTitle(i));
    }
}

void CommanderTabs::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !tabs_)
        return;
    const qsizetype index = tabAt(event->position().toPoint());
    if (index < 0)
        return;
    tabs_->setActiveID(tabs_->tabs()[index]->id());
    if (select_)
        select_();
}

void CommanderTabs::contextMenuEvent(QContextMenuEvent* event)
{
    const qsizetype index = tabAt(event->pos());
    if (index < 0 || !tabs_)
        return;
    // popup() returns at once, so the tab is remembered by its id: by the time the entry is
    // chosen, the index could mean another tab, and the tabs themselves could be gone.
    const QUuid id = tabs_->tabs()[index]->id();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<PaneTabs> tabs = tabs_;
    connect(menu->addAction(localized(u"Close Tab"_s)), &QAction::triggered, menu, [tabs, id] {
        if (tabs)
            tabs->remove(id);
    });
    menu->popup(event->globalPos());
}
