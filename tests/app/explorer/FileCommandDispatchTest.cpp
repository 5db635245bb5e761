/*
 * Sends commands to a window model and checks what leaves it: calls to its file operations, the
 * clipboard, tool requests, tabs and panes, and programs started. Each window gets a recorder in
 * place of real file operations, which turns a request into one string, so a test compares string
 * lists instead of the disk. Transfers that involve a server go to a separate performer with its
 * own list, and the two lists together show which route a command took. The items are built from
 * files and folders really made under the test's folders. Layout, hooks and clipboard are shared
 * by the whole process, so a test sets what it depends on before it acts.
 */
#include "WindowFixture.h"

#include "tests/support/QtPrinters.h"

#include "tests/support/FakeDesktopApp.h"
#include "tests/support/WaitUntil.h"
#include "app/menus/FileMenuAction.h"
#include "app/fileops/ArchiveExtractor.h"
#include "app/explorer/FileOperationsController.h"
#include "app/platform/Pasteboard.h"
#include "app/quickbar/DefaultPrograms.h"
#include "app/explorer/RemoteTransferCommand.h"
#include "app/platform/AppSettings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace Qt::StringLiterals;

namespace {

using K = FileMenuAction::Kind;

// Records what the window asks of its file operations.
class RecordingController final : public FileOperationsController {
public:
    // One string for each request, in the order of the calls. The list grows until a test clears
    // it, even across several windows, because they all point at the same recorder.
    QStringList calls;

    void showRenameSheet(const QList<FileItem>& items) override { note(u"renameSheet"_s, items); }
    void rename(const FileItem& item, const QString& to) override { calls.append(u"rename "_s + item.name + u" " + to); }
    void renameSelection(const QList<FileItem>& items) override { note(u"renameSelection"_s, items); }
    // Unlike the other overrides this one does real work: it writes the clipboard, because the cut
    // test compares the clipboard's change count before and after. A recorder that only noted the
    // call would leave the count where it was. The clipboard takes ownership of the mime data, so
    // nothing here deletes it.
    void copyToPasteboard(const QList<FileItem>& items) override
    {
        note(u"copyToPasteboard"_s, items);
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const FileItem& item : items)
            urls.append(item.url);
        data->setUrls(urls);
        QGuiApplication::clipboard()->setMimeData(data);
    }
    void paste(int into, bool moving) override
    {
        // Pane 0 with moving set gives "paste 0 move".
        calls.append(u"paste %1 %2"_s.arg(into).arg(moving ? u"move"_s : u"copy"_s));
    }
    void transferToOtherPane(TransferKind kind, const QList<FileItem>& items, int pane) override
    {
        // The pane is the one the items come from: copying notes.txt out of pane 0 reads "transfer
        // copy from 0:notes.txt".
        note(u"transfer "_s + toString(kind) + u" from " + QString::number(pane), items);
    }
    void moveToTrash(const QList<FileItem>& items) override { note(u"trash"_s, items); }
    void askMoveToTrash(const QList<FileItem>& items) override { note(u"askTrash"_s, items); }
    void deletePermanently(const QList<FileItem>& items) override { note(u"delete"_s, items); }
    void emptyTrash() override { calls.append(u"emptyTrash"_s); }
    void newFolder(int pane) override { calls.append(u"newFolder "_s + QString::number(pane)); }
    void newTextFile(int pane) override { calls.append(u"newTextFile "_s + QString::number(pane)); }

private:
    // Joins the names with commas, so two items give "renameSheet:a.txt,b.txt". An empty list
    // still leaves the call with its colon, as in "trash:", and so differs from no call at all.
    // Only names are kept, so equal names from different folders read alike.
    void note(const QString& call, const QList<FileItem>& items)
    {
        QStringList names;
        for (const FileItem& item : items)
            names.append(item.name);
        calls.append(call + u":" + names.join(u','));
    }
};

class FileCommandDispatchTest : public WindowFixture {
protected:
    // Windows keep a plain pointer to this member. It is declared before window_, and members are
    // destroyed in reverse order, so the kept window goes first and never points at a dead
    // recorder.
    RecordingController controller;
    QStringList remoteTransfers;

