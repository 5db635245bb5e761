/*
 * Paints a single line of text that it asks the panel for on every repaint. Nothing is cached and
 * no signal is connected here, so a changed text shows only once the widget is repainted.
 */
#include "CommanderStatusLine.h"

#include "app/commander/CommanderPanel.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"

#include <QPainter>

CommanderStatusLine::CommanderStatusLine(CommanderPanel* panel) : QWidget(panel), panel_(panel)
{
    setFixedHeight(20);
}

void CommanderStatusLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool dark = RuduzovaPalette::drawsDark();
    const RuduzovaPalette palette = RuduzovaPalette::current();
    painter.fillRect(rect(), verticalGradient(palette.statusBar, dark));
    painter.fillRect(QRect(0, 0, width(), 1), palette.separator.resolved(dark));
    painter.setFont(systemFont(11));
    painter.setPen(PaletteColor::system(PaletteColor::Role::label).resolved(dark));
    // Starting at 1 keeps the text below the separator row; a widget 200 wide leaves 188 for the
    // text.
    const QRect area = rect().adjusted(6, 1, -6, 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(panel_->statusText(), Qt::ElideRight, area.width()));
}
