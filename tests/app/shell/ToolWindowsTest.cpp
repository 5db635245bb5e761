/*
 * Exercises the tool window registry and the transient notice on live widgets, with no mocks. The
 * window cases present a view under an identifier, look the window up by that identifier, then
 * close it through the window, the registry or the view's own close action. A counting builder
 * shows whether a view was made anew or kept. Removal from the registry happens on a later event
 * loop turn, so a case that reuses an identifier waits for the old entry to go first. The notice
 * cases follow the one current notice through placement, replacement and expiry.
 */
#include "app/platform/ToolWindows.h"
#include "app/shell/TransientNotice.h"
#include "tests/support/FreshAppState.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A hosted view that counts how often a builder made one.
struct CountingBuilder {
    int built = 0;
    ToolWindows::CloseAction lastClose;
    // The returned function holds a pointer to this object and its own copy of the text, so the
    // object must outlive every call to it. Each call overwrites lastClose, which therefore
    // belongs to the newest view.
    ToolWindows::ContentBuilder builder(const QString& text = u"view"_s)
    {
        return [this, text](const ToolWindows::CloseAction& close) {
            ++built;
            lastClose = close;
            auto* label = new QLabel(text);
            // The object name is what hostedText searches for.
            label->setObjectName(u"hosted"_s);
            return label;
        };
    }
};

// Gives an empty string for a null window or one without the label, so a comparison fails with a
// readable message instead of crashing.
QString hostedText(QWidget* window)
{
    auto* label = window ? window->findChild<QLabel*>(u"hosted"_s) : nullptr;
    return label ? label->text() : QString();
}

// Closing hands the entry back on a later turn; wait for it.
bool waitUnregistered(const QString& id)
{
    // Runs the event loop while polling, which lets the delayed removal happen; false means the
    // entry was still there at the timeout.
    return QTest::qWaitFor([&] { return ToolWindows::window(id) == nullptr; }, vorelWaitMilliseconds(5000));
}

} // namespace

// No tool window of an earlier case stays open under an identifier used here.
class ToolWindowsTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the case's body, so no case starts with a
    // leftover window.
    void SetUp() override
    {
        ASSERT_TRUE(FreshAppState::toolWindowsClosed({u"organize"_s, u"backups"_s, u"permissions"_s}));
    }
    void TearDown() override { FreshAppState::windowsClosed(); }
};

TEST_F(ToolWindowsTest, OpenIdentifierComesForwardWithItsViewKept)
{
    CountingBuilder views;
    ToolWindows::present(u"organize"_s, u"Organize Rules"_s, {680, 420}, {}, views.builder(u"first"_s));
    QWidget* window = ToolWindows::window(u"organize"_s);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), u"Organize Rules"_s);
    EXPECT_EQ(window->size(), QSize(680, 420));

    // Hiding is not closing: the entry stays registered, and the next present has to show this
    // same window again.
    window->hide();
    // Title, size and view all differ from the first call, so a replaced title or view would show
    // up in the checks below.
    ToolWindows::present(u"organize"_s, u"Other"_s, {100, 100}, {}, views.builder(u"second"_s));
    EXPECT_EQ(ToolWindows::window(u"organize"_s), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(views.built, 1);
    EXPECT_EQ(window->windowTitle(), u"Organize Rules"_s);
    EXPECT_EQ(hostedText(window), u"first"_s);
}

