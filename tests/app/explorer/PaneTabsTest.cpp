/*
 * Checks what the operations of a pane's tab strip do to the order of its tabs and to the choice
 * of the active one. The tests start from the same strip of three tabs and read the result back as
 * a short text such as "BCA", made by comparing the strip's tabs with the pointers the fixture
 * keeps. Ids that belong to no tab and offsets beyond either end are tried as well, because the
 * strip has to take them without losing its tabs.
 */
#include "WindowFixture.h"
#include "tests/support/WaitUntil.h"

using namespace Qt::StringLiterals;

namespace {

// The letters stand for the strip built last: makeStrip() replaces a, b and c, so the tabs of an
// earlier strip would read as "?".
class PaneTabsTest : public WindowFixture {
protected:
    // A strip [A, B, C] on three folders with A active.
    std::unique_ptr<PaneTabs> makeStrip()
    {
        auto strip = std::make_unique<PaneTabs>(folder("a"));
        a = strip->tabs().first();
        b = std::make_shared<PaneModel>(folder("b"));
        c = std::make_shared<PaneModel>(folder("c"));
        // Goes right after the active tab, which is A as the only one, and leaves A active.
        strip->insert(b, false);
        strip->insert(c, qsizetype(2));
        // An insert by index activates the new tab, so A has to be made active again after C went
        // in.
        strip->setActiveID(a->id());
        return strip;
    }

    QString name(const PaneTabs::Tab& tab) const
    {
        // A tab the fixture did not make shows as "?", so a stray one spoils the compared text
        // instead of passing unseen.
        return tab == a ? u"A"_s : tab == b ? u"B"_s : tab == c ? u"C"_s : u"?"_s;
    }
    QString order(const PaneTabs& strip) const
    {
        QString text;
        for (const PaneTabs::Tab& tab : strip.tabs())
            text += name(tab);
        return text;
    }
    QString active(const PaneTabs& strip) const { return name(strip.activeTab()); }