    void SetUp() override
    {
        WindowFixture::SetUp();
        // The performer is global and captures this fixture, so it must be taken out again in
        // TearDown. It notes the source pane and the kind only, not the items, as in "copy from
        // 0".
        RemoteTransferCommand::setPerformer([this](RuduzovaModel&, int fromPane, bool move) {
            remoteTransfers.append(u"%1 from %2"_s.arg(move ? u"move"_s : u"copy"_s).arg(fromPane));
        });
    }

    void TearDown() override
    {
        RemoteTransferCommand::setPerformer({});
        WindowFixture::TearDown();
    }

    // A window kept for the whole test.
    RuduzovaModel* window()
    {
        // Made at the first call and then reused, so a reference into its panes outlives the
        // statement that took it. Tests that need a fresh state for each row make their own
        // windows instead.
        if (!window_)
            window_ = makeControlledWindow();
        return window_.get();
    }
    std::unique_ptr<RuduzovaModel> window_;

    // The caller owns the window, while the recorder stays with the fixture. A test that wants a
    // window without file operations sets the pointer to null afterwards.
    std::unique_ptr<RuduzovaModel> makeControlledWindow()
    {
        auto window = makeWindow();
        window->fileOperations = &controller;
        return window;
    }

    // Leaves an empty file; the QFile closes itself on return, so the file exists on disk before
    // an item is built from its URL.
    QUrl makeFile(const char* folderName, const char* name)
    {
        QFile file(folder(folderName).toLocalFile() + u'/' + QLatin1String(name));
        file.open(QIODevice::WriteOnly);
        return QUrl::fromLocalFile(file.fileName());
    }

    // Takes any folder name, including one such as "Tool.app", which the item made from it then
    // reports as a package.
    QUrl makeFolder(const char* folderName, const char* name)
    {
        const QString path = folder(folderName).toLocalFile() + u'/' + QLatin1String(name);
        QDir().mkpath(path);
        return QUrl::fromLocalFile(path);
    }

    static FileItem item(const QUrl& url) { return FileItem::fromURL(url, false); }

    // The listing arrives later than the window, so both conditions count: loading is over and the
    // expected number of items is there. A timeout is a fatal failure, but it ends only this
    // helper; the calling test runs on.
    static void waitForListing(PaneModel& pane, qsizetype count)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isLoading() && pane.items().size() == count; }, vorelWaitMilliseconds(10000)));
    }
};

TEST_F(FileCommandDispatchTest, TransfersToAServerPaneGoToTheServerCommand)
{
    const FileItem file = item(makeFile("home", "notes.txt"));
    // In each row exactly one of remote and local is filled, and the other must stay empty, so a
    // command that took both routes would fail. Rows that leave out the last value act from pane
    // 0.
    struct Case {
        const char* name;
        RuduzovaLayout layout;
        SplitMode split;
        std::function<void(RuduzovaModel&)> showInPane1;
        QStringList remote;
        QStringList local;
        int from = 0;
    };
    const Case cases[] = {
        {"split, server in the other pane", RuduzovaLayout::ruduzova, SplitMode::horizontal,
         [](RuduzovaModel& w) { w.openRemote(sftpConnection()); }, {u"copy from 0"_s}, {}},
        {"split, terminal in the other pane", RuduzovaLayout::ruduzova, SplitMode::horizontal,
         [](RuduzovaModel& w) {
             // Puts a terminal straight into the view state of pane 1's active tab, so the row
             // needs no command to open one.
             RuduzovaModel::TabViewState state;
             state.terminal = RuduzovaModel::factory().localTerminal(QUrl::fromLocalFile(QDir::homePath()));
             w.storeTabViewState(w.pane(1).activeID(), state);
         },
         {u"copy from 0"_s}, {}},
        {"split, network view in the other pane", RuduzovaLayout::ruduzova, SplitMode::vertical,
         [](RuduzovaModel& w) { w.setShowsNetwork(true); },
         {u"copy from 0"_s}, {}},
        {"split, server in the acting pane", RuduzovaLayout::ruduzova, SplitMode::horizontal,
         [](RuduzovaModel& w) { w.openRemote(sftpConnection()); }, {u"copy from 1"_s}, {}, 1},
        {"one pane shown", RuduzovaLayout::ruduzova, SplitMode::single, [](RuduzovaModel&) {}, {},
         {u"transfer copy from 0:notes.txt"_s}},
        {"commander layout", RuduzovaLayout::commander, SplitMode::single, [](RuduzovaModel&) {}, {},
         {u"transfer copy from 0:notes.txt"_s}},
    };
    for (const Case& row : cases) {
        RuduzovaPreferences::shared().setLayout(row.layout);
        const auto window = makeControlledWindow();
        window->setSplitMode(row.split);
        // The second pane is made active before the row's own step, so that what the step opens
        // lands there and not in pane 0.
        window->setActivePaneIndex(1);
        settle();
        row.showInPane1(*window);
        settle();
        // Read after the setup, which may itself change the active pane. The two lists are cleared
        // for the same reason: only what the copy command causes should be compared.
        const int activeBefore = window->activePaneIndex();
        remoteTransfers.clear();
        controller.calls.clear();

        window->perform(K::copyToOtherPane, {file}, row.from);
        EXPECT_EQ(remoteTransfers, row.remote) << row.name;
        EXPECT_EQ(controller.calls, row.local) << row.name;
        // The server route must leave the active pane alone, even when the command comes from the
        // other one. The local route activates the pane it came from, which is 0 in both local
        // rows.
        if (!row.remote.isEmpty())
            EXPECT_EQ(window->activePaneIndex(), activeBefore) << row.name << ": the active pane stays";
        else
            EXPECT_EQ(window->activePaneIndex(), 0) << row.name;
    }
}

