#pragma once
// The strip between the tab strip and the panes, for the focused pane: the
// row that tells where its active tab is (the network row, a terminal's
// row, a server's row, or the folder's address row), a separator line, the
// command bar and a second line. The row is chosen again whenever the
// window's network, terminal or server state or the pane's active tab
// changes; the command bar follows the active tab.
//
// When the user is done with the address row (a typed path opened, Escape
// in the address or the search field, a server row's field closed),
// returnFocus hands the keys back to the pane's list.
//
// Main thread only.

#include <QPointer>
#include <QWidget>

#include <functional>

#include "app/window/CommandBar.h"
class NetworkAddressRow;
class PaneTabs;
class QVBoxLayout;
class RuduzovaModel;

class PaneChrome final : public QWidget {
    Q_OBJECT
public:
    PaneChrome(RuduzovaModel* model, int paneIndex, PaneTabs* tabs, QWidget* parent = nullptr);

    int paneIndex() const { return paneIndex_; }
    std::function<void()> returnFocus;
    // The location row on screen.
    QWidget* locationRow() const { return row_; }
    CommandBarButtons* commandBar() const { return commandBar_; }

    // The row's content: the network row, a terminal or server row, or the
    // folder's address row.
    enum class RowKind { network, terminal, remote, folder };
    RowKind rowKind() const { return rowKind_; }

private:
    void showRow();
    void showCommandBar();
    // Edit Address over the network location: a field for a typed path in
    // place of the row's title; a folder typed there leaves the network.
    void editNetworkLocation(NetworkAddressRow& row);

    QPointer<RuduzovaModel> model_;
    int paneIndex_ = 0;
    QPointer<PaneTabs> tabs_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* rowHost_ = nullptr;
    QVBoxLayout* rowLayout_ = nullptr;
    QPointer<QWidget> row_;
    RowKind rowKind_ = RowKind::folder;
    const void* rowIdentity_ = nullptr;
    QWidget* commandBarHost_ = nullptr;
    QVBoxLayout* commandBarLayout_ = nullptr;
    QPointer<CommandBarButtons> commandBar_;
};
