/*
 * Draws the column titles above a commander panel's rows and turns a click on one into a sort
 * request. A single table gives the order, widths and sort keys, and cellRect() turns it into
 * rectangles for both painting and hit testing, so what is drawn and what reacts to a click agree.
 * The sort order itself belongs to the pane and is read anew at each paint and click.
 */
#include "CommanderColumnHeader.h"

#include "app/commander/CommanderPanel.h"
#include "app/commander/CommanderRowList.h"
#include "app/explorer/PaneModel.h"
#include "app/localization/Localization.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <array>

using namespace Qt::StringLiterals;

namespace {

struct HeaderCell {
    const char* title = "";
    FileSort::Key key = FileSort::Key::name;
    int width = 0; // 0: what the others leave
    bool trailing = false;
};

// Listed from left to right. Just one cell may have width 0, since each such cell would take the
// whole remainder. The other widths are the row list's own constants, which keeps titles and
// columns in line.
const std::array<HeaderCell, 4> headerCells{{
    {"Name", FileSort::Key::name, 0, false},
    {"Ext", FileSort::Key::kind, CommanderRowList::extensionWidth, false},
    {"Size", FileSort::Key::size, CommanderRowList::sizeWidth, true},
    {"Date", FileSort::Key::modified, CommanderRowList::dateWidth, false},
}};

} // namespace

CommanderColumnHeader::CommanderColumnHeader(CommanderPanel* panel) : QWidget(panel), panel_(panel)
{
    setFixedHeight(20);
}

// With rows 500 wide and fixed widths adding up to 200, the name cell gets 300 and the next starts
// at x = 300. Below 200 the name shrinks to 0 and the others keep their widths. A key without a
// column gives an empty rectangle.
QRect CommanderColumnHeader::cellRect(FileSort::Key key) const
{
    // The list's scroll bar takes width from the rows; the cells follow it.
    const int rowsWidth = panel_->list() ? panel_->list()->viewport()->width() : width();
    int fixed = 0;
    for (const HeaderCell& cell : headerCells)
        fixed += cell.width;
    int x = 0;
    for (const HeaderCell& cell : headerCells) {
        const int w = cell.width ? cell.width : std::max(0, rowsWidth - fixed);
        if (cell.key == key)
            return QRect(x, 0, w, height());
        x += w;
    }
    return {};
}

void CommanderColumnHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool dark = RuduzovaPalette::drawsDark();
    const RuduzovaPalette palette = RuduzovaPalette::current();
    painter.fillRect(rect(), verticalGradient(palette.header, dark));
    const QColor separator = palette.separator.resolved(dark);
    const QColor text = palette.headerText.resolved(dark);
    const FileSort sort = panel_->pane() ? panel_->pane()->sort() : FileSort{};
    painter.setFont(systemFont(11));
    for (const HeaderCell& cell : headerCells) {
        const QRect r = cellRect(cell.key);
        const QRect inner = r.adjusted(6, 0, -6, 0);
        const QString title = localized(QString::fromUtf8(cell.title));
        const int titleWidth = painter.fontMetrics().horizontalAdvance(title);
        const bool current = sort.key == cell.key;
        const int arrowWidth = current ? 9 : 0;
        // The arrow's 9 pixels are a gap of 2 and a width of 7. For a trailing cell with
        // inner.right() at 373 and a title 24 wide, the title starts at 340 and the arrow spans
        // 366 to 373.
        const int startX = cell.trailing ? inner.right() - titleWidth - arrowWidth : inner.left();
        painter.setPen(text);
        painter.drawText(QRect(startX, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        if (current) {
            const double left = startX + titleWidth + 2;
            const double mid = height() / 2.0;
            QPainterPath arrow;
            // Points up for ascending: at height 20 the base lies at 12.5 and the tip at 7.5.
            // Descending mirrors it.
            if (sort.ascending) {
                arrow.moveTo(left, mid + 2.5);
                arrow.lineTo(left + 7, mid + 2.5);
                arrow.lineTo(left + 3.5, mid - 2.5);
            } else {
                arrow.moveTo(left, mid - 2.5);
                arrow.lineTo(left + 7, mid - 2.5);
                arrow.lineTo(left + 3.5, mid + 2.5);
            }
            arrow.closeSubpath();
            painter.fillPath(arrow, text);
        }
        painter.fillRect(QRect(r.right(), 0, 1, height()), separator);
    }
    painter.fillRect(QRect(0, height() - 1, width(), 1), separator);
}

void CommanderColumnHeader::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !panel_->pane())
        return;
    for (const HeaderCell& cell : headerCells)
        if (cellRect(cell.key).contains(event->position().toPoint())) {
            // The flag tells the panel whether the clicked column already was the sort column. A
            // click right of the last cell, above the scroll bar, matches no cell and does
            // nothing.
            panel_->sort(cell.key, panel_->pane()->sort().key == cell.key);
            return;
        }
}
