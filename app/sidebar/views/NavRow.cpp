/*
 * Draws the rows, headers and separator lines of the sidebar with QPainter and turns mouse and
 * drag events into calls to handlers that the owner sets. The widgets hold no model: a chevron or
 * click calls a stored function, and the new state shows once the owner sets it or builds new
 * widgets. The drag events of the three widgets go through the same two helpers, which read a
 * SidebarDropTarget, so a refused drag is handled alike in all of them. In a row, painting and hit
 * testing share the same chevron rectangle.
 */
#include "NavRow.h"

#include "app/localization/Localization.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ThemedKit.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// A row is laid out from the left as leading, chevron, gap, icon, gap, title. sizeHint and
// paintEvent both add up these widths, so a change here moves both.
constexpr int chevronWidth = 14;
constexpr int iconSide = 18;
constexpr int rowSpacing = 6;
constexpr int trailingPadding = 8;

QFont sidebarFont(double points, QFont::Weight weight = QFont::Normal)
{
    // Sizes are points of 1/72 inch drawn as one pixel each, like the rest of the window.
    QFont font = QApplication::font();
    font.setPixelSize(qRound(points));
    font.setWeight(weight);
    return font;
}

void drawChevron(QPainter& painter, const QRect& in, bool expanded, qreal ratio)
{
    // The + 1 below makes up for QRect::center() rounding down. For an image 10 wide in a column
    // of 14 starting at 0, the centre is 6 and 6 - 5 + 1 = 2, which leaves 2 pixels on either
    // side.
    const QPixmap chevron = SidebarDrawing::symbol(expanded ? u"chevron.down"_s : u"chevron.right"_s, 9,
                                                   SidebarDrawing::secondaryText(), ratio);
    const QSize size = chevron.deviceIndependentSize().toSize();
    painter.drawPixmap(QPoint(in.center().x() - size.width() / 2 + 1, in.center().y() - size.height() / 2 + 1),
                       chevron);
}

