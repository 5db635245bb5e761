/*
 * Lays out a row of buttons from a table and sends their clicks to the window model, together with
 * the pane that is active at that moment. The entry without a command closes the window instead.
 * Only clicks are handled here; the key names are just handed to the buttons, and no shortcut is
 * bound.
 */
#include "FunctionKeyBar.h"

#include "app/explorer/RuduzovaModel.h"
#include "app/localization/Localization.h"
#include "app/looks/RuduzovaPalette.h"

#include <QHBoxLayout>
#include <QPainter>

#include <array>

using namespace Qt::StringLiterals;

FunctionKeyBar::FunctionKeyBar(RuduzovaModel* model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    const std::array<std::tuple<QString, QString, std::optional<PanelCommand>>, 7> keys{{
        {u"F3"_s, u"View"_s, PanelCommand::view},
        {u"F4"_s, u"Edit"_s, PanelCommand::edit},
        {u"F5"_s, u"Copy"_s, PanelCommand::copy},
        {u"F6"_s, u"Move"_s, PanelCommand::move},
        {u"F7"_s, u"NewFolder"_s, PanelCommand::newFolder},
        {u"F8"_s, u"Delete"_s, PanelCommand::trash},
        {u"Ctrl+W"_s, u"Exit"_s, std::nullopt},
    }};
    for (const auto& [key, label, command] : keys) {
        auto* button = new FunctionKeyButton(key, localized(label), this);
        // The command is copied into the callback, because the table ends with the constructor.
        if (command)
            connect(button, &QAbstractButton::clicked, this, [this, command] { press(*command); });
        else
            connect(button, &QAbstractButton::clicked, this, [this] { window()->close(); });
        row->addWidget(button, 1);
        buttons_.append(button);
    }
}

void FunctionKeyBar::press(PanelCommand command)
{
    if (model_)
        model_->performFunctionKey(command, model_->activePaneIndex());
}

void FunctionKeyBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), verticalGradient(RuduzovaPalette::current().commandBar, RuduzovaPalette::drawsDark()));
}