TEST_F(ToolWindowsTest, AnotherPairOpensASecondWindowAndPathsWithBarsStayApart)
{
    const QUrl a = QUrl::fromLocalFile(u"/a"_s), b = QUrl::fromLocalFile(u"/b"_s);
    const QUrl c = QUrl::fromLocalFile(u"/c"_s);
    CountingBuilder views;
    ToolWindows::present(ToolWindows::compareId(a, b), u"Compare Folders"_s, {860, 560}, {}, views.builder());
    ToolWindows::present(ToolWindows::compareId(a, c), u"Compare Folders"_s, {860, 560}, {}, views.builder());
    EXPECT_EQ(views.built, 2);
    EXPECT_NE(ToolWindows::window(ToolWindows::compareId(a, b)), ToolWindows::window(ToolWindows::compareId(a, c)));

    // "/a|b" with "/c" and "/a" with "b|/c" would both read "/a|b|/c" if the
    // paths were joined with a bar.
    const QUrl aBarB = QUrl::fromLocalFile(u"/a|b"_s), bBarC = QUrl::fromLocalFile(u"b|/c"_s);
    // Both functions need the same signature, or the type of the braced list could not be deduced.
    for (auto make : {&ToolWindows::compareId, &ToolWindows::textCompareId}) {
        EXPECT_NE(make(aBarB, c), make(a, bBarC));
        // The same pair has to give the same identifier, which rules out making them distinct with
        // something like a counter.
        EXPECT_EQ(make(aBarB, c), make(aBarB, c));
    }
    EXPECT_TRUE(ToolWindows::textCompareId(a, b).startsWith(u"textcompare:"_s));
    EXPECT_EQ(ToolWindows::duplicatesId(a), u"duplicates:/a"_s);
}

TEST_F(ToolWindowsTest, ClosedToolReopensCentredAtItsSizeWithAFreshView)
{
    CountingBuilder views;
    ToolWindows::present(u"backups"_s, u"Backup"_s, {740, 460}, {}, views.builder());
    QWidget* window = ToolWindows::window(u"backups"_s);
    // Moves the window well away from its presented state, so geometry carried over to the next
    // window would be noticed: 300 by 200 against the expected 740 by 460.
    window->resize(300, 200);
    window->move(5, 5);
    window->close();
    // Presenting while the old entry is still registered could bring the closing window forward
    // instead of building a new one.
    ASSERT_TRUE(waitUnregistered(u"backups"_s));

    ToolWindows::present(u"backups"_s, u"Backup"_s, {740, 460}, {}, views.builder());
    QWidget* again = ToolWindows::window(u"backups"_s);
    ASSERT_NE(again, nullptr);
    // The count proves that the view is new. Comparing window pointers would not, since a new
    // window may be given the address of the deleted one.
    EXPECT_EQ(views.built, 2);
    EXPECT_EQ(again->size(), QSize(740, 460));
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // The distance is the horizontal plus the vertical offset, so one pixel of integer rounding on
    // each axis is accepted.
    EXPECT_LE((again->geometry().center() - centre).manhattanLength(), 2);
}

TEST_F(ToolWindowsTest, CloseGuardAnswersTheUsersCloseButNotCloseById)
{
    bool allow = false;
    int asked = 0;
    // Captures by reference, so the case can change the answer and reset the count while the
    // window is open.
    auto guard = [&] {
        ++asked;
        return allow;
    };
    CountingBuilder views;
    const QString id = u"textcompare:x"_s;
    ToolWindows::present(id, u"Compare"_s, {1180, 720}, guard, views.builder());
    QWidget* window = ToolWindows::window(id);

    EXPECT_FALSE(window->close());
    // Gives a delayed removal the chance to run, so that finding the entry below means the close
    // was refused and not merely pending.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(ToolWindows::window(id), window);
    EXPECT_EQ(asked, 1);

    // Ctrl+W goes through the same guard: the count rises from 1 to 2 and the window stays.
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(window->isVisible());

    allow = true;
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(waitUnregistered(id));

    // The guard would refuse again, so the window going away with a count of 0 shows that
    // close(id) does not consult it.
    allow = false;
    asked = 0;
    ToolWindows::present(id, u"Compare"_s, {1180, 720}, guard, views.builder());
    ToolWindows::close(id);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(waitUnregistered(id));

    // The close action handed to the view is close(id).
    ToolWindows::present(id, u"Compare"_s, {1180, 720}, guard, views.builder());
    views.lastClose();
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(waitUnregistered(id));

    // Closing an unknown identifier has to be harmless; the case passes if the call simply
    // returns.
    ToolWindows::close(u"never-opened"_s);
}