// Folders are opened and files among them are passed over. Three items with one file give two new
// tabs beside the original, three in all. The other pane has room for one, so it takes the first
// folder in the list, here the second item, and the window splits to show it.
TEST_F(FileCommandDispatchTest, OpensFoldersInTabsAndTheOtherPane)
{
    const FileItem first = item(makeFolder("home", "first"));
    const FileItem file = item(makeFile("home", "file.txt"));
    const FileItem second = item(makeFolder("home", "second"));
    const auto window = makeControlledWindow();
    const QUuid original = window->pane(0).activeID();

    window->perform(K::openInNewTab, {first, file, second}, 0);
    ASSERT_EQ(window->pane(0).tabs().size(), 3);
    EXPECT_EQ(window->pane(0).tabs()[0]->id(), original);
    EXPECT_EQ(window->pane(0).active().url(), first.url) << "the first new tab is active";
    QList<QUrl> shown;
    for (const PaneTabs::Tab& tab : window->pane(0).tabs())
        shown.append(tab->url());
    EXPECT_TRUE(shown.contains(second.url));
    EXPECT_FALSE(shown.contains(file.url));

    const auto single = makeControlledWindow();
    single->perform(K::openInOtherPane, {file, second}, 0);
    EXPECT_EQ(single->splitMode(), SplitMode::horizontal);
    EXPECT_EQ(single->activePaneIndex(), 1);
    EXPECT_EQ(single->pane(1).active().url(), second.url);

    const auto filesOnly = makeControlledWindow();
    // Set by hand, so that the last check means "unchanged" whatever split a new window starts
    // with.
    filesOnly->setSplitMode(SplitMode::single);
    filesOnly->perform(K::openInOtherPane, {file}, 0);
    EXPECT_EQ(filesOnly->splitMode(), SplitMode::single) << "without a folder nothing happens";
}

TEST_F(FileCommandDispatchTest, CopyPathPutsOnePathALine)
{
    const QList<FileItem> items{item(makeFile("home", "a.txt")), item(makeFolder("home", "b c")),
                                item(makeFile("home", "d"))};
    const auto window = makeControlledWindow();
    QClipboard* clipboard = QGuiApplication::clipboard();

    window->perform(K::copyPath, items, 0);
    EXPECT_EQ(clipboard->text(), items[0].url.toLocalFile() + u'\n' + items[1].url.toLocalFile() + u'\n'
                                     + items[2].url.toLocalFile());
    // An empty selection replaces the old paths with empty text. Since text() is also empty when
    // the clipboard holds no text at all, hasText() is needed to tell the two apart.
    window->perform(K::copyPath, {}, 0);
    EXPECT_EQ(clipboard->text(), QString());
    EXPECT_TRUE(clipboard->mimeData()->hasText());
}

