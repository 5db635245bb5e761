/*
 * Runs the commands that create files and folders in a real scratch folder, then checks the disk,
 * the undo history, the change notices and the messages. New items are made through a PaneModel
 * without a window, while the sidebar test goes through a window's perform. Alerts go to a
 * recording presenter installed around each test. Results on disk are read right after a call, but
 * selection, loading and delayed refreshes arrive later and are waited for.
 */
#include "WindowFixture.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/WaitUntil.h"
#include "app/explorer/FileCommands.h"
#include "app/fileops/FileAlertPresenter.h"
#include "app/fileops/FileUndo.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/Trash.h"
#include "app/sidebar/SidebarModel.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Keeps the first argument of each alert in order and drops the second, so a test can count the
// alerts and read their text.
class RecordingAlerts final : public FileAlertPresenter {
public:
    QStringList messages;
    void alert(const QString& message, const QString&) override { messages.append(message); }
};

class NewItemsTest : public WindowFixture {
protected:
    RecordingAlerts alerts;
    QString place = TestHome::makeScratchFolder(u"place"_s);

    void SetUp() override
    {
        WindowFixture::SetUp();
        FileAlertPresenter::install(&alerts);
    }
    void TearDown() override
    {
        // The presenter is a member of the fixture, so its pointer has to be withdrawn before the
        // fixture is destroyed.
        FileAlertPresenter::install(nullptr);
        WindowFixture::TearDown();
    }

    // QDir::System is needed for dangling links to be listed. Entries come sorted by name by
    // default, which lets tests compare whole lists.
    QStringList entries() const { return QDir(place).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System); }
    QUrl at(const QString& name) const { return QUrl::fromLocalFile(place + u'/' + name); }
};

TEST_F(NewItemsTest, NewFoldersAreNumberedSelectedAndUndoneToTheTrash)
{
    PaneModel pane(QUrl::fromLocalFile(place));
    QSignalSpy announced(&AppNotifications::shared(), &AppNotifications::folderContentsChanged);

    // The return value is an error text, so nullopt means success. A missing and an empty name
    // both stand for "untitled folder", and the second call finds that taken and adds " 2".
    EXPECT_EQ(pane.createNewFolder(std::nullopt), std::nullopt);
    EXPECT_EQ(pane.createNewFolder(u""_s), std::nullopt);
    EXPECT_EQ(entries(), (QStringList{u"untitled folder"_s, u"untitled folder 2"_s}));
    // Each creation sends one notice, with the changed folder as the first argument and the new
    // path as the second.
    ASSERT_EQ(announced.size(), 2);
    EXPECT_EQ(announced[1][0].toStringList(), QStringList{place});
    EXPECT_EQ(announced[1][1].toStringList(), QStringList{place + u"/untitled folder 2"_s});
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.selection() == QSet<QUrl>{at(u"untitled folder 2"_s)}; }, vorelWaitMilliseconds(10000)))
        << "the pane selects the new folder";

    UndoHistory& undo = FileUndo::shared().manager();
    EXPECT_EQ(undo.undoActionName(), u"New Folder"_s);
    // Undo takes back just the latest creation and moves the folder to the Trash, where the next
    // check finds it.
    undo.undo();
    EXPECT_EQ(entries(), QStringList{u"untitled folder"_s});
    EXPECT_TRUE(QFileInfo::exists(QString::fromUtf8(Trash::homeTrash()) + u"/files/untitled folder 2"_s));
    undo.redo();
    EXPECT_EQ(entries(), (QStringList{u"untitled folder"_s, u"untitled folder 2"_s}));
    EXPECT_TRUE(alerts.messages.isEmpty());
}

TEST_F(NewItemsTest, NewTextFilesKeepOrGetAnExtension)
{
    PaneModel pane(QUrl::fromLocalFile(place));
    // The link points to nothing, so an ordinary existence check would call the name free although
    // it is taken.
    ASSERT_TRUE(QFile::link(place + u"/gone"_s, place + u"/untitled.txt"_s));

    EXPECT_EQ(pane.createNewTextFile(u"report"_s), std::nullopt);
    EXPECT_EQ(pane.createNewTextFile(u"report.md"_s), std::nullopt);
    EXPECT_EQ(pane.createNewTextFile(u"report.md"_s), std::nullopt);
    EXPECT_EQ(pane.createNewTextFile(std::nullopt), std::nullopt) << "a dangling link counts as taken";
    // "report" gains .txt, while "report.md" keeps its own extension. The second report.md gets
    // its number before the extension, as does the unnamed file that has to avoid the link.
    EXPECT_EQ(entries(), (QStringList{u"report 2.md"_s, u"report.md"_s, u"report.txt"_s, u"untitled 2.txt"_s,
                                      u"untitled.txt"_s}));
    EXPECT_EQ(QFileInfo(place + u"/report.txt"_s).size(), 0);
    EXPECT_TRUE(QFileInfo(place + u"/untitled.txt"_s).isSymLink()) << "the link is left alone";
    EXPECT_EQ(FileUndo::shared().manager().undoActionName(), u"New Text File"_s);
}

