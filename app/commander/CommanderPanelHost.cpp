/*
 * Builds one side's tab strip and swaps in a CommanderPanel for the active pane, driven by two
 * PaneTabs signals. The constructor runs both handlers once itself, since the signals report only
 * later changes. The latest focus request is kept so that a panel made later still gets it.
 */
#include "CommanderPanelHost.h"

#include "app/commander/CommanderPanel.h"
#include "app/commander/CommanderTabs.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/looks/ChromeColors.h"

#include <QVBoxLayout>

CommanderPanelHost::CommanderPanelHost(RuduzovaModel* model, int paneIndex, std::function<void(int)> focus,
                                       QWidget* parent)
    : QWidget(parent), model_(model), paneIndex_(paneIndex), focus_(std::move(focus)), layout_(new QVBoxLayout(this))
{
    setMinimumSize(300, 200);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    PaneTabs& tabs = model->pane(paneIndex);
    tabs_ = new CommanderTabs(&tabs, [this] {
        if (focus_)
            focus_(paneIndex_);
    }, this);
    layout_->addWidget(tabs_);
    connect(&tabs, &PaneTabs::activeIDChanged, this, &CommanderPanelHost::showActiveTab);
    connect(&tabs, &PaneTabs::tabsChanged, this, &CommanderPanelHost::updateStrip);
    updateStrip();
    showActiveTab();
}

void CommanderPanelHost::updateStrip()
{
    if (model_)
        tabs_->setVisible(model_->pane(paneIndex_).tabs().size() >= 2);
}

void CommanderPanelHost::showActiveTab()
{
    if (!model_)
        return;
    PaneModel* pane = &model_->pane(paneIndex_).active();
    // When the shown panel already belongs to the active pane it stays, and with it its cursor and
    // type-ahead.
    if (panel_ && panel_->pane() == pane)
        return;
    if (panel_)
        ChromeColors::retire(panel_);
    panel_ = new CommanderPanel(model_, pane, paneIndex_, focus_, this);
    layout_->addWidget(panel_, 1);
    // Only the active side passes the kept request on; otherwise a tab change on the other side
    // would pull the keyboard focus over.
    if (focusRequest_ > 0 && model_->activePaneIndex() == paneIndex_)
        panel_->setFocusRequest(focusRequest_);
}

void CommanderPanelHost::setFocusRequest(int request)
{
    focusRequest_ = request;
    if (panel_)
        panel_->setFocusRequest(request);
}
