/*
 * Draws a panel's rows and turns mouse and drag events into calls on the panel, which holds the
 * rows, the cursor and the drop state. Row positions are not stored: painting and hit testing work
 * them out from the row index, the fixed row height and the scroll bar's value, so rowRect and
 * rowAt must stay inverses of each other. The scroll range follows from the row count and the
 * viewport height, so rowsChanged has to be called after the rows change.
 */
#include "CommanderRowList.h"

#include "app/looks/OneLineText.h"
#include "app/commander/CommanderPanel.h"
#include "app/explorer/PaneModel.h"
#include "app/localization/Localization.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/StyledIcon.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/WrappedLinesLabel.h"
#include "app/looks/WrappingToolTip.h"
#include "app/platform/Pasteboard.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {

QColor roleColor(PaletteColor::Role role, bool dark)
{
    return PaletteColor::system(role).resolved(dark);
}

} // namespace

CommanderRowList::CommanderRowList(CommanderPanel* panel) : QAbstractScrollArea(panel), panel_(panel)
{
    setFrameShape(QFrame::NoFrame);
    // Keys go to the panel's key catcher, so a click here must not take the keyboard focus.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    verticalScrollBar()->setSingleStep(CommanderPanel::rowHeight);
    setMinimumHeight(CommanderPanel::rowHeight);
}

QString CommanderRowList::message() const
{
    PaneModel* pane = panel_->pane();
    if (!pane)
        return {};
    if (pane->errorMessage())
        return *pane->errorMessage();
    // An error wins over the loading text, and loading is announced only while there are no items:
    // listing again over existing rows shows no message.
    if (pane->isLoading() && pane->items().isEmpty())
        return localized(u"Loading…"_s);
    return {};
}

QRect CommanderRowList::messageRect() const
{
    return viewport()->rect().adjusted(20, 20, -20, -20);
}

QString CommanderRowList::shownMessage() const
{
    const QString text = message();
    const QRect area = messageRect();
    // In a viewport 40 pixels wide or less the margins leave no width to break lines in, so the
    // text goes back unbroken.
    if (text.isEmpty() || area.width() <= 0)
        return text;
    const QFont font = systemFont(12);
    // At least one line is asked for, even when the area is lower than a line. With 100 pixels and
    // a line spacing of 15, six lines fit; the text is shortened to that many first and then
    // broken.
    const int fitting = std::max(1, area.height() / QFontMetrics(font).lineSpacing());
    return WrappedLinesLabel::lines(WrappedLinesLabel::elidedMiddle(text, font, area.width(), fitting), font,
                                    area.width())
        .join(u'\n');
}

