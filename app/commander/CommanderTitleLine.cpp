/*
 * Paints the panel's title and filter on a background that tells whether the panel is active, and
 * passes a press of any mouse button to the panel's focusSelf. Active state, title and filter are
 * read from the panel on each repaint. The filter is drawn before the title because its width
 * decides how much room the title has.
 */
#include "CommanderTitleLine.h"

#include "app/commander/CommanderPanel.h"
#include "app/explorer/PaneModel.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"

#include <QPainter>

CommanderTitleLine::CommanderTitleLine(CommanderPanel* panel) : QWidget(panel), panel_(panel)
{
    setFixedHeight(22);
}

void CommanderTitleLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool dark = RuduzovaPalette::drawsDark();
    const RuduzovaPalette palette = RuduzovaPalette::current();
    const bool active = panel_->isActive();
    QColor background = PaletteColor::system(PaletteColor::Role::accent).resolved(dark);
    if (!active)
        background = palette.navSelection.isEmpty() ? palette.surface.resolved(dark)
                                                    : palette.navSelection.first().resolved(dark);
    painter.fillRect(rect(), background);
    // Inactive, the look's text colour for its navigation selection, so a
    // dark selection colour keeps the title readable.
    const PaletteColor inactiveText =
        palette.navSelectionText.value_or(PaletteColor::system(PaletteColor::Role::label));
    painter.setPen(active ? QColor(Qt::white) : inactiveText.resolved(dark));

    QRect area = rect().adjusted(6, 0, -6, 0);
    const QString filter = panel_->pane() ? panel_->pane()->filterText() : QString();
    if (!filter.isEmpty()) {
        painter.setFont(systemFont(11));
        const QString text = u'*' + filter + u'*';
        const int width = painter.fontMetrics().horizontalAdvance(text);
        painter.drawText(area, Qt::AlignRight | Qt::AlignVCenter, text);
        area.setRight(area.right() - width - 4);
    }
    // The font must be set before fontMetrics() is asked below, as the painter measures with its
    // current font.
    painter.setFont(systemFont(12, QFont::DemiBold));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(panel_->title(), Qt::ElideLeft, area.width()));
}

void CommanderTitleLine::mousePressEvent(QMouseEvent*)
{
    panel_->focusSelf();
}
