/*
 * Shows one recipe's log in a read-only area and keeps it current. The constructor builds the
 * widgets, connects the model's logsChanged signal to refresh and calls refresh once for the first
 * text. Each refresh looks the log up again by recipe id. The button and Escape both end in
 * reject.
 */
#include "DeployLogView.h"

#include "app/localization/Localization.h"
#include "app/looks/PlainTextArea.h"
#include "app/looks/SymbolImage.h"
#include "core/localization/TextFormat.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

DeployLogView::DeployLogView(Deploys& model, const DeployRecipe& recipe, std::function<void()> onClose,
                             QWidget* parent)
    : QDialog(parent), model_(&model), recipe_(recipe), onClose_(std::move(onClose))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(localized(u"Show Last Log"_s));
    setFixedSize(620, 420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);

    auto* heading = new QLabel(localizedFormat(u"Last deploy of “%@”"_s, {recipe_.name}), this);
    heading->setObjectName(u"title"_s);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(systemFont(13, QFont::Bold));
    layout->addWidget(heading);

    text_ = new PlainTextArea(this);
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    text_->setFont(mono);
    layout->addWidget(text_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    close_ = new QPushButton(localized(u"Close"_s), this);
    close_->setDefault(true);
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    connect(close_, &QPushButton::clicked, this, &DeployLogView::reject);
    connect(&model, &Deploys::logsChanged, this, &DeployLogView::refresh);
    refresh();
}

void DeployLogView::refresh()
{
    // The default iterator is never read: without a model the next line takes the placeholder
    // before comparing.
    const auto found = model_ ? model_->logs().constFind(recipe_.id) : QHash<QUuid, QString>::const_iterator{};
    const QString text = model_ && found != model_->logs().cend() ? *found : localized(u"Nothing has run yet."_s);
    // Setting equal text would still drop the reader's selection and scroll position.
    if (text_->toPlainText() == text)
        return;
    // Read before the text is replaced, which resets the bar; only a view that stood at the end
    // follows the new end.
    QScrollBar* bar = text_->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    text_->setPlainText(text);
    if (atEnd)
        bar->setValue(bar->maximum());
}

void DeployLogView::reject()
{
    // With a callback the dialog does not hide itself; closing it is left to the callback.
    if (onClose_)
        onClose_();
    else
        QDialog::reject();
}
