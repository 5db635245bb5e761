/*
 * Checks the sidebar's rows, menus, clicks and drops by driving a real SidebarList in process,
 * with volumes, host name and mounts supplied by the tests. The fixture first fills the stored
 * settings, then builds a model and a window from them, and each test makes its own list on top of
 * these two. An action on a row is judged by what it leaves behind: the pane's location, the
 * stored defaults, the saved searches or a recorded callback. Rows mirror the state at the time
 * they were built, so tests call rebuild() after a change and look rows up by title again.
 * Settings, style, saved searches and several hooks are shared by the whole process, which is why
 * SetUp and some tests put them into a known state first.
 */
#include "app/sidebar/views/NavRow.h"
#include "app/sidebar/views/SidebarView.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/fileops/Tags.h"
#include "core/filemodel/FinderTags.h"
#include "app/looks/FileLabels.h"
#include "app/explorer/FileOperationsController.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/network/NetworkFavorites.h"
#include "app/network/NetworkMounter.h"
#include "core/platform/AppPaths.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"
#include "core/platform/UserDefaults.h"
#include "app/remote/RemoteConnection.h"
#include "app/remote/SFTPModel.h"
#include "app/search/SavedSearches.h"

#include <QDir>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

using Place = SidebarModel::Place;
using RowKind = SidebarList::RowKind;

// Stands in for the window's file operations so that "Empty Trash…" can be triggered without
// deleting anything. The override does not call the base class, it just counts.
class EmptyTrashRecorder final : public FileOperationsController {
public:
    void emptyTrash() override { ++calls; }
    int calls = 0;
};

// Mounts nothing: keeps the request and lets the test answer it.
struct SidebarFakeMounter {
    // There is no mount to stop, so cancel() does nothing. The object exists because the backend
    // has to return a request.
    struct FakeRequest final : NetworkMounter::Request {
        void cancel() override {}
    };
    // Requests in the order they came, each with the callback that completes it. Calling
    // calls[n].second plays the part of the mount ending, so a test can look at the state before
    // and after the answer.
    QList<std::pair<QUrl, NetworkMounter::Result>> calls;
    SidebarFakeMounter()
    {
        // The callback is stored and not called here, so a mount stays pending until the test
        // answers it. The lambda captures this, which ties the backend to this object's lifetime.
        NetworkMounter::setBackend([this](const QUrl& server, bool, NetworkMounter::Result done) {
            calls.append({server, std::move(done)});
            return std::make_shared<FakeRequest>();
        });
    }
    // The backend is process-wide and captures this object, so it must be taken out before the
    // object goes, or a later mount would call into freed memory.
    ~SidebarFakeMounter() { NetworkMounter::setBackend({}); }
};

// A window on folder A with favourites A and B, a root disk and a stick
// (ejectable), a favourite server not mounted and one saved search.
class SidebarViewTest : public ::testing::Test {
protected:
    // The order matters: folders and stored settings come first, because the model and the window
    // are built from them further down.
    void SetUp() override
    {
        // A, B and C become favourites and Stick a volume. X, Y and Z start outside the sidebar,
        // so tests can drop them on it or use one as a mount point.
        for (const QString& name : {u"A"_s, u"B"_s, u"C"_s, u"X"_s, u"Y"_s, u"Z"_s, u"Stick"_s})
            QDir().mkpath(path(name));
        // Three favourites are stored, and the row order and drag tests depend on exactly this
        // order.
        UserDefaults::standard().setStringList(u"sidebar.favorites"_s, {path(u"A"_s), path(u"B"_s), path(u"C"_s)});
        UserDefaults::standard().setStringList(QString::fromLatin1(favoriteServersKey), {u"smb://nas/media"_s});
        SidebarModel::Volume root{QUrl::fromLocalFile(u"/"_s), u"File System"_s, true, true, false, false, true};
        SidebarModel::Volume stick{QUrl::fromLocalFile(path(u"Stick"_s)), u"Stick"_s, true, false, true, true, false};
        SidebarModel::VolumeSource source;
        // A fixed list in place of the machine's disks, so the rows under Locations are the same
        // wherever the tests run.
        source.volumes = [root, stick] { return QList<SidebarModel::Volume>{root, stick}; };
        source.hostName = [] { return u"studio"_s; };
        // Reports no mount for any server, so nas/media shows as not connected and a click on it
        // has to ask for a mount.
        source.mountedVolume = [](const QUrl&) { return std::optional<QUrl>(); };
        model = std::make_unique<SidebarModel>(source);
        SavedSearch search;
        search.id = QUuid::createUuid();
        search.name = u"Reports"_s;
        search.query = u"report"_s;
        search.folder = path(u"A"_s);
        // The store is shared between tests. Replacing its whole content here undoes what an
        // earlier test deleted.
        SavedSearches::shared().setItems({search});
        // The window starts with its active pane on A, so A is the current row until a test
        // navigates.
        window = std::make_unique<RuduzovaModel>(url(u"A"_s), url(u"B"_s));
    }
    // The style is process-wide, so a test that ended in the Windows 11 look would otherwise hand
    // it on to the next one.
    void TearDown() override { RuduzovaStyle::setCurrentStyle(RuduzovaStyle::macOS); }

