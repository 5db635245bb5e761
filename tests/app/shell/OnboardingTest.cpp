// The welcome window of the first run: what each scope hands back, the
// folder panel (cancelled, through a link), and the coordinator's first run.
#include "tests/support/TestHome.h"
#include "core/platform/AppPaths.h"
#include "app/platform/SystemBeep.h"
#include "core/platform/UserDefaults.h"
#include "app/settings/SystemFileViewer.h"
#include "app/shell/AppCoordinator.h"
#include "app/platform/AppSettings.h"
#include "app/shell/Onboarding.h"
#include "app/window/RuduzovaWindowController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// What the model's callback received last, and how often it ran.
struct Handed {
    QUrl root;
    QList<QUrl> excludes;
    int calls = 0;
};

class OnboardingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(AppPaths::downloads());
        UserDefaults::standard().setBool(SystemFileViewer::offeredKey(), true);
        SystemBeep::setHook([] {});
    }
    void TearDown() override
    {
        // The panel is a static shared by all tests, and the ones set here capture a test's locals
        // by reference, so it must not outlive the test.
        OnboardingModel::folderPanel = {};
        SystemBeep::setHook({});
    }

    // The callback writes to handed by reference, so handed has to outlive the model. The bare
    // pointer is the caller's to place: one test wraps it in a unique_ptr, the others pass it
    // straight to a view.
    OnboardingModel* makeModel(Handed& handed, bool managesIndex = true)
    {
        return new OnboardingModel(u"Alt+Space"_s, managesIndex, [&handed](const QUrl& root, const QList<QUrl>& excludes) {
            // Replaces the whole record but carries the count on, so a second call shows as 2
            // instead of passing unnoticed.
            handed = {root, excludes, handed.calls + 1};
        });
    }
};

// Each scope hands back its root and excludes; the other folder comes back
// with its link resolved and nothing excluded.
TEST_F(OnboardingTest, EachScopeHandsBackItsRootAndExcludes)
{
    const QString real = TestHome::makeScratchFolder(u"Projects"_s);
    const QString link = AppPaths::home() + u"/projects-link"_s;
    // The link lies in the home folder and points to the scratch folder, so the path the panel
    // gives differs from the one expected back.
    ASSERT_TRUE(QFile::link(real, link));
    int panels = 0;
    OnboardingModel::folderPanel = [&](const QString& message) -> std::optional<QUrl> {
        ++panels;
        EXPECT_EQ(message, u"Choose the folder to index."_s);
        // Answers with the link itself; the custom case then expects the canonical path of the
        // real folder, which only a resolved link gives.
        return QUrl::fromLocalFile(link);
    };
    const QUrl home = QUrl::fromLocalFile(AppPaths::home());
    const struct {
        OnboardingModel::Scope scope;
        QUrl root;
        QList<QUrl> excludes;
    } cases[] = {
        {OnboardingModel::Scope::home, home, AppSettings::defaultIndexExcludes()},
        {OnboardingModel::Scope::wholeDisk, QUrl::fromLocalFile(u"/"_s), AppSettings::wholeDiskExcludes()},
        {OnboardingModel::Scope::custom, QUrl::fromLocalFile(QDir(real).canonicalPath()), {}},
    };
    for (const auto& c : cases) {
        Handed handed;
        // A new model for each case, so no scope or chosen folder carries over.
        std::unique_ptr<OnboardingModel> model(makeModel(handed));
        model->setScope(c.scope);
        model->finish();
        EXPECT_EQ(handed.calls, 1);
        EXPECT_EQ(handed.root, c.root);
        EXPECT_EQ(handed.excludes, c.excludes);
    }
    // One panel for three cases: home and whole disk ask for no folder, and custom asks just once
    // between setScope() and finish().
    EXPECT_EQ(panels, 1);
    EXPECT_TRUE(AppSettings::defaultIndexExcludes().contains(QUrl::fromLocalFile(AppPaths::cacheHome())));
}

// Cancelling the panel goes back to the home folder; a folder once chosen
// stays, and choosing the third option again opens no panel.
TEST_F(OnboardingTest, TheFolderPanelCancelledAndAFolderKept)
{
    // Empty stands for a cancelled panel. The panel lambda reads it by reference, so setting it
    // later changes the next answer.
    std::optional<QUrl> answer;
    int panels = 0;
    OnboardingModel::folderPanel = [&](const QString&) {
        ++panels;
        return answer;
    };
    Handed handed;
    OnboardingView view(makeModel(handed));
    view.choice(OnboardingModel::Scope::custom)->click();
    EXPECT_EQ(panels, 1);
    EXPECT_TRUE(view.choice(OnboardingModel::Scope::home)->isChecked()) << "cancelled: home again";
    // The label still offers a choice, since cancelling stored no folder.
    EXPECT_EQ(view.choice(OnboardingModel::Scope::custom)->text(), u"Another folder…"_s);

    // Made under the home folder, so the label is expected in its short form, "~/Music".
    const QString folder = AppPaths::home() + u"/Music"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    answer = QUrl::fromLocalFile(folder);
    view.choice(OnboardingModel::Scope::custom)->click();
    EXPECT_EQ(view.choice(OnboardingModel::Scope::custom)->text(), u"Folder: ~/Music"_s);
    // Leaves the third option and returns to it: the count stays at 2, one cancelled panel and one
    // answered.
    view.choice(OnboardingModel::Scope::home)->click();
    view.choice(OnboardingModel::Scope::custom)->click();
    EXPECT_EQ(panels, 2) << "no new panel";
    EXPECT_TRUE(view.choice(OnboardingModel::Scope::custom)->isChecked());
    view.getStarted()->click();
    // The label shows the short path, but what is handed back is the full canonical one.
    EXPECT_EQ(handed.root, QUrl::fromLocalFile(QDir(folder).canonicalPath()));

    // Without index management there are no scope buttons, and choice() gives null, so code using
    // it has to allow for that.
    OnboardingView noIndex(makeModel(handed, false));
    EXPECT_EQ(noIndex.choice(OnboardingModel::Scope::home), nullptr) << "no scope section";
}

