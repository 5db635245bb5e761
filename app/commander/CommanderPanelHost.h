#pragma once
// One side of the two-panel layout: the side's tab strip (only from two tabs
// on) over the panel of its active tab. Showing another tab makes a new
// panel with a fresh cursor and type-ahead; the old one goes on a later
// turn, since the change may come from inside it.

#include "CommanderPanel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class CommanderTabs;
class RuduzovaModel;
class QVBoxLayout;

class CommanderPanelHost : public QWidget {
    Q_OBJECT
public:
    CommanderPanelHost(RuduzovaModel* model, int paneIndex, std::function<void(int)> focus, QWidget* parent = nullptr);

    CommanderPanel* panel() const { return panel_; }
    CommanderTabs* tabStrip() const { return tabs_; }
    int paneIndex() const { return paneIndex_; }
    void setFocusRequest(int request);

private:
    void showActiveTab();
    void updateStrip();

    QPointer<RuduzovaModel> model_;
    int paneIndex_ = 0;
    std::function<void(int)> focus_;
    int focusRequest_ = 0;
    QVBoxLayout* layout_ = nullptr;
    CommanderTabs* tabs_ = nullptr;
    QPointer<CommanderPanel> panel_;
};
