/*
 * Builds the widgets that task windows put together and handles their folder question and sheet
 * closing. A window makes a RowList once, then replaces its rows through refill, which clears the
 * old ones and appends the new ones above a stretch that stays last in the layout. Rows and sheets
 * are hidden at once but deleted through the event loop, because the call may come from a signal
 * of a widget inside them.
 */
#include "ToolWindowKit.h"

#include "app/looks/FolderChooserDialog.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/looks/SymbolImage.h"
#include "core/platform/JsonStore.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ToolWindowKit {

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    // Sets the role for the active, inactive and disabled groups alike, so a disabled label keeps
    // this colour too.
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QLabel* line(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (color.isValid())
        setTextColor(label, color);
    return label;
}

MiddleElidedLabel* nameLine(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new MiddleElidedLabel(QString(), parent);
    label->setFont(font);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    label->setFullText(text);
    if (color.isValid())
        setTextColor(label, color);
    return label;
}

void setNamingText(QLabel* label, int width, const QString& name,
                   const std::function<QString(const QString& name)>& sentence)
{
    const QFontMetrics metrics(label->font());
    // Room for the name and the quotes around it.
    const QString shown = MiddleElidedLabel::elided(metrics, name, width - metrics.horizontalAdvance(u"“”"_s));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(sentence(shown));
    // The tooltip is emptied when the name fits, which also removes one left by an earlier, longer
    // name on the same label.
    label->setToolTip(shown == name ? QString() : sentence(name));
}

QLabel* emptyText(const QString& text, const QColor& color, QWidget* parent)
{
    QLabel* label = line(text, systemFont(13), color, parent);
    label->setObjectName(u"emptyText"_s);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

RowList RowList::make(QWidget* parent, int verticalMargin)
{
    RowList made;
    made.scroll = new QScrollArea(parent);
    made.scroll->setWidgetResizable(true);
    made.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    made.list = new QWidget(made.scroll);
    made.layout = new QVBoxLayout(made.list);
    made.layout->setContentsMargins(8, verticalMargin, 8, verticalMargin);
    made.layout->setSpacing(0);
    // append() relies on this stretch being the last item of the layout.
    made.layout->addStretch(1);
    made.scroll->setWidget(made.list);
    return made;
}

QList<QWidget*> RowList::rows() const
{
    QList<QWidget*> out;
    // The stretch has no widget and is left out.
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* row = layout->itemAt(i)->widget())
            out.append(row);
    return out;
}

void RowList::clear() const
{
    // rows() returns a list of its own, so taking items out of the layout does not disturb the
    // loop.
    for (QWidget* row : rows()) {
        layout->removeWidget(row);
        // Until the deferred deletion the row is still a child of the list and would be painted
        // over the new rows.
        row->hide();
        row->deleteLater();
    }
}

void RowList::append(QWidget* row) const
{
    // Inserts just before the stretch: with three rows the count is 4 and the new row goes in at
    // index 3.
    layout->insertWidget(layout->count() - 1, row);
}

Row row(QWidget* list, const QUuid& id)
{
    Row made;
    made.widget = new QWidget(list);
    made.widget->setObjectName(u"row-"_s + JsonStore::uuidText(id));
    made.line = new QHBoxLayout(made.widget);
    made.line->setContentsMargins(0, 4, 0, 4);
    made.line->setSpacing(10);
    return made;
}

QWidget* busyIndicator(int width, QWidget* parent)
{
    auto* busy = new QProgressBar(parent);
    busy->setObjectName(u"busy"_s);
    // An empty range makes QProgressBar show activity without a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(width, 6);
    return busy;
}

QToolButton* menuButton(const QString& objectName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIcon(SymbolImage::icon(u"ellipsis.circle"_s));
    button->setPopupMode(QToolButton::InstantPopup);
    return button;
}

QString chooserFolder(const QString& near)
{
    if (!near.isEmpty()) {
        // Climbs one level at a time: for /a/b/c with only /a present it tries /a/b/c, /a/b and
        // then /a. The root is its own parent, which ends the loop.
        for (QString folder = QDir::cleanPath(QDir(near).absolutePath());;) {
            if (QFileInfo(folder).isDir())
                return folder;
            const QString parent = QFileInfo(folder).path();
            if (parent == folder)
                break;
            folder = parent;
        }
    }
    return QDir::homePath();
}

std::optional<QString> askForFolder(QWidget* owner, const QString& title, const QString& near)
{
    FolderChooserDialog dialog(owner, title, near);
    const std::optional<QUrl> folder = dialog.choose();
    return folder ? std::optional<QString>(folder->toLocalFile()) : std::nullopt;
}

void dismissSheet(QPointer<QDialog>& sheet)
{
    if (QDialog* shown = sheet) {
        // Cleared before hide(), so code that runs because the sheet closes already finds no
        // sheet; `shown` keeps the address for the two calls below.
        sheet = nullptr;
        shown->hide();
        shown->deleteLater();
    }
}

} // namespace ToolWindowKit
