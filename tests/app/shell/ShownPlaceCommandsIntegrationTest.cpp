// A pane's commands act on what the pane shows now: its folder, Recents, a
// tag, the Network page or a server opened in it. The selection goes with
// the folder another place covers; Paste and New Folder act on the place
// shown or are off; Back and Forward move what is shown. Each command runs
// by its button and by its key, which must agree, in the coordinator's
// window (the server is the test bucket, tests/servers/s3).

#include "app/explorer/RemoteTransferCommand.h"
#include "app/explorer/ServerClipboard.h"
#include "app/network/NetworkBrowser.h"
#include "app/network/views/NetworkAddressRow.h"
#include "app/network/views/NetworkView.h"
#include "app/objectstore/ObjectStoreKeychain.h"
#include "app/objectstore/views/ObjectStoreTableView.h"
#include "app/objectstore/views/ObjectStoreView.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/sftp/RemoteBrowserView.h"
#include "app/window/AddressBar.h"
#include "app/window/CommandBar.h"
#include "app/window/InspectorView.h"
#include "app/window/PaneChrome.h"
#include "app/window/RemoteAddressRows.h"
#include "core/remote/S3Client.h"

#include "tests/support/ExplorerWindow.h"
#include "tests/support/FreshAppState.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestServerModels.h"
#include "tests/support/TestServers.h"
#include "tests/support/WaitUntil.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QUuid>

#include <algorithm>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Answers every question with its first button and keeps no words.
class ShownPlaceAlerts final : public FileAlertPresenter {
public:
    void alert(const QString&, const QString&) override {}
    void ask(QWidget*, const FileQuestion& question, Answer answer) override
    {
        if (answer)
            answer(true, question.field.value_or(QString()));
    }
};

class ShownPlaceCommandsTest : public ExplorerWindowTest {
protected:
    void SetUp() override
    {
        // No Avahi daemon answers: the page looks for no computers.
        FreshAppState::preferences();
        makeRoot(u"covered"_s);
        NetworkView::setSharesSource([] { return QList<NetworkVolumes::Share>(); });
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", QFile::encodeName(u"unix:path="_s + root + u"/no-bus"_s));
        NetworkBrowser::delays().searchWindowMs = 50;
        ASSERT_NO_FATAL_FAILURE(writeFiles());
        ASSERT_NO_FATAL_FAILURE(openWindow());
        answerFileCommands(alerts);
        model().setSplitMode(SplitMode::single);
        model().setShowsInspector(true);
        pane(0).navigate(QUrl::fromLocalFile(root), QSet<QString>());
        VOREL_WAIT_UNTIL(list(0) && list(0)->model()->rowCount() == 2 && !pane(0).isLoading());
    }

    void TearDown() override
    {
        NetworkView::setSharesSource({});
        ExplorerWindowTest::TearDown();
        RemoteTransferCommand::resetServices();
        ObjectStoreKeychain::resetBackend();
    }