TEST_F(FileCommandDispatchTest, RenameInPlaceWhenTheListAccepts)
{
    const FileItem a = item(makeFile("home", "a.txt"));
    const FileItem b = item(makeFile("home", "b.txt"));
    const auto window = makeControlledWindow();
    QList<QUrl> edited;
    bool accepts = true;
    // The return value tells the window whether the list took the edit; on false it falls back to
    // the sheet. The lambda captures by reference, so changing accepts later changes the answer.
    window->pane(0).active().beginInlineRename = [&](const QUrl& url) {
        edited.append(url);
        return accepts;
    };

    window->perform(K::rename, {a}, 0);
    EXPECT_EQ(edited, QList<QUrl>{a.url});
    EXPECT_TRUE(controller.calls.isEmpty()) << "no sheet";

    // The list is asked again for the single item and refuses, which brings edited to 2 and opens
    // the sheet. With two items it is not asked, so edited stays at 2 and the sheet gets both.
    accepts = false;
    window->perform(K::rename, {a}, 0);
    window->perform(K::rename, {a, b}, 0);
    EXPECT_EQ(controller.calls, (QStringList{u"renameSheet:a.txt"_s, u"renameSheet:a.txt,b.txt"_s}));
    EXPECT_EQ(edited.size(), 2) << "two items are never edited in place";

    controller.calls.clear();
    // A rename with the name already given goes to the first item only, and with no items nothing
    // is called.
    window->perform(FileMenuAction::renameTo(u"new.txt"_s), {a, b}, 0);
    window->perform(FileMenuAction::renameTo(u"new.txt"_s), {}, 0);
    EXPECT_EQ(controller.calls, QStringList{u"rename a.txt new.txt"_s});
}

TEST_F(FileCommandDispatchTest, CutRemembersTheClipboardChangeOnlyWithItems)
{
    const FileItem a = item(makeFile("home", "a.txt"));
    const auto window = makeControlledWindow();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(u"before"_s);
    Pasteboard::setCutChangeCount(std::nullopt);
    // Taken after the test's own setText, so that a later difference can come only from the
    // command.
    const qint64 count = Pasteboard::changeCount();

    window->perform(K::cutToPasteboard, {}, 0);
    EXPECT_TRUE(controller.calls.isEmpty());
    EXPECT_EQ(clipboard->text(), u"before"_s);
    EXPECT_EQ(Pasteboard::changeCount(), count);
    EXPECT_EQ(Pasteboard::cutChangeCount(), std::nullopt);

    window->perform(K::cutToPasteboard, {a}, 0);
    EXPECT_EQ(controller.calls, QStringList{u"copyToPasteboard:a.txt"_s});
    EXPECT_GT(Pasteboard::changeCount(), count);
    // The mark has to be taken after the clipboard is written. If the count goes from 7 to 8 with
    // the copy, the mark must be 8; a mark of 7 would no longer match the clipboard's content.
    EXPECT_EQ(Pasteboard::cutChangeCount(), Pasteboard::changeCount());

    window->fileOperations = nullptr;
    Pasteboard::setCutChangeCount(std::nullopt);
    window->perform(K::cutToPasteboard, {a}, 0);
    EXPECT_EQ(Pasteboard::cutChangeCount(), std::nullopt) << "without file operations nothing happens";
}