    PaneTabs::Tab a, b, c;
};

TEST_F(PaneTabsTest, RemovingActivatesTheRightHandNeighbourAndNeverTheLastTab)
{
    struct Case {
        const char* active;
        const char* removed;
        const char* order;
        const char* nowActive;
    };
    // Removing the active B from ABC leaves AC with C active. The active C has no neighbour on the
    // right, so B takes over. In the last two rows the removed tab is not the active one, which
    // stays as it was.
    const Case cases[] = {
        {"A", "A", "BC", "B"}, {"B", "B", "AC", "C"}, {"C", "C", "AB", "B"},
        {"A", "C", "AB", "A"}, {"C", "A", "BC", "C"},
    };
    for (const Case& row : cases) {
        auto strip = makeStrip();
        const auto byName = [&](const char* n) { return n[0] == 'A' ? a : n[0] == 'B' ? b : c; };
        strip->setActiveID(byName(row.active)->id());
        const PaneTabs::Tab removed = strip->remove(byName(row.removed)->id());
        EXPECT_EQ(removed, byName(row.removed)) << row.active << row.removed;
        EXPECT_EQ(order(*strip), QString::fromLatin1(row.order)) << row.active << row.removed;
        EXPECT_EQ(active(*strip), QString::fromLatin1(row.nowActive)) << row.active << row.removed;
    }

    auto strip = makeStrip();
    EXPECT_EQ(strip->remove(QUuid::createUuid()), nullptr);
    // Leaves B alone in the strip, so the next removal meets the last tab: it returns null and B
    // stays.
    strip->closeOtherTabs(b->id());
    EXPECT_EQ(strip->remove(b->id()), nullptr);
    EXPECT_EQ(order(*strip), u"B"_s);
}

TEST_F(PaneTabsTest, InsertsClampTheIndexOrFollowTheActiveTab)
{
    auto strip = makeStrip();
    auto front = std::make_shared<PaneModel>(folder("a"));
    // The cast picks the insert that takes an index, since a plain int would fit the one with the
    // bool equally well. An index of -3 becomes the front and 99 below becomes the end; both
    // activate the new tab.
    strip->insert(front, qsizetype(-3));
    EXPECT_EQ(strip->tabs().first(), front);
    EXPECT_EQ(strip->activeTab(), front);

    auto end = std::make_shared<PaneModel>(folder("a"));
    strip->insert(end, qsizetype(99));
    EXPECT_EQ(strip->tabs().last(), end);
    EXPECT_EQ(strip->activeTab(), end);

    strip->setActiveID(a->id());
    auto quiet = std::make_shared<PaneModel>(folder("a"));
    strip->insert(quiet, false);
    EXPECT_EQ(strip->tabs().at(strip->indexOf(a->id()) + 1), quiet);
    EXPECT_EQ(strip->activeTab(), a);
}

TEST_F(PaneTabsTest, MoveDropsBeforeTheTabAtTheOffset)
{
    struct Case {
        char tab;
        qsizetype offset;
        const char* order;
    };
    // The offset counts the tabs as they stand before the move. A to 2 lands in front of C, giving
    // BAC; A to 1 lands in front of B, where it already is. C stays put for both 2 and 3, its own
    // place and the end.
    const Case cases[] = {
        {'A', 0, "ABC"}, {'A', 1, "ABC"}, {'A', 3, "BCA"}, {'A', 2, "BAC"}, {'A', 99, "BCA"},
        {'C', 0, "CAB"}, {'C', 2, "ABC"}, {'C', 3, "ABC"}, {'C', -5, "CAB"}, {'B', 0, "BAC"},
    };
    for (const Case& row : cases) {
        auto strip = makeStrip();
        const PaneTabs::Tab moved = row.tab == 'A' ? a : row.tab == 'B' ? b : c;
        strip->move(moved->id(), row.offset);
        EXPECT_EQ(order(*strip), QString::fromLatin1(row.order)) << row.tab << " to " << row.offset;
        EXPECT_EQ(strip->activeTab(), a) << "the active tab does not change";
    }
    auto strip = makeStrip();
    strip->move(QUuid::createUuid(), 0);
    EXPECT_EQ(order(*strip), u"ABC"_s);
}

TEST_F(PaneTabsTest, CyclingWrapsAroundBothWays)
{
    auto strip = makeStrip();
    strip->cycleTab(-1);
    EXPECT_EQ(active(*strip), u"C"_s);
    strip->cycleTab(+1);
    EXPECT_EQ(active(*strip), u"A"_s);
    strip->cycleTab(+1);
    EXPECT_EQ(active(*strip), u"B"_s);

    // With one tab both directions wrap back to the same tab.
    PaneTabs single(folder("a"));
    const QUuid only = single.activeID();
    single.cycleTab(+1);
    single.cycleTab(-1);
    EXPECT_EQ(single.activeID(), only);
}

TEST_F(PaneTabsTest, AddTabReportsDuplicatesAndActivatedTabs)
{
    struct Case {
        const char* name;
        std::optional<const char*> url;
        bool activate;
        bool duplicate;
    };
    // A duplicate is a new tab on the folder of the active tab. Folder "b" is already open in tab
    // B and still does not count, because only the active tab is compared; no URL means the active
    // tab's folder and so always counts.
    const Case cases[] = {
        {"no URL", std::nullopt, true, true},
        {"the active tab's folder", "a", true, true},
        {"another folder", "b", true, false},
        {"no URL, not activated", std::nullopt, false, true},
        {"another folder, not activated", "c", false, false},
    };
    for (const Case& row : cases) {
        auto strip = makeStrip();
        // Set on the active tab so that the check below can tell that the new tab takes its view
        // mode over.
        a->setViewMode(FileViewMode::icons);
        QList<std::pair<PaneTabs::Tab, PaneTabs::Tab>> duplicates;
        QList<PaneTabs::Tab> added;
        strip->onDuplicate = [&](const PaneTabs::Tab& tab, const PaneTabs::Tab& source) {
            EXPECT_TRUE(strip->contains(tab->id())) << "reported after the insert";
            duplicates.append({tab, source});
        };
        strip->onTabAdded = [&](const PaneTabs::Tab& tab) { added.append(tab); };

        const std::optional<QUrl> url = row.url ? std::optional(folder(*row.url)) : std::nullopt;
        const PaneTabs::Tab tab = strip->addTab(url, {}, row.activate);
        EXPECT_EQ(tab->url(), url.value_or(folder("a"))) << row.name;
        EXPECT_EQ(tab->viewMode(), FileViewMode::icons) << row.name;
        EXPECT_EQ(strip->tabs().at(1), tab) << row.name << ": right after the active tab";
        EXPECT_EQ(strip->activeTab(), row.activate ? tab : a) << row.name;
        // Asserted, because first() below must not be called on an empty list.
        ASSERT_EQ(duplicates.size(), row.duplicate ? 1 : 0) << row.name;
        if (row.duplicate) {
            EXPECT_EQ(duplicates.first().first, tab);
            EXPECT_EQ(duplicates.first().second, a);
        }
        // onTabAdded reports only tabs that were activated, while onDuplicate above also reports
        // quiet ones.
        EXPECT_EQ(added, row.activate ? QList<PaneTabs::Tab>{tab} : QList<PaneTabs::Tab>{}) << row.name;
    }
}

TEST_F(PaneTabsTest, AddTabSelectsThePathsOnceListed)
{
    QFile file(root + u"/b/report.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    auto strip = makeStrip();
    const PaneTabs::Tab tab = strip->addTab(folder("b"), {root + u"/b/report.txt"_s}, true);
    // The file can only be selected once the listing has arrived, so both conditions are waited
    // for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->isLoading() && !tab->selection().isEmpty(); }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(tab->selection(), QSet<QUrl>{QUrl::fromLocalFile(root + u"/b/report.txt"_s)});
}

TEST_F(PaneTabsTest, CloseOtherTabsKeepsOnlyTheGivenTab)
{
    auto strip = makeStrip();
    strip->closeOtherTabs(b->id());
    EXPECT_EQ(order(*strip), u"B"_s);
    EXPECT_EQ(active(*strip), u"B"_s);

    auto other = makeStrip();
    other->closeOtherTabs(QUuid::createUuid());
    EXPECT_EQ(order(*other), u"ABC"_s) << "an id of no tab of the strip changes nothing";
}

TEST_F(PaneTabsTest, ActiveFallsBackToTheFirstTab)
{
    auto strip = makeStrip();
    // The strip takes the unknown id without complaint and answers with its first tab instead.
    strip->setActiveID(QUuid::createUuid());
    EXPECT_EQ(strip->activeTab(), a);

    PaneTabs restored(folder("home"));
    restored.replaceTabs({b, c}, QUuid::createUuid());
    EXPECT_EQ(restored.tabs(), (QList<PaneTabs::Tab>{b, c}));
    EXPECT_EQ(&restored.active(), b.get());
    restored.replaceTabs({b, c}, c->id());
    EXPECT_EQ(&restored.active(), c.get());
    // An empty list is ignored, so the two tabs of the call before are still there.
    restored.replaceTabs({}, a->id());
    EXPECT_EQ(restored.tabs().size(), 2) << "never empty";
}

} // namespace