bool CommanderRowList::viewportEvent(QEvent* event)
{
    // A message shortened to fit shows its whole text as a tooltip.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = message();
        // Newlines are taken out of both texts before comparing, so the breaks added by wrapping
        // do not by themselves count as shortening.
        if (!text.isEmpty() && messageRect().contains(help->pos()) && shownMessage().remove(u'\n') != QString(text).remove(u'\n'))
            QToolTip::showText(help->globalPos(), wrappingToolTip(text), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

QRect CommanderRowList::rowRect(qsizetype index) const
{
    // Row 5 with the list scrolled by 30 starts at 5 * 20 - 30 = 70; rows scrolled off the top get
    // a negative y.
    return QRect(0, int(index * CommanderPanel::rowHeight) - verticalScrollBar()->value(), viewport()->width(),
                 CommanderPanel::rowHeight);
}

std::optional<QUrl> CommanderRowList::rowAt(QPoint point) const
{
    // Without this check a point just above an unscrolled list would hit row 0, because integer
    // division rounds -5 / 20 to zero.
    if (point.y() < 0)
        return std::nullopt;
    // The inverse of rowRect: y 70 in a list scrolled by 30 gives 100 / 20 = row 5.
    const qsizetype index = (point.y() + verticalScrollBar()->value()) / CommanderPanel::rowHeight;
    const QList<QUrl>& rows = panel_->rows();
    if (index >= rows.size())
        return std::nullopt;
    return rows[index];
}

void CommanderRowList::rowsChanged()
{
    updateScrollBar();
    viewport()->update();
}

void CommanderRowList::updateScrollBar()
{
    const qsizetype total = panel_->rows().size() * CommanderPanel::rowHeight;
    const int height = viewport()->height();
    verticalScrollBar()->setPageStep(height);
    // The range ends where the last row touches the bottom: 50 rows are 1000 pixels, so a viewport
    // of 300 scrolls from 0 to 700. Fewer rows than fit give 0, not a negative end.
    verticalScrollBar()->setRange(0, int(std::max<qsizetype>(0, total - height)));
}

void CommanderRowList::scrollToCursor()
{
    const std::optional<QUrl> cursor = panel_->cursor();
    if (!cursor)
        return;
    const std::optional<qsizetype> index = panel_->rowIndex(*cursor);
    if (!index)
        return;
    // The range must be current first, as setValue clamps to it and a cursor on a newly added row
    // would otherwise stay out of view.
    updateScrollBar();
    const int top = int(*index * CommanderPanel::rowHeight);
    QScrollBar* bar = verticalScrollBar();
    // Scrolls by the least that shows the whole row. In a viewport of 300 at value 0, row 20 ends
    // at 420, so the value becomes 120; a row already in full view moves nothing.
    if (top < bar->value())
        bar->setValue(top);
    else if (top + CommanderPanel::rowHeight > bar->value() + viewport()->height())
        bar->setValue(top + CommanderPanel::rowHeight - viewport()->height());
}

void CommanderRowList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    panel_->listHeightChanged(viewport()->height());
    updateScrollBar();
}

void CommanderRowList::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const bool dark = RuduzovaPalette::drawsDark();
    const RuduzovaPalette palette = RuduzovaPalette::current();
    painter.fillRect(viewport()->rect(), palette.surface.resolved(dark));

    const QList<QUrl>& rows = panel_->rows();
    const int rowHeight = CommanderPanel::rowHeight;
    const int first = verticalScrollBar()->value() / rowHeight;
    // Counts the row cut by the bottom edge too: scrolled by 30 with a height of 300, rows 1 to 16
    // are drawn. The loop also stops at the end of the rows.
    const int last = (verticalScrollBar()->value() + viewport()->height()) / rowHeight;
    const bool active = panel_->isActive();
    const std::optional<QUrl> cursor = panel_->cursor();
    const QColor accent = roleColor(PaletteColor::Role::accent, dark);
    const QColor label = roleColor(PaletteColor::Role::label, dark);
    const QColor red = roleColor(PaletteColor::Role::red, dark);
    QFont regular = systemFont(12);
    QFont semibold = systemFont(12, QFont::DemiBold);
    const int width = viewport()->width();
    // The name takes what the fixed columns leave: 500 - 56 - 90 - 124 = 230 pixels. In a narrower
    // list it shrinks to 0 while the other columns keep their widths.
    const int nameWidth = std::max(0, width - extensionWidth - sizeWidth - dateWidth);

    for (qsizetype index = first; index <= last && index < rows.size(); ++index) {
        const QUrl& url = rows[index];
        const FileItem* item = panel_->item(url);
        const QRect rect = rowRect(index);
        const bool onCursor = cursor == url;
        const bool cursorHere = onCursor && active;
        const bool marked = item && panel_->pane()->selection().contains(url);
        if (cursorHere)
            painter.fillRect(rect, accent);
        // The mark wins over the cursor: a marked row under the active cursor bar keeps its red
        // text.
        const QColor text = marked ? red : cursorHere ? QColor(Qt::white) : label;
        painter.setFont(marked ? semibold : regular);
        painter.setPen(text);

        const QRect icon(rect.left() + 4, rect.top() + 2, 16, 16);
        if (item) {
            styledIcon(*item).paint(&painter, icon);
        } else {
            // The symbol is made in device pixels, 24 by 24 at a ratio of 2, and drawn into 12 by
            // 12 logical ones to stay sharp.
            const QImage symbol = SymbolImage::tinted(u"arrow.turn.left.up"_s, QSize(12, 12) * devicePixelRatio(), text);
            painter.drawImage(QRect(icon.left() + 2, icon.top() + 2, 12, 12), symbol);
        }
        // QRect::right() is left + width - 1, so the name starts at 19 + 5 = 24, 4 pixels after
        // the icon. The subtracted 28 leaves 4 pixels free before the next column.
        const QRect name(icon.right() + 5, rect.top(), std::max(0, nameWidth - 4 - 16 - 4 - 4), rowHeight);
        painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(oneLineText(CommanderPanel::nameText(item)), Qt::ElideMiddle,
                                                          name.width()));
        int x = nameWidth;
        const std::array<std::tuple<QString, int, Qt::Alignment>, 3> cells{{
            {CommanderPanel::extensionText(item), extensionWidth, Qt::AlignLeft},
            {CommanderPanel::sizeText(item), sizeWidth, Qt::AlignRight},
            {CommanderPanel::dateText(item), dateWidth, Qt::AlignLeft},
        }};
        // Sizes and dates are never cut short: a semibold date may reach into
        // the padding.
        for (const auto& [cellText, cellWidth, alignment] : cells) {
            // The width tells the extension cell from the others, so no other column may be given
            // the same width as extensionWidth.
            const bool whole = cellWidth != extensionWidth;
            const QRect cell(x + (whole ? 2 : 4), rect.top(), cellWidth - (whole ? 4 : 8), rowHeight);
            painter.drawText(cell, alignment | Qt::AlignVCenter,
                             whole ? cellText
                                   : painter.fontMetrics().elidedText(oneLineText(cellText), Qt::ElideRight, cell.width()));
            x += cellWidth;
        }
        if (onCursor && !active) {
            QColor outline = accent;
            outline.setAlphaF(0.6f);
            QPen pen(outline, 1);
            pen.setDashPattern({2, 2});
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // The half-pixel inset centres the 1-pixel pen on the row's outermost pixels, keeping
            // the outline inside the row.
            painter.drawRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }

    const QString text = shownMessage();
    if (!text.isEmpty()) {
        const PaneModel* pane = panel_->pane();
        const bool error = pane && pane->errorMessage();
        painter.setFont(systemFont(12));
        painter.setPen(error ? red : label);
        painter.drawText(messageRect(), Qt::AlignCenter, text);
    }
    if (panel_->isDropTarget()) {
        painter.setPen(QPen(accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
    }
}

void CommanderRowList::mousePressEvent(QMouseEvent* event)
{
    // Remembered for mouseMoveEvent, which measures the drag distance from here and drags this
    // row, even if the pointer has since moved onto another one.
    pressPoint_ = event->position().toPoint();
    pressRow_ = rowAt(*pressPoint_);
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    if (pressRow_)
        panel_->rowTapped(*pressRow_, event->modifiers());
    else
        panel_->focusSelf();
}

void CommanderRowList::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !pressPoint_ || !pressRow_)
        return;
    if ((event->position().toPoint() - *pressPoint_).manhattanLength() < QApplication::startDragDistance())
        return;
    const FileItem* item = panel_->item(*pressRow_);
    // Cleared before exec, so one press starts at most one drag; later moves with the button still
    // down return early.
    pressPoint_.reset();
    auto* drag = new QDrag(this);
    // The parent row has no item, so its own URL, the folder above, is dragged.
    drag->setMimeData(Pasteboard::fileURLData({item ? item->url : *pressRow_}));
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

void CommanderRowList::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const std::optional<QUrl> row = rowAt(event->position().toPoint());
    if (!row)
        return;
    // Has to come first: openCursorRow takes no row and acts on the cursor.
    panel_->rowTapped(*row, event->modifiers());
    panel_->openCursorRow();
}

