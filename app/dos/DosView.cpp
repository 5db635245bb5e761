/*
 * Keeps a DosScreen in a margin-free layout and replaces it when the first pane's active tab is a
 * different one. The constructor and the tab signal both go through showActiveTab(), so the first
 * screen is made the same way as later ones.
 */
#include "DosView.h"

#include "app/dos/DosScreen.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/looks/ChromeColors.h"
#include "app/window/ThemedRuduzovaView.h"

#include <QVBoxLayout>

void DosView::install()
{
    ThemedRuduzovaView::contentMakers().dos = [](RuduzovaModel* model, QWidget* parent) -> QWidget* {
        return new DosView(model, parent);
    };
}

DosView::DosView(RuduzovaModel* model, QWidget* parent) : QWidget(parent), model_(model), layout_(new QVBoxLayout(this))
{
    setMinimumSize(760, 440);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    if (model_)
        connect(&model_->pane(0), &PaneTabs::activeIDChanged, this, &DosView::showActiveTab);
    showActiveTab();
}

DosScreen* DosView::screen() const
{
    return screen_;
}

void DosView::showActiveTab()
{
    if (!model_)
        return;
    PaneModel* pane = &model_->pane(0).active();
    // A screen already on this pane stays, so its cursor and open question survive a repeated
    // call.
    if (screen_ && screen_->pane() == pane)
        return;
    if (screen_) // the change may come from inside the old screen: it goes on a later turn
        ChromeColors::retire(screen_);
    screen_ = new DosScreen(model_, pane, this);
    layout_->addWidget(screen_, 1);
    if (isVisible())
        screen_->show();
}
