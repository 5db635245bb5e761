/*
 * Keeps a pane's tab list and its active id in step through inserts, removals, moves and
 * replacements. Operations that change the list hand a whole new one to setTabs, which stores it
 * and emits tabsChanged; setActiveID follows where another tab may have to become active. Between
 * those two calls the active id can name a tab that is gone, and activeTab then answers with the
 * first.
 */
#include "PaneTabs.h"

#include "app/explorer/PaneModel.h"

#include <algorithm>

// activeID_ reads tabs_ while being initialised, which works because tabs_ is declared first in
// the class.
PaneTabs::PaneTabs(const QUrl& url, QObject* parent)
    : QObject(parent), tabs_{std::make_shared<PaneModel>(url)}, activeID_(tabs_.first()->id())
{
}

PaneTabs::~PaneTabs() = default;

void PaneTabs::setActiveID(const QUuid& id)
{
    if (id == activeID_ || !contains(id))
        return;
    // The id is stored before the wake because activeTab looks the tab up by it.
    activeID_ = id;
    // A tab restored asleep lists its folder when it first shows.
    activeTab()->wake();
    Q_EMIT activeIDChanged(activeID_);
}

PaneModel& PaneTabs::active() const
{
    return *activeTab();
}

PaneTabs::Tab PaneTabs::activeTab() const
{
    const qsizetype index = indexOf(activeID_);
    return tabs_.at(index < 0 ? 0 : index);
}

PaneTabs::Tab PaneTabs::addTab(const std::optional<QUrl>& url, const QSet<QString>& select, bool activate)
{
    const Tab source = activeTab();
    const QUrl folder = url.value_or(source->url());
    auto tab = std::make_shared<PaneModel>(folder, source->viewMode());
    if (!select.isEmpty())
        tab->reload(select);
    insert(tab, activate);
    if (!url || *url == source->url()) {
        if (onDuplicate)
            onDuplicate(tab, source);
    }
    if (activate && onTabAdded)
        onTabAdded(tab);
    return tab;
}

void PaneTabs::insert(Tab tab, bool activate)
{
    const qsizetype active = indexOf(activeID_);
    const QUuid id = tab->id();
    QList<Tab> tabs = tabs_;
    tabs.insert(active < 0 ? tabs.size() : active + 1, std::move(tab));
    setTabs(std::move(tabs));
    if (activate)
        setActiveID(id);
}

void PaneTabs::insert(Tab tab, qsizetype at)
{
    const QUuid id = tab->id();
    QList<Tab> tabs = tabs_;
    tabs.insert(std::clamp<qsizetype>(at, 0, tabs.size()), std::move(tab));
    setTabs(std::move(tabs));
    setActiveID(id);
}

PaneTabs::Tab PaneTabs::remove(const QUuid& id)
{
    if (tabs_.size() < 2)
        return nullptr;
    const qsizetype index = indexOf(id);
    if (index < 0)
        return nullptr;
    QList<Tab> tabs = tabs_;
    Tab removed = tabs.takeAt(index);
    const bool wasActive = activeID_ == id;
    setTabs(std::move(tabs));
    // The index now points at the right-hand neighbour. Removing index 2 of three tabs gives
    // min(2, 1), the new last tab.
    if (wasActive)
        setActiveID(tabs_.at(std::min(index, tabs_.size() - 1))->id());
    return removed;
}

void PaneTabs::replaceTabs(QList<Tab> tabs, const QUuid& activeID)
{
    if (tabs.isEmpty())
        return;
    // The parameter is a reference, so a copy keeps the id steady while setTabs drops the old tabs
    // and runs listeners.
    const QUuid active = activeID;
    setTabs(std::move(tabs));
    setActiveID(contains(active) ? active : tabs_.first()->id());
    // setActiveID returns early when the id is unchanged, which would leave a replaced tab with
    // the same id asleep.
    activeTab()->wake();
}

bool PaneTabs::contains(const QUuid& id) const
{
    return indexOf(id) >= 0;
}

qsizetype PaneTabs::indexOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < tabs_.size(); ++i) {
        if (tabs_.at(i)->id() == id)
            return i;
    }
    return -1;
}

void PaneTabs::move(const QUuid& id, qsizetype to)
{
    const qsizetype from = indexOf(id);
    if (from < 0)
        return;
    const qsizetype offset = std::clamp<qsizetype>(to, 0, tabs_.size());
    if (offset == from || offset == from + 1)
        return;
    QList<Tab> tabs = tabs_;
    Tab tab = tabs.takeAt(from);
    // Taking the tab out shifts later ones left by one. In A B C D, moving A to offset 3 inserts
    // it at 2, giving B C A D.
    tabs.insert(offset > from ? offset - 1 : offset, std::move(tab));
    setTabs(std::move(tabs));
}

void PaneTabs::cycleTab(int by)
{
    const qsizetype index = indexOf(activeID_);
    if (index < 0)
        return;
    const qsizetype count = tabs_.size();
    // C++ keeps the sign of a remainder, so count is added before the second one: from index 0 of
    // 3, a step of -1 gives 2.
    setActiveID(tabs_.at(((index + by) % count + count) % count)->id());
}

void PaneTabs::closeOtherTabs(const QUuid& except)
{
    const qsizetype index = indexOf(except);
    if (index < 0)
        return;
    if (tabs_.size() > 1)
        setTabs({tabs_.at(index)});
    setActiveID(except);
}

void PaneTabs::setTabs(QList<Tab> tabs)
{
    tabs_ = std::move(tabs);
    Q_EMIT tabsChanged();
}