TEST_F(FileCommandDispatchTest, DiskAnalyserOnlyForOneFolder)
{
    // Registered as the handler of the dunmore scheme, so a link opened by the window starts this
    // fake, which reports its arguments.
    FakeDesktopApp analyser(u"dunmore-fake.desktop"_s, u"%u"_s, {u"x-scheme-handler/dunmore"_s});
    const FileItem file = item(makeFile("home", "a.txt"));
    const FileItem package = item(makeFolder("home", "Tool.app"));
    const FileItem one = item(makeFolder("home", "one"));
    const FileItem two = item(makeFolder("home", "two"));
    // Guards the next step: if the folder counted as a plain one, the package case would test
    // nothing of its own.
    ASSERT_EQ(package.kind, ItemKind::package);
    const auto window = makeControlledWindow();

    // Neither a file, a package nor two folders may start the analyser. One short wait covers all
    // three, since a run caused by any of them would show up in it.
    for (const QList<FileItem>& items : {QList<FileItem>{file}, {package}, {one, two}})
        window->perform(K::analyzeInDunmore, items, 0);
    EXPECT_FALSE(analyser.waitForRun(300).size()) << "nothing is opened";
    EXPECT_EQ(beeps, 0);

    window->perform(K::analyzeInDunmore, {one}, 0);
    const QStringList run = analyser.waitForRun();
    ASSERT_EQ(run.size(), 2);
    EXPECT_EQ(run[1], u"dunmore://analyze?path="_s + one.url.toLocalFile() + u"&from=vorelexplorer"_s);
}

TEST_F(FileCommandDispatchTest, TerminalOpensAtTheRightFolder)
{
    UserDefaults::standard().setBool(u"terminal.inApp"_s, true);
    const QUrl sub = makeFolder("home", "sub");
    const QUrl file = makeFile("home", "f.txt");
    const QUrl package = makeFolder("home", "Tool.app");
    struct Case {
        const char* name;
        std::function<void(RuduzovaModel&)> command;
        QUrl expected;
    };
    // One selected folder is used itself. A file, a package or several items give the folder the
    // pane shows, and so does the function key, even with the cursor on a subfolder.
    const Case cases[] = {
        {"panel command with the cursor on a subfolder",
         [&](RuduzovaModel& w) {
             w.panelCursors[0] = sub;
             w.performFunctionKey(PanelCommand::terminal, 0);
         },
         folder("home")},
        {"menu command on a selected folder", [&](RuduzovaModel& w) { w.perform(K::openInTerminal, {item(sub)}, 0); },
         sub},
        {"one file", [&](RuduzovaModel& w) { w.perform(K::openInTerminal, {item(file)}, 0); }, folder("home")},
        {"one package", [&](RuduzovaModel& w) { w.perform(K::openInTerminal, {item(package)}, 0); }, folder("home")},
        {"two folders", [&](RuduzovaModel& w) { w.perform(K::openInTerminal, {item(sub), item(package)}, 0); },
         folder("home")},
    };
    // Needed for the first row: in the explorer layout a cursor alone stands for no item, so
    // ignoring it there would prove nothing.
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::commander);
    for (const Case& row : cases) {
        const auto window = makeControlledWindow();
        row.command(*window);
        ASSERT_EQ(window->terminalSessions().size(), 1) << row.name;
        EXPECT_EQ(window->terminalSessions().first()->localFolder(), row.expected) << row.name;
    }

    QList<QUrl> duplicatesIn;
    const auto window = makeControlledWindow();
    // std::get throws if the request is of another kind, so a wrong tool fails the test here. The
    // folder follows the same rule as for the terminal: only a single plain folder is taken
    // itself.
    window->openTool = [&](const RuduzovaTool& tool) {
        duplicatesIn.append(std::get<RuduzovaTool::FindDuplicates>(tool.request).folder);
    };
    window->perform(K::findDuplicates, {item(file)}, 0);
    window->perform(K::findDuplicates, {item(sub), item(package)}, 0);
    window->perform(K::findDuplicates, {item(sub)}, 0);
    EXPECT_EQ(duplicatesIn, (QList<QUrl>{folder("home"), folder("home"), sub}));
}