TEST_F(ToolWindowsTest, SheetOnTheActiveWindowElseAToolWindow)
{
    CountingBuilder views;
    // No active window: a plain tool window, no sheet entry.
    ToolWindows::presentSheet(u"permissions"_s, u"Permissions"_s, {460, 440}, views.builder());
    ASSERT_NE(ToolWindows::window(u"permissions"_s), nullptr);
    EXPECT_EQ(ToolWindows::sheet(u"permissions"_s), nullptr);
    ToolWindows::close(u"permissions"_s);
    // With the tool window's entry gone, the null window lookup further down speaks for the sheet
    // alone.
    ASSERT_TRUE(waitUnregistered(u"permissions"_s));

    QWidget host;
    host.resize(600, 500);
    host.show();
    QApplication::setActiveWindow(&host);
    // Activation may arrive through the event loop, and presentSheet picks its parent by the
    // active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));

    ToolWindows::presentSheet(u"permissions"_s, u"Permissions"_s, {460, 440}, views.builder());
    auto* sheet = qobject_cast<QDialog*>(ToolWindows::sheet(u"permissions"_s));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->parentWidget(), &host);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(ToolWindows::window(u"permissions"_s), nullptr);
    // One view went into the earlier tool window and one into this sheet.
    EXPECT_EQ(views.built, 2);

    // Shown already: nothing new.
    ToolWindows::presentSheet(u"permissions"_s, u"Permissions"_s, {460, 440}, views.builder());
    EXPECT_EQ(views.built, 2);
    EXPECT_EQ(ToolWindows::sheet(u"permissions"_s), sheet);

    // The view's close action ends the sheet; a second dismiss does nothing.
    views.lastClose();
    // Checked without waiting: unlike a tool window's entry, the sheet's is gone once the close
    // action returns.
    EXPECT_EQ(ToolWindows::sheet(u"permissions"_s), nullptr);
    ToolWindows::dismiss(u"permissions"_s);

    // The ended sheet may have held the activation, and with no active window presentSheet would
    // open a tool window instead.
    QApplication::setActiveWindow(&host);
    ToolWindows::presentSheet(u"permissions"_s, u"Permissions"_s, {460, 440}, views.builder());
    EXPECT_EQ(views.built, 3);
    ASSERT_NE(ToolWindows::sheet(u"permissions"_s), nullptr);
    ToolWindows::dismiss(u"permissions"_s);
}

TEST(TransientNoticeTest, CapsuleOverTheWindowLettingTheMouseThrough)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    // The last argument is how long the notice stays; 60 keeps it up for all the checks, against
    // 0.05 and 0.4 in the next case.
    TransientNotice::show(u"Opened from Mail"_s, &window, 60);
    TransientNotice* notice = TransientNotice::current();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->parentWidget(), &window);
    EXPECT_EQ(notice->text(), u"Opened from Mail"_s);
    EXPECT_TRUE(notice->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(notice->y(), TransientNotice::topOffset);
    // The window's middle is 800 / 2 = 400. The tolerance covers integer rounding: a capsule 200
    // wide at x = 300 spans 300 to 499, and QRect puts its centre at 399.
    EXPECT_LE(std::abs(notice->geometry().center().x() - 400), 1);
    EXPECT_EQ(notice->focusPolicy(), Qt::NoFocus);

    window.resize(1000, 600);
    // No events are processed in between, so the notice has to follow the resize at once, to 1000
    // / 2 = 500.
    EXPECT_LE(std::abs(notice->geometry().center().x() - 500), 1);
}

TEST(TransientNoticeTest, SecondNoticeReplacesTheFirstAndOutlivesItsTimer)
{
    TransientNotice::fadeDuration = std::chrono::milliseconds(20);
    QWidget window;
    window.resize(800, 600);
    window.show();
    // The first notice's time runs out while the second is still up, which is when a timer not
    // tied to its own notice would take down the wrong one.
    TransientNotice::show(u"first"_s, &window, 0.05);
    // A QPointer turns null when its object is deleted, so the waits below can watch for deletion
    // without touching a dangling pointer.
    QPointer<TransientNotice> first = TransientNotice::current();
    TransientNotice::show(u"second"_s, &window, 0.4);
    QPointer<TransientNotice> second = TransientNotice::current();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(second->text(), u"second"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(TransientNotice::current(), second);
    EXPECT_TRUE(second->isVisible());

    EXPECT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(TransientNotice::current(), nullptr);
}
