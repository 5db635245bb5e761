#pragma once
// Draws a file row of the duplicates list: the mark, the icon and the name
// on the first line, the folder it is in (home as "~", shortened in the
// middle, smaller and in the secondary colour) on the second. Rows without
// a folder (the section titles) are drawn as usual. GUI thread only.

#include <QStyledItemDelegate>

class DuplicateRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The role that holds a file row's folder text.
    static constexpr int folderRole = Qt::UserRole + 2;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
