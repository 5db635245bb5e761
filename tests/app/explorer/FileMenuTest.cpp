/*
 * Builds explorer windows over scratch folders and compares the menus they offer with literal
 * lists of titles. Items are made from real files, handed to menuEntries and flattened to text, so
 * order and group breaks are tested together. The menus also depend on state outside the items,
 * such as Shift, the home Trash, the split mode, the active pane and shared preferences; tests set
 * it before asking and put back Shift and the preference afterwards. The later tests cover which
 * two files are offered for comparison and how a name splits into base and extension.
 */
#include "WindowFixture.h"

#include "tests/support/FakeDesktopApp.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/WaitUntil.h"
#include "app/explorer/FileCommands.h"
#include "app/explorer/ModifierState.h"
#include "app/fileops/Tags.h"
#include "core/platform/AppPaths.h"
#include "core/platform/Trash.h"
#include "app/quickbar/DefaultPrograms.h"

#include <QKeyEvent>

using namespace Qt::StringLiterals;

namespace {

using K = FileMenuAction::Kind;

// A menu as text: one entry a line, "|" before an entry that starts a group.
QStringList shown(const QList<FileMenuEntry>& entries)
{
    // An entry titled Cut that starts a group becomes "| Cut", so a misplaced group break fails a
    // comparison just as a misplaced title does.
    QStringList lines;
    for (const FileMenuEntry& entry : entries)
        lines.append((entry.startsGroup ? u"| "_s : QString()) + entry.title);
    return lines;
}

// Fixes the Open With entry, so the menus do not vary with the applications on the machine, and
// has helpers that create a file or folder before describing it as an item.
class FileMenuTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // The stub ignores the items and supplies an entry each time it is asked. Where an
        // expected menu has no Open With, as for folders or differing extensions, the menu code
        // has left it out by its own rule.
        DefaultPrograms::setOpenWithHooks({[](const QList<FileItem>&) {
            return std::optional(FileMenuEntry{K::openWithMenu, u"Open With"_s});
        }});
    }
    void TearDown() override
    {
        // The hooks are static and outlive the fixture, so the stub is replaced with empty hooks
        // before the next test.
        DefaultPrograms::setOpenWithHooks({});
        WindowFixture::TearDown();
    }

    // Makes the item's file or folder first, with its parents, so that fromURL describes something
    // that exists. Opening with WriteOnly empties a file already there, and the QFile closes at
    // the end of its block, before the item is built.
    static FileItem fileAt(const QString& path, ItemKind kind = ItemKind::file)
    {
        if (kind == ItemKind::folder)
            QDir().mkpath(path);
        else {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
        }
        return FileItem::fromURL(QUrl::fromLocalFile(path), false);
    }
    FileItem file(const QString& name) { return fileAt(folder("home").toLocalFile() + u'/' + name); }
    FileItem dir(const QString& name) { return fileAt(folder("home").toLocalFile() + u'/' + name, ItemKind::folder); }

    // The event goes to a throwaway object that no window knows, so only code watching events
    // across the whole application can notice it. The modifiers describe the state after the
    // event: Shift held for a press, none for a release.
    static void pressShift(bool pressed)
    {
        QObject target;
        QKeyEvent event(pressed ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Shift,
                        pressed ? Qt::ShiftModifier : Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &event);
    }
};