    static QString path(const QString& name) { return AppPaths::home() + u'/' + name; }
    static QUrl url(const QString& name) { return QUrl::fromLocalFile(path(name)); }

    // The list gets references to the model and the window and a callback that captures the
    // fixture, so it must not outlive them. Tests keep it in a local variable, which is destroyed
    // before the fixture.
    std::unique_ptr<SidebarList> makeList()
    {
        auto list = std::make_unique<SidebarList>(*model, *window, [this] { ++connectRequests; });
        list->resize(260, 900);
        return list;
    }

    // Turns the rows into text so that a whole sidebar can be compared at once: "# " marks a
    // header, "--" a separator, and two spaces stand for each level of indent. Stick below the
    // computer has indent 1 and reads "  Stick"; without a computer it has indent 0 and reads
    // "Stick".
    static QStringList outline(const SidebarList& list)
    {
        QStringList lines;
        for (const SidebarList::Row& row : list.rows()) {
            switch (row.kind) {
            case RowKind::header:
                lines.append(u"# "_s + row.title);
                break;
            case RowKind::separator:
                lines.append(u"--"_s);
                break;
            default: {
                // The cast is unchecked. It relies on each kind other than header and separator
                // having a NavRow as its widget, so a new kind with another widget needs its own
                // case here.
                const auto* nav = static_cast<const NavRow*>(row.widget);
                lines.append(QString(nav->indent() * 2, u' ') + row.title);
            }
            }
        }
        return lines;
    }
    // Gives the first row with this title, or null. The pointer leads into the list's own rows, so
    // look the row up again after rebuild().
    static const SidebarList::Row* find(const SidebarList& list, const QString& title)
    {
        for (const SidebarList::Row& row : list.rows())
            if (row.title == title)
                return &row;
        return nullptr;
    }
    // Null for a header or separator too, as their widgets are not NavRows. "Tags" is therefore
    // found in the Windows style, where it is a row, but not in the macOS style, where it is a
    // header.
    static NavRow* rowNamed(const SidebarList& list, const QString& title)
    {
        const SidebarList::Row* row = find(list, title);
        return row && row->kind != RowKind::header && row->kind != RowKind::separator
                   ? static_cast<NavRow*>(row->widget)
                   : nullptr;
    }
    // Collects every current row instead of stopping at the first, so comparing with a one-element
    // list also proves that no second row is highlighted.
    static QStringList currentRows(const SidebarList& list)
    {
        QStringList titles;
        for (const SidebarList::Row& row : list.rows())
            if (row.kind != RowKind::header && row.kind != RowKind::separator &&
                static_cast<NavRow*>(row.widget)->isCurrent())
                titles.append(row.title);
        return titles;
    }
    // The row must exist, as the result of find() is used without a check. An empty result means
    // that the row offers no menu items.
    static QStringList menuOf(SidebarList& list, const QString& title)
    {
        QMenu menu;
        list.fillMenu(menu, *find(list, title));
        QStringList items;
        for (QAction* action : menu.actions())
            items.append(action->isSeparator() ? u"--"_s : action->text());
        return items;
    }
    // Runs the first item with exactly this text. A missing item is reported as a failure, since a
    // silent return would let a later "nothing changed" check pass for the wrong reason.
    static void triggerMenu(SidebarList& list, const QString& title, const QString& item)
    {
        QMenu menu;
        list.fillMenu(menu, *find(list, title));
        for (QAction* action : menu.actions())
            if (action->text() == item) {
                action->trigger();
                return;
            }
        ADD_FAILURE() << "no menu item " << item.toStdString();
    }
    // Plays a drag the way a widget meets it: the drop is sent only if the enter event was
    // accepted. False can therefore mean refused on entry or refused on release.
    static bool drop(QWidget* on, QMimeData& data)
    {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(on, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(on, &dropped);
        // Lets work that the drop put in the event queue run before the caller reads the result.
        QCoreApplication::processEvents();
        return dropped.isAccepted();
    }

    // Members are destroyed in reverse order, so the window goes before the model.
    std::unique_ptr<SidebarModel> model;
    std::unique_ptr<RuduzovaModel> window;
    int connectRequests = 0;
};

TEST_F(SidebarViewTest, RowOrderInBothFamilies)
{
    const QString trash = u"Trash"_s;
    QStringList tags;
    for (const Place& tag : model->tags())
        tags.append(u"  "_s + tag.name);
    // Fixes the number of tags first, because the expected outlines below are built from the same
    // list and would also match if it were empty.
    ASSERT_EQ(tags.size(), 7);

    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::macOS);
    auto list = makeList();
    const QStringList mac = QStringList{u"# Favorites"_s, u"Recents"_s, u"A"_s, u"B"_s, u"C"_s, u"# Locations"_s,
                                        u"studio"_s, u"  File System"_s, u"  Stick"_s, u"  nas/media"_s,
                                        u"Network"_s, u"Add Server…"_s, u"# Tags"_s} +
                            tags + QStringList{u"# Saved Searches"_s, u"Reports"_s, trash};
    EXPECT_EQ(outline(*list), mac);

    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows11);
    // The existing list still has rows made for the macOS style. The same widget must be able to
    // change over by a rebuild, without being created anew.
    list->rebuild();
    const QStringList windows = QStringList{u"Recents"_s, u"--"_s, u"A"_s, u"B"_s, u"C"_s, u"--"_s, u"studio"_s,
                                            u"  File System"_s, u"  Stick"_s, u"  nas/media"_s, u"Network"_s,
                                            u"Add Server…"_s, u"--"_s, u"Tags"_s} +
                                tags + QStringList{u"--"_s, u"Reports"_s, u"--"_s, trash};
    EXPECT_EQ(outline(*list), windows);

    // No quick place: no separator above the favourites. A collapsed computer
    // hides its drives; without a computer they show at the top level. No
    // tags, no saved searches: no section at all.
    model->setHidden(SidebarModel::Item::recents, false);
    // Collapsing keeps the parent: "studio" and "Tags" stay in the outline while the three rows
    // and the seven tags beneath them go.
    UserDefaults::standard().setBool(u"sidebar.computerExpanded"_s, false);
    UserDefaults::standard().setBool(u"sidebar.tagsExpanded"_s, false);
    SavedSearches::shared().setItems({});
    list->rebuild();
    EXPECT_EQ(outline(*list), (QStringList{u"A"_s, u"B"_s, u"C"_s, u"--"_s, u"studio"_s, u"Network"_s,
                                           u"Add Server…"_s, u"--"_s, u"Tags"_s, u"--"_s, u"Trash"_s}));
    model->setHidden(SidebarModel::Item::computer, false);
    model->setHidden(SidebarModel::Item::tags, false);
    list->rebuild();
    // sidebar.computerExpanded is still false here, yet the drives show. The collapsed state
    // counts only while there is a computer row to open them again.
    EXPECT_EQ(outline(*list), (QStringList{u"A"_s, u"B"_s, u"C"_s, u"--"_s, u"File System"_s, u"Stick"_s,
                                           u"nas/media"_s, u"Network"_s, u"Add Server…"_s, u"--"_s, u"Trash"_s}));
}