// The layout is switched while the window lives, so the same cursor first gives nothing and then
// one item. The second file in the folder shows that the result is the item under the cursor and
// not the whole listing.
TEST_F(FileCommandDispatchTest, ActionItemsTakeTheCursorOnlyInPanelLayouts)
{
    const QUrl a = makeFile("home", "a.txt");
    makeFile("home", "b.txt");
    const auto window = makeControlledWindow();
    PaneModel& pane = window->pane(0).active();
    waitForListing(pane, 2);
    window->panelCursors[0] = a;

    EXPECT_TRUE(window->actionItems(0).isEmpty()) << "explorer layout: a cursor alone gives nothing";
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::dos);
    ASSERT_EQ(window->actionItems(0).size(), 1);
    EXPECT_EQ(window->actionItems(0).first().url, a);
    EXPECT_EQ(window->selectedURLs(), QList<QUrl>{a});
    // A cursor that points outside the listed folder gives no item, rather than one the pane does
    // not show.
    window->panelCursors[0] = folder("elsewhere");
    EXPECT_TRUE(window->actionItems(0).isEmpty());

    pane.setSelection({a});
    // With the cursor gone, the item can come only from the selection.
    window->panelCursors[0].reset();
    EXPECT_EQ(window->actionItems(0).size(), 1) << "the selection comes first";
}

TEST_F(FileCommandDispatchTest, FunctionKeysReachTheirCommands)
{
    const QUrl a = makeFile("home", "a.txt");
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::commander);
    const auto window = makeControlledWindow();
    waitForListing(window->pane(0).active(), 1);
    window->panelCursors[0] = a;
    int quickLooks = 0;
    // Viewing makes no file operation request, so it is counted here and is absent from the
    // recorded calls.
    window->toggleQuickLook = [&] { ++quickLooks; };

    window->performFunctionKey(PanelCommand::view, 0);
    window->performFunctionKey(PanelCommand::copy, 0);
    window->performFunctionKey(PanelCommand::move, 0);
    window->performFunctionKey(PanelCommand::newFolder, 0);
    window->performFunctionKey(PanelCommand::trash, 0);
    // The only key pressed for pane 1; it makes that pane active, while the keys before it acted
    // on pane 0. Note that the trash key arrives as the asking call, not as the direct one.
    window->performFunctionKey(PanelCommand::newTextFile, 1);
    EXPECT_EQ(quickLooks, 1);
    EXPECT_EQ(controller.calls, (QStringList{u"transfer copy from 0:a.txt"_s, u"transfer move from 0:a.txt"_s,
                                             u"newFolder 0"_s, u"askTrash:a.txt"_s, u"newTextFile 1"_s}));
    EXPECT_EQ(window->activePaneIndex(), 1);

    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::dos);
    window->performFunctionKey(PanelCommand::view, 1);
    EXPECT_EQ(window->activePaneIndex(), 0) << "the DOS layout shows one pane";
}

TEST_F(FileCommandDispatchTest, ToolsAndMissingServicesDoNothingQuietly)
{
    const FileItem a = item(makeFile("home", "a.txt"));
    const FileItem b = item(makeFile("home", "b.txt"));
    const auto window = makeControlledWindow();
    window->fileOperations = nullptr;
    for (const FileMenuAction& action :
         {FileMenuAction(K::copyToPasteboard), FileMenuAction(K::paste), FileMenuAction(K::moveToTrash),
          FileMenuAction(K::newFolder), FileMenuAction(K::addToShelf), FileMenuAction(K::compareFolders),
          FileMenuAction(K::tagsMenu), FileMenuAction(K::openWithMenu)})
        window->perform(action, {a}, 0);
    EXPECT_EQ(beeps, 0);

    QList<RuduzovaTool> tools;
    window->openTool = [&](const RuduzovaTool& tool) { tools.append(tool); };
    // File operations are still null here, so these requests do not depend on them. The shelf
    // takes all items and the document comparison takes two, but the folder comparison is opened
    // without any item.
    window->perform(K::addToShelf, {a, b}, 0);
    window->perform(K::compareFolders, {a}, 0);
    window->perform(K::compareDocuments, {a, b}, 0);
    EXPECT_EQ(tools, (QList<RuduzovaTool>{{RuduzovaTool::AddToShelf{{a.url, b.url}}},
                                          {RuduzovaTool::CompareFolders{}},
                                          {RuduzovaTool::CompareDocuments{a.url, b.url}}}));

    // Read first and compared with its opposite, so the test holds whichever way the preference
    // was set.
    const bool hidden = RuduzovaPreferences::shared().showsHiddenFiles();
    window->perform(K::toggleHiddenFiles, {}, 0);
    EXPECT_EQ(RuduzovaPreferences::shared().showsHiddenFiles(), !hidden);
}

