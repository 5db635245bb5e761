/*
 * Paints rows that carry a folder text as two lines and leaves the others to the base class.
 * paint() has the style draw the item without its text, then sets name and folder into the text
 * area the style named. sizeHint() reserves height for the same two lines, so fonts and gap must
 * be changed in both.
 */
#include "DuplicateRowDelegate.h"

#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

void DuplicateRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString folder = index.data(folderRole).toString();
    if (folder.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Asked for while opt still holds the text, as the style may size the area by it.
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    const QString name = opt.text;
    // Background, mark and icon as usual; the two lines of text by hand.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QFont folderFont = systemFont(10);
    const QFontMetrics nameMetrics(opt.font), folderMetrics(folderFont);
    // Centres both lines and a one-pixel gap: for a height of 40 and lines of 15 and 12, (40 - 15
    // - 1 - 12) / 2 starts the name 6 pixels down.
    const int top = textRect.top() + (textRect.height() - nameMetrics.height() - 1 - folderMetrics.height()) / 2;
    const QRect nameRect(textRect.left() + 2, top, textRect.width() - 4, nameMetrics.height());
    // QRect::bottom() is the last row inside the rectangle, so + 2 leaves one row free.
    const QRect folderRect(nameRect.left(), nameRect.bottom() + 2, nameRect.width(), folderMetrics.height());
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(QPalette::Text));
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, nameMetrics.elidedText(name, Qt::ElideRight, nameRect.width()));
    painter->setFont(folderFont);
    painter->setPen(PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(RuduzovaPalette::drawsDark()));
    painter->drawText(folderRect, Qt::AlignLeft | Qt::AlignVCenter,
                      folderMetrics.elidedText(folder, Qt::ElideMiddle, folderRect.width()));
    painter->restore();
}

QSize DuplicateRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // With lines of 15 and 12 pixels this asks for 15 + 1 + 12 + 6 = 34, unless the base hint is
    // taller.
    if (!index.data(folderRole).toString().isEmpty())
        size.setHeight(std::max(size.height(), option.fontMetrics.height() + 1 + QFontMetrics(systemFont(10)).height() + 6));
    return size;
}
