/*
 * Lays out one item when constructed, from a copy of it, and has no way to switch to another, so a
 * different item needs a new ColumnPreview. The thumbnail alone can change later: the callback
 * handed to picture_ repaints the small widget that draws it. The name, date and detail texts come
 * from static functions that need no preview to exist.
 */
#include "ColumnPreview.h"

#include "app/localization/Localization.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ChromeColors.h"
#include "core/localization/ByteCount.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

class ColumnPreviewPicture : public QWidget {
public:
    ColumnPreviewPicture(const ThumbnailIcon& picture, QWidget* parent) : QWidget(parent), picture_(picture)
    {
        setFixedSize(ColumnPreview::pictureSize, ColumnPreview::pictureSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        picture_.paint(painter, QRectF(rect()));
    }

private:
    // Borrowed from the parent ColumnPreview rather than copied, so each paint draws whatever the
    // thumbnail holds at that moment.
    const ThumbnailIcon& picture_;
};

QLabel* columnPreviewLabel(const QString& text, const QFont& font, int lines, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    // Text that wraps past this many lines is cut off with no ellipsis, which is why nameText
    // shortens the name beforehand.
    label->setMaximumHeight(QFontMetrics(font).lineSpacing() * lines);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

ColumnPreview::ColumnPreview(const FileItem& item, QWidget* parent)
    : QWidget(parent), item_(item), picture_(pictureSize, [this] {
          if (pictureView_)
              pictureView_->update();
      })
{
    setFixedWidth(previewWidth);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(10);
    pictureView_ = new ColumnPreviewPicture(picture_, this);
    stack->addWidget(pictureView_, 0, Qt::AlignHCenter);
    // Comes after pictureView_ is set, because the callback skips the repaint while there is no
    // view.
    picture_.show(item);
    const QFont nameFont = systemFont(13, QFont::DemiBold);
    // The 32 is the layout's 16 margin on both sides, so the name is broken at 260 - 32 = 228, the
    // room the label has.
    name_ = columnPreviewLabel(nameText(item.name, nameFont, previewWidth - 32), nameFont, 3, this);
    name_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    stack->addWidget(name_);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(4);
    const QFont font = systemFont(11);
    for (const auto& [label, value] : details(item)) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        QLabel* title = columnPreviewLabel(label, font, 2, this);
        title->setFixedWidth(labelWidth);
        title->setAlignment(Qt::AlignRight | Qt::AlignTop);
        ChromeColors::setTextColor(title, ChromeColors::secondary(palette()));
        row->addWidget(title, 0, Qt::AlignTop);
        QLabel* shown = columnPreviewLabel(value, font, 2, this);
        shown->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(shown, 1, Qt::AlignTop);
        rows->addLayout(row);
    }
    stack->addLayout(rows);
    stack->addStretch(1);
}

QString ColumnPreview::nameText(const QString& name, const QFont& font, int width)
{
    // Wrapped as the label wraps; what a fourth line would hold is cut, with an ellipsis.
    QTextLayout layout(name, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(name.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    if (lines.size() <= 3)
        return name;
    const QString third = lines.at(2) + lines.mid(3).join(QString());
    const QString cut = QFontMetrics(font).elidedText(third.trimmed(), Qt::ElideRight, width);
    // Explicit breaks keep the label to the lines measured here; trimming drops the spaces left at
    // the wrap points.
    return lines.at(0).trimmed() + u'\n' + lines.at(1).trimmed() + u'\n' + cut;
}

QString ColumnPreview::dateText(const QDateTime& date)
{
    const QLocale locale = QLocale::system();
    // The locale's short date with the month abbreviated and the year in full.
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // Each run of a letter is replaced whole while order and separators stay the locale's:
    // dd.MM.yy becomes d.MMM.yyyy.
    format.replace(QRegularExpression(u"M+"_s), u"MMM"_s);
    format.replace(QRegularExpression(u"y+"_s), u"yyyy"_s);
    format.replace(QRegularExpression(u"d+"_s), u"d"_s);
    // Converted before it is split, so day and time belong to the same zone even when the
    // conversion crosses midnight.
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), format) + u' ' + locale.toString(local.time(), QLocale::ShortFormat);
}

QList<QPair<QString, QString>> ColumnPreview::details(const FileItem& item)
{
    QList<QPair<QString, QString>> rows;
    if (item.typeDescription)
        rows.append({localized(u"Kind"_s), *item.typeDescription});
    // Tests for presence, not value, so an empty file still gets a Size row with zero bytes.
    if (item.byteSize)
        rows.append({localized(u"Size"_s), ByteCount::fileStyle(*item.byteSize)});
    if (item.modifiedAt)
        rows.append({localized(u"Date Modified"_s), dateText(*item.modifiedAt)});
    return rows;
}