TEST_F(FileMenuTest, EntriesForItems)
{
    // tail, middle and end are the runs shared by all rows. What varies is the head of the menu,
    // the rename wording and the compress title placed between them.
    const QStringList tail{u"| Cut"_s, u"Copy"_s};
    const QStringList middle{u"Copy to Other Pane"_s, u"Move to Other Pane"_s, u"| Add to File Drawer"_s,
                             u"Show in File Manager"_s};
    const QStringList end{u"Copy Path"_s, u"Permissions and Group…"_s, u"| Tags"_s, u"| Move to Trash"_s,
                          u"| Refresh"_s};
    QDir().mkpath(AppPaths::documents());
    struct Case {
        const char* name;
        QList<FileItem> items;
        QStringList expected;
    };
    // The head follows the selection. A favourite folder lacks Add to Sidebar, two folders also
    // lose the terminal and duplicates entries, and a folder with a file keeps just Open and Quick
    // Look. Two files get Open With when their extensions match without regard to case, as a.TXT
    // and b.txt do; README and LICENSE have none, and two missing extensions do not count as a
    // match.
    const Case cases[] = {
        {"one file", {file(u"notes.txt"_s)},
         QStringList{u"Open"_s, u"Quick Look"_s, u"Open With"_s} + tail + QStringList{u"Rename"_s} + middle
             + QStringList{u"Compress “notes.txt”"_s} + end},
        {"a favourite folder", {fileAt(AppPaths::documents(), ItemKind::folder)},
         QStringList{u"Open"_s, u"Quick Look"_s, u"Open in New Tab"_s, u"Open in Other Pane"_s,
                     u"Open in Terminal"_s, u"Find Duplicates…"_s}
             + tail + QStringList{u"Rename"_s} + middle + QStringList{u"Compress “Documents”"_s} + end},
        {"a folder that is no favourite", {dir(u"Projects"_s)},
         QStringList{u"Open"_s, u"Quick Look"_s, u"Open in New Tab"_s, u"Open in Other Pane"_s,
                     u"Open in Terminal"_s, u"Find Duplicates…"_s, u"Add to Sidebar"_s}
             + tail + QStringList{u"Rename"_s} + middle + QStringList{u"Compress “Projects”"_s} + end},
        {"two folders", {dir(u"a1"_s), dir(u"a2"_s)},
         QStringList{u"Open"_s, u"Quick Look"_s, u"Open in New Tab"_s, u"Open in Other Pane"_s} + tail
             + QStringList{u"Rename 2 Items…"_s} + middle + QStringList{u"Compress 2 Items"_s} + end},
        {"a folder with a file", {dir(u"a1"_s), file(u"b.txt"_s)},
         QStringList{u"Open"_s, u"Quick Look"_s} + tail + QStringList{u"Rename 2 Items…"_s} + middle
             + QStringList{u"Compress 2 Items"_s} + end},
        {"extensions differing in case", {file(u"a.TXT"_s), file(u"b.txt"_s)},
         QStringList{u"Open"_s, u"Quick Look"_s, u"Open With"_s, u"Compare Documents…"_s} + tail
             + QStringList{u"Rename 2 Items…"_s} + middle + QStringList{u"Compress 2 Items"_s} + end},
        {"different extensions", {file(u"a.txt"_s), file(u"b.md"_s)},
         QStringList{u"Open"_s, u"Quick Look"_s, u"Compare Documents…"_s} + tail
             + QStringList{u"Rename 2 Items…"_s} + middle + QStringList{u"Compress 2 Items"_s} + end},
        {"no extensions", {file(u"README"_s), file(u"LICENSE"_s)},
         QStringList{u"Open"_s, u"Quick Look"_s, u"Compare Documents…"_s} + tail
             + QStringList{u"Rename 2 Items…"_s} + middle + QStringList{u"Compress 2 Items"_s} + end},
    };
    // One window serves all rows, because menuEntries takes the items as an argument and nothing
    // has to be selected in a pane.
    const auto window = makeWindow();
    for (const Case& row : cases)
        EXPECT_EQ(shown(window->menuEntries(row.items)), row.expected) << row.name;
}

TEST_F(FileMenuTest, TheDiskAnalyserIsOfferedWhenInstalled)
{
    // The menu entry depends on an application that handles this URL scheme, so the fake one has
    // to be in place before the menu is built.
    FakeDesktopApp analyser(u"dunmore-fake.desktop"_s, u"%u"_s, {u"x-scheme-handler/dunmore"_s});
    const auto window = makeWindow();
    const QStringList menu = shown(window->menuEntries({dir(u"Projects"_s)}));
    const qsizetype at = menu.indexOf(u"Analyze Space in Dunmore"_s);
    // A missing entry gives -1, and the lookup at -2 below would read outside the list, so the
    // test has to stop here.
    ASSERT_GE(at, 0);
    EXPECT_EQ(menu[at - 1], u"Find Duplicates…"_s);
    EXPECT_EQ(menu[at + 1], u"Add to Sidebar"_s);
}

