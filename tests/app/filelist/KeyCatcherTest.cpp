/*
 * Checks who gets a key or edit command when a focused catcher, its owner's callbacks and the
 * surrounding window all compete for it. CatcherWindow sets the catcher beside a line edit, adds
 * F5 and Ctrl+J shortcuts and records the key presses that travel up to it. The tests set
 * callbacks on the catcher, send keys and compare where each one ended: callback, shortcut or
 * parent. Focus decides the outcome, so they wait for an active window before they send keys.
 */
#include "app/filelist/KeyCatcher.h"

#include "app/filelist/EditActionHandler.h"
#include "app/platform/SystemBeep.h"
#include "tests/support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A window holding a catcher and a text field, with parents that count the
// keys that reach them.
class CatcherWindow : public QWidget {
public:
    CatcherWindow()
    {
        auto* layout = new QVBoxLayout(this);
        field = new QLineEdit(this);
        layout->addWidget(field);
        catcher = new KeyCatcher(this);
        layout->addWidget(catcher);
        shortcut = new QAction(this);
        shortcut->setShortcut(QKeySequence(Qt::Key_F5));
        // Being a child is not enough: the shortcut works only once the action is added to a
        // widget of the window.
        addAction(shortcut);
        other = new QAction(this);
        other->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
        addAction(other);
        resize(200, 100);
    }

    QList<int> reachedParent;
    QLineEdit* field = nullptr;
    KeyCatcher* catcher = nullptr;
    QAction* shortcut = nullptr;
    QAction* other = nullptr;

protected:
    // Does not call the base class, which would ignore the event; the key is recorded once and
    // goes no further.
    void keyPressEvent(QKeyEvent* event) override { reachedParent.append(event->key()); }
};

TEST(KeyCatcherTest, FocusRequestsAreEdgeTriggeredAndNeedAShownWindow)
{
    CatcherWindow window;
    int focused = 0;
    window.catcher->onFocus = [&] { ++focused; };

    // Not in a shown window: the request is used up without effect.
    window.catcher->setFocusRequest(1);
    QCoreApplication::processEvents();
    // The request counts as applied although no focus was taken, so showing the window later has
    // nothing to replay.
    EXPECT_EQ(window.catcher->appliedRequest(), 1);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.field->setFocus();
    // Lets a request left over from before the window was shown run now, which would pull the
    // focus away from the field.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.catcher->hasFocus());
    EXPECT_EQ(focused, 0);

    // A new value takes the focus on a later turn, once.
    window.catcher->setFocusRequest(2);
    EXPECT_FALSE(window.catcher->hasFocus()) << "not at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.catcher->hasFocus(); }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(focused, 1);

    // The same value again does not steal the focus back.
    window.field->setFocus();
    window.catcher->setFocusRequest(2);
    // Focus moves on a later turn, so a wrongly repeated request would show up only after the loop
    // has run.
    QTest::qWait(20);
    EXPECT_TRUE(window.field->hasFocus());

    // Focus by other means reports too.
    window.catcher->setFocus(Qt::TabFocusReason);
    // The count goes from 1 to 2 without a new request: onFocus follows the focus itself, not
    // setFocusRequest.
    EXPECT_EQ(focused, 2);
}

TEST(KeyCatcherTest, KeysGoToTheOwnerFirstAndOnToTheParentsWhenUnhandled)
{
    CatcherWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.catcher->setFocus();
    QList<int> offered;
    bool handles = true;
    window.catcher->onKey = [&](QKeyEvent* event) {
        offered.append(event->key());
        return handles;
    };

    QTest::keyClick(window.catcher, Qt::Key_Down);
    EXPECT_EQ(offered, QList<int>{Qt::Key_Down});
    EXPECT_TRUE(window.reachedParent.isEmpty());

    handles = false;
    QTest::keyClick(window.catcher, Qt::Key_A);
    // The callback returned false, so the event stayed unaccepted and Qt passed it on to the
    // parent.
    EXPECT_EQ(window.reachedParent, QList<int>{Qt::Key_A});

    // Without a callback every key goes on.
    window.catcher->onKey = nullptr;
    QTest::keyClick(window.catcher, Qt::Key_B);
    // The list is not cleared in between, so A from the step before is still in front.
    EXPECT_EQ(window.reachedParent, (QList<int>{Qt::Key_A, Qt::Key_B}));
}

