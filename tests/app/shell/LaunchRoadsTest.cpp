// Every road that hands a file or a folder to another program, taken as a
// user takes it, with names that are not plain text: a byte that is not
// UTF-8 and a line break. Stand-in programs in the test's own applications
// folder record what they were given, byte for byte; each must be handed
// exactly the item the user chose, never a look-alike name.

#include "app/commander/CommanderPanel.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/FileTableView.h"
#include "app/filelist/KeyCatcher.h"
#include "app/menus/FileMenuAction.h"
#include "app/platform/SystemBeep.h"
#include "app/quickbar/DefaultPrograms.h"
#include "app/shell/AppCoordinator.h"
#include "app/window/PaneView.h"
#include "app/window/RuduzovaWindowController.h"
#include "core/platform/AppPaths.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/UserDefaults.h"
#include "core/search/SearchHit.h"

#include "tests/support/FakeDesktopApp.h"
#include "tests/support/FocusedKeys.h"
#include "tests/support/FreshAppState.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/QuickBarCommands.h"
#include "tests/support/ShownBytes.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using K = FileMenuAction::Kind;

// The desktop's file manager as the bus sees it: keeps the URIs it is asked
// to show.
class StandInFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;

public Q_SLOTS:
    // Both calls land in one list, so a request counts whether it asks for items or for folders.
    // The second argument is ignored.
    void ShowItems(const QStringList& uris, const QString&) { shown.append(uris); }
    void ShowFolders(const QStringList& uris, const QString&) { shown.append(uris); }
};

// The path a program was handed: a file URI's percent-decoded bytes, or the
// argument itself.
QByteArray handedPath(const QByteArray& argument)
{
    if (argument.startsWith("file://"))
        return QByteArray::fromPercentEncoding(argument.mid(7));
    return argument;
}

class LaunchRoadsTest : public ::testing::Test, public FocusedKeys {
protected:
    void SetUp() override
    {
        // Before anything asks GIO about programs.
        FakeDesktopApp::useOnlyTestApplications();
        editor = std::make_unique<FakeDesktopApp>(u"stand-in-editor.desktop"_s, u"%U"_s, QStringList{u"text/plain"_s});
        viewer = std::make_unique<FakeDesktopApp>(u"stand-in-viewer.desktop"_s, u"%F"_s, QStringList{u"text/plain"_s},
                                                  false);
        terminal = std::make_unique<FakeDesktopApp>(u"stand-in-terminal.desktop"_s, QString(), QStringList{});
        UserDefaults::standard().setString(u"terminal.bundleID"_s, terminal->id());
        qputenv("SHELL", QFile::encodeName(terminal->program()));
        // Has to happen before the first use of QDBusConnection::sessionBus(), which reads the
        // address when it connects. An empty address means the daemon did not start; the test that
        // needs the bus asserts on that.
        if (!bus.address().isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());

        FreshAppState::preferences();
        // canonicalPath() resolves symbolic links, so a working folder reported with its links
        // resolved still equals the path built from root.
        root = QFile::encodeName(QDir(TestHome::makeScratchFolder(u"launch"_s)).canonicalPath());
        for (const QByteArray& name : files) {
            // The plain system call takes the name as bytes, with no text conversion on the way.
            // O_EXCL makes a leftover file of that name a failure instead of reusing it.
            const int fd = ::open(pathOf(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0) << shownBytes(name);
            ASSERT_EQ(::write(fd, "kept\n", 5), 5);
            ::close(fd);
        }
        for (const QByteArray& name : folders)
            ASSERT_EQ(::mkdir(pathOf(name).constData(), 0755), 0) << shownBytes(name);

        // The hook captures this fixture, so TearDown() has to take it out again before the
        // fixture is gone.
        SystemBeep::setHook([this] { ++beeps; });
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
        coordinator = std::make_unique<AppCoordinator>();
        window = coordinator->makeRuduzovaWindow();
        window->showAndActivate();
        QApplication::setActiveWindow(window->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        pane().navigate(LocalURL::fromPath(root), QSet<QString>());
        // Two files and two folders: the listing is complete at four items.
        VOREL_WAIT_UNTIL(!pane().isLoading() && pane().items().size() == files.size() + folders.size());
        // Remembered before any road runs, so the loop can come back to this tab after a road has
        // opened another.
        listTab = model().pane(0).activeID();
    }
    void TearDown() override
    {
        // Mappings, hook and layout are shared by the whole process, so they are put back for the
        // next test even when a road stopped halfway.
        DefaultPrograms::shared().setMappings({});
        SystemBeep::setHook({});
        // `window` is a plain pointer obtained from the coordinator and is not used after this
        // line.
        coordinator.reset();
        FreshAppState::windowsClosed();
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
    }

    RuduzovaModel& model() const { return window->model(); }
    PaneModel& pane() const { return model().pane(0).active(); }
    QByteArray pathOf(const QByteArray& name) const { return root + '/' + name; }
    // The pane's listed item of that name.
    FileItem item(const QByteArray& name) const
    {
        // Compares the bytes of the path. Without a match the test is marked failed, but the
        // caller carries on with an empty item.
        for (const FileItem& candidate : pane().items())
            if (LocalURL::path(candidate.url) == pathOf(name))
                return candidate;
        ADD_FAILURE() << "not listed: " << shownBytes(name);
        return {};
    }
    static SearchHit hit(const FileItem& item) { return SearchHit::fromFileURL(item.url); }
    // A built-in command of the quick bar's actions list on the selection.
    std::optional<QString> runCommand(const CommandID& id, const QList<SearchHit>& selection)
    {
        // The tests take an empty result as success, so any text that comes back fails the
        // comparison.
        return runQuickBarCommand(*coordinator, id, std::nullopt, selection);
    }

    FileTableView* table() const
    {
        // Several bodies can exist in one window; the right one belongs to the active tab, is
        // visible and has a list. Null lets doubleClick() wait for it.
        for (PaneBody* body : window->window()->findChildren<PaneBody*>())
            if (body->pane() == &pane() && body->isVisible() && body->table())
                return body->table();
        return nullptr;
    }
    CommanderPanel* panel() const
    {
        for (CommanderPanel* candidate : window->window()->findChildren<CommanderPanel*>())
            if (candidate->paneIndex() == 0 && candidate->isVisible())
                return candidate;
        return nullptr;
    }

    void doubleClick(const QByteArray& name)
    {
        VOREL_WAIT_UNTIL(table() != nullptr);
        const std::optional<int> row = table()->coordinator()->rowOf(item(name).url);
        // ASSERT_TRUE leaves only this helper; the loop in the test notices through
        // HasFatalFailure().
        ASSERT_TRUE(row.has_value()) << shownBytes(name);
        // A double-click as the mouse makes it: a click, then the second click.
        const QPoint onName = table()->nameTextRect(*row).center();
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, onName);
        QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, onName);
    }
    void commanderKey(const QByteArray& name, Qt::Key key)
    {
        if (RuduzovaPreferences::shared().layout() != RuduzovaLayout::commander)
            RuduzovaPreferences::shared().setLayout(RuduzovaLayout::commander);
        // The item comes from the pane's model, not from the panel, so it can be looked up before
        // the panel has its rows.
        const QUrl url = item(name).url;
        // Listed, and the cursor placed where the panel puts it first.
        VOREL_WAIT_UNTIL(panel() != nullptr && panel()->rowIndex(url).has_value() && panel()->cursor().has_value());
        pane().setSelection({}); // nothing marked: the key acts on the cursor
        panel()->setCursor(url);
        // Confirms that the cursor really moved; otherwise the key would act on another item and
        // the failure would look like a wrong name.
        ASSERT_EQ(panel()->cursor(), url);
        QApplication::setActiveWindow(window->window());
        // press() sends the key to the focused widget, and in the commander that has to be the
        // panel's key catcher.
        panel()->keyCatcher()->setFocus(Qt::OtherFocusReason);
        VOREL_WAIT_UNTIL(panel()->keyCatcher()->hasFocus());
        press(key);
    }

