// The DOS layout in a real explorer window, as the coordinator makes it: its
// own file operations, a real folder, and keys typed into the screen. A new
// folder is never marked; the cursor goes to it, and the Trash question
// names the item it is about.

#include "app/dos/DosScreen.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/KeyCatcher.h"
#include "app/fileops/FileUndo.h"
#include "app/platform/SystemBeep.h"
#include "app/shell/AppCoordinator.h"
#include "app/window/RuduzovaWindowController.h"

#include "tests/support/FocusedKeys.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class DosWindowTest : public ::testing::Test, public FocusedKeys {
protected:
    void SetUp() override
    {
        root = QDir(TestHome::makeScratchFolder(u"dos-window"_s)).canonicalPath();
        for (const QString& name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}) {
            QFile file(root + u'/' + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("text");
        }
        SystemBeep::setHook([] {});
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::dos);
        coordinator = std::make_unique<AppCoordinator>();
        window = coordinator->makeRuduzovaWindow();
        pane().navigate(QUrl::fromLocalFile(root), QSet<QString>());
        window->showAndActivate();
        QApplication::setActiveWindow(window->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        VOREL_WAIT_UNTIL(!pane().isLoading() && pane().items().size() == 3);
        VOREL_WAIT_UNTIL(screen() && screen()->keyCatcher()->hasFocus());
    }
    void TearDown() override
    {
        coordinator.reset();
        FileUndo::shared().manager().removeAllSteps(); // the history outlives the window
        SystemBeep::setHook({});
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
    }

    PaneModel& pane() const { return window->model().pane(0).active(); }
    DosScreen* screen() const
    {
        for (DosScreen* candidate : window->window()->findChildren<DosScreen*>())
            if (candidate->isVisible())
                return candidate;
        return nullptr;
    }
    QString cursorName() const
    {
        const std::optional<DosEntry> entry = screen()->currentEntry();
        return !entry ? u"(none)"_s : entry->isParent() ? u".."_s : entry->item->name;
    }
    void answer(const QString& text)
    {
        VOREL_WAIT_UNTIL(screen()->answerField()->hasFocus());
        screen()->answerField()->selectAll();
        type(text);
        press(Qt::Key_Return);
        VOREL_WAIT_UNTIL(screen()->keyCatcher()->hasFocus());
    }

    QString root;
    std::unique_ptr<AppCoordinator> coordinator;
    RuduzovaWindowController* window = nullptr;
};

TEST_F(DosWindowTest, ANewFolderTakesTheCursorUnmarkedAndTheTrashQuestionNamesIt)
{
    while (cursorName() != u"c.txt"_s && screen()->cursor() + 1 < screen()->entries().size())
        press(Qt::Key_Down);
    ASSERT_EQ(cursorName(), u"c.txt"_s);
    type(u"k"_s);
    answer(u"0 new"_s);
    VOREL_WAIT_UNTIL(cursorName() == u"0 new"_s);
    EXPECT_TRUE(pane().selection().isEmpty()) << "the new folder is not marked";

    press(Qt::Key_Up);
    press(Qt::Key_Up);
    ASSERT_EQ(cursorName(), u".."_s);
    press(Qt::Key_End);
    ASSERT_EQ(cursorName(), u"c.txt"_s);
    type(u"d"_s);
    ASSERT_TRUE(screen()->prompt());
    EXPECT_EQ(screen()->prompt()->text(), u"Move “c.txt” to the Trash? (Y/N)"_s);
    type(u"y"_s);
    VOREL_WAIT_UNTIL(!QFileInfo::exists(root + u"/c.txt"_s));
    EXPECT_TRUE(QFileInfo(root + u"/0 new"_s).isDir());
    EXPECT_TRUE(QFileInfo::exists(root + u"/a.txt"_s));
    EXPECT_TRUE(QFileInfo::exists(root + u"/b.txt"_s));
}

} // namespace
