// The DOS layout in a real explorer window, as the coordinator makes it: its
// own file operations, a real folder, and keys typed into the screen. A new
// folder is never marked; the cursor goes to it, and the Trash question
// names the item it is about. The question a copy onto existing names asks
// shows each row whole, its picker clear of the list's scroll bar.

#include "app/dos/DosScreen.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/KeyCatcher.h"
#include "app/explorer/FileOperationsController.h"
#include "app/fileops/FileUndo.h"
#include "app/fileops/TransferConfirmDialog.h"
#include "app/platform/SystemBeep.h"
#include "app/shell/AppCoordinator.h"
#include "app/window/RuduzovaWindowController.h"

#include "tests/support/FocusedKeys.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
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

// Copied onto names that exist, one or more than the list shows at once:
// the list is as high as its rows (up to its limit), its scroll bar shows
// only when the rows do not fit, and every row's picker ("Skip") lies whole
// inside the list, clear of the scroll bar, with a long name and its
// details shortened to fit; the count above the list shows whole.
TEST_F(DosWindowTest, EveryRowOfTheAlreadyExistsQuestionShowsItsPickerWhole)
{
    const QString longName = u"a quarterly report of the northern warehouses, with every table and note.txt"_s;
    QStringList more{longName};
    for (int i = 1; i <= 9; ++i)
        more.append(u"more %1.txt"_s.arg(i));
    for (const QString& name : more) {
        QFile file(root + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("text, a little longer");
    }
    VOREL_WAIT_UNTIL(!pane().isLoading() && pane().items().size() == 3 + more.size());

    const struct {
        const char* what;
        QStringList names; // copied, all of them already in the target; one: the one under the cursor
        bool scrolls;
    } cases[] = {
        {"one conflict, its name long", {longName}, false},
        {"more conflicts than the list shows", QStringList{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s} + more, true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = QDir(TestHome::makeScratchFolder(u"dos-target-%1"_s.arg(++round))).canonicalPath();
        for (const QString& name : c.names) {
            QFile file(target + u'/' + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("older");
        }
        if (c.names.size() == 1) {
            press(Qt::Key_Home);
            while (cursorName() != c.names.first() && screen()->cursor() + 1 < screen()->entries().size())
                press(Qt::Key_Down);
            ASSERT_EQ(cursorName(), c.names.first());
        } else {
            press(Qt::Key_A, Qt::ControlModifier);
            ASSERT_EQ(pane().selection().size(), c.names.size());
        }
        press(Qt::Key_F5);
        VOREL_WAIT_UNTIL(screen()->answerField()->hasFocus());
        screen()->answerField()->selectAll();
        type(target);
        press(Qt::Key_Return);

        TransferConfirmDialog* sheet = nullptr;
        VOREL_WAIT_UNTIL((sheet = window->window()->findChild<TransferConfirmDialog*>()) && sheet->isVisible());
        QScrollArea* list = sheet->findChild<QScrollArea*>();
        ASSERT_NE(list, nullptr);
        QList<QComboBox*> pickers = list->widget()->findChildren<QComboBox*>();
        ASSERT_EQ(pickers.size(), c.names.size());
        // Laid out as shown.
        VOREL_WAIT_UNTIL(list->widget()->width() > 0 && pickers.first()->isVisible());
        QApplication::processEvents();

        // The header above the list shows its text whole, however many digits its count has.
        QLabel* header = nullptr;
        for (QLabel* label : sheet->findChildren<QLabel*>())
            if (label->text().endsWith(u" with the same name already exist"_s))
                header = label;
        ASSERT_NE(header, nullptr);
        const QRect room = header->contentsRect();
        const QRect needed = header->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000),
                                                                header->wordWrap() ? Qt::TextWordWrap : 0, header->text());
        EXPECT_TRUE(needed.width() <= room.width() && needed.height() <= room.height())
            << header->text().toStdString() << " needs " << needed.width() << "x" << needed.height() << ", has "
            << room.width() << "x" << room.height();

        QScrollBar* bar = list->verticalScrollBar();
        EXPECT_EQ(bar->isVisible(), c.scrolls);
        EXPECT_EQ(list->horizontalScrollBar()->isVisible(), false);
        if (!c.scrolls) {
            EXPECT_GE(list->viewport()->height(), list->widget()->height()) << "the list cuts its rows";
        }
        const QRect viewport = list->viewport()->rect();
        for (QComboBox* picker : pickers) {
            SCOPED_TRACE(picker->parentWidget()->findChildren<QLabel*>().value(0)->toolTip().toStdString());
            EXPECT_EQ(picker->currentText(), u"Skip"_s);
            list->ensureWidgetVisible(picker, 0, 0);
            QApplication::processEvents();
            const QRect box(picker->mapTo(list->viewport(), QPoint(0, 0)), picker->size());
            EXPECT_TRUE(viewport.contains(box)) << "the picker at " << box.x() << "," << box.y() << " size "
                                                << box.width() << "x" << box.height() << " is not inside the list's "
                                                << viewport.width() << "x" << viewport.height();
            const QRect row(picker->parentWidget()->mapTo(list->viewport(), QPoint(0, 0)),
                            picker->parentWidget()->size());
            EXPECT_LE(row.right(), viewport.right()) << "the row is wider than the list";
            if (bar->isVisible()) {
                const QRect barRect(bar->mapTo(sheet, QPoint(0, 0)), bar->size());
                const QRect boxRect(picker->mapTo(sheet, QPoint(0, 0)), picker->size());
                EXPECT_FALSE(barRect.intersects(boxRect)) << "the scroll bar covers the picker";
            }
        }
        // The details name both sides whole in their tooltip.
        for (QComboBox* picker : pickers) {
            const QWidget* details = picker->parentWidget()->findChild<QWidget*>(u"conflictDetails"_s);
            ASSERT_TRUE(details);
            const QString tip = details->toolTip();
            EXPECT_TRUE(tip.startsWith(u"New: "_s) && tip.contains(u" · Existing: "_s)) << tip.toStdString();
        }

        QTest::keyClick(sheet->focusWidget() ? sheet->focusWidget() : static_cast<QWidget*>(sheet), Qt::Key_Escape);
        VOREL_WAIT_UNTIL(!window->window()->findChild<TransferConfirmDialog*>());
        // The window manager hands the window its keys back; the offscreen screen has none.
        QApplication::setActiveWindow(window->window());
        VOREL_WAIT_UNTIL(screen()->keyCatcher()->hasFocus());
    }
}

} // namespace