TEST_F(SidebarViewTest, ChevronsAreKeptInTheDefaults)
{
    for (const RuduzovaStyle style : {RuduzovaStyle(RuduzovaStyle::macOS), RuduzovaStyle(RuduzovaStyle::windows11)}) {
        SCOPED_TRACE(style.rawValue().toStdString());
        RuduzovaStyle::setCurrentStyle(style);
        // Without a stored value both sections start open. The keys must be removed in each pass,
        // as the first style leaves false behind and the second would begin collapsed.
        UserDefaults::standard().remove(u"sidebar.computerExpanded"_s);
        UserDefaults::standard().remove(u"sidebar.tagsExpanded"_s);
        auto list = makeList();
        NavRow* computer = rowNamed(*list, u"studio"_s);
        ASSERT_EQ(computer->expanded(), true);
        // Aims at the chevron, which moves 16 pixels to the right per level. At level 0 the point
        // is (6, 14); at level 1 it would be (22, 14).
        computer->click(QPoint(computer->indent() * 16 + 6, 14));
        EXPECT_EQ(UserDefaults::standard().boolValue(u"sidebar.computerExpanded"_s), false);
        list->rebuild();
        EXPECT_EQ(rowNamed(*list, u"studio"_s)->expanded(), false);
        EXPECT_EQ(rowNamed(*list, u"Stick"_s), nullptr);

        // The Tags section is toggled by its header in the macOS style and by a plain row in the
        // other. The row is clicked at x = 200, far from the chevron, so a click on its label must
        // toggle it too.
        if (style.family() == StyleFamily::mac)
            static_cast<SidebarHeader*>(find(*list, u"Tags"_s)->widget)->click();
        else
            rowNamed(*list, u"Tags"_s)->click(QPoint(200, 14));
        EXPECT_EQ(UserDefaults::standard().boolValue(u"sidebar.tagsExpanded"_s), false);
        list->rebuild();
        EXPECT_EQ(rowNamed(*list, model->tags().first().name), nullptr);
    }
}