TEST(KeyCatcherTest, FunctionKeysAreOfferedBeforeShortcutsOnlyWithFocus)
{
    CatcherWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    int f5Shortcut = 0;
    int otherShortcut = 0;
    QObject::connect(window.shortcut, &QAction::triggered, [&] { ++f5Shortcut; });
    QObject::connect(window.other, &QAction::triggered, [&] { ++otherShortcut; });
    QList<int> offered;
    bool handles = true;
    window.catcher->onKey = [&](QKeyEvent* event) {
        offered.append(event->key());
        return handles;
    };

    const struct {
        const char* what;
        bool catcherFocused;
        bool handles;
        // Qt first asks the focused widget whether it overrides a shortcut and, if so, sends the
        // same key again as a normal press. A handled F5 passes through both steps and must still
        // reach the owner only once.
        int offeredTimes;
        int shortcutRuns;
    } cases[] = {
        {"handled while focused: consumed once, no shortcut", true, true, 1, 0},
        {"not handled: the shortcut runs", true, false, 1, 1},
        {"another widget focused: never offered", false, true, 0, 1},
    };
    for (const auto& c : cases) {
        offered.clear();
        f5Shortcut = 0;
        handles = c.handles;
        if (c.catcherFocused)
            window.catcher->setFocus();
        else
            window.field->setFocus();
        // Sends the key where a real keyboard would; in the last case that is the line edit, so
        // the catcher never sees it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        EXPECT_EQ(offered.size(), c.offeredTimes) << c.what;
        EXPECT_EQ(f5Shortcut, c.shortcutRuns) << c.what;
    }

    // Other keys keep their shortcuts.
    window.catcher->setFocus();
    // With a callback that would consume anything offered, the shortcut can run only if Ctrl+J was
    // never offered.
    handles = true;
    offered.clear();
    QTest::keyClick(window.catcher, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(otherShortcut, 1);
    // Looks for J alone instead of an empty list, because the press of Ctrl itself may be offered
    // as a key of its own.
    EXPECT_FALSE(offered.contains(Qt::Key_J)) << "taken by the shortcut";
}

TEST(KeyCatcherTest, EditCommandsReachTheNewestCallbacksAndUnsetOnesDoNothing)
{
    CatcherWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.catcher->setFocus();
    int beeps = 0;
    // The hook is shared by the whole process and refers to a local counter, so it must be cleared
    // before this test returns. Only EXPECT checks follow, which do not leave early.
    SystemBeep::setHook([&] { ++beeps; });

    // True although no callback is set yet: the focused catcher takes the command and does
    // nothing, without a beep.
    EXPECT_TRUE(routeEditAction("copy"));
    EXPECT_TRUE(routeEditAction("paste"));
    EXPECT_EQ(beeps, 0);

    QStringList calls;
    // Replaced by the next line before any command runs; if the catcher had kept an earlier copy,
    // "old copy" would appear in the list.
    window.catcher->onCopy = [&] { calls.append(u"old copy"_s); };
    window.catcher->onCopy = [&] { calls.append(u"copy"_s); };
    window.catcher->onPaste = [&] { calls.append(u"paste"_s); };
    window.catcher->onCut = [&] { calls.append(u"cut"_s); };
    window.catcher->onSelectAll = [&] { calls.append(u"select all"_s); };
    for (const char* command : {"copy", "paste", "cut", "selectAll"})
        EXPECT_TRUE(routeEditAction(command)) << command;
    EXPECT_EQ(calls, (QStringList{u"copy"_s, u"paste"_s, u"cut"_s, u"select all"_s}));
    // There is no callback for this command, and false tells the caller that it was not taken.
    EXPECT_FALSE(routeEditAction("undo")) << "Undo is the window's";
    SystemBeep::setHook(nullptr);
}

TEST(KeyCatcherTest, AnOwnerMayClaimCtrlKeysAndTab)
{
    CatcherWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    int shortcutRuns = 0;
    QObject::connect(window.other, &QAction::triggered, [&] { ++shortcutRuns; });
    QList<int> offered;
    bool handles = true;
    window.catcher->onKey = [&](QKeyEvent* event) {
        offered.append(event->key());
        return handles;
    };

    const struct {
        const char* what;
        bool claims;
        bool handles;
        // A claimed key that is handled passes the override step and the press, yet counts as 1.
        // When it is not handled, the owner has seen it once and the shortcut still runs, giving 1
        // and 1.
        int offeredTimes;
        int shortcutRuns;
    } cases[] = {
        {"not claimed: the shortcut wins", false, true, 0, 1},
        {"claimed and handled: consumed once, no shortcut", true, true, 1, 0},
        {"claimed, not handled: the shortcut runs", true, false, 1, 1},
    };
    for (const auto& c : cases) {
        offered.clear();
        shortcutRuns = 0;
        // Starts out unset: the function key test never touches it and expects Ctrl+J to reach its
        // shortcut.
        window.catcher->claimsControlKeys = c.claims;
        handles = c.handles;
        window.catcher->setFocus();
        QTest::keyClick(window.catcher, Qt::Key_J, Qt::ControlModifier);
        EXPECT_EQ(offered.count(Qt::Key_J), c.offeredTimes) << c.what; // Ctrl itself comes first
        EXPECT_EQ(shortcutRuns, c.shortcutRuns) << c.what;
    }

    // Tab moves the focus only when the owner leaves it.
    for (const bool handled : {true, false}) {
        // claimsControlKeys is still true from the last table row, so these rounds cover Tab only
        // for an owner that claims keys.
        handles = handled;
        window.catcher->setFocus();
        QTest::keyClick(window.catcher, Qt::Key_Tab);
        // A handled Tab leaves the focus on the catcher; an unhandled one falls through to Qt's
        // focus chain, which moves it to another widget.
        EXPECT_EQ(window.catcher->hasFocus(), handled) << (handled ? "handled" : "left");
    }
}

} // namespace