    // a.txt and b.txt in the folder, and nothing else.
    void writeFiles()
    {
        for (const QFileInfo& entry : QDir(root).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            ASSERT_TRUE(entry.isDir() ? QDir(entry.filePath()).removeRecursively() : QFile::remove(entry.filePath()));
        for (const QString& name : {u"a.txt"_s, u"b.txt"_s}) {
            QFile file(path(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8());
        }
    }
    QStringList rootNames() const
    {
        return QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    void clickItem(const QString& name, Qt::KeyboardModifiers modifiers = {})
    {
        VOREL_WAIT_UNTIL(list(0) && list(0)->isVisible());
        FileTableView* table = list(0);
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QModelIndex index = table->model()->index(row, 0);
            if (index.data().toString() == name) {
                QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, table->visualRect(index).center());
                return;
            }
        }
        FAIL() << "no row " << name.toStdString();
    }
    void clickSidebarRow(const QString& title)
    {
        NavRow* row = nullptr;
        VOREL_WAIT_UNTIL((row = sidebarRow(title)) != nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    }
    bool showsNetworkPage() const
    {
        for (NetworkView* page : window->window()->findChildren<NetworkView*>())
            if (page->isVisible())
                return true;
        return false;
    }
    CommandBarButtons* bar() const { return view->paneChrome()->commandBar(); }
    // Which of Cut, Copy, Rename and Move to Trash the bar offers.
    QStringList offered() const
    {
        QStringList names;
        const std::pair<const char*, QWidget*> buttons[] = {{"Cut", bar()->cutButton()},
                                                            {"Copy", bar()->copyButton()},
                                                            {"Rename", bar()->renameButton()},
                                                            {"Move to Trash", bar()->trashButton()}};
        for (const auto& [name, button] : buttons)
            if (button->isEnabled())
                names.append(QString::fromLatin1(name));
        return names;
    }
    // Whether the Details pane describes the folder (no item).
    bool detailsDescribeTheFolder() const
    {
        const InspectorContent* content = view->inspector() ? view->inspector()->content() : nullptr;
        return content && content->details()->rows() == content->folderRows();
    }
    bool exists(const QString& name) const { return QFileInfo::exists(path(name)); }
    // Lets whatever a click or key started end: the file commands work on
    // the thread pool and report back to the window.
    static void settle()
    {
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    ShownPlaceAlerts alerts;
};

TEST_F(ShownPlaceCommandsTest, NothingActsOnTheFolderBehindTheNetworkPage)
{
    const QStringList all{u"Cut"_s, u"Copy"_s, u"Rename"_s, u"Move to Trash"_s};
    // b.txt goes to the Trash while its folder shows, for an Undo later.
    clickItem(u"b.txt"_s);
    VOREL_WAIT_UNTIL(pane(0).selection().size() == 1);
    QTest::mouseClick(bar()->trashButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(!exists(u"b.txt"_s) && list(0)->model()->rowCount() == 1);

    clickItem(u"a.txt"_s);
    VOREL_WAIT_UNTIL(pane(0).selection().size() == 1);
    EXPECT_EQ(offered(), all);
    VOREL_WAIT_UNTIL(!detailsDescribeTheFolder());

    clickSidebarRow(u"Network"_s);
    VOREL_WAIT_UNTIL(showsNetworkPage());
    EXPECT_EQ(offered(), QStringList()) << "nothing on the page to cut, copy, rename or trash";
    EXPECT_TRUE(pane(0).selection().isEmpty());
    QTest::mouseClick(bar()->trashButton(), Qt::LeftButton);
    press(Qt::Key_F8);
    press(Qt::Key_C, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(exists(u"a.txt"_s)) << "the file behind the page stays";
    EXPECT_TRUE(detailsDescribeTheFolder()) << "the Details pane describes no item";

    // The Undo puts b.txt back in the folder behind the page: nothing there
    // is picked out for the bar, the Details pane or the keys.
    press(Qt::Key_Z, Qt::ControlModifier);
    VOREL_WAIT_UNTIL(exists(u"b.txt"_s) && pane(0).items().size() == 2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsNetworkPage());
    EXPECT_TRUE(pane(0).selection().isEmpty());
    EXPECT_EQ(offered(), QStringList());
    EXPECT_TRUE(detailsDescribeTheFolder());
    QTest::mouseClick(bar()->trashButton(), Qt::LeftButton);
    press(Qt::Key_F8);
    settle();
    EXPECT_TRUE(exists(u"a.txt"_s));
    EXPECT_TRUE(exists(u"b.txt"_s));

    // Back in the folder, the bar follows what is picked out there again.
    auto* row = qobject_cast<NetworkAddressRow*>(view->paneChrome()->locationRow());
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row->backButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(!showsNetworkPage());
    clickItem(u"a.txt"_s);
    VOREL_WAIT_UNTIL(pane(0).selection().size() == 1);
    EXPECT_EQ(offered(), all);
}

enum class Place { folder, recents, tag, network, server };
enum class Command { copy, cut, paste, newFolder, trash, back, forward };
enum class Road { button, key };
// What a command does there: acts on the place shown, or nothing at all
// (its button is off; its key changes nothing).
enum class Outcome { acts, off };

const char* placeName(Place place)
{
    switch (place) {
    case Place::folder: return "the folder";
    case Place::recents: return "Recents";
    case Place::tag: return "a tag";
    case Place::network: return "the Network page";
    case Place::server: return "a server";
    }
    return "";
}

const char* commandName(Command command)
{
    switch (command) {
    case Command::copy: return "Copy";
    case Command::cut: return "Cut";
    case Command::paste: return "Paste";
    case Command::newFolder: return "New Folder";
    case Command::trash: return "Move to Trash";
    case Command::back: return "Back";
    case Command::forward: return "Forward";
    }
    return "";
}

constexpr Command allCommands[] = {Command::copy,  Command::cut,  Command::paste,  Command::newFolder,
                                   Command::trash, Command::back, Command::forward};

const struct PlaceRow {
    Place place;
    // In the order of allCommands.
    Outcome outcomes[std::size(allCommands)];
} placeRows[] = {
    {Place::folder, {Outcome::acts, Outcome::acts, Outcome::acts, Outcome::acts, Outcome::acts, Outcome::acts,
                     Outcome::acts}},
    {Place::recents, {Outcome::off, Outcome::off, Outcome::off, Outcome::off, Outcome::off, Outcome::acts,
                      Outcome::acts}},
    {Place::tag, {Outcome::off, Outcome::off, Outcome::off, Outcome::off, Outcome::off, Outcome::acts,
                  Outcome::acts}},
    // The page keeps no history of its own: Forward has nothing to go to.
    {Place::network, {Outcome::off, Outcome::off, Outcome::off, Outcome::off, Outcome::off, Outcome::acts,
                      Outcome::off}},
    // Copy and Cut take the server's selection, Paste uploads; a bucket
    // makes no folder from the window's New Folder.
    {Place::server, {Outcome::acts, Outcome::acts, Outcome::acts, Outcome::off, Outcome::off, Outcome::acts,
                     Outcome::acts}},
};

// What may not change when a command is off: the folder behind the place,
// the clipboard, the first pane's folder and place, the server's folder.
struct Scene {
    QStringList names;
    QList<QUrl> clipboard;
    bool serverItems = false;
    QUrl url;
    RuduzovaModel::TabContent::Kind shown = RuduzovaModel::TabContent::Kind::folder;
    bool list = false; // Recents or a tag
    QString serverFolder;

    bool operator==(const Scene&) const = default;
};

void PrintTo(const Scene& scene, std::ostream* out)
{
    QStringList clipboard;
    for (const QUrl& url : scene.clipboard)
        clipboard.append(url.toString());
    *out << "names [" << scene.names.join(u", "_s).toStdString() << "], clipboard ["
         << clipboard.join(u", "_s).toStdString() << "], server items " << scene.serverItems << ", folder "
         << scene.url.toString().toStdString() << ", place " << int(scene.shown) << ", server folder "
         << scene.serverFolder.toStdString();
}

// The table: two panes, the first shows the folder with a.txt and b.txt
// selected and a history on both sides (older ← folder → later); then the
// place comes, and one command runs by one road.
class ShownPlaceTable : public ShownPlaceCommandsTest {
protected:
    void SetUp() override
    {
        ShownPlaceCommandsTest::SetUp();
        if (HasFatalFailure())
            return;
        older = QDir(TestHome::makeScratchFolder(u"older"_s)).canonicalPath();
        later = QDir(TestHome::makeScratchFolder(u"later"_s)).canonicalPath();
        elsewhere = QDir(TestHome::makeScratchFolder(u"elsewhere"_s)).canonicalPath();
        for (const QString& name : {u"c.txt"_s, u"d.txt"_s}) {
            QFile file(elsewhere + u'/' + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8());
        }
        model().setSplitMode(SplitMode::horizontal);
        RemoteTransferCommand::services().alertPresenter = [](const Alert&) { return 0; };
        ObjectStoreKeychain::Backend& keychain = ObjectStoreKeychain::backend();
        keychain.read = [](const QString&, QObject*, const auto& answer) { answer(std::nullopt); };
        keychain.write = [](const QString&, const QString&, QObject*, const auto& done) { done(true); };
        keychain.remove = [](const QString&, QObject*, const auto& done) { done(true); };
    }

    // The bucket's folder for this case, holding a folder "inner".
    void signInToBucket()
    {
        prefix = u"shown-place-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'/';
        bucket.emplace(TestServerModels::bucketConfig(prefix), TestServerModels::bucketSecret());
        ASSERT_TRUE(bucket->createFolder(prefix + u"inner/"_s));
        store = TestServerModels::bucket(prefix);
        store->connect();
        VOREL_WAIT_UNTIL(!store->isBusy(), 30000);
        ASSERT_TRUE(store->isConnected()) << store->error().value_or(QString()).toStdString();
    }
    bool inBucket(const QString& name) const
    {
        const auto listed = bucket->list(prefix);
        return listed && std::ranges::any_of(*listed, [&](const ObjectStoreEntry& entry) { return entry.name == name; });
    }
    void storeTo(const QString& to)
    {
        store->go(to);
        VOREL_WAIT_UNTIL(!store->isBusy() && store->prefix() == to, 30000);
    }

    QList<QUrl> clipboardURLs() const
    {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data ? data->urls() : QList<QUrl>();
    }
    void putOnClipboard(const QString& name)
    {
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(elsewhere + u'/' + name)});
        QGuiApplication::clipboard()->setMimeData(data);
        VOREL_WAIT_UNTIL(!ServerClipboard::holdsServerItems() && clipboardURLs().size() == 1);
    }

    QWidget* serverList() const
    {
        auto* browser = qobject_cast<RemoteBrowserView*>(view->paneView(0)->special());
        auto* content = browser ? qobject_cast<ObjectStoreView*>(browser->content()) : nullptr;
        return content ? content->table() : nullptr;
    }

    // The folder, listed, with both files selected and the history on both
    // sides, shown in the first pane with the keys in its list; the
    // clipboard holds `onClipboard` from elsewhere.
    void showFolder(const QString& onClipboard)
    {
        if (model().activeRemote())
            model().setActiveRemote(std::nullopt); // the tab shows its folder again
        if (model().showsNetwork())
            model().setShowsNetwork(false);
        ASSERT_NO_FATAL_FAILURE(writeFiles());
        model().setActivePaneIndex(0);
        PaneModel& tab = pane(0);
        tab.navigate(QUrl::fromLocalFile(older), QSet<QString>());
        tab.navigate(QUrl::fromLocalFile(root), QSet<QString>());
        tab.navigate(QUrl::fromLocalFile(later), QSet<QString>());
        tab.goBack();
        VOREL_WAIT_UNTIL(tab.url() == QUrl::fromLocalFile(root) && !tab.isLoading() && tab.items().size() == 2
                         && list(0) && list(0)->isVisible() && list(0)->model()->rowCount() == 2);
        ASSERT_NO_FATAL_FAILURE(activateWindow());
        clickItem(u"a.txt"_s);
        clickItem(u"b.txt"_s, Qt::ControlModifier);
        VOREL_WAIT_UNTIL(tab.selection().size() == 2 && QApplication::focusWidget());
        ASSERT_EQ(offered(), (QStringList{u"Cut"_s, u"Copy"_s, u"Move to Trash"_s}));
        putOnClipboard(onClipboard);
    }

    // The window active again once a menu it opened has closed.
    void activateWindow()
    {
        VOREL_WAIT_UNTIL(!QApplication::activePopupWidget());
        QCoreApplication::processEvents();
        if (QApplication::activeWindow() != window->window()) {
            QApplication::setActiveWindow(window->window());
            VOREL_WAIT_UNTIL(QApplication::activeWindow() == window->window());
        }
    }

    // Brings the place into the first pane, as the user does.
    void showPlace(Place place, Command command)
    {
        switch (place) {
        case Place::folder:
            return;
        case Place::recents:
        case Place::tag:
            clickSidebarRow(place == Place::recents ? u"Recents"_s : u"Red"_s);
            VOREL_WAIT_UNTIL(pane(0).virtualLocation() && !pane(0).isSearching());
            return;
        case Place::network:
            clickSidebarRow(u"Network"_s);
            VOREL_WAIT_UNTIL(showsNetworkPage());
            return;
        case Place::server:
            // The server's own history: it went into "inner" (and back, for
            // Forward); Copy and Cut find "inner" selected.
            storeTo(prefix);
            if (command == Command::back || command == Command::forward)
                storeTo(prefix + u"inner/"_s);
            if (command == Command::forward) {
                store->goBack();
                VOREL_WAIT_UNTIL(!store->isBusy() && store->prefix() == prefix, 30000);
            }
            QCoreApplication::processEvents();
            model().openRemote(RemoteConnection(store)); // what Log In of a saved site ends in
            VOREL_WAIT_UNTIL(serverList() && serverList()->isVisible());
            if (command != Command::back && command != Command::forward) {
                auto* table = qobject_cast<QAbstractItemView*>(serverList());
                VOREL_WAIT_UNTIL(table->model() && table->model()->rowCount() > 0 && !store->isBusy(), 30000);
                QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                                  table->visualRect(table->model()->index(0, 0)).center());
                VOREL_WAIT_UNTIL(store->selection().size() == 1 && QApplication::focusWidget() == table);
            }
            return;
        }
    }

    // The place's own Back or Forward button; none for the Network page's Forward.
    QAbstractButton* historyButton(Place place, Command command) const
    {
        QWidget* row = view->paneChrome()->locationRow();
        const bool back = command == Command::back;
        if (auto* folder = qobject_cast<AddressRow*>(row))
            return back ? static_cast<QAbstractButton*>(folder->backButton()) : folder->forwardButton();
        if (auto* network = qobject_cast<NetworkAddressRow*>(row))
            return back ? network->backButton() : nullptr;
        if (auto* server = qobject_cast<RemoteAddressRow*>(row))
            if (auto* storeRow = qobject_cast<ObjectStoreAddressRow*>(server->row()))
                return back ? static_cast<QAbstractButton*>(storeRow->backButton()) : storeRow->forwardButton();
        ADD_FAILURE() << "no address row for " << placeName(place);
        return nullptr;
    }

    // Runs the command by the road; `hasButton` false when the place has
    // no such button.
    void run(Place place, Command command, Road road)
    {
        hasButton = true;
        if (road == Road::key) {
            switch (command) {
            case Command::copy: press(Qt::Key_C, Qt::ControlModifier); break;
            case Command::cut: press(Qt::Key_X, Qt::ControlModifier); break;
            case Command::paste: press(Qt::Key_V, Qt::ControlModifier); break;
            case Command::newFolder: press(Qt::Key_F7); break;
            case Command::trash: press(Qt::Key_F8); break;
            case Command::back: press(Qt::Key_Left, Qt::AltModifier); break;
            case Command::forward: press(Qt::Key_Right, Qt::AltModifier); break;
            }
            return;
        }
        QAbstractButton* button = nullptr;
        switch (command) {
        case Command::copy: button = bar()->copyButton(); break;
        case Command::cut: button = bar()->cutButton(); break;
        case Command::paste: button = bar()->pasteButton(); break;
        case Command::trash: button = bar()->trashButton(); break;
        case Command::back:
        case Command::forward:
            button = historyButton(place, command);
            hasButton = button != nullptr;
            if (!button)
                return;
            break;
        case Command::newFolder: {
            // New, then its Folder entry.
            CommandMenuButton* newButton = bar()->newButton();
            buttonWasEnabled = newButton->isEnabled();
            QTest::mouseClick(newButton, Qt::LeftButton, {}, newButton->rect().center());
            if (!buttonWasEnabled)
                return;
            QMenu* menu = nullptr;
            VOREL_WAIT_UNTIL((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr);
            for (QAction* action : menu->actions())
                if (action->text() == u"Folder"_s) {
                    buttonWasEnabled = action->isEnabled();
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                }
            if (QApplication::activePopupWidget())
                QApplication::activePopupWidget()->close();
            return;
        }
        }
        buttonWasEnabled = button->isEnabled();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    Scene scene()
    {
        return {rootNames(),           clipboardURLs(),
                ServerClipboard::holdsServerItems(), pane(0).url(),
                model().remote(0).kind, pane(0).virtualLocation().has_value(),
                store ? store->prefix() : QString()};
    }

    // Whether the command acted on the place shown.
    bool acted(Place place, Command command, const QString& pasted)
    {
        const QList<QUrl> both{url(u"a.txt"_s), url(u"b.txt"_s)};
        switch (command) {
        case Command::copy:
        case Command::cut:
            return place == Place::server ? ServerClipboard::holdsServerItems() : clipboardURLs() == both;
        case Command::paste:
            return place == Place::server ? inBucket(pasted) : exists(pasted);
        case Command::newFolder:
            return exists(u"untitled folder"_s);
        case Command::trash:
            return !exists(u"a.txt"_s) && !exists(u"b.txt"_s);
        case Command::back:
        case Command::forward: {
            const bool back = command == Command::back;
            switch (place) {
            case Place::folder:
                return pane(0).url() == QUrl::fromLocalFile(back ? older : later);
            case Place::recents:
            case Place::tag:
                // Back leaves the list for the folder it was opened over.
                return !pane(0).virtualLocation() && pane(0).url() == QUrl::fromLocalFile(back ? root : later);
            case Place::network:
                return !showsNetworkPage() && pane(0).url() == QUrl::fromLocalFile(root);
            case Place::server:
                return model().remote(0).connection == RemoteConnection(store) && !store->isBusy()
                    && store->prefix() == (back ? prefix : prefix + u"inner/"_s)
                    && pane(0).url() == QUrl::fromLocalFile(root);
            }
        }
        }
        return false;
    }

    QString older, later, elsewhere;
    QString prefix;
    std::optional<S3Client> bucket;
    std::shared_ptr<ObjectStoreModel> store;
    bool buttonWasEnabled = false;
    bool hasButton = true;
};

TEST_F(ShownPlaceTable, EveryCommandActsOnWhatThePaneShows)
{
    VOREL_REQUIRE_SERVER("s3");
    ASSERT_NO_FATAL_FAILURE(signInToBucket());
    for (const PlaceRow& row : placeRows) {
        for (qsizetype column = 0; column < qsizetype(std::size(allCommands)); ++column) {
            const Command command = allCommands[column];
            const Outcome outcome = row.outcomes[column];
            for (const Road road : {Road::button, Road::key}) {
                SCOPED_TRACE(std::string(placeName(row.place)) + ", " + commandName(command) + " by its "
                             + (road == Road::button ? "button" : "key"));
                const QString pasted = road == Road::button ? u"c.txt"_s : u"d.txt"_s;
                ASSERT_NO_FATAL_FAILURE(showFolder(pasted));
                ASSERT_NO_FATAL_FAILURE(showPlace(row.place, command));
                if (row.place != Place::folder) {
                    EXPECT_TRUE(pane(0).selection().isEmpty()) << "the folder's selection goes with it";
                }
                const Scene before = scene();
                buttonWasEnabled = false;
                ASSERT_NO_FATAL_FAILURE(run(row.place, command, road));
                if (!hasButton)
                    continue; // no such button there
                if (road == Road::button) {
                    EXPECT_EQ(buttonWasEnabled, outcome == Outcome::acts) << "the button is on where it acts";
                }
                if (outcome == Outcome::acts) {
                    EXPECT_TRUE(QTest::qWaitFor([&] { return acted(row.place, command, pasted); },
                                                vorelWaitMilliseconds(30000)))
                        << "it acts on " << placeName(row.place);
                } else {
                    settle();
                    EXPECT_EQ(scene(), before) << "nothing changes";
                }
            }
        }
    }
    model().setActiveRemote(std::nullopt);
    settle();
    EXPECT_TRUE(bucket->deleteFolder(prefix));
}

} // namespace