TEST_F(SidebarViewTest, CurrentRowTooltipsAndClicks)
{
    auto list = makeList();
    PaneModel& pane = list->pane();
    EXPECT_EQ(currentRows(*list), QStringList{u"A"_s});

    // A folder named with "." and ".." segments is the same place.
    Place dotted = SidebarModel::favoritePlace(QUrl::fromLocalFile(path(u"C"_s) + u"/../B/."_s));
    // The dotted path goes into C, back out and into B. The pane is still on A, so the place must
    // not be current yet; after the click on B the same object must be.
    EXPECT_FALSE(list->isCurrent(dotted));
    rowNamed(*list, u"B"_s)->click();
    EXPECT_EQ(pane.url(), url(u"B"_s));
    list->rebuild();
    EXPECT_EQ(currentRows(*list), QStringList{u"B"_s});
    EXPECT_TRUE(list->isCurrent(dotted));

    const Place tag = model->tags().first();
    rowNamed(*list, tag.name)->click();
    EXPECT_EQ(pane.virtualLocation(), VirtualLocation::tag(tag.name));
    list->rebuild();
    EXPECT_EQ(currentRows(*list), QStringList{tag.name});

    rowNamed(*list, u"Network"_s)->click();
    EXPECT_TRUE(window->showsNetwork());
    list->rebuild();
    EXPECT_EQ(currentRows(*list), QStringList{u"Network"_s}) << "only the Network row while it shows";

    rowNamed(*list, u"Recents"_s)->click();
    EXPECT_FALSE(window->showsNetwork()) << "a place click clears the network view";
    EXPECT_EQ(pane.virtualLocation(), VirtualLocation::recents());

    rowNamed(*list, u"Add Server…"_s)->click();
    // Exactly one also shows that none of the clicks before this one asked for the connect dialog.
    EXPECT_EQ(connectRequests, 1);

    struct Tip {
        QString row;
        QString text;
    };
    list->rebuild();
    const QList<Tip> tips{
        {u"Recents"_s, u"Files opened in the last 30 days"_s},
        {tag.name, u"Everything tagged “"_s + tag.name + u"”"_s},
        {u"Network"_s, u"Computers and shares on the network"_s},
        {u"nas/media"_s, u"smb://nas/media · not connected; click to connect"_s},
        {u"Add Server…"_s, u"Connect to Server… (Ctrl+K)"_s},
        {u"A"_s, path(u"A"_s)},
        {u"Stick"_s, path(u"Stick"_s)},
        {u"Reports"_s, u"“report” · "_s + path(u"A"_s)},
    };
    for (const Tip& tip : tips)
        EXPECT_EQ(rowNamed(*list, tip.row)->toolTip(), tip.text) << tip.row.toStdString();
    // The shared set is keyed by the server's address as stored among the favourites. The entry
    // alone changes the tooltip from "not connected" to "could not connect".
    autoConnectFailures().insert(u"smb://nas/media"_s);
    list->rebuild();
    EXPECT_EQ(rowNamed(*list, u"nas/media"_s)->toolTip(),
              u"smb://nas/media · could not connect when the app started; click to try again"_s);

    // The eject button only on ejectable rows.
    EXPECT_NE(rowNamed(*list, u"Stick"_s)->ejectButton(), nullptr);
    EXPECT_EQ(rowNamed(*list, u"File System"_s)->ejectButton(), nullptr);
    EXPECT_TRUE(rowNamed(*list, u"A"_s)->isPinned());
}

