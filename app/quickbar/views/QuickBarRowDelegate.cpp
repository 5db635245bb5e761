/*
 * Measures and paints list rows from data the rows model has prepared. headerHeight and rowHeight
 * give the two parts of a row's height; sizeHint adds them for the view, and layout() splits the
 * resulting rectangle again, so both have to rest on the same numbers. paint() then draws the
 * parts where layout() put them. Whether a row is selected comes from the model's selectedRole,
 * not from the view's own selection state.
 */
#include "QuickBarRowDelegate.h"

#include "QuickBarRowsModel.h"
#include "app/looks/OneLineText.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

QFont rowTitleFont()
{
    return systemFont(14, QFont::Medium);
}
QFont rowSmallFont()
{
    return systemFont(11);
}
QFont rowHeaderFont()
{
    return systemFont(11, QFont::DemiBold);
}

QColor rowRoleColor(PaletteColor::Role role, double alpha = -1)
{
    // Resolved on each call instead of being cached, so a change between light and dark shows at
    // the next paint.
    return PaletteColor::system(role, alpha).resolved(RuduzovaPalette::drawsDark());
}

} // namespace

int QuickBarRowDelegate::headerHeight(const QModelIndex& index)
{
    if (index.data(QuickBarRowsModel::sectionTitleRole).toString().isEmpty())
        return 0;
    // With a header font 14 px high, the first row gets 4 + 14 + 2 = 20 and a later section 10 +
    // 14 + 2 = 26.
    return (index.row() == 0 ? firstHeaderGap : headerGap) + QFontMetrics(rowHeaderFont()).height() + headerBottom;
}

int QuickBarRowDelegate::rowHeight()
{
    const int texts = QFontMetrics(rowTitleFont()).height() + 2 + QFontMetrics(rowSmallFont()).height();
    // The taller of icon and text block decides: font heights of 17 and 14 give 17 + 2 + 14 = 33,
    // more than 28, so 6 + 33 + 6 = 45. A row without a subtitle is as high as the others.
    return 6 + std::max(iconSide, texts) + 6;
}

QSize QuickBarRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // An option without a rectangle gets the panel's fixed width.
    return {option.rect.width() > 0 ? option.rect.width() : 680, headerHeight(index) + rowHeight()};
}

QuickBarRowDelegate::RowLayout QuickBarRowDelegate::layout(const QRect& rect, const QModelIndex& index)
{
    const auto content = index.data(QuickBarRowsModel::contentRole).value<QuickBarRowsModel::RowContent>();
    RowLayout layout;
    QRect area = rect;
    if (const int header = headerHeight(index); header > 0) {
        const int gap = index.row() == 0 ? firstHeaderGap : headerGap;
        // The 18 px on the left are the highlight's inset of 6 plus its padding of 12, so the
        // header lines up with the icons. What remains of the height is the font's own.
        layout.header = QRect(area.left() + 18, area.top() + gap, area.width() - 36, header - gap - headerBottom);
        area.setTop(area.top() + header);
    }
    layout.highlight = area.adjusted(inset, 0, -inset, 0);
    const QRect inner = layout.highlight.adjusted(12, 6, -12, -6);
    // QRect's centre rounds down, and the + 1 makes up for it: in a 28 px area from 0 the centre
    // is 13, and 13 - 14 + 1 = 0.
    layout.icon = QRect(inner.left(), inner.center().y() - iconSide / 2 + 1, iconSide, iconSide);
    layout.iconOpacity = content.faded ? 0.4 : 1.0;

    const QFontMetrics smallMetrics(rowSmallFont());
    int textRight = inner.right();
    if (content.trailingText) {
        const int width = smallMetrics.horizontalAdvance(*content.trailingText) + 1;
        layout.trailing = QRect(inner.right() + 1 - width, inner.top(), width, inner.height());
        // right() is the last pixel inside, hence the ones. With inner.right() at 661 and a width
        // of 100, trailing starts at 562 and the texts end at 553, which leaves 8 px between them.
        textRight = layout.trailing.left() - 8 - 1;
    }
    const QFontMetrics titleMetrics(rowTitleFont());
    const int textLeft = layout.icon.right() + 1 + 10;
    // A long trailing text could push the right end past the left; the width then stays at 0.
    const int textWidth = std::max(0, textRight - textLeft + 1);
    const int block = titleMetrics.height() + 2 + smallMetrics.height();
    const int top = inner.center().y() - block / 2 + 1;
    layout.title = QRect(textLeft, top, textWidth, titleMetrics.height());
    layout.subtitle = QRect(textLeft, top + titleMetrics.height() + 2, textWidth, smallMetrics.height());
    layout.shownTitle = titleMetrics.elidedText(oneLineText(content.title), Qt::ElideRight, textWidth);
    // Cutting a path at its head keeps the innermost folder readable; other subtitles are cut at
    // the end.
    layout.shownSubtitle = smallMetrics.elidedText(
        oneLineText(content.subtitle), content.elideSubtitleAtHead ? Qt::ElideLeft : Qt::ElideRight, textWidth);
    return layout;
}

void QuickBarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto content = index.data(QuickBarRowsModel::contentRole).value<QuickBarRowsModel::RowContent>();
    const bool selected = index.data(QuickBarRowsModel::selectedRole).toBool();
    const QColor secondary = rowRoleColor(PaletteColor::Role::secondaryLabel);
    const RowLayout parts = layout(option.rect, index);

    // The view uses one painter for its rows, so pen, font, opacity and hints are restored at the
    // end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!parts.header.isEmpty()) {
        const QFontMetrics metrics(rowHeaderFont());
        painter->setFont(rowHeaderFont());
        painter->setPen(secondary);
        painter->drawText(parts.header, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data(QuickBarRowsModel::sectionTitleRole).toString(),
                                             Qt::ElideRight, parts.header.width()));
    }
    // Filled before the icon and the texts, which are drawn over it.
    if (selected) {
        QPainterPath path;
        path.addRoundedRect(QRectF(parts.highlight), 6, 6);
        painter->fillPath(path, rowRoleColor(PaletteColor::Role::accent));
    }
    const QColor foreground = selected ? QColor(Qt::white) : rowRoleColor(PaletteColor::Role::label);
    const QColor small = selected ? QColor(255, 255, 255, int(0.85 * 255)) : secondary;

    if (!content.icon.isNull()) {
        painter->setOpacity(parts.iconOpacity);
        content.icon.paint(painter, parts.icon);
        // Put back at once, so a faded hit's texts keep their full strength.
        painter->setOpacity(1.0);
    } else if (!content.symbol.isEmpty()) {
        const int side = 16;
        const qreal ratio = painter->device()->devicePixelRatioF();
        // Rendered in device pixels and drawn into 16 logical ones: at a ratio of 2 the image is
        // 32 × 32 and stays sharp.
        const QImage image = SymbolImage::tinted(content.symbol, QSize(side, side) * ratio, foreground);
        // In an icon area from 0 to 27 the centre is 13, so the symbol starts at 13 - 7 = 6 and
        // leaves 6 px on either side.
        painter->drawImage(QRect(parts.icon.center() - QPoint(side / 2 - 1, side / 2 - 1), QSize(side, side)), image);
    }
    painter->setFont(rowSmallFont());
    painter->setPen(small);
    if (content.trailingText)
        painter->drawText(parts.trailing, Qt::AlignRight | Qt::AlignVCenter, *content.trailingText);
    if (!parts.shownSubtitle.isEmpty())
        painter->drawText(parts.subtitle, Qt::AlignLeft | Qt::AlignVCenter, parts.shownSubtitle);
    painter->setFont(rowTitleFont());
    painter->setPen(foreground);
    painter->drawText(parts.title, Qt::AlignLeft | Qt::AlignVCenter, parts.shownTitle);
    painter->restore();
}
