/*
 * Tests that drive a real WorkspacesView widget on top of a WorkspaceLibrary kept in a temporary
 * folder. A snapshot goes into the library's store first, and the list the store hands back is
 * then set on the library, from which the view takes its rows. Clicks and keys come back through
 * two callbacks, which the fixture records in opened and saves. The helpers that look up buttons
 * and rows search the children of the view, so makeView() has to run before them. Subtitles are
 * checked through a static function and need no widget.
 */
#include "app/explorer/WorkspacesView.h"

#include "app/explorer/WorkspaceLibrary.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

WorkspaceSnapshot::Tab localTab(const QString& path)
{
    WorkspaceSnapshot::Tab tab;
    tab.path = path;
    tab.viewMode = u"list"_s;
    tab.sortKey = u"name"_s;
    return tab;
}

WorkspaceSnapshot::Tab serverTab(const QString& host)
{
    WorkspaceSnapshot::Tab tab = localTab(u"/srv"_s);
    tab.server = SFTPServer{host, u"me"_s, 22, {}};
    return tab;
}

// Both panes are filled in even when the split is "single", so a test can check that the second
// one stays hidden. The id is new on each call, but the saved time is the same for all snapshots
// and cannot decide their order.
WorkspaceSnapshot snapshotNamed(const QString& name, const QString& split = u"horizontal"_s)
{
    WorkspaceSnapshot snapshot;
    snapshot.id = QUuid::createUuid();
    snapshot.name = name;
    snapshot.splitMode = split;
    snapshot.panes = {WorkspaceSnapshot::Pane{{localTab(u"/home/me/Documents"_s)}, 0},
                      WorkspaceSnapshot::Pane{{localTab(u"/tmp"_s)}, 0}};
    snapshot.savedAt = QDateTime(QDate(2025, 3, 1), QTime(9, 15), Qt::UTC);
    return snapshot;
}

struct OpenCall {
    QString name;
    bool newWindow;
};

class WorkspacesViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        library = std::make_unique<WorkspaceLibrary>(folder.path());
    }

    WorkspacesView& makeView()
    {
        view = std::make_unique<WorkspacesView>(
            *library, [this](const WorkspaceSnapshot& s, bool newWindow) { opened.push_back({s.name, newWindow}); },
            [this] { ++saves; });
        view->resize(560, 380);
        // isVisible() is true only when the ancestors of a widget are shown too, so the visibility
        // checks depend on this call.
        view->show();
        return *view;
    }
    // A failed assertion here leaves only this helper; the calling test runs on with the library
    // unchanged.
    void save(const WorkspaceSnapshot& snapshot)
    {
        auto stored = library->store().upsert(snapshot);
        ASSERT_TRUE(stored.has_value());
        library->setWorkspaces(*stored);
    }
    // Matches the exact label, ellipsis included, and returns null if there is none. The tests use
    // the result without checking it, so a changed label must be changed there too.
    QPushButton* button(const QString& text) const
    {
        for (auto* b : view->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    QListWidget* list() const { return view->findChild<QListWidget*>(u"workspaceList"_s); }
    QStringList rowNames() const
    {
        QStringList names;
        for (int row = 0; row < list()->count(); ++row)
            names << list()->item(row)->text();
        return names;
    }

    // Members are destroyed in reverse order: the view goes before the library it was given, and
    // the library before its folder.
    QTemporaryDir folder;
    std::unique_ptr<WorkspaceLibrary> library;
    std::unique_ptr<WorkspacesView> view;
    std::vector<OpenCall> opened;
    int saves = 0;
};


TEST_F(WorkspacesViewTest, EmptyLibraryShowsTheTextWithOnlySaveEnabled)
{
    makeView();
    auto* empty = view->findChild<QLabel*>(u"emptyText"_s);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(),
              u"No saved workspaces. Save the current window's panes and tabs to come back to them later."_s);
    EXPECT_FALSE(list()->isVisible());
    EXPECT_TRUE(button(u"Save Current Window…"_s)->isEnabled());
    for (const QString& text : {u"Delete"_s, u"Open in New Window"_s, u"Open"_s})
        EXPECT_FALSE(button(text)->isEnabled()) << text.toStdString();
    button(u"Save Current Window…"_s)->click();
    EXPECT_EQ(saves, 1);
}