TEST_F(SidebarViewTest, AFavoriteServerClickMountsAndOpens)
{
    // Declared before the list, so it is destroyed after it and the fake backend stays in place
    // for as long as the list can ask for a mount.
    SidebarFakeMounter mounter;
    // Marks the server as failed beforehand, so that the check at the end can see a successful
    // mount clear the mark.
    autoConnectFailures().insert(u"smb://nas/media"_s);
    auto list = makeList();
    window->setShowsNetwork(true);
    rowNamed(*list, u"nas/media"_s)->click();
    ASSERT_EQ(mounter.calls.size(), 1);
    EXPECT_EQ(mounter.calls[0].first, QUrl(u"smb://nas/media"_s));
    // Answers the pending mount with X as the mount point. The pane must move there, the network
    // view must close and the failure mark must go, all from this callback.
    mounter.calls[0].second(NetworkMounter::statusMounted, {path(u"X"_s)});
    EXPECT_EQ(list->pane().url(), url(u"X"_s));
    EXPECT_FALSE(window->showsNetwork());
    EXPECT_FALSE(autoConnectFailures().contains(u"smb://nas/media"_s));

    // A refused mount moves nothing.
    rowNamed(*list, u"nas/media"_s)->click();
    // The second click made a new request, hence index 1. It is answered as cancelled and without
    // a path, so the pane must stay on X.
    mounter.calls[1].second(NetworkMounter::statusCancelled, {});
    EXPECT_EQ(list->pane().url(), url(u"X"_s));
}

TEST_F(SidebarViewTest, TheTrashOpensOrExplains)
{
    QStringList alerts;
    // Takes the place of the alert and records message and detail joined by " | ", so that one
    // string holds both.
    SidebarList::trashAlert() = [&](const QString& message, const QString& detail) {
        alerts.append(message + u" | "_s + detail);
    };
    auto list = makeList();
    const QString files = AppPaths::dataHome() + u"/Trash/files"_s;
    // The first half is about making the folder, so it must not exist yet.
    ASSERT_FALSE(QFileInfo::exists(files));
    rowNamed(*list, u"Trash"_s)->click();
    EXPECT_EQ(list->pane().url(), QUrl::fromLocalFile(files)) << "a fresh home's trash is made and opened";
    EXPECT_TRUE(alerts.isEmpty());

    // Moves the pane off the trash, otherwise "the pane stays" could not be told from opening it
    // again.
    list->pane().navigate(url(u"A"_s));
    QFile::remove(files + u"/.probe"_s);
    QDir(files).removeRecursively();
    QFile blocker(files);
    // A plain file at the folder's path makes creating the folder fail whatever rights the user
    // has. Removing write permission would not stop root.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)) << "a file where the folder should be";
    blocker.close();
    rowNamed(*list, u"Trash"_s)->click();
    EXPECT_EQ(list->pane().url(), url(u"A"_s)) << "the pane stays";
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith(u"The Trash cannot be opened. | "_s)) << alerts[0].toStdString();
}

