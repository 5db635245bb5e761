/*
 * Stacks the toolbar, the two panel hosts, the command line and the key bar in one column around a
 * shared window model. Focus goes through focusPanel, which sets the model's active pane and then
 * hands the side's host a raised request number. The first show divides the splitter and only then
 * picks the side to focus. install() registers the maker through which the themed window view can
 * build this one.
 */
#include "CommanderView.h"

#include "app/commander/CommanderCommandLine.h"
#include "app/commander/CommanderPanelHost.h"
#include "app/commander/CommanderToolbar.h"
#include "app/commander/FunctionKeyBar.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/window/ThemedRuduzovaView.h"

#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>

void CommanderView::install()
{
    ThemedRuduzovaView::contentMakers().commander = [](RuduzovaModel* model, QWidget* parent) -> QWidget* {
        return new CommanderView(model, parent);
    };
}

CommanderView::CommanderView(RuduzovaModel* model, QWidget* parent) : QWidget(parent), model_(model)
{
    setMinimumSize(760, 440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = new CommanderToolbar(model, this);
    auto* separator = new QWidget(this);
    separator->setFixedHeight(1);
    separator->setAutoFillBackground(true);
    QPalette line = separator->palette();
    line.setColor(QPalette::Window, RuduzovaPalette::current().separator.resolved(RuduzovaPalette::drawsDark()));
    separator->setPalette(line);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    auto focus = [this](int side) { focusPanel(side); };
    for (int side : {0, 1}) {
        hosts_[size_t(side)] = new CommanderPanelHost(model, side, focus, splitter_);
        splitter_->addWidget(hosts_[size_t(side)]);
        splitter_->setStretchFactor(side, 1);
    }
    commandLine_ = new CommanderCommandLine(model, this);
    functionKeys_ = new FunctionKeyBar(model, this);
    column->addWidget(toolbar_);
    column->addWidget(separator);
    column->addWidget(splitter_, 1);
    column->addWidget(commandLine_);
    column->addWidget(functionKeys_);
}

void CommanderView::focusPanel(int side)
{
    if (!model_ || side < 0 || side > 1)
        return;
    model_->setActivePaneIndex(side);
    // The number rises with each request, so two requests in a row for the left side give 1 and 2
    // and can be told apart, though the side is the same.
    ++focusRequests_[size_t(side)];
    hosts_[size_t(side)]->setFocusRequest(focusRequests_[size_t(side)]);
}

void CommanderView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Later shows skip this, so they keep the splitter where the user dragged it.
    if (!appeared_) {
        appeared_ = true;
        // A splitter 1000 wide gives 500 to each side. Below 600 both ask for 300, and since the
        // two sizes are equal, QSplitter still shares its real width evenly.
        const int half = std::max(splitter_->width() / 2, 300);
        splitter_->setSizes({half, half});
        viewDidAppear();
    }
}

void CommanderView::viewDidAppear()
{
    if (!model_)
        return;
    // focusPanel ignores a side above 1, so an index of 3 left as it is would give neither panel
    // the focus.
    if (model_->activePaneIndex() >= 2 || model_->activePaneIndex() < 0)
        model_->setActivePaneIndex(0);
    focusPanel(model_->activePaneIndex());
}

void CommanderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), RuduzovaPalette::current().surface.resolved(RuduzovaPalette::drawsDark()));
}