    // Files and folders whose names are no plain text.
    const QList<QByteArray> files{"bad\xffname.txt", "line\nbreak.txt"};
    // The literal is split because 'd' is a hex digit: in one piece the escape would read on as
    // \xffd and no longer mean the byte 0xFF.
    const QList<QByteArray> folders{"bad\xff" "dir", "line\nfolder"};

    PrivateBus bus;
    std::unique_ptr<FakeDesktopApp> editor;
    std::unique_ptr<FakeDesktopApp> viewer;
    std::unique_ptr<FakeDesktopApp> terminal;
    QByteArray root;
    int beeps = 0;
    QUuid listTab; // the tab that lists the items
    std::unique_ptr<AppCoordinator> coordinator;
    RuduzovaWindowController* window = nullptr;
};

TEST_F(LaunchRoadsTest, EveryRoadHandsTheProgramTheNamesOwnBytes)
{
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    StandInFileManager fileManager;
    QDBusConnection session = QDBusConnection::sessionBus();
    // The object is in place before the service name is claimed, so whoever sees the name can
    // already call it.
    ASSERT_TRUE(session.registerObject(u"/org/freedesktop/FileManager1"_s, &fileManager,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(session.registerService(u"org.freedesktop.FileManager1"_s));

    enum class Takes { file, folder };
    // Says where the path is found: in the program's first argument, in the folder it was started
    // in, or in the URI sent over the bus.
    enum class Reads { argument, workingFolder, shownURI };
    struct Road {
        const char* name;
        Takes takes;
        FakeDesktopApp* program; // none: the file manager on the bus
        Reads reads;
        std::function<void(const QByteArray& name)> go;
    };
    const QList<Road> roads{
        {"a double-click in the list opens with the desktop's default", Takes::file, editor.get(), Reads::argument,
         [this](const QByteArray& name) { doubleClick(name); }},
        {"Open with the program chosen for the extension", Takes::file, viewer.get(), Reads::argument,
         [this](const QByteArray& name) {
             // Both file names end in ".txt", so one mapping covers them. It is cleared right
             // after the open, or the later roads that expect the default editor would get the
             // viewer.
             DefaultPrograms::shared().setMappings({{u"txt"_s, viewer->id()}});
             model().perform(K::open, {item(name)}, 0);
             DefaultPrograms::shared().setMappings({});
         }},
        {"Open With from the file menu", Takes::file, viewer.get(), Reads::argument,
         [this](const QByteArray& name) { model().perform(FileMenuAction::openWith(viewer->id()), {item(name)}, 0); }},
        {"Return in the quick bar", Takes::file, editor.get(), Reads::argument,
         [this](const QByteArray& name) { EXPECT_EQ(coordinator->openSearchHits({hit(item(name))}), std::nullopt); }},
        {"the quick bar's open-with list", Takes::file, viewer.get(), Reads::argument,
         [this](const QByteArray& name) {
             const QUrl program = QUrl::fromLocalFile(AppPaths::dataHome() + u"/applications/"_s + viewer->id());
             EXPECT_EQ(coordinator->openItems({hit(item(name))}, program), std::nullopt);
         }},
        {"the quick bar's Show in File Manager", Takes::file, nullptr, Reads::shownURI,
         [this](const QByteArray& name) { EXPECT_EQ(runCommand(CommandID::fileReveal, {hit(item(name))}), std::nullopt); }},
        {"Open in Terminal", Takes::folder, terminal.get(), Reads::workingFolder,
         [this](const QByteArray& name) { model().perform(K::openInTerminal, {item(name)}, 0); }},
        {"the terminal drawer", Takes::folder, terminal.get(), Reads::workingFolder,
         [this](const QByteArray& name) { model().perform(K::openBuiltInTerminal, {item(name)}, 0); }},
        // Last: the window turns to the two-panel layout.
        {"F4 in the commander", Takes::file, editor.get(), Reads::argument,
         [this](const QByteArray& name) { commanderKey(name, Qt::Key_F4); }},
    };

    for (const Road& road : roads) {
        for (const QByteArray& name : road.takes == Takes::file ? files : folders) {
            SCOPED_TRACE(std::string(road.name) + ": " + shownBytes(name));
            for (FakeDesktopApp* program : {editor.get(), viewer.get(), terminal.get()})
                program->forgetRun();
            fileManager.shown.clear();
            road.go(name);
            // Catches an ASSERT that ended doubleClick() or commanderKey() early, before time is
            // spent waiting for a program.
            ASSERT_FALSE(HasFatalFailure());

            QByteArray handed;
            if (road.reads == Reads::shownURI) {
                if (!QTest::qWaitFor([&] { return !fileManager.shown.isEmpty(); }, vorelWaitMilliseconds(10000)))
                    ADD_FAILURE() << "the file manager was never asked";
                else
                    handed = handedPath(fileManager.shown.first().join(u'\n').toLatin1());
            } else {
                // The record begins with the working folder and the arguments follow, so first()
                // is the folder and index 1 the first argument.
                const QList<QByteArray> run = road.program->waitForRunBytes();
                if (run.isEmpty()) {
                    ADD_FAILURE() << "the program never started";
                } else if (road.reads == Reads::workingFolder) {
                    handed = run.first();
                } else {
                    // Folder plus one argument makes two. A name broken apart at its line break
                    // would give three entries.
                    EXPECT_EQ(run.size(), 2) << "one file";
                    // value(1) gives an empty array when there is no argument, so the round fails
                    // in the comparison below instead of reading past the end.
                    handed = handedPath(run.value(1));
                }
            }
            EXPECT_EQ(shownBytes(handed), shownBytes(pathOf(name)));
            // Back to the tab listing the items, because item() in the next round searches the
            // active tab.
            model().pane(0).closeOtherTabs(listTab); // a terminal's tab
        }
    }
    EXPECT_EQ(beeps, 0);
    session.unregisterService(u"org.freedesktop.FileManager1"_s);
}

// The quick bar finds the items it lists, whatever their names' bytes: it
// shows a file's folder and compresses the file itself.
TEST_F(LaunchRoadsTest, TheQuickBarFindsTheItemsItLists)
{
    for (const QByteArray& name : files) {
        SCOPED_TRACE(shownBytes(name));
        // goToPath() takes text, so the bytes go through decodePath() first; the 0xFF has to
        // survive the way into a QString and back for the file to be found.
        EXPECT_EQ(coordinator->goToPath(FileOps::decodePath(pathOf(name))), std::nullopt);
        ASSERT_EQ(runCommand(CommandID::fileCompress, {hit(item(name))}), std::nullopt);
        // The archive's name is the file's own bytes plus ".zip", checked on disk, so an archive
        // under a look-alike name would let the wait run out.
        VOREL_WAIT_UNTIL(FileStat::exists(pathOf(name) + ".zip"));
    }
}

} // namespace

#include "LaunchRoadsTest.moc"