TEST_F(SidebarViewTest, MenusByKindOfRow)
{
    EmptyTrashRecorder operations;
    window->fileOperations = &operations;
    auto list = makeList();
    const QString open = u"Open in New Tab"_s, show = u"Show in File Manager"_s;
    struct Case {
        QString row;
        QStringList items;
    };
    // The menu follows what a row can do: the root disk lacks Eject, which the stick has, and rows
    // that are neither a folder nor a stored entry have no items. The table comes first because
    // the steps after it change the stored state.
    const QList<Case> cases{
        {u"A"_s, {open, show, u"--"_s, u"Remove from Sidebar"_s}},
        {u"File System"_s, {open, show}},
        {u"Stick"_s, {open, show, u"--"_s, u"Eject"_s}},
        {u"nas/media"_s, {u"Remove from Favorite Servers"_s, u"Connect When the App Starts"_s}},
        {u"Reports"_s, {u"Rename…"_s, u"Delete"_s}},
        {u"Trash"_s, {u"Empty Trash…"_s}},
        {u"Recents"_s, {}},
        {u"studio"_s, {}},
        {u"Network"_s, {}},
        {u"Add Server…"_s, {}},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(menuOf(*list, testCase.row), testCase.items) << testCase.row.toStdString();

    QMenu servers;
    // Asks by address, so a server without a row in the sidebar can be tested as well.
    list->serverMenu(servers, u"sftp://other.local/"_s);
    ASSERT_EQ(servers.actions().size(), 1) << "start-up items only for favourites";
    EXPECT_EQ(servers.actions()[0]->text(), u"Add to Favorite Servers"_s);

    triggerMenu(*list, u"nas/media"_s, u"Connect When the App Starts"_s);
    EXPECT_EQ(autoConnectServers(), QStringList{u"smb://nas/media"_s});
    list->rebuild();
    // The start-up item is a toggle whose text depends on the stored list, and it stays last in
    // the menu.
    EXPECT_EQ(menuOf(*list, u"nas/media"_s).last(), u"Do Not Connect When the App Starts"_s);

    triggerMenu(*list, u"Trash"_s, u"Empty Trash…"_s);
    EXPECT_EQ(operations.calls, 1);

    // Compared with the count before the click, so the test does not depend on how many tabs a
    // window starts with.
    const qsizetype tabs = list->tabs().tabs().size();
    triggerMenu(*list, u"B"_s, open);
    EXPECT_EQ(list->tabs().tabs().size(), tabs + 1);
    EXPECT_EQ(list->tabs().active().url(), url(u"B"_s));

    triggerMenu(*list, u"Reports"_s, u"Delete"_s);
    EXPECT_TRUE(SavedSearches::shared().items().isEmpty());

    triggerMenu(*list, u"C"_s, u"Remove from Sidebar"_s);
    EXPECT_EQ(UserDefaults::standard().stringListValue(u"sidebar.favorites"_s),
              (QStringList{path(u"A"_s), path(u"B"_s)}));
}

TEST_F(SidebarViewTest, FavoriteDragsAndFileDrops)
{
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::macOS);
    auto list = makeList();
    // Reads the defaults afresh at each call, so the checks see what was really saved and not what
    // the list shows.
    const auto stored = [] { return UserDefaults::standard().stringListValue(u"sidebar.favorites"_s); };

    // Dragging A onto C's row puts it before C.
    QMimeData* dragged = rowNamed(*list, u"A"_s)->dragData();
    // The caller owns the returned data and deletes it after the drop.
    ASSERT_NE(dragged, nullptr);
    EXPECT_EQ(dragged->text(), u"vorel-sidebar:"_s + path(u"A"_s));
    EXPECT_TRUE(drop(rowNamed(*list, u"C"_s), *dragged));
    EXPECT_EQ(stored(), (QStringList{path(u"B"_s), path(u"A"_s), path(u"C"_s)}));
    // The path being dragged is kept in a static slot beside the mime data. A finished drop must
    // empty it, or later foreign text could pass for a favourite.
    EXPECT_FALSE(SidebarList::draggedFavoritePath());
    delete dragged;

    // Plain text from elsewhere is refused; a wrong payload changes nothing.
    list->rebuild();
    QMimeData text;
    // The text has the right form and names a real favourite, but no favourite drag is under way,
    // so it is refused on entry.
    text.setText(u"vorel-sidebar:"_s + path(u"C"_s));
    EXPECT_FALSE(drop(rowNamed(*list, u"B"_s), text));
    // Now a drag is marked, but for B while the text names C. The drop is accepted, yet the order
    // stays B, A, C because the two disagree.
    SidebarList::draggedFavoritePath() = path(u"B"_s);
    EXPECT_TRUE(drop(rowNamed(*list, u"A"_s), text));
    EXPECT_EQ(stored(), (QStringList{path(u"B"_s), path(u"A"_s), path(u"C"_s)}));

    // A favourite dropped on "Locations" goes to the end.
    list->rebuild();
    dragged = rowNamed(*list, u"B"_s)->dragData();
    // From B, A, C the dragged B is taken out and put at the end, which gives A, C, B.
    EXPECT_TRUE(drop(find(*list, u"Locations"_s)->widget, *dragged));
    delete dragged;
    EXPECT_EQ(stored(), (QStringList{path(u"A"_s), path(u"C"_s), path(u"B"_s)}));

    // Three folders dropped on the second favourite take positions two to four.
    list->rebuild();
    QMimeData files;
    files.setUrls({url(u"X"_s), url(u"Y"_s), url(u"Z"_s)});
    // The order is A, C, B, so C is second. The new folders go in before it in the order they were
    // given: A, X, Y, Z, C, B.
    EXPECT_TRUE(drop(rowNamed(*list, u"C"_s), files));
    EXPECT_EQ(stored(), (QStringList{path(u"A"_s), path(u"X"_s), path(u"Y"_s), path(u"Z"_s), path(u"C"_s),
                                     path(u"B"_s)}));

    // A web address is not a file drop.
    list->rebuild();
    QMimeData web;
    web.setUrls({QUrl(u"https://example.com/"_s)});
    EXPECT_FALSE(drop(rowNamed(*list, u"A"_s), web));

    // Another program's list names a folder by its bytes, one of them not
    // UTF-8: the favourite is that folder, not a look-alike.
    list->rebuild();
    // The byte 0xff cannot occur in UTF-8, so an ordinary conversion to QString and back would
    // lose it.
    const QByteArray odd = FileOps::encodePath(AppPaths::home()) + "/odd\xff";
    // Uses the system call because it takes the raw bytes, where QDir would need the name as a
    // QString.
    ASSERT_EQ(::mkdir(odd.constData(), 0755), 0);
    QMimeData outside;
    outside.setData(u"text/uri-list"_s, LocalURL::uriOfPath(odd) + "\r\n");
    EXPECT_TRUE(drop(rowNamed(*list, u"A"_s), outside));
    const QStringList favorites = stored().value_or(QStringList());
    ASSERT_FALSE(favorites.isEmpty());
    // Compares bytes and not strings: the stored favourite must encode back to the very name on
    // disk. It comes first because it was dropped on A, the top row.
    EXPECT_EQ(FileOps::encodePath(favorites.first()), odd);
}