TEST_F(FileMenuTest, TrashEntriesFollowShiftAndTheTrash)
{
    const auto window = makeWindow();
    const FileItem plain = file(u"a.txt"_s);
    const QString trashFiles = QString::fromUtf8(Trash::homeTrash()) + u"/files"_s;
    const FileItem trashed = fileAt(trashFiles + u"/old.txt"_s);
    const FileItem deeper = fileAt(trashFiles + u"/folder/inner.txt"_s);
    // This folder is the Trash path with "2" attached, so a bare prefix comparison would wrongly
    // take the file for a trashed one.
    const FileItem lookalike = fileAt(QString::fromUtf8(Trash::homeTrash()) + u"2/x.txt"_s);

    // The entries after the tags.
    auto tailOf = [&](const QList<FileItem>& items) {
        const QStringList all = shown(window->menuEntries(items));
        // Without a tags entry indexOf gives -1, and mid(0) returns the whole menu, which then
        // fails the comparison instead of passing unnoticed.
        return all.mid(all.indexOf(u"| Tags"_s) + 1);
    };
    EXPECT_EQ(tailOf({plain}), (QStringList{u"| Move to Trash"_s, u"| Refresh"_s}));
    EXPECT_EQ(tailOf({lookalike}), (QStringList{u"| Move to Trash"_s, u"| Refresh"_s}))
        << "a folder whose name only begins like the Trash";
    const QStringList inTrash{u"| Delete Permanently…"_s, u"Empty Trash…"_s, u"| Refresh"_s};
    // An item counts as trashed at any depth below the files folder, here directly in it and one
    // folder down.
    EXPECT_EQ(tailOf({trashed, deeper}), inTrash);
    // One item outside the Trash is enough to bring back the ordinary entry for the whole
    // selection.
    EXPECT_EQ(tailOf({plain, trashed}), (QStringList{u"| Move to Trash"_s, u"| Refresh"_s}));

    pressShift(true);
    EXPECT_EQ(tailOf({plain}), (QStringList{u"| Delete Permanently…"_s, u"| Refresh"_s}));
    EXPECT_EQ(tailOf({trashed}), inTrash) << "Shift changes nothing in the Trash";
    // The checks since the press are EXPECTs, which do not leave the test, so this release is
    // reached even when one fails and Shift is not left held for later tests.
    pressShift(false);
    EXPECT_EQ(tailOf({plain}), (QStringList{u"| Move to Trash"_s, u"| Refresh"_s}));
}

TEST_F(FileMenuTest, CloudEntriesAndTheTagGroup)
{
    const auto window = makeWindow();
    FileItem cloud = file(u"a.txt"_s);
    // The state is set by hand on an ordinary local file; the menu goes by the item's field.
    cloud.cloudState = CloudState::cloudOnly;
    FileItem local = file(u"b.txt"_s);
    local.cloudState = CloudState::downloaded;

    const QStringList mixed = shown(window->menuEntries({cloud, local}));
    // A single cloud-only item in the selection brings up Download Now, and Remove Download stays
    // away even though the other item is downloaded.
    EXPECT_TRUE(mixed.contains(u"| Download Now"_s));
    EXPECT_FALSE(mixed.contains(u"| Remove Download"_s));
    EXPECT_TRUE(shown(window->menuEntries({local})).contains(u"| Remove Download"_s));
    EXPECT_TRUE(mixed.contains(u"| Tags"_s)) << "without nearby sharing the tags start the group";
}

TEST_F(FileMenuTest, BackgroundMenus)
{
    const QString trashFiles = QString::fromUtf8(Trash::homeTrash()) + u"/files"_s;
    QDir().mkpath(trashFiles);
    const auto window = makeWindow();
    // An empty item list asks for the menu of the folder behind the items, which is what the calls
    // below do.
    const QStringList folderMenu{u"New Folder"_s,        u"New Text File"_s,      u"Paste"_s,
                                 u"| Open in Terminal"_s, u"Open Terminal Tab Here"_s, u"Find Duplicates…"_s,
                                 u"Compare Folders…"_s,   u"| Refresh"_s,          u"Show Hidden Files"_s};
    EXPECT_EQ(shown(window->menuEntries({})), folderMenu);

    // The second pane enters the Trash while it is not shown, so the next check can tell the shown
    // pane from the one with the active index.
    window->pane(1).active().navigate(QUrl::fromLocalFile(trashFiles));
    window->setActivePaneIndex(1);
    EXPECT_EQ(shown(window->menuEntries({})), folderMenu) << "one pane shown: the first pane's folder";

    window->setSplitMode(SplitMode::horizontal);
    // The active pane is set again after the split, so the check does not rely on an index chosen
    // while one pane was shown.
    window->setActivePaneIndex(1);
    EXPECT_EQ(shown(window->menuEntries({})),
              (QStringList{u"Empty Trash…"_s, u"| Refresh"_s, u"Show Hidden Files"_s}));
    RuduzovaPreferences::shared().setShowsHiddenFiles(true);
    EXPECT_EQ(shown(window->menuEntries({})).last(), u"Hide Hidden Files"_s);
    // The preferences are shared by the whole process, so the flag is put back for later tests.
    RuduzovaPreferences::shared().setShowsHiddenFiles(false);
}