// Shared by rows, headers and separators.
void sidebarDragEnter(const SidebarDropTarget& target, QDropEvent* event)
{
    // A target without a validator refuses the drag, so a widget whose drop was never filled in
    // takes nothing.
    if (!target.validate || !target.validate(event->mimeData())) {
        event->ignore();
        return;
    }
    const Qt::DropAction action = target.proposal ? target.proposal(event->mimeData()) : Qt::CopyAction;
    // A drag source may not offer the action the target wants. Then the drag is still taken, with
    // the action the source itself proposes.
    if (event->possibleActions() & action) {
        event->setDropAction(action);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

void sidebarDrop(const SidebarDropTarget& target, QDropEvent* event)
{
    // The data is validated again at the drop, and perform runs last in the condition, so it is
    // reached only for data the target accepts. When it answers false the event is ignored.
    if (target.perform && target.validate && target.validate(event->mimeData()) &&
        target.perform(event->mimeData())) {
        const Qt::DropAction action = target.proposal ? target.proposal(event->mimeData()) : Qt::CopyAction;
        // Names the action that was carried out, which is what the drag source gets back from its
        // own exec call.
        event->setDropAction(event->possibleActions() & action ? action : event->proposedAction());
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace

QColor SidebarDrawing::symbolColor(const QString& symbol)
{
    // Built on the first call and shared by later ones.
    static const QHash<QString, QColor> colors{
        {u"house"_s, QColor(0xFF, 0x95, 0x00)},         {u"menubar.dock.rectangle"_s, QColor(0x30, 0xB0, 0xC7)},
        {u"doc"_s, QColor(0x8E, 0x8E, 0x93)},           {u"arrow.down.circle"_s, QColor(0x34, 0xC7, 0x59)},
        {u"music.note"_s, QColor(0xFF, 0x2D, 0x55)},    {u"film"_s, QColor(0xAF, 0x52, 0xDE)},
    };
    return colors.value(symbol, QColor(0x00, 0x7A, 0xFF));
}

QColor SidebarDrawing::secondaryText()
{
    QColor color = RuduzovaPalette::current().sidebarText.resolved(RuduzovaPalette::drawsDark());
    // Replaces whatever alpha the palette's colour had, so the text colour is drawn at 55 percent.
    color.setAlphaF(0.55);
    return color;
}

QPixmap SidebarDrawing::symbol(const QString& symbol, int points, const std::optional<QColor>& color, qreal ratio)
{
    // The symbol is requested in device pixels: 14 points at a ratio of 1.5 ask for 21. Setting
    // the ratio on the pixmap afterwards lets callers measure it with deviceIndependentSize() and
    // place it in widget coordinates.
    const int pixels = qRound(points * ratio);
    QPixmap pixmap;
    if (color) {
        pixmap = QPixmap::fromImage(SymbolImage::tinted(symbol, QSize(pixels, pixels), *color));
    } else {
        pixmap = SymbolImage::icon(symbol).pixmap(QSize(pixels, pixels));
    }
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// -- NavRow

NavRow::NavRow(const QString& title, Icon icon, int indent, QWidget* parent)
    : QWidget(parent)
    , title_(title)
    , icon_(std::move(icon))
    , indent_(indent)
{
    setAttribute(Qt::WA_Hover);
    // Without tracking, moves arrive only while a button is held, and mouseMoveEvent could not see
    // the pointer leave the point where the row first met it.
    setMouseTracking(true);
    setAcceptDrops(true);
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize NavRow::sizeHint() const
{
    // At indent 0 this is 2 + 14 + 6 + 18 + 6 = 46 before the title, and 40 after it.
    const QFontMetrics metrics(sidebarFont(13));
    return {leading() + chevronWidth + rowSpacing + iconSide + rowSpacing + metrics.horizontalAdvance(title_) + 40,
            rowHeight};
}

int NavRow::leading() const
{
    // Indent 0 starts at 2 and indent 1 at 18.
    return indent_ * 16 + 2;
}

QRect NavRow::chevronRect() const
{
    // The row is 28 high, so the 22 high rectangle starts at y 3. paintEvent draws the chevron in
    // it and click tests against it, which keeps the drawn and the clickable place together.
    return QRect(leading(), (height() - 22) / 2, chevronWidth, 22);
}

void NavRow::setExpansion(bool expanded, std::function<void(bool)> flip)
{
    // Giving expanded_ a value is what makes the chevron appear and take clicks. A click passes
    // the opposite value to flip_ but leaves expanded_ alone, so the owner has to call this again
    // or replace the row.
    expanded_ = expanded;
    flip_ = std::move(flip);
    update();
}

void NavRow::setCurrent(bool current)
{
    current_ = current;
    update();
}

void NavRow::setKeyboardFocused(bool focused)
{
    if (focused == keyboardFocused_)
        return;
    keyboardFocused_ = focused;
    update();
}

void NavRow::setEject(std::function<void()> eject)
{
    // The button is made on the first call, and its connection reads eject_ at the time of the
    // click. A later call therefore swaps the handler without connecting a second time.
    eject_ = std::move(eject);
    if (!ejectButton_) {
        ejectButton_ = new QToolButton(this);
        ejectButton_->setAutoRaise(true);
        ejectButton_->setToolTip(localized(u"Eject"_s));
        ejectButton_->setFixedSize(20, 20);
        ejectButton_->setStyleSheet(u"QToolButton { border: none; background: transparent; }"_s);
        connect(ejectButton_, &QToolButton::clicked, this, [this] {
            if (eject_)
                eject_();
        });
    }
    ejectButton_->setIcon(QIcon(SidebarDrawing::symbol(u"eject"_s, 12, SidebarDrawing::secondaryText(),
                                                       devicePixelRatioF())));
}

void NavRow::click(const QPoint& at)
{
    // A click on the chevron never reaches the action, even when flip_ is empty. The default point
    // (0, 0) lies outside the chevron, which starts at (2, 3) at the least, so click() without a
    // point runs the action.
    if (expanded_ && chevronRect().contains(at)) {
        if (flip_)
            flip_(!*expanded_);
        return;
    }
    if (action)
        action();
}

void NavRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const RuduzovaPalette palette = RuduzovaPalette::current();
    const bool dark = RuduzovaPalette::drawsDark();
    const qreal ratio = devicePixelRatioF();
    // A drag that the row would take lights it up just as the pointer does.
    SelectionHighlight{current_, hovering_ || dropHighlight_, true}.paint(painter, QRectF(rect()).adjusted(0, 1, 0, -1),
                                                                          dark);
    if (keyboardFocused_) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        // The local palette hides QWidget's method of the same name, so the method has to be
        // called by its qualified name.
        painter.setPen(QPen(QWidget::palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 2, -1.5, -2), 4, 4);
        painter.restore();
    }

    int x = leading();
    if (expanded_)
        drawChevron(painter, chevronRect(), *expanded_, ratio);
    // The chevron's column is kept free in rows without one, so icons of the same indent line up.
    x += chevronWidth + rowSpacing;

    // A look whose selection is a strong colour draws the current row's text
    // and symbols in its selection text colour, so none of them vanishes
    // into the highlight.
    const std::optional<PaletteColor> currentText = palette.navSelectionText;
    // Empty unless the row is current and the look names a selection text colour. While it is
    // empty, symbols keep their tint and the title the normal sidebar colour.
    const std::optional<QColor> onSelection =
        current_ && currentText ? std::optional<QColor>(currentText->resolved(dark)) : std::nullopt;
    const QRect iconRect(x, (height() - iconSide) / 2, iconSide, iconSide);
    if (!icon_.image.isNull()) {
        icon_.image.paint(&painter, iconRect);
    } else if (!icon_.symbol.isEmpty()) {
        const QPixmap symbol = SidebarDrawing::symbol(icon_.symbol, 14, onSelection ? onSelection : icon_.tint, ratio);
        const QSize size = symbol.deviceIndependentSize().toSize();
        painter.drawPixmap(iconRect.center().x() - size.width() / 2 + 1, iconRect.center().y() - size.height() / 2 + 1,
                           symbol);
    }
    x += iconSide + rowSpacing;

    // The right side is filled from the edge inwards, and the title gets what remains. In a row
    // 200 wide at indent 0, with a pin 10 wide and an eject button, right goes 192, 176, 150; the
    // title starts at 46 and has 150 - 4 - 46 = 100.
    int right = width() - trailingPadding;
    if (pinned_) {
        const QPixmap pin = SidebarDrawing::symbol(u"pin"_s, 10, onSelection.value_or(SidebarDrawing::secondaryText()),
                                                   ratio);
        const QSize size = pin.deviceIndependentSize().toSize();
        painter.save();
        painter.setOpacity(hovering_ || current_ ? 0.9 : 0.5);
        painter.drawPixmap(right - size.width(), (height() - size.height()) / 2, pin);
        painter.restore();
        right -= size.width() + rowSpacing;
    }
    if (ejectButton_) {
        // The button is placed here because its position depends on the row's width and on the
        // pin. Moving it to where it already is has no effect, so painting does not set off more
        // painting.
        ejectButton_->move(right - ejectButton_->width(), (height() - ejectButton_->height()) / 2);
        right -= ejectButton_->width() + rowSpacing;
    }

    const QColor text = onSelection.value_or(palette.sidebarText.resolved(dark));
    painter.setPen(text);
    painter.setFont(sidebarFont(13));
    // A row too narrow for a title gets a width of 0 rather than a negative one.
    const QRect textRect(x, 0, std::max(0, right - 4 - x), height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(title_, Qt::ElideRight, textRect.width()));
}

void NavRow::enterEvent(QEnterEvent* event)
{
    // The first enter only notes the position. For a row made under a pointer resting at (300,
    // 200), an enter and a move at that point leave it plain, and a move to (301, 200) makes it
    // hovered.
    if (!firstPointer_)
        firstPointer_ = event->globalPosition();
    else if (event->globalPosition() != *firstPointer_) {
        hovering_ = true;
        update();
    }
}

void NavRow::leaveEvent(QEvent*)
{
    // firstPointer_ is kept, so coming back at another point hovers the row at once.
    hovering_ = false;
    update();
}

void NavRow::mousePressEvent(QMouseEvent* event)
{
    // The base method is not called, as it would ignore the press and pass it on to the parent.
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        pressPoint_ = event->position().toPoint();
    }
}

void NavRow::mouseMoveEvent(QMouseEvent* event)
{
    // While a button is held the row also gets moves from outside its own area, hence the test
    // against rect().
    if (!firstPointer_)
        firstPointer_ = event->globalPosition();
    else if (!hovering_ && event->globalPosition() != *firstPointer_ && rect().contains(event->position().toPoint())) {
        hovering_ = true;
        update();
    }
    if (!pressed_ || !dragData || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag starts, so that neither a later move starts a second drag nor a
    // release counts as a click.
    pressed_ = false;
    QMimeData* data = dragData();
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // Blocks in its own event loop until the drag ends. The sidebar can be rebuilt in that time,
    // so nothing after this call should count on the row.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void NavRow::mouseReleaseEvent(QMouseEvent* event)
{
    // The press is used up whatever happens next. A click needs the left button pressed and
    // released on this row; letting go outside cancels it.
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (event->button() != Qt::LeftButton || !wasPressed || !rect().contains(event->position().toPoint()))
        return;
    // The action may rebuild the sidebar; it does so on a later turn.
    click(event->position().toPoint());
}

void NavRow::contextMenuEvent(QContextMenuEvent* event)
{
    if (!fillMenu)
        return;
    QMenu menu(this);
    fillMenu(menu);
    if (menu.isEmpty())
        return;
    QPointer<NavRow> self(this);
    menu.exec(event->globalPos());
}

void NavRow::dragEnterEvent(QDragEnterEvent* event)
{
    sidebarDragEnter(drop, event);
    // The highlight follows the answer just given, so a refused drag leaves the row unlit.
    dropHighlight_ = event->isAccepted();
    update();
}

void NavRow::dragMoveEvent(QDragMoveEvent* event)
{
    // Judged again while the drag moves over the row, which keeps the proposed action up to date.
    sidebarDragEnter(drop, event);
}

void NavRow::dragLeaveEvent(QDragLeaveEvent*)
{
    dropHighlight_ = false;
    update();
}

void NavRow::dropEvent(QDropEvent* event)
{
    // A drop is not followed by a leave event, so the highlight has to go here.
    dropHighlight_ = false;
    update();
    sidebarDrop(drop, event);
}

// -- SidebarHeader

SidebarHeader::SidebarHeader(const QString& title, QWidget* parent)
    : QWidget(parent)
    , title_(title)
{
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height is taken from the font once, when the header is made.
    setFixedHeight(sizeHint().height());
}

QSize SidebarHeader::sizeHint() const
{
    const QFontMetrics metrics(sidebarFont(11, QFont::DemiBold));
    // The 13 added to the height are the 10 above and 3 below that paintEvent keeps free.
    return {metrics.horizontalAdvance(title_) + 40, metrics.height() + 13};
}

void SidebarHeader::setExpansion(bool expanded, std::function<void(bool)> flip)
{
    expanded_ = expanded;
    flip_ = std::move(flip);
    update();
}

void SidebarHeader::click()
{
    // A header without setExpansion has no value in expanded_, so clicking it does nothing.
    if (expanded_ && flip_)
        flip_(!*expanded_);
}

void SidebarHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect content = rect().adjusted(10, 10, -10, -3);
    painter.setPen(SidebarDrawing::secondaryText());
    painter.setFont(sidebarFont(11, QFont::DemiBold));
    painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft, title_);
    if (expanded_)
        drawChevron(painter, QRect(content.right() - 14, content.top(), 14, content.height()), *expanded_,
                    devicePixelRatioF());
}

void SidebarHeader::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

void SidebarHeader::dragEnterEvent(QDragEnterEvent* event)
{
    sidebarDragEnter(drop, event);
}

void SidebarHeader::dragMoveEvent(QDragMoveEvent* event)
{
    sidebarDragEnter(drop, event);
}

void SidebarHeader::dropEvent(QDropEvent* event)
{
    sidebarDrop(drop, event);
}

// -- SidebarSeparator

SidebarSeparator::SidebarSeparator(QWidget* parent)
    : QWidget(parent)
{
    setAcceptDrops(true);
    setFixedHeight(17);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SidebarSeparator::sizeHint() const
{
    return {40, 17};
}

void SidebarSeparator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // In a widget narrower than 20 the line gets a width of 0 instead of a negative one.
    painter.fillRect(QRect(10, 8, std::max(0, width() - 20), 1),
                     RuduzovaPalette::current().separator.resolved(RuduzovaPalette::drawsDark()));
}

void SidebarSeparator::dragEnterEvent(QDragEnterEvent* event)
{
    sidebarDragEnter(drop, event);
}

void SidebarSeparator::dragMoveEvent(QDragMoveEvent* event)
{
    sidebarDragEnter(drop, event);
}

void SidebarSeparator::dropEvent(QDropEvent* event)
{
    sidebarDrop(drop, event);
}