// The window's servers are rows of their own, their tooltip the long title:
// current while shown (and then no place is), a click shows the server again,
// Eject closes it.
TEST_F(SidebarViewTest, RemoteConnectionRows)
{
    auto sftp = std::make_shared<SFTPModel>();
    sftp->setServer(SFTPServer{u"files.example"_s, u"ann"_s, 22, {}});
    const RemoteConnection connection(sftp);
    auto list = makeList();
    window->openRemote(connection);
    list->rebuild();
    const QString label = connection.serverLabel();
    // Good only until the next rebuild(), which is why the later steps look the row up by its
    // label again.
    NavRow* row = rowNamed(*list, label);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(find(*list, label)->kind, RowKind::remote);
    EXPECT_EQ(row->toolTip(), u"SFTP server "_s + label) << "the tooltip names the kind of server";
    EXPECT_EQ(row->icon().symbol, u"externaldrive.connected.to.line.below"_s);
    EXPECT_EQ(currentRows(*list), QStringList{label});
    EXPECT_EQ(menuOf(*list, label), QStringList());

    rowNamed(*list, u"A"_s)->click();
    EXPECT_FALSE(window->activeRemote()) << "a place click leaves the server";
    list->rebuild();
    EXPECT_FALSE(rowNamed(*list, label)->isCurrent());
    rowNamed(*list, label)->click();
    EXPECT_EQ(window->activeRemote(), connection);

    list->rebuild();
    ASSERT_NE(rowNamed(*list, label)->ejectButton(), nullptr);
    rowNamed(*list, label)->ejectButton()->click();
    // Waits with a limit, as the connection may leave the window's list only after the click has
    // returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->remoteConnections().isEmpty(); }, vorelWaitMilliseconds(2000)));
}