void CommanderRowList::contextMenuEvent(QContextMenuEvent* event)
{
    const std::optional<QUrl> row = rowAt(event->pos());
    if (!row)
        return;
    // popup() returns at once, so the menu must outlive this handler; the list is passed as its
    // parent.
    if (QMenu* menu = panel_->rowMenu(*row, this))
        menu->popup(event->globalPos());
}

void CommanderRowList::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt sends no move or drop events for an ignored enter, so data without local files ends here.
    if (Pasteboard::localFileURLs(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    panel_->setDropTarget(true);
    event->acceptProposedAction();
}

void CommanderRowList::dragMoveEvent(QDragMoveEvent* event)
{
    // Accepted over the whole list, file rows included; whether the target takes the files is
    // settled in dropEvent.
    event->acceptProposedAction();
}

void CommanderRowList::dragLeaveEvent(QDragLeaveEvent*)
{
    panel_->setDropTarget(false);
}

void CommanderRowList::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the frame has to be cleared here, whether or not
    // the files are taken.
    panel_->setDropTarget(false);
    const std::optional<QUrl> row = rowAt(event->position().toPoint());
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool taken = row ? panel_->dropOnRow(event->mimeData(), *row, modifiers)
                           : panel_->dropOnPanel(event->mimeData(), modifiers);
    if (taken)
        event->acceptProposedAction();
    else
        event->ignore();
}
