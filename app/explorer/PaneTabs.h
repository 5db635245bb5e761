#pragma once
// The tab strip of one pane: its tabs in strip order, each a PaneModel, and
// the id of the active one. The strip is never empty: every removal refuses
// to take the last tab. A tab taken out of one strip may be inserted into
// the other strip of the same window and keeps its id and state.
//
// Every operation changes `tabs` and `activeID` synchronously and announces
// a change of either (tabsChanged, activeIDChanged) at once; the window model
// listens through queued connections, so it sees the state after the whole
// operation. Only addTab calls the two callbacks, synchronously, after the
// tab is inserted. Main thread only.

#include "core/workspace/FileViewMode.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>

class PaneModel;

class PaneTabs : public QObject {
    Q_OBJECT
public:
    using Tab = std::shared_ptr<PaneModel>;

    // One tab on the folder, in the view mode last chosen in any pane.
    explicit PaneTabs(const QUrl& url, QObject* parent = nullptr);
    ~PaneTabs() override;


    const QList<Tab>& tabs() const { return tabs_; }
    QUuid activeID() const { return activeID_; }
    // Makes the tab with the id active; an id of no tab is ignored.
    void setActiveID(const QUuid& id);

    // The tab whose id is activeID; the first tab when none is.
    PaneModel& active() const;
    Tab activeTab() const;

    // Opens a tab on the folder (the active tab's folder when none is given)
    // in the active tab's view mode, selecting the paths once listed, right
    // after the active tab. Opened on the active tab's folder it is reported
    // to onDuplicate (activated or not); activated, to onTabAdded.
    Tab addTab(const std::optional<QUrl>& url, const QSet<QString>& select, bool activate);
    // Right after the active tab (at the end without one).
    void insert(Tab tab, bool activate);
    // At the index clamped to 0 through the count; the tab becomes active.
    void insert(Tab tab, qsizetype at);
    // The removed tab; none for the strip's last tab or an unknown id.
    // Removing the active tab activates its right-hand neighbour, or the new
    // last tab.
    Tab remove(const QUuid& id);
    bool contains(const QUuid& id) const;
    qsizetype indexOf(const QUuid& id) const;
    // Moves the tab to the drop offset counted before the move (0: first,
    // the count: after the last); a drop at its own place does nothing.
    void move(const QUuid& id, qsizetype to);
    // The next (+1) or previous (-1) tab, wrapping around.
    void cycleTab(int by);
    // Keeps only the tab with the id and activates it; an id of no tab of
    // this strip changes nothing.
    void closeOtherTabs(const QUuid& except);
    // Replaces every tab (workspace restore); the active one becomes the tab
    // with the id, else the first. An empty list changes nothing.
    void replaceTabs(QList<Tab> tabs, const QUuid& activeID);

    // Installed by the window model.
    std::function<void(const Tab& added, const Tab& source)> onDuplicate;
    std::function<void(const Tab& added)> onTabAdded;

Q_SIGNALS:
    void tabsChanged();
    void activeIDChanged(const QUuid& id);

private:
    void setTabs(QList<Tab> tabs);

    QList<Tab> tabs_;
    QUuid activeID_;
};