// Custom tags have a menu (also one named in other letter case than stored),
// system tags none; files dropped on a tag row carry the tag, a system tag
// named in other letter case giving its own name and colour.
TEST_F(SidebarViewTest, TagRowsTakeFilesAndCustomTagsHaveAMenu)
{
    UserDefaults::standard().setStringList(QString::fromLatin1(Tags::customTagsKey), {u"Work\n4"_s});
    // The model was built in SetUp, before this tag was stored, so it has to read the tags again.
    model->reloadTags();
    auto list = makeList();
    const QString red = FileLabels::name(FinderTag::Color::red);
    EXPECT_EQ(menuOf(*list, red), QStringList());
    EXPECT_EQ(menuOf(*list, u"Work"_s), (QStringList{u"Rename Tag…"_s, u"Remove from Sidebar"_s}));
    // Changes the stored name alone. The list is not rebuilt and still shows "Work", so the menu
    // appears only if the row is matched to "WORK" regardless of case.
    UserDefaults::standard().setStringList(QString::fromLatin1(Tags::customTagsKey), {u"WORK\n4"_s});
    EXPECT_EQ(menuOf(*list, u"Work"_s).size(), 2) << "compared without regard to case";

    const QString folder = TestHome::makeScratchFolder(u"tagged"_s);
    QList<QUrl> files;
    for (const QString& name : {u"one.txt"_s, u"two.txt"_s}) {
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        files.append(QUrl::fromLocalFile(file.fileName()));
    }
    // A row named like the system tag in other letter case.
    Place shouted = model->tags().first();
    // Name and location both carry the upper-case spelling, so the proper name can only come from
    // looking the system tag up.
    shouted.name = red.toUpper();
    shouted.location = VirtualLocation::tag(red.toUpper());
    QMimeData data;
    data.setUrls(files);
    EXPECT_TRUE(list->dropOnTag(&data, shouted));
    QMimeData none;
    none.setText(u"words"_s);
    EXPECT_FALSE(list->dropOnTag(&none, shouted));
    EXPECT_FALSE(list->dropOnTag(&data, model->favorites().first())) << "not a tag";
    // The files may be tagged after dropOnTag() has returned, so the test waits before it
    // compares.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FinderTags::tags(files[1]).isEmpty(); }, vorelWaitMilliseconds(5000)));
    // The whole list is compared: one tag, spelled as the system tag and not in capitals, with its
    // own colour.
    for (const QUrl& file : files)
        EXPECT_EQ(FinderTags::tags(file), (QList<FinderTag>{{red, FinderTag::Color::red}})) << file.toString().toStdString();

    // Through the row itself (the stored custom tag is now "WORK").
    list->rebuild();
    QMimeData one;
    one.setUrls({files[0]});
    ASSERT_NE(rowNamed(*list, u"WORK"_s), nullptr);
    shouted = *find(*list, u"WORK"_s)->place;
    // A third spelling, in lower case, differs from both the row's title and the stored name.
    shouted.location = VirtualLocation::tag(u"work"_s);
    EXPECT_TRUE(list->dropOnTag(&one, shouted));
    QMimeData again;
    again.setUrls({files[1]});
    EXPECT_TRUE(drop(rowNamed(*list, u"WORK"_s), again));
    // Two tags are expected, red from the first drop and the custom one, so a drop must add to a
    // file's tags and not replace them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FinderTags::tags(files[1]).size() == 2; }, vorelWaitMilliseconds(5000)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return FinderTags::tags(files[0]).size() == 2; }, vorelWaitMilliseconds(5000)));
    // The new tag is appended last, and it has the stored spelling although the drop asked for
    // "work".
    EXPECT_EQ(FinderTags::tags(files[0]).last().name, u"WORK"_s) << "the stored tag's name";
}

} // namespace
