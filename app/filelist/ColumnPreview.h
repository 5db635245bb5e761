#pragma once
// The last column of the column browser when the one selected item is not a
// folder: 260 wide, with the item's thumbnail (or icon) at 128, its name in
// the 13-point semibold font on at most three centred lines, and the rows
// "Kind", "Size" and "Date Modified", each only when the item has a value for
// it (labels right-aligned in a 70-wide column, values on at most two lines).
// Sizes read like the details table's, dates in the medium date and short
// time style of the user's locale. No background of its own; takes no clicks.

#include "app/filelist/ThumbnailIcon.h"
#include "core/filemodel/FileItem.h"

#include <QFont>
#include <QPair>
#include <QWidget>

class QLabel;

class ColumnPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int previewWidth = 260;
    static constexpr int pictureSize = 128;
    static constexpr int labelWidth = 70;

    explicit ColumnPreview(const FileItem& item, QWidget* parent = nullptr);

    const FileItem& item() const { return item_; }
    const ThumbnailIcon& picture() const { return picture_; }
    QLabel* nameLabel() const { return name_; }

    // The detail rows shown, label and value, in order.
    static QList<QPair<QString, QString>> details(const FileItem& item);
    static QString dateText(const QDateTime& date);
    // The name as shown in `width`: at most three lines, the rest cut with an ellipsis.
    static QString nameText(const QString& name, const QFont& font, int width);

private:
    FileItem item_;
    ThumbnailIcon picture_;
    QLabel* name_ = nullptr;
    QWidget* pictureView_ = nullptr;
};