TEST_F(WorkspacesViewTest, RowsFollowTheStoreOrderAndTheLibrary)
{
    makeView();
    // "Workspace 10" is saved first and, compared character by character, would also sort first,
    // because '1' comes before '2'. The expected order therefore needs the numbers compared as
    // numbers. The view already exists, so its rows must follow later changes of the library.
    save(snapshotNamed(u"Workspace 10"_s));
    save(snapshotNamed(u"Workspace 2"_s, u"single"_s));
    EXPECT_EQ(rowNames(), (QStringList{u"Workspace 2"_s, u"Workspace 10"_s}));
    EXPECT_FALSE(view->findChild<QLabel*>(u"emptyText"_s)->isVisible());
    EXPECT_FALSE(list()->item(0)->icon().isNull());

    // Taking the focus makes a row current, not selected: nothing to open yet.
    QApplication::setActiveWindow(view.get());
    list()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->selectedWorkspace().has_value());
    EXPECT_FALSE(button(u"Open"_s)->isEnabled());
}

TEST_F(WorkspacesViewTest, Subtitles)
{
    WorkspaceSnapshot single = snapshotNamed(u"S"_s, u"single"_s);
    // The trailing slash must not leave an empty label; the expected text is still "Music".
    single.panes[0].tabs.append(localTab(u"/home/me/Music/"_s));
    single.panes[1].tabs.append(serverTab(u"example.org"_s));

    WorkspaceSnapshot split = single;
    split.splitMode = u"horizontal"_s;

    WorkspaceSnapshot vertical = snapshotNamed(u"V"_s, u"vertical"_s);

    struct Case {
        const char* what;
        WorkspaceSnapshot snapshot;
        QString subtitle;
    };
    const QList<Case> cases = {
        {"single pane hides the second pane and its server", single, u"Documents, Music"_s},
        {"split shows both panes and counts servers", split,
         u"Documents, Music  |  tmp, me@example.org  ·  1 servers"_s},
        {"any other split shows two panes", vertical, u"Documents  |  tmp"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorkspacesView::subtitle(c.snapshot), c.subtitle) << c.what;
}

TEST_F(WorkspacesViewTest, DeletingTheSelectedWorkspaceDisablesTheSelectionButtons)
{
    save(snapshotNamed(u"One"_s));
    save(snapshotNamed(u"Two"_s));
    makeView();
    list()->setCurrentRow(0);
    ASSERT_TRUE(button(u"Delete"_s)->isEnabled());
    button(u"Delete"_s)->click();
    EXPECT_EQ(rowNames(), QStringList{u"Two"_s});
    // Reads the store again, so that the deletion is checked there and not just in the visible
    // rows.
    EXPECT_EQ(library->store().load().size(), 1);
    for (const QString& text : {u"Delete"_s, u"Open in New Window"_s, u"Open"_s})
        EXPECT_FALSE(button(text)->isEnabled()) << text.toStdString();
}

TEST_F(WorkspacesViewTest, ReturnOpenInNewWindowAndDoubleClick)
{
    save(snapshotNamed(u"One"_s));
    save(snapshotNamed(u"Two"_s));
    makeView();

    list()->setCurrentRow(0);
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].name, u"One"_s);
    EXPECT_FALSE(opened[0].newWindow);

    button(u"Open in New Window"_s)->click();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_TRUE(opened[1].newWindow);

    // A double click on the row that is not selected opens that row.
    const QRect second = list()->visualItemRect(list()->item(1));
    // A real double click: a click, then the second press as a double click.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, second.center());
    // Exactly one opening is added by the click and the double click together; the single click
    // must only select.
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened.back().name, u"Two"_s);
    EXPECT_FALSE(opened.back().newWindow);
}

} // namespace