TEST_F(FileCommandDispatchTest, ExternalTerminalStartsInTheFolder)
{
    FakeDesktopApp terminal(u"fake-terminal.desktop"_s, u"--new-window %U"_s, {});
    UserDefaults::standard().setString(u"terminal.bundleID"_s, terminal.id());
    const QUrl sub = makeFolder("home", "with blank");
    const auto window = makeControlledWindow();

    window->perform(K::openInTerminal, {item(sub)}, 0);
    // The folder's path comes first and the program's own argument after it. No URL is passed, so
    // %U adds nothing; a folder handed over as an argument would stand behind --new-window. The
    // blank in its name shows that the path stays in one piece.
    EXPECT_EQ(terminal.waitForRun(), (QStringList{sub.toLocalFile(), u"--new-window"_s}));
    EXPECT_EQ(beeps, 0);
}

TEST_F(FileCommandDispatchTest, ExternalTerminalThatIsNotInstalledBeeps)
{
    UserDefaults::standard().setString(u"terminal.bundleID"_s, u"no-such-terminal.desktop"_s);
    // Desktop entries are looked up in the folders this variable names, so an empty one hides the
    // terminals installed on the machine running the test.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(TestHome::makeScratchFolder(u"no-apps"_s)));
    ASSERT_TRUE(AppSettings::installedTerminals().isEmpty()) << "the system's terminals are out of sight";
    const auto window = makeControlledWindow();
    window->perform(K::openInTerminal, {}, 0);
    EXPECT_EQ(beeps, 1);
}

} // namespace

namespace {

TEST_F(FileCommandDispatchTest, TheTextEditorGetsThePlainFilesOnly)
{
    FakeDesktopApp editor(u"fake-editor.desktop"_s, u"%U"_s, {u"text/plain"_s});
    const FileItem file = item(makeFile("home", "notes.txt"));
    const FileItem sub = item(makeFolder("home", "sub"));
    const FileItem package = item(makeFolder("home", "Tool.app"));

    // Nothing here can be edited as text, so the window beeps once and starts nothing. The next
    // call has one plain file among its items: the folder is dropped without a beep, and the count
    // stays at 1.
    RuduzovaModel::editInTextEditor({sub, package});
    EXPECT_EQ(beeps, 1);
    RuduzovaModel::editInTextEditor({sub, file});
    const QStringList run = editor.waitForRun();
    ASSERT_EQ(run.size(), 2);
    EXPECT_EQ(run[1], file.url.toLocalFile());
    EXPECT_EQ(beeps, 1);
}

// What happens depends on the kind and number of items: archives go to the extractor, in spite of
// the capitals in ".ZIP", other files to the launcher, and a folder is entered only when it is
// opened alone.
TEST_F(FileCommandDispatchTest, OpeningSeveralItems)
{
    QList<std::pair<QString, QList<QUrl>>> launched;
    QList<QUrl> extracted;
    DefaultPrograms::setLauncher([&](const QString& id, const QList<QUrl>& urls) { launched.append({id, urls}); });
    ArchiveExtractor::setExtractor([&](const QUrl& archive) { extracted.append(archive); });
    const FileItem one = item(makeFolder("home", "one"));
    const FileItem two = item(makeFolder("home", "two"));
    const FileItem photos = item(makeFile("home", "Photos.ZIP"));
    const FileItem notes = item(makeFile("home", "notes.txt"));
    PaneModel& pane = window()->pane(0).active();

    pane.open({one, two});
    EXPECT_EQ(pane.url(), folder("home")) << "two folders: neither is entered";
    pane.open({photos, notes, one});
    EXPECT_EQ(extracted, QList<QUrl>{photos.url});
    // One launch in total also shows that opening the two folders before started no program.
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched.first().second, QList<QUrl>{notes.url});
    pane.open({one});
    EXPECT_EQ(pane.url(), one.url) << "one folder is entered";

    // Both hooks refer to lists local to this test, so they have to be taken out before those
    // lists are gone.
    DefaultPrograms::setLauncher({});
    ArchiveExtractor::setExtractor({});
}

} // namespace
