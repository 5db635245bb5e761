/*
 * Paints a menu button as two parts side by side, the text on the left and its own arrow on the
 * right. The size hint, textRect() and arrowRect() all take the arrow's width from arrowRoom(), so
 * the parts cannot overlap while the button has at least its hinted width.
 */
#include "TextMenuButton.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <algorithm>

TextMenuButton::TextMenuButton(const QString& text, QWidget* parent) : QToolButton(parent)
{
    setText(text);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setPopupMode(QToolButton::InstantPopup);
}

int TextMenuButton::arrowRoom() const
{
    QStyleOptionToolButton option;
    initStyleOption(&option);
    return style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this);
}

QSize TextMenuButton::sizeHint() const
{
    // The text's size with the style's margins, as any tool button, and the
    // arrow's room after it.
    const QSize text = QToolButton::sizeHint();
    return {text.width() + arrowRoom(), text.height()};
}

QSize TextMenuButton::minimumSizeHint() const
{
    return sizeHint();
}

QRect TextMenuButton::textRect() const
{
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    // With a width of 100, an arrow room of 12 and a frame of 2, the text spans x from 2 to 88.
    return QRect(0, 0, std::max(width() - arrowRoom(), 0), height()).adjusted(frame, frame, 0, -frame);
}

QRect TextMenuButton::arrowRect() const
{
    const int room = arrowRoom();
    const int side = std::max(room / 2, 5);
    const int left = std::max(width() - room, 0);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    // In that same button the arrow is 6 square and starts at 88 + (12 - 2 - 6) / 2 = 90.
    return {left + std::max((room - frame - side) / 2, 0), (height() - side) / 2, side, side};
}

void TextMenuButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The style's own arrow would go over the text: the arrow is drawn here.
    option.features &= ~QStyleOptionToolButton::HasMenu;
    // Copied while the text and icon are still set: the face is drawn without them, the label from
    // this copy.
    QStyleOptionToolButton label = option;
    option.text.clear();
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option); // the button's face
    label.rect = textRect();
    painter.drawControl(QStyle::CE_ToolButtonLabel, label);
    QStyleOption arrow = option;
    arrow.rect = arrowRect();
    painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
}