TEST_F(FileMenuTest, ComparePartners)
{
    // Both folders get the same names, so a wrong partner shows up in the URLs, which differ by
    // folder.
    for (const char* name : {"a.txt", "b.txt"})
        for (const char* pane : {"home", "downloads"}) {
            QFile f(folder(pane).toLocalFile() + u'/' + QLatin1String(name));
            f.open(QIODevice::WriteOnly);
        }
    QDir().mkpath(folder("home").toLocalFile() + u"/sub"_s);
    QDir().mkpath(folder("downloads").toLocalFile() + u"/sub"_s);
    const auto window = makeWindow();
    window->setSplitMode(SplitMode::horizontal);
    PaneModel& left = window->pane(0).active();
    PaneModel& right = window->pane(1).active();
    // Listings arrive after the window is made. Each pane should hold three items: a.txt, b.txt
    // and sub; looked up earlier, they could come back as empty items.
    ASSERT_TRUE(QTest::qWaitFor([&] { return left.items().size() == 3 && right.items().size() == 3; }, vorelWaitMilliseconds(10000)));
    auto at = [](const PaneModel& pane, const char* name) {
        for (const FileItem& item : pane.items())
            if (item.name == QLatin1String(name))
                return item;
        return FileItem{};
    };
    using Pair = std::optional<std::pair<QUrl, QUrl>>;
    const FileItem la = at(left, "a.txt"), lb = at(left, "b.txt"), lsub = at(left, "sub");
    const FileItem ra = at(right, "a.txt"), rsub = at(right, "sub");

    // The files are passed as b, a and come back as b, a, so the pair keeps the given order and is
    // not sorted by name.
    EXPECT_EQ(window->compareDocumentsPartner({lb, la}), Pair(std::pair(lb.url, la.url))) << "two files in item order";
    EXPECT_EQ(window->compareDocumentsPartner({la, lsub}), std::nullopt);

    left.setSelection({la.url});
    right.setSelection({ra.url});
    // The left file comes first in all four combinations: whichever pane is active, and whichever
    // of the two files the menu is opened on.
    for (const int active : {0, 1}) {
        window->setActivePaneIndex(active);
        EXPECT_EQ(window->compareDocumentsPartner({la}), Pair(std::pair(la.url, ra.url))) << active;
        EXPECT_EQ(window->compareDocumentsPartner({ra}), Pair(std::pair(la.url, ra.url))) << active;
    }
    right.setSelection({rsub.url});
    EXPECT_EQ(window->compareDocumentsPartner({la}), std::nullopt) << "a folder selected in the other pane";
    right.setSelection({ra.url});
    // b.txt is listed on the left, but the selections are a.txt on both sides, so the clicked item
    // has no place in the pair.
    EXPECT_EQ(window->compareDocumentsPartner({lb}), std::nullopt) << "the item is selected in no pane";

    // The right pane becomes active first, so that the network view opens on the side that holds
    // the partner.
    window->setActivePaneIndex(1);
    window->setShowsNetwork(true);
    settle();
    EXPECT_EQ(window->compareDocumentsPartner({la}), std::nullopt) << "network view in the other pane";
    // The network view is closed again with both selections still in place, so the last check
    // depends on the split mode alone.
    window->setShowsNetwork(false);
    window->setSplitMode(SplitMode::single);
    EXPECT_EQ(window->compareDocumentsPartner({la}), std::nullopt) << "one pane shown";
}

TEST(FileCommandsTest, NamesAndExtensionsForThePanels)
{
    struct Case {
        const char* name;
        ItemKind kind;
        const char* base;
        const char* extension;
    };
    // The split is at the last dot, so archive.tar.gz gives "archive.tar" and "gz". A folder keeps
    // its whole name, while a package splits like a file. A dot at the very start or end separates
    // nothing: .bashrc and "trailing." stay whole, with the dot kept in the base.
    const Case cases[] = {
        {"archive.tar.gz", ItemKind::file, "archive.tar", "gz"},
        {"Folder.old", ItemKind::folder, "Folder.old", ""},
        {"README", ItemKind::file, "README", ""},
        {"Notes.app", ItemKind::package, "Notes", "app"},
        {".bashrc", ItemKind::file, ".bashrc", ""},
        {"trailing.", ItemKind::file, "trailing.", ""},
    };
    for (const Case& row : cases) {
        // Just the name and kind are filled in and no such file is created, so the result has to
        // come from these two fields.
        FileItem item;
        item.name = QString::fromUtf8(row.name);
        item.kind = row.kind;
        const auto [base, extension] = fileNameAndExtension(item);
        EXPECT_EQ(base, QString::fromUtf8(row.base)) << row.name;
        EXPECT_EQ(extension, QString::fromUtf8(row.extension)) << row.name;
    }
    // value_or(0) turns a missing answer into a failed check instead of a read from an empty
    // optional.
    EXPECT_GT(volumeTotalCapacity(QUrl::fromLocalFile(QDir::homePath())).value_or(0), 0);
    EXPECT_EQ(volumeTotalCapacity(QUrl::fromLocalFile(u"/no/such/place"_s)), std::nullopt);
    EXPECT_EQ(compressMenuTitle({}), u"Compress 0 Items"_s);
}

} // namespace
