#pragma once
// The explorer layout of a window: the tab strip of the focused pane, then
// the sidebar beside the main area. The main area holds the pane area (one
// pane, or two side by side or stacked, by the split) over the terminal
// drawer, and the details pane beside them. Two panes share the pane area
// evenly until the user drags their divider. Every piece is wired to the
// window model; the view itself keeps no state and follows the model's
// values as they change.
//
// Tab and Shift+Tab move the keyboard between the window's areas, in this
// order: the focused pane's address, the sidebar, the first pane's list and,
// in a split window, the second pane's list; from the last back to the first.
// Reaching the address makes it a field with the path selected.
//
// A pane whose active tab shows a server, a terminal or the network gets that
// view in place of its folder, made anew when what it shows changes (a
// different browser model or session). Over the network view of the
// inactive pane of a split window lies a layer that takes the first click
// and only makes the pane active.

#include "core/transfer/TransferKind.h"
#include "core/workspace/SplitMode.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <array>
#include <optional>

#include "app/window/PaneChrome.h"
#include "app/window/SearchBars.h"
class InspectorView;
class PaneView;
class QSplitter;
class QVBoxLayout;
class RuduzovaModel;
class SidebarSplit;
class TabBar;
class TerminalDrawer;

class RuduzovaView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize minimumContentSize{760, 440};
    static constexpr int minimumPaneAreaWidth = 420;
    static constexpr int inspectorMinimumWidth = 220;
    static constexpr int inspectorIdealWidth = 280;
    static constexpr int inspectorMaximumWidth = 480;

    explicit RuduzovaView(RuduzovaModel* model, QWidget* parent = nullptr);

    // At least minimumContentSize, and never less than the pieces need, so
    // that no piece is drawn over another however small the window is made.
    QSize minimumSizeHint() const override;

    TabBar* tabBar() const { return tabBar_; }
    PaneChrome* paneChrome() const { return chrome_; }
    // Null while the window has no quick-bar search.
    SearchContextBar* searchContextBar() const { return contextBar_; }
    SidebarSplit* sidebarSplit() const { return sidebarSplit_; }
    QSplitter* paneSplitter() const { return paneSplitter_; }
    PaneView* paneView(int pane) const { return panes_.at(pane); }
    // Null while the drawer is hidden.
    TerminalDrawer* drawer() const;
    // The column of the details pane (hidden while the pane is off) and the
    // details pane in it (null while off).
    QWidget* inspectorColumn() const { return inspectorColumn_; }
    InspectorView* inspector() const;
    // The focused pane: the active pane of a split window, else the first.
    int focusedPaneIndex() const;

    // The actions the view gives its pieces.
    void activatePane(int pane);
    void dropFiles(int pane, const QList<QUrl>& urls, const QUrl& destination, TransferKind kind);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;

private:
    // Gives the keys to an area of the Tab order; false when it takes none now.
    bool focusArea(int area, Qt::FocusReason reason);
    void giveInspectorIdealWidth();
    void showSplit();
    void showActivePane();
    void showSpecial(int pane);
    void showDrawer();
    void showInspector();
    void showTabBar();
    void showChrome();
    void showSearchContext();

    QPointer<RuduzovaModel> model_;
    QVBoxLayout* layout_ = nullptr;
    TabBar* tabBar_ = nullptr;
    int tabBarPane_ = -1;
    QPointer<PaneChrome> chrome_;
    QPointer<SearchContextBar> contextBar_;
    SidebarSplit* sidebarSplit_ = nullptr;
    QSplitter* mainSplitter_ = nullptr;
    QWidget* paneColumn_ = nullptr;
    QVBoxLayout* paneColumnLayout_ = nullptr;
    QSplitter* paneSplitter_ = nullptr;
    std::optional<SplitMode> shownSplit_;
    std::array<PaneView*, 2> panes_{};
    // What each pane's replacement shows: the browser model, the session,
    // the network view's window; null for a folder.
    std::array<const void*, 2> specialIdentity_{};
    std::array<bool, 2> specialIsNetwork_{};
    QPointer<TerminalDrawer> drawer_;
    const void* drawerIdentity_ = nullptr;
    QWidget* inspectorColumn_ = nullptr;
    QVBoxLayout* inspectorLayout_ = nullptr;
    QPointer<InspectorView> inspector_;
    int inspectorPane_ = -1;
    bool inspectorWantsIdealWidth_ = false;
};
