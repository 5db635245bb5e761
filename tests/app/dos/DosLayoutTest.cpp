/*
 * Drives the DOS layout from outside, as a user would: into it and out of it by menus and keys,
 * and with the usual window shortcuts while its screen is up. The first test keeps one window open
 * and follows its content, which is replaced at each layout switch, so views are looked up afresh
 * and never kept across a switch. The second test works on the fixture's view and adds the
 * shortcuts to it as actions. Results that may come on a later turn of the event loop are waited
 * for.
 */
#include "DosFixture.h"

#include "app/commander/CommanderToolbar.h"
#include "app/commander/CommanderView.h"
#include "app/commander/LayoutMenuButton.h"
#include "app/dos/DosModeButton.h"
#include "app/filelist/EditActionHandler.h"
#include "app/window/ThemedRuduzovaView.h"

#include <QAction>
#include <QClipboard>
#include <QMimeData>

#include <QMenu>

using namespace Qt::StringLiterals;

namespace {

class DosLayoutTest : public DosFixture {
protected:
    // Clicks an entry of a popped-up menu with the mouse.
    static void chooseIn(QMenu* menu, const QString& title)
    {
        // A fatal failure in here leaves this helper but not the test that called it.
        ASSERT_TRUE(menu);
        VOREL_WAIT_UNTIL(menu->isVisible());
        for (QAction* action : menu->actions())
            if (action->text() == title) {
                // The entry's geometry is asked for after the menu is visible, so that it is laid
                // out and its centre is a real place to click.
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
                return;
            }
        FAIL() << "no entry " << title.toStdString();
    }
};

TEST_F(DosLayoutTest, TheMenusAndTheQuitQuestionSwitchLayoutsOnALaterTurn)
{
    makeFolder(u"w/sub"_s);
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::commander);
    CommanderView::install();
    DosView::install();
    // The two panes start in different folders, so the later checks on pane 0 cannot pass with the
    // folder of the other pane.
    model = std::make_unique<RuduzovaModel>(url(u"w"_s), url(u"w/sub"_s));
    ThemedRuduzovaView window(RuduzovaPreferences::shared(), model.get());
    window.resize(1000, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The cast gives null when another layout's view is the content, so both lambdas also tell
    // which layout is up.
    auto commander = [&] { return qobject_cast<CommanderView*>(window.content()); };
    auto dos = [&] { return qobject_cast<DosView*>(window.content()); };
    ASSERT_TRUE(commander());

    // Into the DOS layout through the two-panel layout's own menu.
    LayoutMenuButton* layouts = commander()->toolbar()->layoutButton();
    QTest::mouseClick(layouts, Qt::LeftButton, Qt::NoModifier, layouts->rect().center());
    chooseIn(layouts->menu(), u"DOS Text Mode"_s);
    VOREL_WAIT_UNTIL(dos());
    window.activateWindow();
    // A widget has the focus only in an active window, hence the activation before this wait.
    VOREL_WAIT_UNTIL(dos()->screen()->keyCatcher()->hasFocus());
    EXPECT_EQ(model->activePaneIndex(), 0);
    EXPECT_EQ(dos()->screen()->pane(), &model->pane(0).active());

    // Out and back through the title line's menu.
    const struct {
        const char* title;
        RuduzovaLayout layout;
    } switches[] = {
        {"Two-Panel Commander", RuduzovaLayout::commander},
        {"DOS Text Mode", RuduzovaLayout::dos},
        {"Ruduzova", RuduzovaLayout::ruduzova},
    };
    // The switches run from DOS to commander, back to DOS and then to Ruduzova, so the first and
    // third use the DOS button and the second the commander's. Ruduzova has to stay last: after it
    // neither cast would find a view with a button.
    for (const auto& change : switches) {
        if (dos()) {
            DosModeButton* button = dos()->screen()->modeButton();
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            chooseIn(button->menu(), QString::fromUtf8(change.title));
        } else {
            LayoutMenuButton* button = commander()->toolbar()->layoutButton();
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            chooseIn(button->menu(), QString::fromUtf8(change.title));
        }
        VOREL_WAIT_UNTIL(RuduzovaPreferences::shared().layout() == change.layout);
        VOREL_WAIT_UNTIL((dos() != nullptr) == (change.layout == RuduzovaLayout::dos));
        EXPECT_EQ(model->pane(0).active().url(), url(u"w"_s)) << change.title;
    }

    // And by the leave question: q, then y.
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::dos);
    VOREL_WAIT_UNTIL(dos());
    window.activateWindow();
    VOREL_WAIT_UNTIL(dos()->screen()->keyCatcher()->hasFocus());
    type(u"q"_s);
    ASSERT_TRUE(dos()->screen()->prompt());
    EXPECT_EQ(dos()->screen()->prompt()->text(), u"Leave DOS mode for the Ruduzova layout? (Y/N)"_s);
    type(u"y"_s);
    VOREL_WAIT_UNTIL(!dos());
    EXPECT_EQ(RuduzovaPreferences::shared().layout(), RuduzovaLayout::ruduzova);
}

TEST_F(DosLayoutTest, TheWindowsCopyPasteAndBackKeysWorkBesideTheScreensKeys)
{
    makeFile(u"w/a.txt"_s);
    makeFolder(u"w/sub"_s);
    show(u"w/sub"_s);
    // Going from w/sub to w leaves w/sub in the pane's history, which the Back key needs at the
    // end.
    pane().navigate(url(u"w"_s), QSet<QUrl>{});
    waitForListing();
    // The window's menu bar as the shell makes it: Edit's Copy and Paste go
    // to the focused widget, Back to the pane.
    auto shortcut = [&](QKeySequence keys, std::function<void()> run) {
        auto* action = new QAction(view.get());
        action->setShortcut(keys);
        QObject::connect(action, &QAction::triggered, view.get(), std::move(run));
        view->addAction(action);
    };
    shortcut(QKeySequence::Copy, [] { routeEditAction("copy"); });
    shortcut(QKeySequence::Paste, [] { routeEditAction("paste"); });
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Left), [this] { pane().goBack(); });

    screen()->setCursor(indexOf(u"a.txt"_s));
    press(Qt::Key_C, Qt::ControlModifier);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(), QList<QUrl>{url(u"w/a.txt"_s)});
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(operations.calls, QStringList{u"paste 0"_s});
    press(Qt::Key_Left, Qt::AltModifier);
    VOREL_WAIT_UNTIL(pane().url() == url(u"w/sub"_s));
    // A plain c opens the copy prompt, so no prompt here means that Ctrl+C was not also taken as
    // the letter.
    EXPECT_FALSE(screen()->prompt());
}

} // namespace