// A first run shows only the welcome window; Get Started stores the scope
// and the finished first run and opens one explorer window.
TEST_F(OnboardingTest, AFirstRunShowsWelcomeThenOneWindow)
{
    AppCoordinator coordinator;
    coordinator.start();
    // Checked before use, as a run that is not the first has no welcome window to show.
    ASSERT_NE(coordinator.onboarding(), nullptr);
    QWidget* window = coordinator.onboarding()->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), u"Welcome"_s);
    EXPECT_TRUE(coordinator.explorers().isEmpty());

    auto* view = qobject_cast<OnboardingView*>(window);
    ASSERT_NE(view, nullptr);
    view->choice(OnboardingModel::Scope::wholeDisk)->click();
    // Return is pressed on the scope button, not on "Get Started", and must finish the window all
    // the same.
    QTest::keyClick(view->choice(OnboardingModel::Scope::wholeDisk), Qt::Key_Return);
    UserDefaults& defaults = UserDefaults::standard();
    // Read straight after the key press: the scope has to be stored by the time the press returns,
    // with no wait.
    EXPECT_EQ(defaults.stringValue(u"index.root"_s), u"/"_s);
    EXPECT_EQ(AppSettings::indexExcludes(defaults), AppSettings::wholeDiskExcludes());
    EXPECT_EQ(defaults.boolValue(u"onboarding.completed"_s), true);
    ASSERT_EQ(coordinator.explorers().size(), 1);
    EXPECT_TRUE(coordinator.explorers().first()->window()->isVisible());
    // Gives the event loop a turn first. The key press comes from the welcome window itself, so
    // the coordinator may let go of it only after that press has returned.
    QTest::qWait(0);
    EXPECT_EQ(coordinator.onboarding(), nullptr);
}

// Closing the window counts as the home folder, whatever was chosen, once.
TEST_F(OnboardingTest, ClosingTheWindowHandsBackHome)
{
    AppCoordinator coordinator;
    coordinator.start();
    auto* view = qobject_cast<OnboardingView*>(coordinator.onboarding()->window());
    ASSERT_NE(view, nullptr);
    // Picks something other than home first, so the stored root shows that closing drops the
    // choice.
    view->choice(OnboardingModel::Scope::wholeDisk)->click();
    view->close();
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.stringValue(u"index.root"_s), AppPaths::home());
    EXPECT_EQ(AppSettings::indexExcludes(defaults), AppSettings::defaultIndexExcludes());
    // Closing also opens the explorer, and exactly one window shows that the welcome finished only
    // once.
    EXPECT_EQ(coordinator.explorers().size(), 1);
}


// The welcome window opens with the keyboard on the chosen scope (on "Get
// Started" without the scope section) and shows it; Tab reaches "Get
// Started".
TEST_F(OnboardingTest, TheWindowOpensWithTheKeyboardShown)
{
    // Runs both forms of the window, with the scope section and without it.
    for (const bool managesIndex : {true, false}) {
        SCOPED_TRACE(managesIndex);
        Handed handed;
        OnboardingView view(makeModel(handed, managesIndex));
        view.show();
        QApplication::setActiveWindow(&view);
        // There is no focus widget until the window is active, so the checks below would fail
        // without this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        // Both branches are cast to QWidget because a conditional expression needs one common
        // type.
        QWidget* first = managesIndex ? static_cast<QWidget*>(view.choice(OnboardingModel::Scope::home))
                                      : static_cast<QWidget*>(view.getStarted());
        EXPECT_EQ(QApplication::focusWidget(), first);
        // Qt sets this attribute on a window whose focus was moved by keyboard, and styles may
        // leave the focus frame out without it. Having the focus alone would not prove that it can
        // be seen.
        EXPECT_TRUE(view.testAttribute(Qt::WA_KeyboardFocusChange)) << "the focus is drawn";
        if (managesIndex) {
            // A single Tab must leave the whole group of scopes, without stopping at the options
            // that are not chosen.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), view.getStarted());
        }
    }
}

} // namespace
