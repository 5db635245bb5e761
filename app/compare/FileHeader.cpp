/*
 * Shows the state of one side of a text compare and passes the clicks on its buttons to the shared
 * model. The constructor builds the row, connects the model's changed signal to refresh and then
 * calls refresh once, so the header is filled before the first change arrives. refresh keeps the
 * whole path in fullPath_, and elidePath cuts the shown text from it, so a resize needs no look at
 * the model. The model is not owned here, and refresh does nothing once it is gone.
 */
#include "FileHeader.h"

#include "app/localization/Localization.h"
#include "app/looks/OneLineText.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

using namespace Qt::StringLiterals;
using Side = TextCompareModel::Side;

FileHeader::FileHeader(TextCompareModel* model, Side side, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , side_(side)
{
    setObjectName(side == Side::left ? u"leftHeader"_s : u"rightHeader"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    state_ = new QLabel;
    state_->setObjectName(u"state"_s);
    path_ = new QLabel;
    path_->setObjectName(u"path"_s);
    path_->setFont(systemFont(11));
    // With no minimum width and the Ignored policy the layout may make the label narrower than its
    // text. Otherwise a long path would claim its full width and crowd the buttons.
    path_->setMinimumWidth(0);
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    format_ = new QLabel;
    format_->setObjectName(u"format"_s);
    format_->setFont(systemFont(11));
    choose_ = new QToolButton;
    choose_->setObjectName(u"choose"_s);
    choose_->setAutoRaise(true);
    choose_->setIcon(SymbolImage::icon(u"folder"_s));
    choose_->setToolTip(side == Side::left ? localized(u"Choose another file for the left side"_s)
                                           : localized(u"Choose another file for the right side"_s));
    save_ = new QToolButton;
    save_->setObjectName(u"save"_s);
    save_->setAutoRaise(true);
    save_->setText(localized(u"Save"_s));
    save_->setFont(systemFont(11));
    row->addWidget(state_);
    row->addWidget(path_, 1);
    row->addSpacing(4);
    row->addWidget(format_);
    row->addWidget(choose_);
    row->addWidget(save_);

    // The guarded pointer turns a click into nothing when the model has been deleted before the
    // header.
    QPointer<TextCompareModel> target(model);
    connect(choose_, &QToolButton::clicked, this, [target, side] {
        if (target)
            target->chooseFile(side);
    });
    connect(save_, &QToolButton::clicked, this, [target, side] {
        if (target)
            target->save(side);
    });
    connect(model, &TextCompareModel::changed, this, &FileHeader::refresh);
    refresh();
}

void FileHeader::refresh()
{
    if (!model_)
        return;
    const TextCompareModel::File& file = model_->file(side_);
    const bool dark = RuduzovaPalette::drawsDark();
    const bool unchanged = !file.hasUnsavedChanges();
    const QColor secondary = PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(dark);
    const QColor orange = PaletteColor::system(PaletteColor::Role::orange).resolved(dark);
    // The tint is fixed in the pixmap, so a switch between light and dark shows here with the next
    // refresh.
    state_->setPixmap(QPixmap::fromImage(SymbolImage::tinted(unchanged ? u"doc.text"_s : u"circle.fill"_s,
                                                             QSize(10, 10), unchanged ? secondary : orange)));
    state_->setToolTip({});
    // Must be set before elidePath, which reads it. A URL that is not a local file is shown as its
    // whole text.
    fullPath_ = file.url.isLocalFile() ? file.url.toLocalFile() : file.url.toString();
    path_->setToolTip(fullPath_);
    elidePath();
    format_->setText(TextDocument::displayName(file.document.encoding) + u" · "_s
                     + TextDocument::displayName(file.document.lineEnding));
    QPalette formatPalette = format_->palette();
    formatPalette.setColor(QPalette::WindowText, secondary);
    format_->setPalette(formatPalette);
    save_->setEnabled(!unchanged || model_->hasPendingEdit());
}

void FileHeader::elidePath()
{
    path_->setText(
        path_->fontMetrics().elidedText(oneLineText(fullPath_), Qt::ElideLeft, std::max(path_->width(), 0)));
}

void FileHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Cuts again from the whole path, not from the shown text, so the hidden part comes back when
    // the header grows.
    elidePath();
}