TEST_F(NewItemsTest, RefusalsAndFailures)
{
    PaneModel pane(QUrl::fromLocalFile(place));
    // The first listing has to be over, so that the error line checked below is a settled one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isLoading(); }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(pane.createNewFolder(u"a/b"_s), u"Folder names cannot contain “/”."_s);
    EXPECT_EQ(pane.createNewTextFile(u"a/b"_s), u"Names cannot contain “/”."_s);
    EXPECT_EQ(pane.errorMessage(), std::nullopt) << "the error line stays as it was";
    EXPECT_TRUE(entries().isEmpty());

    // Unlike a new text file, a new folder does not step past a dangling link to the next number:
    // creation fails, and the returned text also becomes the pane's error line.
    ASSERT_TRUE(QFile::link(place + u"/gone"_s, place + u"/untitled folder"_s));
    const std::optional<QString> failure = pane.createNewFolder(std::nullopt);
    ASSERT_TRUE(failure.has_value()) << "a dangling link with the folder's name";
    EXPECT_EQ(pane.errorMessage(), failure);

    PaneModel missing(QUrl::fromLocalFile(place + u"/missing"_s));
    EXPECT_TRUE(missing.createNewTextFile(u"x"_s).has_value());
}

TEST_F(NewItemsTest, AddingFoldersToTheSidebar)
{
    const auto window = makeWindow();
    QDir().mkpath(place + u"/one"_s);
    QDir().mkpath(place + u"/two"_s);
    QDir().mkpath(place + u"/Tool.app"_s);
    QFile::link(place + u"/one"_s, place + u"/link"_s);
    const QStringList defaults = SidebarModel::favoritePaths();
    // The final comparison is the defaults plus two paths, so the sidebar has to start from the
    // defaults.
    ASSERT_EQ(defaults, SidebarModel::defaultFavorites());

    QList<FileItem> items;
    // Of six items two are added: the text file, the package and the link are passed over, and the
    // repeated "one" does not appear twice.
    for (const QString& name : {u"one"_s, u"notes.txt"_s, u"two"_s, u"Tool.app"_s, u"link"_s, u"one"_s}) {
        if (name == u"notes.txt") {
            QFile f(place + u'/' + name);
            f.open(QIODevice::WriteOnly);
        }
        items.append(FileItem::fromURL(at(name), false));
    }
    items[4].kind = ItemKind::folder; // a link to a folder offered as a folder is still no plain folder
    window->perform(FileMenuAction::Kind::addToSidebar, items, 0);
    EXPECT_EQ(SidebarModel::favoritePaths(), defaults + (QStringList{place + u"/one"_s, place + u"/two"_s}));
}

TEST_F(NewItemsTest, CloudCommandsFailOnceAndRefreshTwice)
{
    // The delays are changed through the returned reference; two short ones give two refreshes per
    // call without a long wait.
    iCloudRefreshDelays() = {10ms, 20ms};
    QSignalSpy announced(&AppNotifications::shared(), &AppNotifications::folderContentsChanged);
    FileItem cloud = FileItem::fromURL(at(u"a.txt"_s), false);
    cloud.cloudState = CloudState::cloudOnly;
    // The copy differs from the first item in its URL alone, so two cloud-only items can fail and
    // the single alert has to name the first, a.txt.
    FileItem other = cloud;
    other.url = at(u"b.txt"_s);
    FileItem plain = FileItem::fromURL(at(u"c.txt"_s), false);

    updateICloudDownloads({cloud, other, plain}, true, QUrl::fromLocalFile(place));
    ASSERT_EQ(alerts.messages.size(), 1) << "one alert for the first failure";
    EXPECT_TRUE(alerts.messages.first().contains(u"a.txt"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return announced.size() == 2; }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(announced[0][0].toStringList(), QStringList{place});

    alerts.messages.clear();
    updateICloudDownloads({cloud}, false, QUrl::fromLocalFile(place));
    EXPECT_TRUE(alerts.messages.isEmpty()) << "removing the download of a cloud-only file does nothing to it";
    // The spy still holds the first call's two notices, so two more make 4.
    ASSERT_TRUE(QTest::qWaitFor([&] { return announced.size() == 4; }, vorelWaitMilliseconds(10000))) << "the folder is still refreshed";
}

} // namespace
